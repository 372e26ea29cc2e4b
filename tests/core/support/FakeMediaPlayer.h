#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/MediaPlayer.h"
#include "core/support/CallLog.h"

namespace selbrin::test {

// A player that opens files from a table instead of decoding them. Commands are written to
// the shared log ("player.Open", "player.Play", ...); queries are not.
class FakeMediaPlayer : public MediaPlayer {
public:
    struct File {
        std::optional<DisplayRect> natural;  // nothing: sound only
    };

    explicit FakeMediaPlayer(CallLog& log) : log_(log) {}

    // Files that open; any other name fails with "cannot open <name>".
    void AddFile(const std::string& name, File file) { files_[name] = file; }
    void AddMovie(const std::string& name, int32_t width, int32_t height) {
        AddFile(name, File{DisplayRect{0, 0, width, height}});
    }
    // Makes the n-th next open fail (1: the next one) whatever the file.
    void FailOpenNumber(int n) { failOpenCountdown_ = n; }

    void SetFileName(const std::string& name) override;
    std::string FileName() const override { return fileName_; }
    bool Open() override;
    int ErrorCode() const override { return errorCode_; }
    std::string ErrorText() const override { return errorText_; }
    std::optional<DisplayRect> NaturalRect() const override;
    void SetDisplay(VideoSurface* surface) override;
    void SetDisplayRect(const DisplayRect& rect) override;
    void SetWait(bool wait) override;
    void SetNotify(bool notify) override;
    uint64_t Play() override;
    void Stop() override;
    void Close() override;

    // Raises OnNotify as the player would when a notified command finishes.
    void Notify(uint64_t ticket) {
        if (OnNotify) OnNotify(ticket);
    }

    bool IsOpen() const { return openFile_.has_value(); }
    const std::optional<std::string>& OpenFile() const { return openFile_; }
    VideoSurface* Display() const { return display_; }
    uint64_t LastTicket() const { return lastTicket_; }

private:
    void UseUpSwitches() { wait_ = notify_ = false; }

    CallLog& log_;
    std::map<std::string, File> files_;
    std::string fileName_;
    std::optional<std::string> openFile_;
    int failOpenCountdown_ = 0;
    int errorCode_ = 0;
    std::string errorText_;
    VideoSurface* display_ = nullptr;
    bool wait_ = false;
    bool notify_ = false;
    uint64_t lastTicket_ = 0;
};

}  // namespace selbrin::test
