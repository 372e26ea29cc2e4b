/*
 * Works out how long a play may rest at its position, from what was read ahead or, failing that,
 * from the movie's length.
 */
#include "core/PlayClock.h"

#include <algorithm>

namespace selbrin {

std::chrono::duration<double> TimeUntilDue(const PlayClock& clock) {
    if (clock.soundPlaying) return {};
    double due = clock.position;
    if (clock.readUpTo && *clock.readUpTo > clock.position) {
        due = *clock.readUpTo;
    } else if (clock.readToEnd && clock.duration) {
        // A length shorter than the position gives a wait of zero, not a negative one.
        due = std::max(due, *clock.duration);
    }
    return std::chrono::duration<double>(due - clock.position);
}

}  // namespace selbrin
