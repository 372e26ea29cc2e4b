#include "core/LoadedFileState.h"

namespace selbrin {

bool LoadedFileState::IsOpen() const {
    return stage_ == Stage::Opening || stage_ == Stage::Open || stage_ == Stage::Playing;
}

bool LoadedFileState::Held() const { return stage_ != Stage::Empty && stage_ != Stage::Ended; }

bool LoadedFileState::Resumable() const { return stage_ == Stage::Preloading || stage_ == Stage::Kept; }

void LoadedFileState::StartPreload() {
    stage_ = Stage::Preloading;
    progress_ = Progress::Started;
}

void LoadedFileState::StartOpen() {
    stage_ = Stage::Opening;
    progress_ = Progress::Started;
}

void LoadedFileState::FileLoaded() {
    if (progress_ == Progress::Started) progress_ = Progress::Loaded;
}

// Only a loaded file's picture counts: the engine announces a picture before the load is done.
void LoadedFileState::PictureReady() {
    if (progress_ == Progress::Loaded) progress_ = Progress::PictureReady;
}

void LoadedFileState::Opened() {
    // A play that started inside the open (while its load was waited for) stays played.
    if (stage_ == Stage::Opening) stage_ = Stage::Open;
}

bool LoadedFileState::Resume() {
    if (stage_ == Stage::Preloading) {
        stage_ = Stage::Opening;
    } else if (stage_ == Stage::Kept) {
        stage_ = Stage::Open;
    } else {
        return false;
    }
    return true;
}

bool LoadedFileState::Play() {
    if (!IsOpen()) return false;
    stage_ = Stage::Playing;
    return true;
}

bool LoadedFileState::Keep() {
    if (stage_ != Stage::Open) return false;
    stage_ = Stage::Kept;
    return true;
}

bool LoadedFileState::End() {
    if (!Held()) return false;
    stage_ = Stage::Ended;
    return true;
}

void LoadedFileState::Release() {
    if (Held()) stage_ = Stage::Empty;
}

}  // namespace selbrin
