#pragma once
#include <QPointer>
#include <QWidget>

#include "core/MediaPlayer.h"

namespace selbrin {

// A widget of ours that a player draws the movie into (the output window's Panel1). The player
// puts a native child window of its own inside it; the widget itself stays non-native.
class QtVideoSurface : public VideoSurface {
public:
    explicit QtVideoSurface(QWidget* widget) : widget_(widget) {}
    // Null once the widget has been destroyed.
    QWidget* Widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
};

}  // namespace selbrin
