/*
 * Hands out a preloading player once; the move empties ready_, so later calls make new ones.
 */
#include "platform/MpvPlayerFactory.h"

#include "platform/MpvPlayer.h"

namespace selbrin {

// Defined here, where MpvPlayer is a complete type, because unique_ptr needs that to delete it.
MpvPlayerFactory::MpvPlayerFactory() = default;
MpvPlayerFactory::~MpvPlayerFactory() = default;

void MpvPlayerFactory::Preload(const std::string& movie) {
    ready_ = std::make_unique<MpvPlayer>();
    ready_->Preload(movie);
}

std::unique_ptr<MediaPlayer> MpvPlayerFactory::Create() {
    if (ready_) return std::move(ready_);
    return std::make_unique<MpvPlayer>();
}

}  // namespace selbrin
