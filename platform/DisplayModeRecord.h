#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selbrin {

// One CRTC's configuration, with RandR ids as plain numbers.
struct CrtcSetting {
    uint32_t crtc = 0;
    uint32_t mode = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t rotation = 1;  // RandR rotation and reflection bits
    std::vector<uint32_t> outputs;
    friend bool operator==(const CrtcSetting&, const CrtcSetting&) = default;
};

// The X screen's size in pixels and millimetres.
struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
    int32_t mmWidth = 0;
    int32_t mmHeight = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// Everything needed to undo one mode switch, by this process or by another one after it died:
// what the CRTC and the screen were, and which mode we put on the CRTC.
struct DisplayModeRecord {
    std::string display;     // the X display name, as the switching process opened it
    int64_t pid = 0;         // the switching process
    uint64_t pidStart = 0;   // its start time in clock ticks after boot, to tell a reused pid
    CrtcSetting saved;       // the CRTC before the switch
    ScreenSize savedScreen;  // the screen before the switch
    uint32_t switchedMode = 0;
    int32_t switchedWidth = 0;
    int32_t switchedHeight = 0;
    friend bool operator==(const DisplayModeRecord&, const DisplayModeRecord&) = default;

    // The switch as it stands on the CRTC while nobody else has touched it.
    CrtcSetting Switched() const {
        CrtcSetting s = saved;
        s.mode = switchedMode;
        return s;
    }
};

// A line-per-field text form, for the record file and for the guard process.
std::string ToText(const DisplayModeRecord& record);
// Nothing when the text is not a complete, well-formed record.
std::optional<DisplayModeRecord> DisplayModeRecordFromText(std::string_view text);

// This process's start time in clock ticks after boot (0 when unknown); with the pid it names
// one process for good.
uint64_t ProcessStartTime(int64_t pid);
// True when no process of that number runs any more (gone, or a zombie not yet collected).
bool ProcessHasEnded(int64_t pid);

}  // namespace selbrin
