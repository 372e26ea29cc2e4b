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

// While on, takes every key press the X server sends to the program's windows out of Qt's hands
// and passes it on: Qt drops the keys of a window that a modal dialog blocks before any event
// filter of the program could see them. The keys are read as Xlib reads them (XLookupString).
class WindowKeyCatcher : public QAbstractNativeEventFilter {
public:
    explicit WindowKeyCatcher(std::function<void(const TypedKey&)> caught) : caught_(std::move(caught)) {}
    ~WindowKeyCatcher() override { Stop(); }

    // From now on, every key press (nothing where there is no X connection).
    void Catch();
    void Stop();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const TypedKey&)> caught_;
    bool catching_ = false;
};

}  // namespace selbrin
