#include "forms/errorwin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

#include "forms/CentreOnScreen.h"
#include "forms/Fonts.h"

namespace selbrin {

namespace {

QLabel* MakeLine(QWidget* parent, const char* name, int x, int y, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(UiFont(15, bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->move(x, y);
    return label;
}

}  // namespace

TErrorWindow::TErrorWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ErrorWindow"));
    setWindowTitle(QStringLiteral("Error"));
    // A title bar without a system menu, so without any buttons; above every other window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFont(UiFont(12));
    setFixedSize(392, 86);

    Error1 = MakeLine(this, "Error1", 8, 8, true);
    Error2 = MakeLine(this, "Error2", 24, 32, false);

    // Created first: first in the tab order, so it holds the focus when the window opens.
    NoPrintError = new QCheckBox(QStringLiteral("以後このエラーを表示しない"), this);
    NoPrintError->setObjectName(QStringLiteral("NoPrintError"));
    NoPrintError->setGeometry(8, 64, 169, 17);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(312, 56, 75, 25);
    // Not a default button: Enter presses it only while it has the focus (keyPressEvent).
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    NoPrintError->setFocus();

    CentreOnScreen(*this);
    CreateTitled();
}

void TErrorWindow::CreateTitled() {
    // Qt makes the X window first and gives it its title after, naming it meanwhile after the
    // application: for that moment a window titled "Selbrin" is on the server, which a window
    // manager or a test watching new windows may take for this one. Made here, under the
    // application name of this window's own title, it has no other name at any time.
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(windowTitle());
    create();
    QCoreApplication::setApplicationName(applicationName);
}

void TErrorWindow::SetTexts(const QString& line1, const QString& line2) {
    Error1->setText(line1);
    Error1->adjustSize();
    Error2->setText(line2);
    Error2->adjustSize();
}

bool TErrorWindow::ShowModal() {
    // OK gives the OK result, a close request (Alt+F4) Cancel; the result itself is not used.
    exec();
    return NoPrintError->isChecked();
}

void TErrorWindow::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    QDialog::showEvent(event);
}

void TErrorWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        // Only the focused button answers Enter; nothing else in the window does.
        if (focusWidget() == Button1 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) Button1->click();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cancel)) {  // Escape closes nothing
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace selbrin
