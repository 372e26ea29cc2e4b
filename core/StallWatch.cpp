#include "core/StallWatch.h"

namespace selbrin {

void StallWatch::Restart(Clock::time_point now) {
    lastMove_ = now;
    last_.reset();
}

bool StallWatch::Stalled(Clock::time_point now, const std::vector<double>& signs, bool waiting,
                         std::optional<Clock::duration> allowed) {
    if (waiting || !last_ || *last_ != signs) {
        lastMove_ = now;
        last_ = signs;
        return false;
    }
    return now - lastMove_ >= allowed.value_or(limit_);
}

}  // namespace selbrin
