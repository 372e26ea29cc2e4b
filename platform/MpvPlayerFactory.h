#pragma once
#include <memory>
#include <string>

#include "core/MediaPlayerFactory.h"

namespace selbrin {

class MpvPlayer;

// Makes the program's players, over libmpv. A movie named on the command line starts loading
// while the windows are being made; the first player made is then the one that has it.
class MpvPlayerFactory final : public MediaPlayerFactory {
public:
    MpvPlayerFactory();
    ~MpvPlayerFactory() override;

    void Preload(const std::string& movie);
    std::unique_ptr<MediaPlayer> Create() override;

private:
    std::unique_ptr<MpvPlayer> ready_;
};

}  // namespace selbrin
