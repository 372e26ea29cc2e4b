#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/WindowKeyCatcher.h"

class QWidget;

namespace selbrin {

// The keys typed between choosing a command and its dialog taking the keyboard, handed on to
// the dialog's field. The X server gives them to the window that had the keyboard: the menu
// until its grab ends, then the main window; Qt drops them there (a closed menu, a window the
// modal dialog blocks), so a fast typist's first keys were lost.
class TypeAhead : public QObject {
public:
    TypeAhead();

    // From now on, keeps the keys typed into the program's windows.
    void Keep();
    // Types the kept keys into `field` when its window takes the keyboard, before any key typed
    // after; from then on the keys go to it as they come.
    void DeliverTo(QWidget& field);
    // Stops keeping and drops what is kept.
    void Forget();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The field's window has the X server's keyboard focus: every key typed before is kept.
    void Focused();
    void Deliver();

    WindowKeyCatcher catcher_;
    QPointer<QWidget> to_;
    std::vector<TypedKey> keys_;
};

}  // namespace selbrin
