/*
 * Drives the error window through a TMainWin whose settings live in a fake key store. Each test
 * calls Start to seed the stored ErrorFlag mask and build the main window, then reports error
 * codes with ShowError. That call does not return until the modal window closes, so the clicks are
 * scheduled beforehand with WhenModal and run inside the window's own loop. Afterwards the tests
 * compare what the window showed, the mask in memory and the writes the store recorded. For the
 * known codes bit n of the mask silences code n, so silencing code 4 sets 16.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "core/ErrorTable.h"
#include "core/HelpService.h"
#include "core/KeyBackend.h"
#include "core/support/FakeKeyBackend.h"
#include "forms/Video.h"
#include "forms/errorwin.h"
#include "forms/support/ModalGuard.h"
#include "forms/support/QtPrint.h"

using namespace selbrin;
using selbrin::test::WhenModal;
using selbrin::testing::FakeKeyBackendFactory;

namespace {

// Fills the help argument of TMainWin's constructor. No test here opens the help, so the request
// is ignored.
struct NoHelp : HelpService {
    void ShowContents(const std::string&) override {}
};

enum class CloseBy { OkButton, CloseRequest };

// What one report showed.
struct Shown {
    // Stays false, and the lines below stay empty, when the step never got hold of a TErrorWindow.
    bool window = false;
    QString line1, line2;
};

class ErrorWindowTest : public ::testing::Test {
protected:
    // A main window over a store whose ErrorFlag starts at `storedMask`.
    void Start(uint32_t storedMask = 0) {
        // The mask has to be stored before the main window is built: a silenced report creates no
        // store handle, so it relies on a mask that is already in memory.
        store.PutDword(kSettingsKeyPath, "ErrorFlag", storedMask);
        win.emplace(store, help);
        // Drops what building the window recorded, so later checks of Writes() and
        // HandlesCreated() see the reports alone.
        store.ClearLog();
    }

    // Reports `code`; if the window comes up, ticks the box or not and closes it.
    Shown Report(int32_t code, bool tick, CloseBy closeBy = CloseBy::OkButton) {
        Shown shown;
        // Capturing locals by reference works because the step runs while ShowError below is still
        // waiting on the window. A failed ASSERT_NE leaves only the step, with the window still
        // open; the guard then fails the test and closes the window after its timeout.
        WhenModal([&](QWidget* w) {
            auto* window = qobject_cast<TErrorWindow*>(w);
            ASSERT_NE(window, nullptr);
            shown.window = true;
            shown.line1 = window->findChild<QLabel*>("Error1")->text();
            shown.line2 = window->findChild<QLabel*>("Error2")->text();
            auto* box = window->findChild<QCheckBox*>("NoPrintError");
            EXPECT_FALSE(box->isChecked()) << "every report starts unticked";
            if (tick) QTest::mouseClick(box, Qt::LeftButton);
            // The other way, close(), goes through the window's close event with no button
            // pressed.
            if (closeBy == CloseBy::OkButton)
                QTest::mouseClick(window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
            else
                window->close();
        });
        win->ShowError(code);
        return shown;
    }

    uint32_t MaskInMemory() { return win->Settings().ErrorFlag; }

    // store and help come before win, which is built from them: members are destroyed in reverse
    // order, so the main window goes first.
    FakeKeyBackendFactory store;
    NoHelp help;
    std::optional<TMainWin> win;
};

// Silenced reports: the guard fails a test when no modal window comes up, so these run the
// report without it and check that no window was left open.
bool NoWindowDuring(const std::function<void()>& report) {
    // The probe also ticks inside a modal loop. If a window does come up, the probe closes it, so
    // report() can return and the test fails instead of hanging.
    bool sawWindow = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget()) {
            sawWindow = true;
            QApplication::activeModalWidget()->close();
        }
    });
    probe.start(5);
    report();
    // A silenced report may return without running an event loop, and then the probe has not fired
    // yet. These 50 ms give it up to ten ticks to notice a window that is still open.
    QTest::qWait(50);
    return !sawWindow;
}

}  // namespace

TEST_F(ErrorWindowTest, LayoutFocusAndKeys) {
    Start();
    WhenModal([](QWidget* w) {
        auto* window = qobject_cast<TErrorWindow*>(w);
        ASSERT_NE(window, nullptr);
        // The window system may activate the window some time after it is shown, and the focus and
        // key checks below need it active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Error"));
        EXPECT_EQ(window->size(), QSize(392, 86));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
        EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // Centred by its frame, title bar included, on the whole screen and not on the area that
        // panels leave free.
        EXPECT_EQ(window->frameGeometry().center(), QGuiApplication::primaryScreen()->geometry().center());
        EXPECT_EQ(window->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        EXPECT_EQ(window->font().pixelSize(), 12);

        auto* error1 = window->findChild<QLabel*>("Error1");
        auto* error2 = window->findChild<QLabel*>("Error2");
        EXPECT_EQ(error1->pos(), QPoint(8, 8));
        EXPECT_EQ(error2->pos(), QPoint(24, 32));
        EXPECT_TRUE(error1->font().bold());
        EXPECT_FALSE(error2->font().bold());
        EXPECT_EQ(error1->font().pixelSize(), 15);
        EXPECT_EQ(error2->font().pixelSize(), 15);
        EXPECT_EQ(error1->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        EXPECT_EQ(error1->size(), error1->sizeHint()) << "labels size themselves to their text";
        EXPECT_EQ(error2->size(), error2->sizeHint());
        EXPECT_EQ(error1->palette().color(QPalette::WindowText), QColor(Qt::black));

        auto* box = window->findChild<QCheckBox*>("NoPrintError");
        auto* ok = window->findChild<QPushButton*>("Button1");
        EXPECT_EQ(box->geometry(), QRect(8, 64, 169, 17));
        EXPECT_EQ(box->text(), QStringLiteral("以後このエラーを表示しない"));
        EXPECT_EQ(ok->geometry(), QRect(312, 56, 75, 25));
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        // In a QDialog a default button also answers Enter from other widgets, which would close
        // the window from the check box.
        EXPECT_FALSE(ok->isDefault());
        EXPECT_EQ(window->focusWidget(), box) << "the check box is first in the tab order";

        // Enter on the check box and Escape anywhere close nothing.
        QTest::keyClick(box, Qt::Key_Return);
        // Qt gives the keypad's Enter its own key code, apart from Return, so both are tried.
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(box, Qt::Key_Escape);
        QTest::keyClick(ok, Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(box->isChecked());
        // Tab reaches the button; Enter presses it while it has the focus.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(window->focusWidget(), ok);
        QTest::keyClick(ok, Qt::Key_Return);
        EXPECT_FALSE(window->isVisible());
    });
    win->ShowError(ERR_MOVIE_TOO_LARGE);
}

TEST_F(ErrorWindowTest, KnownCodesShowTheirTableLines) {
    Start();
    const Shown shown = Report(ERR_SCREEN_MODE, false);
    EXPECT_EQ(shown.line1, QStringLiteral("非対応の画面モードです"));
    EXPECT_EQ(shown.line2, QStringLiteral("DirectDrawでこの画面サイズは使用できません"));
}

TEST_F(ErrorWindowTest, TickedReportIsSilencedInMemoryAndInTheStore) {
    Start();
    EXPECT_TRUE(Report(ERR_MOVIE_TOO_LARGE, true).window);
    // Runs before the write log is checked, so the single entry expected below also proves that
    // the silent report saved nothing.
    EXPECT_TRUE(NoWindowDuring([&] { win->ShowError(ERR_MOVIE_TOO_LARGE); }));
    EXPECT_EQ(MaskInMemory(), 16u);
    EXPECT_EQ(store.Dword(kSettingsKeyPath, "ErrorFlag"), 16u);
    EXPECT_EQ(store.Writes(), (FakeKeyBackendFactory::WriteLog{{"ErrorFlag", 16u}}));
}

TEST_F(ErrorWindowTest, EachSaveWritesTheWholeMask) {
    Start();
    Report(ERR_DDRAW_INIT, true);
    Report(ERR_SCREEN_MODE, true);
    EXPECT_EQ(MaskInMemory(), 6u);
    // Bit 1 alone gives 2. The second save holds 2 | 4 = 6, not just the new 4.
    EXPECT_EQ(store.Writes(), (FakeKeyBackendFactory::WriteLog{{"ErrorFlag", 2u}, {"ErrorFlag", 6u}}));
}

TEST_F(ErrorWindowTest, CloseRequestWithTheBoxTickedSilencesLikeOk) {
    Start();
    EXPECT_TRUE(Report(ERR_MOVIE_TOO_LARGE, true, CloseBy::CloseRequest).window);
    EXPECT_EQ(MaskInMemory(), 16u);
    EXPECT_EQ(store.Dword(kSettingsKeyPath, "ErrorFlag"), 16u);
}

TEST_F(ErrorWindowTest, UntickedReportWritesNothingAndShowsAgain) {
    for (CloseBy closeBy : {CloseBy::OkButton, CloseBy::CloseRequest}) {
        Start();
        EXPECT_TRUE(Report(ERR_MOVIE_TOO_LARGE, false, closeBy).window);
        EXPECT_TRUE(Report(ERR_MOVIE_TOO_LARGE, false, closeBy).window);
        EXPECT_EQ(MaskInMemory(), 0u);
        EXPECT_TRUE(store.Writes().empty());
        // Start would replace the old main window anyway, but only after reseeding the store; this
        // way the old one is gone before the store changes.
        win.reset();
    }
}

TEST_F(ErrorWindowTest, SuppressedCodeShowsNothingAndTouchesNothing) {
    // The low byte 0xE4 is 1110 0100 in binary: bit 2 is set and bit 4 is clear, so code 2 is
    // silent while code 4 still shows.
    Start(0xFFFFFFE4u);  // codes 2 silenced, plus bits that silence nothing
    EXPECT_TRUE(NoWindowDuring([&] { win->ShowError(ERR_SCREEN_MODE); }));
    // No handle at all means that the decision came from the mask in memory, not from a fresh read
    // of the store.
    EXPECT_EQ(store.HandlesCreated(), 0);
    EXPECT_TRUE(store.Writes().empty());
    // A foreign bit stays and is written back whole when another code is silenced.
    Report(ERR_MOVIE_TOO_LARGE, true);
    // In the low byte 0xE4 | 0x10 = 0xF4; the higher bits pass through unchanged.
    EXPECT_EQ(store.Writes(), (FakeKeyBackendFactory::WriteLog{{"ErrorFlag", 0xFFFFFFF4u}}));
}

TEST_F(ErrorWindowTest, UnexpectedCodesShowTheirNumberAndCannotBeSilenced) {
    // A negative code has no bit in the mask at all, and 5 comes right after 4, the highest code
    // silenced in these tests.
    const struct {
        int32_t code;
        const char* line1;
    } table[] = {
        {9, "予期せぬエラーです(Err:9)"},
        {-3, "予期せぬエラーです(Err:-3)"},
        {5, "予期せぬエラーです(Err:5)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        Start(1u << 5);  // a stored bit 5 silences nothing either
        // The box is ticked in the first run, so the second run would show no window if that tick
        // had taken effect.
        for (int run = 0; run < 2; ++run) {
            const Shown shown = Report(row.code, true);
            EXPECT_TRUE(shown.window);
            EXPECT_EQ(shown.line1, QString::fromUtf8(row.line1));
            EXPECT_EQ(shown.line2, QStringLiteral("作者に連絡してください"));
        }
        EXPECT_EQ(MaskInMemory(), 1u << 5);
        EXPECT_EQ(store.HandlesCreated(), 0) << "the store is not touched";
        win.reset();
    }
}

TEST_F(ErrorWindowTest, FailedSaveRaisesAfterTheWindowClosedAndKeepsTheBitInMemory) {
    Start();
    // Set after Start, so that seeding the store and building the main window are not affected.
    store.FailWritesTo("ErrorFlag");
    bool closedBeforeTheError = false;
    WhenModal([&](QWidget* w) {
        QTest::mouseClick(w->findChild<QCheckBox*>("NoPrintError"), Qt::LeftButton);
        QTest::mouseClick(w->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        // Read inside the step, right after the click, because the test does not rely on the
        // window outliving ShowError.
        closedBeforeTheError = !w->isVisible();
    });
    try {
        win->ShowError(ERR_MIXER_INIT);
        // Reached only when ShowError returns normally, so a save failure that is swallowed fails
        // the test.
        ADD_FAILURE() << "no RegistryError";
    } catch (const RegistryError& error) {
        EXPECT_STREQ(error.what(), "'ErrorFlag' の設定に失敗しました");
    }
    EXPECT_TRUE(closedBeforeTheError);
    // A failed save does not roll the mask back: memory holds 1 << 3 = 8 while the store keeps the
    // 0 from Start.
    EXPECT_EQ(MaskInMemory(), 8u);
    EXPECT_EQ(store.Dword(kSettingsKeyPath, "ErrorFlag"), 0u);
    // Silent for the rest of the run.
    EXPECT_TRUE(NoWindowDuring([&] { win->ShowError(ERR_MIXER_INIT); }));
}
