#include "forms/NumberEdit.h"

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "core/OptionFields.h"

namespace selbrin {

namespace {
constexpr int kPositions = static_cast<int>(kFieldPositions);
constexpr QChar kBlank = QLatin1Char(' ');

bool IsAccepted(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == kBlank;
}
}  // namespace

NumberEdit::NumberEdit(QWidget* parent) : QLineEdit(parent) {
    // Characters arrive as key presses only: no composing input method, no dropped text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    setText(QString());
}

void NumberEdit::setText(const QString& text) {
    QLineEdit::setText(text.leftJustified(kPositions, kBlank));
    setCursorPosition(0);
}

QString NumberEdit::text() const {
    QString t = positions();
    qsizetype end = t.size();
    while (end > 0 && t.at(end - 1) == kBlank) --end;
    t.truncate(end);
    return t;
}

QString NumberEdit::BlankSelection(int& cursor) const {
    QString p = positions();
    cursor = cursorPosition();
    if (hasSelectedText()) {
        cursor = selectionStart();
        for (int i = cursor; i < selectionEnd() && i < p.size(); ++i) p[i] = kBlank;
    }
    return p;
}

void NumberEdit::Show(QString p, int cursor) {
    while (p.size() > kPositions && p.endsWith(kBlank)) p.chop(1);
    QLineEdit::setText(p);
    setCursorPosition(std::min(cursor, static_cast<int>(p.size())));
}

bool NumberEdit::TypeOver(const QString& chars) {
    QString accepted;
    for (QChar c : chars)
        if (IsAccepted(c)) accepted += c;
    if (accepted.isEmpty()) return false;
    int cursor = 0;
    QString p = BlankSelection(cursor);
    if (cursor >= p.size()) return false;  // every position is behind the cursor
    for (QChar c : accepted) {
        if (cursor >= p.size()) break;
        p[cursor++] = c;
    }
    Show(p, cursor);
    return true;
}

void NumberEdit::Erase(bool backward) {
    int cursor = 0;
    QString p = BlankSelection(cursor);
    if (!hasSelectedText()) {
        if (backward && cursor > 0)
            p[--cursor] = kBlank;
        else if (!backward && cursor < p.size())
            p[cursor] = kBlank;
    }
    Show(p, cursor);
}

void NumberEdit::Paste(QClipboard::Mode mode) { TypeOver(QGuiApplication::clipboard()->text(mode)); }

void NumberEdit::Cut() {
    if (!hasSelectedText()) return;
    copy();
    Erase(false);
}

void NumberEdit::keyPressEvent(QKeyEvent* event) {
    const bool readOnly = isReadOnly();
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // No edit history: an undo would bring back texts the positions never held.
    } else if (event->matches(QKeySequence::Cut)) {
        if (!readOnly) Cut();
    } else if (event->matches(QKeySequence::Paste)) {
        if (!readOnly) Paste(QClipboard::Clipboard);
    } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (!readOnly) Erase(event->key() == Qt::Key_Backspace);
    } else if (const QString typed = event->text();
               !typed.isEmpty() && typed.at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!readOnly) TypeOver(typed);  // letters and the like are refused: nothing changes
    } else {
        // Cursor movement, selection, copy, and keys for the dialog (Enter, Escape, Tab): the line
        // edit's own handling, with any edit it would make to the positions taken back.
        const QString before = positions();
        const int cursor = cursorPosition();
        QLineEdit::keyPressEvent(event);
        if (positions() != before) Show(before, cursor);
        return;
    }
    event->accept();
}

void NumberEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!isReadOnly() && !event->commitString().isEmpty()) TypeOver(event->commitString());
    event->accept();
}

void NumberEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the X selection; it goes through the same filter as any paste.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        if (!isReadOnly()) {
            deselect();
            Paste(QClipboard::Selection);
        }
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void NumberEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The line edit's menu entries, under its own translated texts, but without undo and redo
    // and with cut, paste and delete going through the positions.
    const auto entry = [](const char* text, QKeySequence::StandardKey key) {
        QString caption = QLineEdit::tr(text);
        if (const QKeySequence shortcut(key); !shortcut.isEmpty())
            caption += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
        return caption;
    };
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = !isReadOnly();
    const bool selection = hasSelectedText();
    menu->addAction(entry("Cu&t", QKeySequence::Cut), this, &NumberEdit::Cut)->setEnabled(editable && selection);
    menu->addAction(entry("&Copy", QKeySequence::Copy), this, &QLineEdit::copy)->setEnabled(selection);
    menu->addAction(entry("&Paste", QKeySequence::Paste), this, [this] { Paste(QClipboard::Clipboard); })
        ->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    menu->addAction(QLineEdit::tr("Delete"), this, [this] { Erase(false); })->setEnabled(editable && selection);
    menu->addSeparator();
    menu->addAction(entry("Select All", QKeySequence::SelectAll), this, &QLineEdit::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace selbrin
