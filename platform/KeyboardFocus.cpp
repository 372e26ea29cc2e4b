#include "platform/KeyboardFocus.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <string_view>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

namespace selbrin {

namespace {

xcb_connection_t* XConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;  // Qt's offscreen platform has none
}

// Newer XWayland servers announce themselves with an extension; every one names its outputs
// XWAYLAND0, XWAYLAND1, ...
bool IsXwayland() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &firstEvent, &firstError)) return true;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!res) return false;
    bool xwayland = false;
    for (int i = 0; i < res->noutput && !xwayland; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, res, res->outputs[i])) {
            xwayland = std::string_view(output->name, size_t(output->nameLen)).starts_with("XWAYLAND");
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(res);
    return xwayland;
}

bool grabbed = false;

}  // namespace

void TakeKeyboardFocus(QWidget& window) {
    xcb_connection_t* connection = XConnection();
    if (!connection || !window.internalWinId() || !window.isVisible()) return;
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    // The map request went before this one on the same connection, and a window past the
    // window manager is mapped as soon as it is asked: the server finds it viewable.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    if (!grabbed && IsXwayland()) {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
    }
    xcb_flush(connection);
}

void ReleaseKeyboard() {
    if (!grabbed) return;
    grabbed = false;
    if (xcb_connection_t* connection = XConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

}  // namespace selbrin
