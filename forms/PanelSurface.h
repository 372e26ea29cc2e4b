#pragma once
// The surface the output window's Panel1 offers the player: the player binding's own type
// for a widget to draw into.
#if __has_include("platform/QtVideoSurface.h")
#include "platform/QtVideoSurface.h"
namespace selbrin {
using PanelSurface = QtVideoSurface;
}  // namespace selbrin
#else
// TEMPORARY, until the player binding (platform/QtVideoSurface.h) is merged: the same
// interface, so the output window needs no change when it lands. Delete this block then.
#include <QPointer>
#include <QWidget>

#include "core/MediaPlayer.h"

namespace selbrin {

class PanelSurface : public VideoSurface {
public:
    explicit PanelSurface(QWidget* widget) : widget_(widget) {}
    // Null once the widget has been destroyed.
    QWidget* Widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
};

}  // namespace selbrin
#endif
