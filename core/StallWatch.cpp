/*
 * Compares each look's signs with the previous ones and times how long they stay equal.
 */
#include "core/StallWatch.h"

#include <algorithm>

namespace selbrin {

void StallWatch::Restart(Clock::time_point now) {
    lastMove_ = now;
    last_.reset();
}

bool StallWatch::Stalled(Clock::time_point now, const std::vector<double>& signs, bool waiting, Clock::duration grace) {
    if (waiting || !last_ || *last_ != signs) {
        lastMove_ = now;
        last_ = signs;
        return false;
    }
    // A negative grace counts as zero, so it cannot shorten the limit.
    return now - lastMove_ >= limit_ + std::max(grace, Clock::duration::zero());
}

}  // namespace selbrin
