#pragma once
#include <QObject>
#include <cstdint>

#include "core/ScreenSaverControl.h"

namespace selbrin {

// Keeps both kinds of screen blanking off while inhibited: the desktop's screensaver, through
// the session bus's org.freedesktop.ScreenSaver where a session offers it, and the X server's own
// screensaver and power saving (DPMS), which no desktop service controls. Both are held per
// connection, so a program that dies leaves nothing inhibited.
class ScreenSaverInhibitor : public QObject, public ScreenSaverControl {
public:
    ScreenSaverInhibitor() = default;
    ~ScreenSaverInhibitor() override;

    void Inhibit() override;
    void Allow() override;

private:
    void SuspendXScreenSaver(bool suspend);
    void SendUnInhibit(uint32_t cookie);

    bool inhibited_ = false;
    bool xSuspended_ = false;
    // Each Inhibit's request is answered later; an answer for an earlier one, or one that comes
    // after Allow, is handed back at once.
    uint64_t generation_ = 0;
    bool haveCookie_ = false;
    uint32_t cookie_ = 0;
};

}  // namespace selbrin
