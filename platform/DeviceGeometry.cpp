#include "platform/DeviceGeometry.h"

#include "platform/QtX11.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include <xcb/xcb.h>

namespace selbrin {

namespace {

constexpr const char* kDeviceGeometry = "selbrinDeviceGeometry";
// X coordinates are 16-bit; Qt cuts its own to the same range.
constexpr int kXCoordinateMax = 32767;

QRect LogicalRect(const QRect& device, qreal ratio) {
    if (ratio == 1.0) return device;
    const auto down = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    // Edges rather than sizes, so that two rectangles that touch in device pixels touch in Qt's.
    const int left = down(device.x());
    const int top = down(device.y());
    return QRect(left, top, down(device.x() + device.width()) - left, down(device.y() + device.height()) - top);
}

// The offset of a widget's top-left corner from its native parent's, in device pixels.
QPoint DeviceOffsetInNativeParent(const QWidget& widget) {
    QPoint offset;
    for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget()) {
        offset += DeviceGeometry(*w).topLeft();
        const QWidget* parent = w->parentWidget();
        if (parent && parent->internalWinId()) break;  // the X parent
    }
    return offset;
}

}  // namespace

void SetDeviceGeometry(QWidget& widget, const QRect& rect) {
    widget.setProperty(kDeviceGeometry, rect);
    widget.setGeometry(LogicalRect(rect, widget.devicePixelRatioF()));
    ApplyDeviceGeometry(widget);
}

void ApplyDeviceGeometry(QWidget& widget) {
    const QVariant stored = widget.property(kDeviceGeometry);
    // Not yet made (making it here would fix it at Qt's idea of the screen too early), or
    // without an X window of its own: Qt draws it into its native parent.
    if (!stored.isValid() || !widget.testAttribute(Qt::WA_WState_Created) || !widget.internalWinId()) return;
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection) return;
    QRect rect = stored.toRect();
    if (rect.width() <= 0 || rect.height() <= 0) return;  // X has no empty window; Qt keeps it unmapped
    if (!widget.isWindow()) rect.translate(DeviceOffsetInNativeParent(*widget.parentWidget()));
    const auto coordinate = [](int v) {
        return static_cast<uint32_t>(std::clamp(v, -kXCoordinateMax, kXCoordinateMax));
    };
    const auto size = [](int v) { return static_cast<uint32_t>(std::clamp(v, 1, kXCoordinateMax)); };
    const uint32_t values[] = {coordinate(rect.x()), coordinate(rect.y()), size(rect.width()), size(rect.height())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(widget.internalWinId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection);
}

QRect DeviceGeometry(const QWidget& widget) {
    const QVariant stored = widget.property(kDeviceGeometry);
    if (stored.isValid()) return stored.toRect();
    const qreal ratio = widget.devicePixelRatioF();
    const QRect logical = widget.geometry();
    const auto up = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    return QRect(up(logical.x()), up(logical.y()), up(logical.x() + logical.width()) - up(logical.x()),
                 up(logical.y() + logical.height()) - up(logical.y()));
}

QPoint DeviceOffsetInWindow(const QWidget& widget) {
    QPoint offset;
    for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget()) offset += DeviceGeometry(*w).topLeft();
    return offset;
}

}  // namespace selbrin
