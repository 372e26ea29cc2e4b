#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/WindowKeyCatcher.h"

class QWidget;

namespace selbrin {

// The keys typed between choosing a command and its dialog's field having the keyboard focus,
// typed into that field then. Until then the X server gives them to the window that had the
// keyboard: the menu until its grab ends, then the main window, where Qt drops them (a closed
// menu, a window the modal dialog blocks); then to the dialog's window before Qt has made it the
// active one. None may reach the field before it has the focus: the file dialog keeps every
// folder that a name typed into a field without the focus passes through selected ("/", "/tmp",
// ...), and opens its selection ahead of the name, so Enter went into "/" and emptied the field.
class TypeAhead : public QObject {
public:
    TypeAhead();
    ~TypeAhead() override { Forget(); }

    // From now on, keeps the keys typed into the program's windows.
    void Keep();
    // Types the kept keys into `field` once it has the focus, before any key typed after; from
    // then on the keys go to it as they come.
    void DeliverTo(QWidget& field);
    // Stops keeping and drops what is kept.
    void Forget();

protected:
    // The keys Qt had read from the X server before Keep, on their way to a window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Deliver();

    WindowKeyCatcher catcher_;  // the keys read after Keep
    bool keeping_ = false;
    QPointer<QWidget> to_;
    QMetaObject::Connection focused_;
    std::vector<TypedKey> keys_;
};

}  // namespace selbrin
