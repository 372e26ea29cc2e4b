#pragma once
#include <QAbstractNativeEventFilter>
#include <QString>
#include <Qt>
#include <functional>

namespace selbrin {

// A key press as Qt would deliver it to a widget.
struct TypedKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// While on, takes the key presses the X server sends to the program's windows out of Qt's hands
// and passes them on, but for those of one window that is let through: Qt drops the keys of a
// window that a modal dialog blocks, or of a menu that has just closed, without a trace any other
// part of the program could see. The keys are read as Xlib reads them (XLookupString).
class WindowKeyCatcher : public QAbstractNativeEventFilter {
public:
    // caught: each key caught; focused: the window let through has taken the keyboard (the X
    // server's FocusIn), so every key typed before has been caught.
    WindowKeyCatcher(std::function<void(const TypedKey&)> caught, std::function<void()> focused)
        : caught_(std::move(caught)), focused_(std::move(focused)) {}
    ~WindowKeyCatcher() override { Stop(); }

    // From now on, every key press (nothing where there is no X connection).
    void Catch();
    // But for those sent to this X window.
    void LetThrough(unsigned long window) { through_ = window; }
    void Stop();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const TypedKey&)> caught_;
    std::function<void()> focused_;
    bool catching_ = false;
    unsigned long through_ = 0;
};

}  // namespace selbrin
