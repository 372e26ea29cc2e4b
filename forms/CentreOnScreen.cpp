#include "forms/CentreOnScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace selbrin {

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The native window's margins rather than the widget's cached frame: they stay right while
    // a window that has been on the screen is hidden again (a dialog run a second time).
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(screen->geometry().center());
    window.setGeometry(outer.marginsRemoved(frame));
}

}  // namespace selbrin
