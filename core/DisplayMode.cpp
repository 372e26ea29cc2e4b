#include "core/DisplayMode.h"

#include "core/ErrorTable.h"

#include <utility>

namespace selbrin {

namespace {

constexpr uint32_t kExclusiveFullScreen = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE;  // 0x13

bool IsSwitchableSize(int32_t width, int32_t height) {
    return (width == 320 && height == 240) || (width == 640 && height == 480);
}

}  // namespace

DisplayMode::DisplayMode(const PlayerSettings& settings, Reports& reports, DisplayServiceFactory& services,
                         std::function<NativeWindowId()> outputWindow)
    : settings_(settings), reports_(reports), services_(services), outputWindow_(std::move(outputWindow)) {}

DisplayMode::~DisplayMode() {
    // The program may end while the output window is still up: the mode goes back then too.
    ReleaseDisplayMode();
}

void DisplayMode::SwitchDisplayMode() {
    if (DisplayModeSet_) return;  // the window is already up with its mode; never hold two objects
    if (!settings_.DirectDrawUse) return;
    const int32_t width = settings_.WinSizeX;
    const int32_t height = settings_.WinSizeY;
    if (!IsSwitchableSize(width, height)) return;

    DirectDrawObject_ = services_.Create();
    if (!DirectDrawObject_) {
        reports_.ShowError(ERR_DDRAW_INIT);
        return;
    }

    const NativeWindowId window = outputWindow_();
    if (!DirectDrawObject_->SetCooperativeLevel(window, kExclusiveFullScreen)) {
        GiveUp(window, ERR_DDRAW_INIT);
        return;
    }

    const int32_t first = settings_.Play32 ? 32 : 24;
    const int32_t second = settings_.Play32 ? 24 : 32;
    if (!DirectDrawObject_->SetDisplayMode(width, height, first)) {
        if (first == 32) reports_.ShowMessage(kNo32BitNotice);
        if (!DirectDrawObject_->SetDisplayMode(width, height, second)) {
            GiveUp(window, ERR_SCREEN_MODE);
            return;
        }
    }

    // The mode stays in force at the normal level for as long as the object is held.
    (void)DirectDrawObject_->SetCooperativeLevel(window, DDSCL_NORMAL);
    (void)DirectDrawObject_->FlipToGDISurface();
    DisplayModeSet_ = true;
}

void DisplayMode::ReleaseDisplayMode() {
    if (!DisplayModeSet_) return;
    DirectDrawObject_->Release();
    DirectDrawObject_.reset();
    DisplayModeSet_ = false;
}

void DisplayMode::GiveUp(NativeWindowId window, int32_t errorCode) {
    (void)DirectDrawObject_->SetCooperativeLevel(window, DDSCL_NORMAL);
    DirectDrawObject_->Release();
    DirectDrawObject_.reset();
    reports_.ShowError(errorCode);
}

}  // namespace selbrin
