#include "forms/TypeAhead.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace selbrin {

TypeAhead::TypeAhead() : catcher_([this](const TypedKey& key) { keys_.push_back(key); }) {}

void TypeAhead::Keep() {
    Forget();
    keeping_ = true;
    qApp->installEventFilter(this);
    catcher_.Catch();
}

void TypeAhead::DeliverTo(QWidget& field) {
    to_ = &field;
    if (field.hasFocus()) {
        Deliver();
        return;
    }
    // Emitted once the field has taken its focus-in (its completer is set up then), from the
    // window's activation: before the keys the X server sent after it are handed on.
    focused_ = connect(qApp, &QApplication::focusChanged, &field, [this](QWidget*, QWidget* now) {
        if (now && now == to_) Deliver();
    });
}

void TypeAhead::Forget() {
    catcher_.Stop();
    if (keeping_ && qApp) qApp->removeEventFilter(this);
    keeping_ = false;
    disconnect(focused_);
    to_ = nullptr;
    keys_.clear();
}

bool TypeAhead::eventFilter(QObject* watched, QEvent* event) {
    // Caught where Qt hands them to a window, before any widget of it sees them.
    if (!keeping_ || event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    keys_.push_back(TypedKey{key->key(), key->modifiers(), key->text()});
    return true;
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
