/*
 * Checks the about dialog in two stages: first unshown, reading size, fonts, places and texts from
 * child widgets looked up by object name, then shown modally to see what closes it. In the second
 * stage the WhenModal callback must be set up before ShowModal, because ShowModal returns only
 * once the dialog has closed. The callback drives the dialog and keeps what it saw in local flags,
 * which the test checks afterwards together with the dialog's result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "forms/about.h"
#include "forms/support/ModalGuard.h"
#include "forms/support/QtPrint.h"

using selbrin::TAboutBox;
using selbrin::test::WhenModal;

TEST(AboutBox, ControlsAtTheirPlacesWithTheirTexts) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Selbrin "));
    EXPECT_EQ(box.size(), QSize(242, 161));
    // Equal minimum and maximum sizes are what keep the user from resizing the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(box.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(box.font().pixelSize(), 12);

    auto* panel = box.findChild<QFrame*>("Panel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(8, 8, 225, 97));
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken) << "lowered outer bevel";

    auto* icon = box.findChild<QLabel*>("ProgramIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->parentWidget(), panel);
    EXPECT_EQ(icon->geometry(), QRect(8, 8, 33, 33));
    EXPECT_TRUE(icon->hasScaledContents());
    const QPixmap picture = icon->pixmap();
    EXPECT_EQ(picture.size(), QSize(32, 32)) << "the program's own 32 x 32 icon";

    const struct {
        const char* name;
        QPoint pos;
        const char* text;
    } labels[] = {
        {"ProductName", {56, 16}, "Selbrin"},
        {"Version", {122, 32}, "Version 0.05"},
        {"MakeDate", {140, 48}, "1998/09/20"},
    };
    for (const auto& row : labels) {
        SCOPED_TRACE(row.name);
        auto* label = box.findChild<QLabel*>(row.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget(), panel);
        // Positions are relative to Panel1, which itself sits at (8, 8): the label at (56, 16)
        // lands at (64, 24) in the box.
        EXPECT_EQ(label->pos(), row.pos);
        EXPECT_EQ(label->text(), QString::fromLatin1(row.text));
    }
    auto* version = box.findChild<QLabel*>("Version");
    EXPECT_EQ(version->width(), 80);
    EXPECT_TRUE(version->alignment() & Qt::AlignRight);
    EXPECT_TRUE(box.findChild<QLabel*>("MakeDate")->wordWrap());

    auto* credits = box.findChild<QLabel*>("Credits");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->parentWidget(), panel);
    EXPECT_EQ(credits->geometry().topLeft(), QPoint(9, 72));
    EXPECT_EQ(credits->width(), 200);
    EXPECT_FALSE(credits->text().isEmpty());
    // Measured with the label's own font, so a substituted font that runs wider than the 200 pixel
    // label fails here.
    EXPECT_LE(QFontMetrics(credits->font()).horizontalAdvance(credits->text()), 200) << "the line fits";

    auto* ok = box.findChild<QPushButton*>("OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->parentWidget(), &box);
    EXPECT_EQ(ok->geometry(), QRect(95, 132, 75, 25));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
}

// Enter presses OK; Escape closes nothing; the close box closes the box. Shown again each time.
TEST(AboutBox, EnterAndTheCloseBoxCloseItEscapeDoesNot) {
    TAboutBox box;
    enum class Way { Enter, CloseBox };
    const struct {
        Way way;
        QDialog::DialogCode result;
    } table[] = {
        {Way::Enter, QDialog::Accepted},
        {Way::CloseBox, QDialog::Rejected},
        {Way::Enter, QDialog::Accepted},
    };
    // One box serves all three rows; the last Enter row shows that the Rejected left by the row
    // before does not stick.
    for (const auto& row : table) {
        bool stayedOnEscape = false;
        bool centred = false;
        WhenModal([&](QWidget* w) {
            ASSERT_EQ(w, &box);
            centred = box.frameGeometry().center() == QGuiApplication::primaryScreen()->geometry().center();
            QTest::keyClick(&box, Qt::Key_Escape);
            // The button gets its own Escape, since a focused child sees a key before the dialog
            // does.
            QTest::keyClick(box.findChild<QPushButton*>("OKButton"), Qt::Key_Escape);
            // Read before the closing step, because the box is hidden again by the time ShowModal
            // returns.
            stayedOnEscape = box.isVisible();
            if (row.way == Way::Enter)
                QTest::keyClick(&box, Qt::Key_Return);
            else
                box.close();
        });
        box.ShowModal();
        EXPECT_TRUE(stayedOnEscape);
        EXPECT_TRUE(centred);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), row.result);
    }
}
