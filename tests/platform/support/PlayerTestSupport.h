#pragma once
// What the player's tests under a private X server share: the fixtures, the event loop run until
// a condition holds, and a stand-in for the program's output window.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/QtVideoSurface.h"

typedef struct _XDisplay Display;

namespace selbrin::test {

// The full path of a file in tests/fixtures.
std::string Fixture(const std::string& name);

// Runs the Qt event loop (where mpv's events and the notifications arrive) until `done`; false
// after timeoutMs.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
void Spin(int ms);

// Qt's X connection.
Display* XDisplay();

// The sizes of the windows mpv (or the program's own output) has made inside the video window, as
// the X server has them now: "W1xH1 W2xH2", "" for none, "no window" without it.
std::string MpvWindowSizes(const QWidget& video);

// A rectangle on the screen: x, y, width, height.
struct Rect {
    int x, y, width, height;
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// A stand-in for the program's output window: black and borderless at the given place on the
// screen, with a black, non-native Panel1 inside it.
class BlackTestWindow {
public:
    BlackTestWindow(const Rect& window, const Rect& panel);
    QWidget* Window() const { return top_.get(); }
    QWidget* Panel() const { return panel_; }
    QtVideoSurface* Surface() const { return surface_.get(); }
    const Rect& Area() const { return window_; }

private:
    Rect window_;
    std::unique_ptr<QWidget> top_;
    QWidget* panel_ = nullptr;
    std::unique_ptr<QtVideoSurface> surface_;
};

}  // namespace selbrin::test
