#pragma once
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include "core/PlayClock.h"
#include "core/StallWatch.h"
#include "platform/MovieFile.h"

namespace selbrin {

class MpvHandle;

// Watches a running play for a stall: asks mpv where the play stands at every look, and tells
// once its clock has stood still, with nothing read, past what was due (StandStillAllowed) or
// once mpv has left a request unanswered for too long (MpvHandle::Unresponsive).
class MpvPlayWatch {
public:
    // A play whose clock has not moved, with nothing read, this long past the time something was
    // due has frozen: a sound server that no longer takes the sound, a decoder that hangs on a
    // damaged movie.
    static constexpr auto kStallLimit = std::chrono::seconds(8);

    // stalled: the play has frozen; unanswered: mpv has stopped answering. Each is told once,
    // and the watch stops.
    MpvPlayWatch(MpvHandle& handle, std::function<void()> stalled, std::function<void()> unanswered);

    // A play of `file` has just started.
    void Start(const MovieFileCheck::Identity& file);
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    void Look();
    void Ask();

    MpvHandle& handle_;
    std::function<void()> stalled_;
    std::function<void()> unanswered_;
    QObject receiver_;  // of the timer's looks; they die with it
    QTimer timer_;
    StallWatch watch_;
    MovieFileCheck::Identity file_;
    PlayClock clock_;  // where the play stands, as mpv last answered
    int asked_ = 0;    // answers still to come of the last look
};

}  // namespace selbrin
