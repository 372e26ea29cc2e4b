/*
 * Asks the running Qt application for its X11 interface on each call and passes on its Xlib or xcb
 * connection, or null without that interface.
 */
#include "platform/QtX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace selbrin {

namespace {

QNativeInterface::QX11Application* QtX11() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

}  // namespace

Display* QtXDisplay() {
    auto* x11 = QtX11();
    return x11 ? x11->display() : nullptr;
}

xcb_connection_t* QtXcbConnection() {
    auto* x11 = QtX11();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace selbrin
