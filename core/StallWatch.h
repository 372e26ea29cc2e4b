#pragma once
#include <chrono>
#include <optional>
#include <vector>

namespace selbrin {

// Tells slow work from stalled work by the signs of its progress (a position, a count of bytes
// read, events seen): the work is stalled once none of them has moved for the limit. Slow work
// that keeps moving is never given up.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;
    explicit StallWatch(Clock::duration limit) : limit_(limit) {}

    // Starts watching afresh from `now`.
    void Restart(Clock::time_point now);
    // Takes a new look at the signs. Work that waits (paused, or on a read still under way) is
    // not stalled: the watch starts again. True once nothing has moved for the limit, and for
    // `grace` more: time the work is known to have before anything of it is due.
    bool Stalled(Clock::time_point now, const std::vector<double>& signs, bool waiting = false,
                 Clock::duration grace = Clock::duration::zero());
    // When the work would count as stalled if nothing moves from now on.
    Clock::time_point Deadline() const { return lastMove_ + limit_; }

private:
    Clock::duration limit_;
    Clock::time_point lastMove_{};
    std::optional<std::vector<double>> last_;
};

}  // namespace selbrin
