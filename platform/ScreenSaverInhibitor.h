#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "core/DisplayService.h"
#include "core/ScreenSaverControl.h"

namespace selbrin {

class DBusInhibitor;

// Keeps the screen on and the machine awake while inhibited, through whatever the session
// offers: the desktop's screensaver, its power manager, GNOME's and MATE's session managers,
// and logind on the system bus; and the X server's own screensaver and power saving (DPMS),
// which no desktop service controls. Each is held per connection or per open descriptor, so a
// program that dies leaves nothing inhibited.
class ScreenSaverInhibitor : public ScreenSaverControl {
public:
    ScreenSaverInhibitor();
    ~ScreenSaverInhibitor() override;

    // The window that is shown while inhibited: the session managers are told its X id.
    void SetOutputWindow(std::function<NativeWindowId()> outputWindow);

    void Inhibit() override;
    void Allow() override;

private:
    void SuspendXScreenSaver(bool suspend);

    bool inhibited_ = false;
    bool xSuspended_ = false;
    std::function<NativeWindowId()> outputWindow_;
    std::vector<std::unique_ptr<DBusInhibitor>> services_;
};

}  // namespace selbrin
