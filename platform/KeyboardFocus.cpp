#include "platform/KeyboardFocus.h"

#include "platform/QtX11.h"
#include "platform/Xwayland.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include <xcb/xcb.h>

namespace selbrin {

namespace {

bool grabbed = false;
int grabRetries = 0;
constexpr int kGrabRetries = 40;
constexpr int kGrabRetryMs = 50;

// The window a window property names, or 0.
xcb_window_t WindowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t named = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == sizeof(xcb_window_t)) {
        named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return named;
}

}  // namespace

void TakeKeyboardFocus(QWidget& window) {
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection || !window.internalWinId() || !window.isVisible()) return;
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    // The map request went before this one on the same connection, and a window past the
    // window manager is mapped as soon as it is asked: the server finds it viewable.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    if (!grabbed && IsXwayland(QtXDisplay())) {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        // The compositor's window manager may hold a grab of its own for a moment (while it
        // handles another of our windows, say): try again shortly, for a while.
        if (!grabbed && grabRetries < kGrabRetries) {
            ++grabRetries;
            QTimer::singleShot(kGrabRetryMs, &window, [target = QPointer<QWidget>(&window)] {
                if (target && target->isVisible()) TakeKeyboardFocus(*target);
            });
        } else if (grabbed) {
            grabRetries = 0;
        }
    }
    xcb_flush(connection);
}

void PassKeyboardFocus(QWidget& window) {
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection || !window.internalWinId() || !window.isVisible()) return;
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    // Checked: a window the window manager has unmapped (minimised) cannot take it, and says so.
    std::free(xcb_request_check(connection,
                                xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME)));
}

bool WindowManagerRuns() {
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection) return false;
    static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t named = WindowProperty(connection, root, check);
    return named != 0 && WindowProperty(connection, named, check) == named;
}

void ReleaseKeyboard() {
    grabRetries = 0;
    if (!grabbed) return;
    grabbed = false;
    if (xcb_connection_t* connection = QtXcbConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

}  // namespace selbrin
