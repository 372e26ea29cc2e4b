#include "platform/WindowBackground.h"

#include "platform/QtX11.h"

#include <QWidget>

#include <xcb/xcb.h>

namespace selbrin {

void FillBlackOnTheServer(QWidget& window) {
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    const uint32_t black = screen->black_pixel;
    // The background stays with the native window (winId() would make one if there were none).
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window.winId()), XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
}

}  // namespace selbrin
