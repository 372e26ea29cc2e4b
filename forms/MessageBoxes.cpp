/*
 * Both displays build their box in RunBox, which blocks in a nested event loop until the user
 * answers.
 */
#include "forms/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "forms/CentreOnScreen.h"

namespace selbrin {

namespace {

int RunBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
    // NoButton leaves the box empty, so the OK added below is its only button.
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.adjustSize();  // centred at the size it will have
    CentreOnScreen(box);
    // exec returns only after the box closes, so it can live on the stack.
    return box.exec();
}

}  // namespace

void ShowSimpleMessage(const QString& text, QWidget* parent) { RunBox(QMessageBox::NoIcon, text, parent); }

void ShowStandardError(const QString& message) { RunBox(QMessageBox::Critical, message + QLatin1Char('.'), nullptr); }

}  // namespace selbrin
