#include "platform/KeyboardFocus.h"

#include "platform/Xwayland.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace selbrin {

namespace {

xcb_connection_t* XConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;  // Qt's offscreen platform has none
}

bool IsXwaylandServer() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && IsXwayland(x11->display());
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
    if (!grabbed && IsXwaylandServer()) {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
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
