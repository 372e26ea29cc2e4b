#pragma once

namespace selbrin {

// Keeps the screensaver and the screen's power saving away while the output window is up: a
// movie being shown must never be interrupted by a blank screen.
class ScreenSaverControl {
public:
    virtual ~ScreenSaverControl() = default;
    virtual void Inhibit() = 0;  // the output window has come up
    virtual void Allow() = 0;    // it has gone; the screensaver may come again
};

}  // namespace selbrin
