/*
 * Centres by the outer frame on the screen's full geometry, panels included.
 */
#include "forms/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace selbrin {

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->geometry().center());
    // For a window, move positions the frame's corner.
    window.move(frame.topLeft());
}

}  // namespace selbrin
