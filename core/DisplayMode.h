#pragma once
#include <functional>
#include <memory>

#include "core/DisplayService.h"
#include "core/PlayerSettings.h"
#include "core/Reports.h"
#include "core/DisplayModeHooks.h"

namespace selbrin {

// Switches the screen to the output window's size while that window is up, for the two
// television sizes only, at the preferred colour depth with a fallback to the other one.
// Reads the settings at the moment of each show; reports failures as errors 1 and 2.
class DisplayMode final : public DisplayModeHooks {
public:
    static constexpr const char* kNo32BitNotice = "32bits colorで再生できません\n24bits colorで再生します";

    // outputWindow gives the output window's native id; it exists when the show event runs.
    DisplayMode(const PlayerSettings& settings, Reports& reports, DisplayServiceFactory& services,
                std::function<NativeWindowId()> outputWindow);
    ~DisplayMode() override;

    DisplayMode(const DisplayMode&) = delete;
    DisplayMode& operator=(const DisplayMode&) = delete;

    void SwitchDisplayMode() override;
    void ReleaseDisplayMode() override;

private:
    void GiveUp(NativeWindowId window, int32_t errorCode);

    const PlayerSettings& settings_;
    Reports& reports_;
    DisplayServiceFactory& services_;
    std::function<NativeWindowId()> outputWindow_;

    std::unique_ptr<DisplayService> DirectDrawObject_;  // held from a successful switch to the hide
    bool DisplayModeSet_ = false;
};

}  // namespace selbrin
