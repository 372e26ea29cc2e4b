#include "core/PlayClock.h"

#include <algorithm>

namespace selbrin {

std::chrono::duration<double> TimeUntilDue(const PlayClock& clock) {
    if (clock.soundPlaying) return {};
    double due = clock.position;
    if (clock.readUpTo && *clock.readUpTo > clock.position) {
        due = *clock.readUpTo;
    } else if (clock.readToEnd && clock.duration) {
        due = std::max(due, *clock.duration);
    }
    return std::chrono::duration<double>(due - clock.position);
}

std::chrono::duration<double> StandStillAllowed(const PlayClock& clock, std::chrono::duration<double> limit) {
    constexpr std::chrono::duration<double> kAtTheEnd{1.0};
    constexpr double kLengthRounding = 0.05;  // a told length is rounded to the frame or sample
    if (clock.readToEnd && clock.duration && clock.position >= *clock.duration - kLengthRounding)
        return std::min(kAtTheEnd, limit);
    return limit + TimeUntilDue(clock);
}

}  // namespace selbrin
