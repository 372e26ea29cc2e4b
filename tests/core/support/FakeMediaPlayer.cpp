/*
 * Plays the part of a media player by logging commands and tracking the state tests ask about.
 * SetFileName only stores a name; Open looks it up in the table and, on success, makes it the open
 * file. The wait and notify switches last for one command: Open, Play, Stop and Close clear them.
 */
#include "core/support/FakeMediaPlayer.h"

namespace selbrin::test {

namespace {
std::string Text(int32_t v) { return std::to_string(v); }
}  // namespace

void FakeMediaPlayer::SetFileName(const std::string& name) {
    log_.Add("player.SetFileName(" + name + ")");
    fileName_ = name;
}

bool FakeMediaPlayer::Open() {
    log_.Add("player.Open");
    UseUpSwitches();
    openFile_.reset();  // a device still open is closed first
    // After FailOpenNumber(2) the first open takes the count to 1 and goes on, the second reaches
    // 0 and fails; at 0 the countdown is off.
    bool forcedFailure = failOpenCountdown_ > 0 && --failOpenCountdown_ == 0;
    if (forcedFailure || files_.count(fileName_) == 0) {
        errorCode_ = 263;
        errorText_ = "cannot open " + fileName_;
        return false;
    }
    errorCode_ = 0;
    errorText_.clear();
    openFile_ = fileName_;
    return true;
}

std::optional<DisplayRect> FakeMediaPlayer::NaturalRect() const {
    if (!openFile_) return std::nullopt;
    return files_.at(*openFile_).natural;
}

void FakeMediaPlayer::SetDisplay(VideoSurface* surface) {
    log_.Add(surface ? "player.SetDisplay(panel)" : "player.SetDisplay(none)");
    display_ = surface;
}

void FakeMediaPlayer::SetDisplayRect(const DisplayRect& r) {
    log_.Add("player.SetDisplayRect(" + Text(r.left) + "," + Text(r.top) + "," + Text(r.right) + "," + Text(r.bottom) +
             ")");
}

void FakeMediaPlayer::SetWait(bool wait) {
    log_.Add(std::string("player.SetWait(") + (wait ? "on" : "off") + ")");
    wait_ = wait;
}

void FakeMediaPlayer::SetNotify(bool notify) {
    log_.Add(std::string("player.SetNotify(") + (notify ? "on" : "off") + ")");
    notify_ = notify;
}

uint64_t FakeMediaPlayer::Play() {
    log_.Add("player.Play");
    // Read before UseUpSwitches clears it, or no ticket would ever be given.
    bool notify = notify_;
    UseUpSwitches();
    if (!notify) return 0;
    // Tickets start at 1, so 0 can mean that no notification was asked for.
    return ++lastTicket_;
}

void FakeMediaPlayer::Stop() {
    log_.Add("player.Stop");
    UseUpSwitches();
}

void FakeMediaPlayer::Close() {
    log_.Add("player.Close");
    UseUpSwitches();
    openFile_.reset();
}

}  // namespace selbrin::test
