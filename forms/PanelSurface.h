#pragma once
#include <QPointer>
#include <QWidget>

#include "core/MediaPlayer.h"

namespace selbrin {

// The widget a player draws the movie into (the output window's Panel1).
// Stands in until the player binding's own surface type is on the main line.
class PanelSurface : public VideoSurface {
public:
    explicit PanelSurface(QWidget* widget) : widget_(widget) {}
    // Null once the widget has been destroyed.
    QWidget* Widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
};

}  // namespace selbrin
