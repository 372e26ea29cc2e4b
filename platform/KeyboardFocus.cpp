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
