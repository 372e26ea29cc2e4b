#pragma once
#include <chrono>
#include <optional>

namespace selbrin {

// Where a play stands, as the player last told it: the movie's clock, how far the movie has been
// read ahead of it, and the movie's length. Seconds on the movie's own clock.
struct PlayClock {
    double position = 0;             // the time now shown or heard
    std::optional<double> readUpTo;  // the latest time of the movie read so far
    bool readToEnd = false;          // reading has reached the end of the file
    std::optional<double> duration;  // the movie's length
    bool soundPlaying = false;       // its sound is being played: the clock moves with it
};

// How long the play may stand still at its position before something due has not come. Sound
// that is playing is due all the time; a picture already read is due at its time; and once the
// whole file is read, the end is due at the movie's length. So a picture due to stay on screen
// (a slideshow, a still) is not a stall, and a clock that stops while sound plays (a sound
// server that no longer takes it) or while the next picture has been read (a decoder that
// hangs) is one from that time on.
std::chrono::duration<double> TimeUntilDue(const PlayClock& clock);

}  // namespace selbrin
