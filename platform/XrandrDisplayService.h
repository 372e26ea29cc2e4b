#pragma once
#include <memory>

#include "core/DisplayService.h"

namespace selbrin {

// The display service over XRandR: changes only the monitor that shows the output window, and
// puts it back on release, at exit, and (through a guard process and a record) after a crash.
class XrandrDisplayServiceFactory final : public DisplayServiceFactory {
public:
    // windowsAreX11: the toolkit's native windows are X windows (Qt's "xcb" platform). When they
    // are not, every creation fails: a window id means nothing to the X server then.
    explicit XrandrDisplayServiceFactory(bool windowsAreX11 = true) : windowsAreX11_(windowsAreX11) {}
    std::unique_ptr<DisplayService> Create() override;

private:
    bool windowsAreX11_;
};

}  // namespace selbrin
