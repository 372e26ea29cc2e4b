/*
 * Lays out a fixed-size dialog of static texts, an icon and one OK button at set pixel positions,
 * and runs it modally through ShowModal. The constructor does all the building, so a later showing
 * only centres the same widgets again. They are children of the dialog or of Panel1, and Qt
 * deletes them with it.
 */
#include "forms/about.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>

#include "forms/CentreOnScreen.h"
#include "forms/Fonts.h"

namespace selbrin {

namespace {

// adjustSize measures the text in the font inherited at this moment, so the dialog's font has to
// be set before the first call.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Selbrin "));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(UiFont(12));
    setFixedSize(242, 161);

    // A lowered outer bevel around a raised inner one.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(8, 8, 225, 97);
    // One pixel in on each side: 225 - 2 = 223 wide, 97 - 2 = 95 high. Made before the labels, it
    // lies beneath them.
    auto* innerBevel = new QFrame(Panel1);
    innerBevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    innerBevel->setLineWidth(1);
    innerBevel->setGeometry(1, 1, 223, 95);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 33, 33);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/selbrin-32.png")));

    ProductName = MakeLabel(Panel1, "ProductName", QStringLiteral("Selbrin"), 56, 16);

    Version = MakeLabel(Panel1, "Version", QStringLiteral("Version 0.05"), 122, 32);
    Version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Widened after the fit to its text, so that right alignment has room to act: the label ends
    // at x = 122 + 80 = 202.
    Version->resize(80, Version->height());

    MakeDate = MakeLabel(Panel1, "MakeDate", QStringLiteral("1998/09/20"), 140, 48);
    MakeDate->setWordWrap(true);

    Credits = MakeLabel(Panel1, "Credits", QStringLiteral("Hastrel  -  Qt 6 / libmpv 版"), 9, 72);
    Credits->resize(200, Credits->height());

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(95, 132, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    CentreOnScreen(*this);
}

void TAboutBox::ShowModal() { exec(); }

void TAboutBox::showEvent(QShowEvent* event) {
    // The user may have moved the box during an earlier showing.
    CentreOnScreen(*this);
    QDialog::showEvent(event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // No button answers Escape; the close box still closes the box.
    if (event->matches(QKeySequence::Cancel)) {
        // QDialog's own handler would reject the dialog on this key.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace selbrin
