#pragma once
#include <QPoint>
#include <QRect>

class QWidget;

namespace selbrin {

// Geometry in device pixels, the screen's own, for the windows whose place is given in screen
// pixels (the output window, its panel, the player's video window). Qt lays widgets out in
// logical pixels, device pixels divided by the scale factor (Xft.dpi, QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS), which at a scale of 1.5 cannot name every device pixel, and
// rounds each edge its own way. So the rectangle in device pixels is kept with the widget, Qt
// is given the nearest logical one, and a native X window is then moved to the exact one;
// Qt learns that from the X server as it would learn of a window manager's move.

// Places widget at rect, in device pixels of its parent (of the screen for a top-level
// window). A widget without a native window of its own keeps the rectangle for the native
// windows inside it.
void SetDeviceGeometry(QWidget& widget, const QRect& rect);

// Moves the widget's native X window, if it has one yet, to the rectangle last given with
// SetDeviceGeometry: for a window Qt has just made, or after Qt has placed it again itself.
void ApplyDeviceGeometry(QWidget& widget);

// The widget's rectangle in device pixels of its parent: the one given to SetDeviceGeometry,
// else Qt's scaled by the widget's device pixel ratio.
QRect DeviceGeometry(const QWidget& widget);

// Where the widget's top-left corner lies in device pixels of its top-level window's client
// area.
QPoint DeviceOffsetInWindow(const QWidget& widget);

}  // namespace selbrin
