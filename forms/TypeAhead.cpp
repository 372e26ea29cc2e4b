#include "forms/TypeAhead.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace selbrin {

TypeAhead::TypeAhead() : catcher_([this](const TypedKey& key) { keys_.push_back(key); }, [this] { Deliver(); }) {}

void TypeAhead::Keep() {
    Forget();
    catcher_.Catch();
}

void TypeAhead::DeliverTo(QWidget& field) {
    to_ = &field;
    catcher_.LetThrough(field.window()->winId());
}

void TypeAhead::Forget() {
    catcher_.Stop();
    if (to_) to_->removeEventFilter(this);
    to_ = nullptr;
    keys_.clear();
}

void TypeAhead::Focused() {
    catcher_.Stop();
    // Typed into the field once Qt has given it the focus too: the file dialog rewrites a
    // field without the focus as its list's choice changes (a typed name selects its file).
    if (!to_ || to_->hasFocus())
        Deliver();
    else
        to_->installEventFilter(this);
}

bool TypeAhead::eventFilter(QObject* watched, QEvent* event) {
    if (watched == to_ && event->type() == QEvent::FocusIn) Deliver();
    return false;
}

void TypeAhead::Deliver() {
    const std::vector<TypedKey> keys = std::move(keys_);
    QPointer<QWidget> field = to_;
    Forget();
    for (const TypedKey& k : keys) {
        if (!field) break;
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QCoreApplication::sendEvent(field, &press);
    }
}

}  // namespace selbrin
