#pragma once
#include <cstdint>

namespace selbrin {

enum class PlayState : int32_t {
    Idle = 0,           // nothing playing; a movie loaded with KeyWait waits for a key or click
    Playing = 1,        // playback started and its end not yet handled
    WaitAfterPlay = 2,  // playback ended; the black window stays up until a key or click
};

}  // namespace selbrin
