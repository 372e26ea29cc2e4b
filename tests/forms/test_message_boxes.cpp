/*
 * Each test hands WhenModal a callback before it calls a helper that shows a message box. The
 * callback copies what it reads from the box into locals and presses the key that closes it. The
 * expectations on those locals run once the helper has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "forms/MessageBoxes.h"
#include "forms/support/ModalGuard.h"

using selbrin::test::WhenModal;

// Both Enter and Escape press the single OK button; the standard error display appends a full
// stop even after one that is already there.
TEST(MessageBoxes, SimpleBoxClosesOnEnterAndEscape) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString title, text;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            QTest::keyClick(box, key);
        });
        selbrin::ShowSimpleMessage(QStringLiteral("32bits colorで再生できません\n24bits colorで再生します"));
        EXPECT_EQ(title, QStringLiteral("Selbrin"));
        EXPECT_EQ(text, QStringLiteral("32bits colorで再生できません\n24bits colorで再生します"));
    }
}

TEST(MessageBoxes, StandardErrorAppendsFullStop) {
    QString text;
    // Starts as NoIcon so that a callback that never ran fails the Critical check below instead of
    // passing it by chance.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    selbrin::ShowStandardError(QStringLiteral("done."));
    EXPECT_EQ(text, QStringLiteral("done.."));
    EXPECT_EQ(icon, QMessageBox::Critical);
}
