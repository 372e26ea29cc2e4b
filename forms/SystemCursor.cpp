/*
 * Hiding pushes a blank cursor onto Qt's override stack; showing pops the top one.
 */
#include "forms/SystemCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace selbrin {

void ShowSystemCursor(bool show) {
    if (show) {
        QGuiApplication::restoreOverrideCursor();
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }
}

}  // namespace selbrin
