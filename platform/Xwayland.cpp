/*
 * Decides whether the X server is XWayland, first by asking for its extension and, if that is
 * missing, by looking at the RandR output names.
 */
#include "platform/Xwayland.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstddef>
#include <string_view>

namespace selbrin {

// Newer XWayland servers announce themselves with an extension; every one names its outputs
// XWAYLAND0, XWAYLAND1, ...
bool IsXwayland(Display* display) {
    // Without a connection there is nothing to ask, so the answer is no.
    if (!display) return false;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &firstEvent, &firstError)) return true;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!res) return false;
    bool xwayland = false;
    for (int i = 0; i < res->noutput && !xwayland; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, res, res->outputs[i])) {
            // A prefix match on nameLen bytes, so XWAYLAND0 and XWAYLAND12 both count.
            xwayland = std::string_view(output->name, static_cast<size_t>(output->nameLen)).starts_with("XWAYLAND");
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(res);
    return xwayland;
}

}  // namespace selbrin
