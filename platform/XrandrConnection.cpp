/*
 * Opens a private Xlib connection and hands it over only if its server can really change monitor
 * modes. A check that fails after connecting closes the display again and leaves the caller's
 * pointer untouched. The events selected in Open feed Refresh, which CurrentScreen runs before it
 * reads the screen size that Xlib keeps locally.
 */
#include "platform/XrandrConnection.h"

#include "platform/Xwayland.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace selbrin {

Result XrandrConnection::Open(const char* displayName, std::unique_ptr<XrandrConnection>* connection) {
    if (displayName && !*displayName) displayName = nullptr;
    Display* display = XOpenDisplay(displayName);
    if (!display) return Result::Failed("no X display");
    // Owns the display from here on, so the early returns below close it through the destructor.
    std::unique_ptr<XrandrConnection> opened(new XrandrConnection(display, DefaultRootWindow(display)));

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor))
        return Result::Failed("the X server has no RandR");
    if (major < 1 || (major == 1 && minor < 2)) return Result::Failed("the X server's RandR is older than 1.2");
    // XWayland's modes are only emulated, per client, for that client's own full-screen windows:
    // a mode set from here would never reach the compositor's monitor.
    if (IsXwayland(display))
        return Result::Failed("the X server is XWayland: the Wayland compositor owns the screen modes");

    // Without these events Refresh would have no size change to take in, and Xlib would go on
    // reporting the size from connection time.
    XRRSelectInput(display, opened->root_,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    *connection = std::move(opened);
    return Result::Ok();
}

XrandrConnection::~XrandrConnection() { XCloseDisplay(display_); }

std::string XrandrConnection::Name() const { return DisplayString(display_); }

void XrandrConnection::Refresh() {
    // XNextEvent blocks on an empty queue, so it is called only while XPending counts something.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XRRUpdateConfiguration(&event);
    }
}

ScreenSize XrandrConnection::CurrentScreen() {
    Refresh();
    const int screen = DefaultScreen(display_);
    return {DisplayWidth(display_, screen), DisplayHeight(display_, screen), DisplayWidthMM(display_, screen),
            DisplayHeightMM(display_, screen)};
}

bool XrandrConnection::OffersBitsPerPixel(int32_t bitsPerPixel) const {
    const int depth = DefaultDepth(display_, DefaultScreen(display_));
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display_, &count);
    int storedBits = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth) storedBits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    // Depth 24 stored in 32 bits passes for both 24 and 32, depth 30 in 32 bits only for 32, depth
    // 16 for neither.
    if (bitsPerPixel == 24) return depth == 24 && (storedBits == 24 || storedBits == 32);
    if (bitsPerPixel == 32) return depth >= 24 && storedBits == 32;
    return false;
}

}  // namespace selbrin
