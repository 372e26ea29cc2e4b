#pragma once
#include <memory>

#include "core/MediaPlayer.h"

namespace selbrin {

// Makes the media player the main window owns: the real one in the program, a fake in tests.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    virtual std::unique_ptr<MediaPlayer> Create() = 0;
};

}  // namespace selbrin
