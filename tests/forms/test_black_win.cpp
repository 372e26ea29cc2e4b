/*
 * Drives the black output window through real window-system events and checks what it asks of the
 * rest of the program. The fixture plugs in recorders: cursor requests, display-mode hooks and
 * screen-saver calls share one log, so their relative order can be compared, while playback steps
 * go to a counter. Tests usually call ShowWindow first, which waits for activation and then
 * empties both records, so that only the events under test are counted. The focus tests go below
 * Qt to xcb and imitate a window manager, so they need an X11 connection.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/DisplayModeHooks.h"
#include "core/ScreenSaverControl.h"
#include "core/support/CallLog.h"
#include "forms/b_window.h"
#include "platform/QtX11.h"

#include <xcb/xcb.h>

// Qt's own entry for window-system key events (exported by QtGui, declared by QtTest too);
// unlike QTest::keyPress it can mark a key-down as an auto-repeat.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods, const QString& text,
                                    bool autorep, ushort count);

namespace selbrin {
namespace {

using Calls = std::vector<std::string>;

// Writes both display-mode hooks into the shared log instead of changing the mode, so their order
// against the cursor requests can be checked.
class LoggingHooks : public DisplayModeHooks {
public:
    explicit LoggingHooks(test::CallLog& log) : log_(log) {}
    void SwitchDisplayMode() override { log_.Add("SwitchDisplayMode"); }
    void ReleaseDisplayMode() override { log_.Add("ReleaseDisplayMode"); }

private:
    test::CallLog& log_;
};

// Does the same for the screen saver; it holds a reference to the log, which must outlive it.
class LoggingScreenSaver : public ScreenSaverControl {
public:
    explicit LoggingScreenSaver(test::CallLog& log) : log_(log) {}
    void Inhibit() override { log_.Add("InhibitScreenSaver"); }
    void Allow() override { log_.Add("AllowScreenSaver"); }

private:
    test::CallLog& log_;
};

// The output window with what it asks of the rest of the program recorded: the cursor
// requests and screen-mode hooks in one log, the playback steps counted. (The main window's
// SetCursorShown turns repeated requests into one change; its own test checks that.)
class BlackWinTest : public ::testing::Test {
protected:
    // Connects the recorders, places the window at 640 x 480 and shows a second window beside it.
    // The log is cleared last, so requests caused by this setup do not count in a test.
    BlackWinTest() {
        win.SetCursorControl([this](bool show) { log.Add(show ? "ShowCursor" : "HideCursor"); });
        win.SetPlaybackStep([this] { ++steps; });
        win.SetDisplayModeHooks(&hooks);
        win.SetScreenSaverControl(&screenSaver);
        win.Place(0, 0, 640, 480);
        other.setGeometry(700, 0, 200, 100);
        other.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
        // Qt drops a move to where the pointer already is: start each test from a place
        // that no test moves to.
        QTest::mouseMove(other.windowHandle(), QPoint(190, 90));
        log.Clear();
    }

    // Activation is awaited before the records are reset, because events that arrive while the
    // window comes up may add entries of their own. A failed ASSERT here leaves only this helper,
    // not the test that called it.
    void ShowWindow() {
        win.ShowAndBringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
        log.Clear();
        steps = 0;
    }
    QWindow* Window() { return win.windowHandle(); }
    // The panel's geometry is in the coordinates of its parent, the window, so its centre can be
    // used directly as a position in Window(). With the fixture's 640 x 480 panel that is (319,
    // 239).
    QPoint OnPanel() { return win.Panel1()->geometry().center(); }
    // Sends a press and its release, both with the same auto-repeat mark, then runs the event loop
    // so that the step count is final when the caller reads it.
    void KeyDown(QWindow* window, int key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
        qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, QString(), autoRepeat, 1);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, QString(), autoRepeat, 1);
        QCoreApplication::processEvents();
    }

    test::CallLog log;
    LoggingHooks hooks{log};
    LoggingScreenSaver screenSaver{log};
    int steps = 0;
    // Declared after the log, the hooks and the step counter, so it is destroyed before them and
    // its callbacks and pointers stay valid for its whole life.
    TBlackWin win;
    QPushButton other{QStringLiteral("main")};  // another window of the program
};

TEST_F(BlackWinTest, IsABorderlessBlackTopmostToolWindowWithoutPointer) {
    EXPECT_TRUE(win.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(win.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(win.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(win.cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(win.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(win.autoFillBackground());
    ASSERT_NE(win.Panel1(), nullptr);
    EXPECT_EQ(win.Panel1()->parentWidget(), &win);
    EXPECT_EQ(win.Panel1()->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(win.Panel1()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(win.Panel1()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(win.Panel1()->geometry(), QRect(0, 0, 640, 480));
    auto* surface = dynamic_cast<QtVideoSurface*>(win.PanelSurface());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Widget(), win.Panel1());
    EXPECT_FALSE(win.isVisible());
    // Needs a fresh instance, since the fixture has already resized win through Place.
    EXPECT_EQ(TBlackWin().size(), QSize(632, 425));
}

TEST_F(BlackWinTest, ShowSwitchesTheModeThenHidesTheCursorAndKeepsTheScreenSaverAway) {
    win.ShowAndBringToFront();
    // Compared before any wait, so the three calls must come from ShowAndBringToFront itself. The
    // mode switch has to stand first.
    EXPECT_EQ(log.calls, (Calls{"SwitchDisplayMode", "HideCursor", "InhibitScreenSaver"}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    EXPECT_EQ(QApplication::activeWindow(), &win);

    log.Clear();
    // Takes the activation away first, so the second call has something to do although the window
    // is still visible.
    other.activateWindow();
    win.ShowAndBringToFront();  // already up: only brought to the front
    EXPECT_EQ(log.calls, Calls{});
    EXPECT_TRUE(QTest::qWaitForWindowActive(&win));
}

TEST_F(BlackWinTest, HideShowsTheCursorThenReleasesTheModeAndTheScreenSaver) {
    ShowWindow();
    // Puts the pointer over the panel and then drops the resulting cursor request, leaving only
    // what Hide causes. A late HideCursor from a pointer still inside the window would show up as
    // an extra entry.
    QTest::mouseMove(Window(), OnPanel());
    log.Clear();
    win.Hide();  // the pointer is still over where the window was
    EXPECT_EQ(log.calls, (Calls{"ShowCursor", "ReleaseDisplayMode", "AllowScreenSaver"}));

    log.Clear();
    win.Hide();  // hidden already: nothing runs
    EXPECT_EQ(log.calls, Calls{});
}

TEST_F(BlackWinTest, HidingGivesTheFocusBackToTheWindowThatHadIt) {
    // The other window must be active before the output window appears, because that is the one
    // expected to get the focus back.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ShowWindow();
    win.Hide();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
}

TEST_F(BlackWinTest, ShowAndHideWithoutHooksStillDriveTheCursor) {
    // Null is an accepted value for both interfaces; the cursor callback is separate from them and
    // must still be called on show and on hide.
    win.SetDisplayModeHooks(nullptr);
    win.SetScreenSaverControl(nullptr);
    win.ShowAndBringToFront();
    win.Hide();
    EXPECT_EQ(log.calls, (Calls{"HideCursor", "ShowCursor"}));
}

TEST_F(BlackWinTest, EveryMoveAsksForTheCursorByTheWindowUnderThePointer) {
    ShowWindow();
    QTest::mouseMove(Window(), OnPanel());                   // the panel
    QTest::mouseMove(Window(), QPoint(2, 2));                // the window around it
    QTest::mouseMove(other.windowHandle(), QPoint(10, 10));  // another window of ours
    QTest::mouseMove(other.windowHandle(), QPoint(20, 10));
    QTest::mouseMove(Window(), QPoint(3, 3));
    // Five moves give five requests, repeats included: the two moves over the other window ask for
    // ShowCursor twice. Nothing is merged at this level.
    EXPECT_EQ(log.calls, (Calls{"HideCursor", "HideCursor", "ShowCursor", "ShowCursor", "HideCursor"}));
    EXPECT_EQ(steps, 0) << "moves are no playback steps";
}

TEST_F(BlackWinTest, LeftPressOnWindowOrPanelIsOneStep) {
    ShowWindow();
    QTest::mousePress(Window(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, QPoint(2, 2));
    // Checked after the release, so a release that counted as a step would give 2 here.
    EXPECT_EQ(steps, 1);
    QTest::mouseClick(Window(), Qt::LeftButton, {}, OnPanel());
    EXPECT_EQ(steps, 2) << "a press on the panel is one step, not one more for the window";
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::ShiftModifier, OnPanel());
    EXPECT_EQ(steps, 3);
}

TEST_F(BlackWinTest, QuickDoubleClickIsOneStep) {
    ShowWindow();
    // The second press of a double click reaches widgets as a double-click event, not as a plain
    // press, and must not add a step.
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, OnPanel());
    EXPECT_EQ(steps, 1);
}

TEST_F(BlackWinTest, OtherButtonsAndOtherWindowsAreNoSteps) {
    ShowWindow();
    QTest::mouseClick(Window(), Qt::RightButton, {}, OnPanel());
    QTest::mouseClick(Window(), Qt::MiddleButton, {}, QPoint(2, 2));
    EXPECT_EQ(steps, 0);

    // The spy proves that the button still got its click, which a window that swallowed foreign
    // presses would prevent.
    QSignalSpy clicked(&other, &QPushButton::clicked);
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(clicked.count(), 1) << "the filter must let the press through";
}

TEST_F(BlackWinTest, PressOnThePlayersSurfaceInsideThePanelIsOneStep) {
    // The player draws into a native child window of its own inside Panel1.
    QWidget surface(win.Panel1());
    surface.setAttribute(Qt::WA_NativeWindow);
    // Gives the surface a native window without forcing one on Panel1, so its mouse events arrive
    // through a window handle different from the output window's.
    surface.setAttribute(Qt::WA_DontCreateNativeAncestors);
    surface.setGeometry(0, 0, 100, 100);
    surface.show();
    ShowWindow();
    ASSERT_NE(surface.windowHandle(), nullptr);

    // Starts from the other window, so the log shows the change from showing the cursor to hiding
    // it when the pointer enters the surface.
    QTest::mouseMove(other.windowHandle(), QPoint(10, 10));
    QTest::mouseMove(surface.windowHandle(), QPoint(5, 5));
    EXPECT_EQ(log.calls, (Calls{"ShowCursor", "HideCursor"}));
    QTest::mouseClick(surface.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    // The press lies inside the surface, the panel and the window at once, yet it must count only
    // once.
    EXPECT_EQ(steps, 1);
}

// One row of the key table: the key event to send and the number of steps, 0 or 1, it must cause.
// The what text only labels a failure.
struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    int steps;
};

class BlackWinKeys : public BlackWinTest, public ::testing::WithParamInterface<KeyCase> {};

// KeyDown also sends the release, so an expected count of 1 shows too that letting go of a key
// adds nothing.
TEST_P(BlackWinKeys, KeyDownIsAStepUnlessFocusNavigationTakesIt) {
    const KeyCase& c = GetParam();
    SCOPED_TRACE(c.what);
    ShowWindow();
    KeyDown(Window(), c.key, c.modifiers, c.autoRepeat);
    EXPECT_EQ(steps, c.steps);
}

// Only Tab and Shift+Tab, held or not, belong to focus navigation and give 0. With Ctrl or Alt
// added, Tab is a step like the other keys, and modifiers pressed alone are steps as well. Test
// names are built from the index because googletest does not accept names with characters such as
// the plus sign in "Ctrl+Tab".
INSTANTIATE_TEST_SUITE_P(
    Keys, BlackWinKeys,
    ::testing::Values(
        KeyCase{"letter", Qt::Key_A, {}, false, 1}, KeyCase{"auto-repeat", Qt::Key_A, {}, true, 1},
        KeyCase{"Enter", Qt::Key_Return, {}, false, 1}, KeyCase{"Escape", Qt::Key_Escape, {}, false, 1},
        KeyCase{"Space", Qt::Key_Space, {}, false, 1},
        KeyCase{"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, false, 1},
        KeyCase{"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, false, 1},
        KeyCase{"Alt alone", Qt::Key_Alt, Qt::AltModifier, false, 1}, KeyCase{"F10", Qt::Key_F10, {}, false, 1},
        KeyCase{"F1", Qt::Key_F1, {}, false, 1}, KeyCase{"Alt+X", Qt::Key_X, Qt::AltModifier, false, 1},
        KeyCase{"Alt+F4", Qt::Key_F4, Qt::AltModifier, false, 1}, KeyCase{"Tab", Qt::Key_Tab, {}, false, 0},
        KeyCase{"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false, 0},
        KeyCase{"held Tab", Qt::Key_Tab, {}, true, 0}, KeyCase{"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false, 1},
        KeyCase{"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false, 1},
        KeyCase{"Alt+Tab", Qt::Key_Tab, Qt::AltModifier, false, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return "key" + std::to_string(param.index); });

TEST_F(BlackWinTest, ShiftThenAIsTwoSteps) {
    ShowWindow();
    QTest::keyClick(Window(), Qt::Key_A, Qt::ShiftModifier);  // Shift goes down first
    EXPECT_EQ(steps, 2);
}

TEST_F(BlackWinTest, HeldKeyIsAStepForEveryRepeat) {
    ShowWindow();
    // One real press and two auto-repeats make 3 steps; the release adds none. KeyDown does not
    // fit here, as it would put a release after each press.
    qt_handleKeyEvent(Window(), QEvent::KeyPress, Qt::Key_Right, {}, QString(), false, 1);
    qt_handleKeyEvent(Window(), QEvent::KeyPress, Qt::Key_Right, {}, QString(), true, 1);
    qt_handleKeyEvent(Window(), QEvent::KeyPress, Qt::Key_Right, {}, QString(), true, 1);
    qt_handleKeyEvent(Window(), QEvent::KeyRelease, Qt::Key_Right, {}, QString(), false, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, 3);
}

TEST_F(BlackWinTest, KeysOfAnotherWindowAreNoSteps) {
    ShowWindow();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The key goes to another window of the same application, so a filter that counted
    // application-wide keys without looking at their window would fail.
    KeyDown(other.windowHandle(), Qt::Key_A);
    EXPECT_EQ(steps, 0);
}

// Sets the X input focus directly instead of calling activateWindow, so Qt learns of the change
// only from the server's event, as it would with a real window manager. It returns void because
// ASSERT_NE needs that.
void FocusAsAWindowManagerDoes(QWidget& window) {
    xcb_connection_t* connection = QtXcbConnection();
    ASSERT_NE(connection, nullptr);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                        XCB_CURRENT_TIME);
    // xcb buffers requests; without the flush the focus change could stay unsent while the caller
    // waits for it.
    xcb_flush(connection);
}

// What a window manager puts on the root window to say that it runs, for as long as it lives.
class WindowManagerMark {
public:
    // Creates a small window and stores its id under the check property, both on the root and on
    // the window itself. The constructor sends everything before it returns, so the mark is in
    // place for whatever the test does next.
    WindowManagerMark() : connection_(QtXcbConnection()) {
        static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
        // The length leaves out the terminating zero: sizeof gives 25 for the 24 characters of the
        // name. Waiting for the reply blocks for one round trip, and the reply is heap memory that
        // the caller must free.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr);
        check_ = atom->atom;
        std::free(atom);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        // An input-only window has no depth and draws nothing, and it is not mapped, so it cannot
        // disturb focus or exposure in the test.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The property on the window points to itself, which lets a reader tell a live mark from a
        // leftover on the root whose window is gone.
        for (xcb_window_t on : {window_, root_}) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, check_, XCB_ATOM_WINDOW, 32, 1, &window_);
        }
        xcb_flush(connection_);
    }
    ~WindowManagerMark() {
        // Removed from the root before the window is destroyed, so the root does not name a dead
        // window in between.
        xcb_delete_property(connection_, root_, check_);
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_atom_t check_ = XCB_ATOM_NONE;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

// A window manager focuses each window it maps; the main window's map may reach it after the
// output window took the keyboard. That first activation leaves the keys here; a later one is
// the user's and stands, as every activation does where no window manager runs.
TEST_F(BlackWinTest, AnotherWindowsFirstActivationByTheWindowManagerLeavesTheKeysHere) {
    for (const bool windowManager : {true, false}) {
        SCOPED_TRACE(windowManager ? "a window manager runs" : "no window manager");
        // Lives for one pass only: its destructor takes the mark off the root before the pass
        // without a window manager begins.
        std::optional<WindowManagerMark> mark;
        if (windowManager) mark.emplace();
        ShowWindow();
        // Created after the output window is already up, which makes its activation the late one
        // that the rule is about.
        QPushButton late{QStringLiteral("mapped late")};
        late.setGeometry(700, 200, 200, 100);
        late.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
        FocusAsAWindowManagerDoes(late);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&late));
        if (windowManager) {
            // The output window must take the keyboard back without any call from the test.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&win));
            FocusAsAWindowManagerDoes(late);  // now at the user's asking
            ASSERT_TRUE(QTest::qWaitForWindowActive(&late));
        }
        // Gives a delayed attempt to take the focus back time to happen; checking at once could
        // pass too early.
        QTest::qWait(200);
        EXPECT_TRUE(late.isActiveWindow());
        // Hidden again, so that the next pass starts from a new show.
        win.Hide();
    }
}

TEST_F(BlackWinTest, CursorPropertiesFollowTheController) {
    win.SetWindowCursor(CursorProperty::Default);
    win.SetPanelCursor(CursorProperty::Default);
    EXPECT_EQ(win.cursor().shape(), Qt::ArrowCursor);  // a window's default
    // Without its own cursor attribute the panel takes over the cursor of its parent window.
    EXPECT_FALSE(win.Panel1()->testAttribute(Qt::WA_SetCursor));
    win.SetWindowCursor(CursorProperty::None);
    win.SetPanelCursor(CursorProperty::None);
    EXPECT_EQ(win.cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(win.Panel1()->cursor().shape(), Qt::BlankCursor);
}

TEST_F(BlackWinTest, PlacesWindowAndPanelAndTogglesThePanel) {
    win.Place(10, 20, 320, 240);
    // The panel may reach past the window: from x -16 to 336 it overhangs the 320 wide window by
    // 16 on both sides, and by 24 above and below.
    win.SetPanelBounds(-16, -24, 352, 288);
    ShowWindow();
    EXPECT_EQ(win.geometry(), QRect(10, 20, 320, 240));
    EXPECT_EQ(win.Panel1()->geometry(), QRect(-16, -24, 352, 288));
    win.HidePanel();
    EXPECT_FALSE(win.Panel1()->isVisible());
    win.ShowPanel();
    EXPECT_TRUE(win.Panel1()->isVisible());
    EXPECT_EQ(log.calls, Calls{}) << "the panel's visibility is not the window's";
}

TEST_F(BlackWinTest, ExtremeStoredGeometryIsCutToWhatAWidgetHolds) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    win.SetPanelBounds(kMax, kMin, kMax, kMin);
    // Positions are limited in both directions, while a negative size becomes 0: the height of
    // kMin turns into 0 but the y of kMin into -QWIDGETSIZE_MAX.
    EXPECT_EQ(win.Panel1()->geometry(), QRect(QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, 0));
    win.Place(kMin, kMax, -5, kMax);
    EXPECT_EQ(win.geometry().x(), -QWIDGETSIZE_MAX);
}

}  // namespace
}  // namespace selbrin
