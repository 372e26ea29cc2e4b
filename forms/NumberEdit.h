#pragma once
#include <QClipboard>
#include <QLineEdit>

namespace selbrin {

// A number field of four typed positions, each a digit, '+', '-' or a blank. Typing goes over
// the position at the cursor in place; Backspace and Delete blank a position; typing, pasting,
// cutting or deleting with a selection blanks the selected positions first. Other characters
// are refused. The program may put in a longer text (a five-digit stored value), shown whole.
//
// The line edit's own text holds every position. Qt's input mask cannot serve here: it cuts a
// program-set text to the mask's length and reads positions back without their blanks.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget* parent = nullptr);

    // Puts a text in whole, filled up with blanks to the four positions.
    void setText(const QString& text);
    // The field as read: its text with trailing blanks removed (blanks between kept).
    QString text() const;
    // Every position, trailing blanks included.
    QString positions() const { return QLineEdit::text(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Types accepted characters over the positions from the cursor on; false if none fits.
    bool TypeOver(const QString& chars);
    void Erase(bool backward);
    void Paste(QClipboard::Mode mode);
    void Cut();
    // The positions with the selection blanked; `cursor` is set to where typing continues.
    QString BlankSelection(int& cursor) const;
    // Shows the positions, dropping blank ones past the fourth, with the cursor at `cursor`.
    void Show(QString positions, int cursor);
};

}  // namespace selbrin
