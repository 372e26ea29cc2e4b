#include "forms/b_window.h"

#include <QApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>
#include <QShowEvent>
#include <algorithm>

#include "platform/DeviceGeometry.h"
#include "platform/KeyboardFocus.h"
#include "platform/WindowBackground.h"

namespace selbrin {

namespace {

constexpr int32_t kWidgetLimit = QWIDGETSIZE_MAX;

// Geometry from the settings, cut to what a widget can hold: sizes 0 to QWIDGETSIZE_MAX and
// positions within the same distance of the origin, so that Qt's own arithmetic on the
// rectangle (right = left + width - 1) cannot overflow, whatever values are stored.
QRect WidgetRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto position = [](int32_t v) { return std::clamp(v, -kWidgetLimit, kWidgetLimit); };
    auto size = [](int32_t v) { return std::clamp(v, 0, kWidgetLimit); };
    return QRect(position(left), position(top), size(width), size(height));
}

void MakeBlack(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void SetCursorProperty(QWidget* widget, CursorProperty cursor) {
    if (cursor == CursorProperty::None) {
        widget->setCursor(Qt::BlankCursor);
    } else {
        widget->unsetCursor();
    }
}

}  // namespace

TBlackWin::TBlackWin(QWidget* parent)
    : QWidget(parent,
              // A tool window: no taskbar entry, yet it takes the keyboard focus when shown.
              // Past the window manager: a managed window is kept out of panels' space (xfwm4),
              // placed where the compositor likes (weston), stacked below docks, framed or
              // shadowed; this one must cover its rectangle exactly and above everything.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
      panel1_(new QWidget(this)),
      surface_(panel1_) {
    setObjectName(QStringLiteral("BlackWin"));
    MakeBlack(this);
    setCursor(Qt::BlankCursor);
    resize(632, 425);

    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setGeometry(0, 0, 640, 480);
    MakeBlack(panel1_);
    panel1_->setCursor(Qt::BlankCursor);
    panel1_->setFocusPolicy(Qt::NoFocus);

    FormCreate();
}

void TBlackWin::FormCreate() {
    // For the whole run: every mouse move and press of every window of the program.
    qApp->installEventFilter(this);
}

void TBlackWin::SetCursorControl(std::function<void(bool)> setCursorShown) {
    setCursorShown_ = std::move(setCursorShown);
}

void TBlackWin::SetPlaybackStep(std::function<void()> advancePlayback) {
    advancePlayback_ = advancePlayback ? std::move(advancePlayback) : [] {};
}

void TBlackWin::SetDisplayModeHooks(DisplayModeHooks* hooks) { displayModeHooks_ = hooks; }

void TBlackWin::SetScreenSaverControl(ScreenSaverControl* screenSaver) { screenSaver_ = screenSaver; }

void TBlackWin::SetCursorShown(bool show) {
    if (setCursorShown_) setCursorShown_(show);
}

bool TBlackWin::eventFilter(QObject* watched, QEvent* event) {
    AppMessageFilter(watched, event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) KeepKeyboardForOtherWindows(watched, event);
    if (event->type() == QEvent::WindowActivate) KeepKeyboardFromFirstActivation(watched);
    return false;  // never consumed: every event goes on to its normal processing
}

// Where this window holds the keyboard (under XWayland), a message box or dialog of ours that
// comes up meanwhile gets it for as long as it is up; then this window takes it again.
void TBlackWin::KeepKeyboardForOtherWindows(QObject* target, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget == this || !widget->isWindow() || widget->windowType() == Qt::Popup ||
        widget->windowType() == Qt::ToolTip || !isVisible() || !testAttribute(Qt::WA_Mapped))
        return;
    if (event->type() == QEvent::Show) {
        ReleaseKeyboard();
    } else {
        TakeKeyboardFocus(*this);
    }
}

// A window manager gives each window it maps the focus. When the main window's map reaches it
// after this window took the keyboard (a loaded desktop, a movie named on the command line),
// that first activation is not the user's choice: the keys stay here. Without a window manager
// only the user moves the focus.
void TBlackWin::KeepKeyboardFromFirstActivation(QObject* target) {
    static const char kActivated[] = "selbrinActivated";
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget == this || !widget->isWindow() || widget->property(kActivated).toBool()) return;
    widget->setProperty(kActivated, true);
    if (isVisible() && testAttribute(Qt::WA_Mapped) && !QApplication::activeModalWidget() && WindowManagerRuns())
        TakeKeyboardFocus(*this);
}

void TBlackWin::AppMessageFilter(QObject* target, QEvent* event) {
    const QEvent::Type type = event->type();
    // The second press of a quick pair comes as MouseButtonDblClick and is not acted on.
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return;
    // Qt hands a window-system mouse event first to its QWindow, then to the widget under the
    // pointer, and, while no widget accepts it, again to each parent. Only the first delivery
    // to a widget is spontaneous: it is the one that counts, so each press acts once.
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || !event->spontaneous()) return;
    // The window and everything inside it: Panel1 and the surface the player keeps within it.
    const bool overThisWindow = widget->window() == this;
    if (type == QEvent::MouseMove) {
        SetCursorShown(!overThisWindow);
    } else if (overThisWindow && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        advancePlayback_();
    }
}

void TBlackWin::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(*event);
    QWidget::keyPressEvent(event);  // never consumed
}

void TBlackWin::FormKeyDown(const QKeyEvent& key) {
    // Tab and Shift+Tab without Ctrl or Alt belong to focus navigation. With nothing to move
    // the focus to, Qt still passes them on to here; they are not playback steps.
    const bool focusKey = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
    const bool ctrlOrAlt = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (!focusKey || ctrlOrAlt) advancePlayback_();
}

void TBlackWin::showEvent(QShowEvent* event) {
    // Spontaneous show and hide events are the window system's (un)mapping, e.g. restoring
    // from minimised; only the program's own show and hide are visibility changes.
    if (!event->spontaneous()) {
        // Black from the moment it is mapped, which comes right after this: the movie is opened
        // after the show, before the window is first painted.
        FillBlackOnTheServer(*this);
        FormShow();
        // Qt has just made the window, or placed it again, in its own logical pixels.
        ApplyDeviceGeometry(*this);
    }
    QWidget::showEvent(event);
}

void TBlackWin::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) FormHide();
    QWidget::hideEvent(event);
}

void TBlackWin::FormShow() {
    if (displayModeHooks_) displayModeHooks_->SwitchDisplayMode();
    SetCursorShown(false);
    // No blank screen while the movie window is up, also during a black wait.
    if (screenSaver_) screenSaver_->Inhibit();
}

void TBlackWin::FormHide() {
    SetCursorShown(true);
    if (displayModeHooks_) displayModeHooks_->ReleaseDisplayMode();
    if (screenSaver_) screenSaver_->Allow();
}

void TBlackWin::Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) {
    // Screen pixels, whatever the desktop's scale factor: the screen mode switched to is
    // WinSizeX x WinSizeY device pixels.
    SetDeviceGeometry(*this, WidgetRect(left, top, clientWidth, clientHeight));
}

void TBlackWin::ShowAndBringToFront() {
    if (QWidget* active = QApplication::activeWindow(); active && active != this) focusBefore_ = active;
    show();  // raises FormShow only when the window was hidden
    raise();
    activateWindow();
    TakeKeyboardFocus(*this);
}

void TBlackWin::Hide() {
    // No window manager hands the focus on from a window it does not manage: back to the window
    // of ours that had it, else to the main window.
    QWidget* next = isActiveWindow() ? WindowToFocusNext() : nullptr;
    ReleaseKeyboard();
    if (next) PassKeyboardFocus(*next);
    hide();
    if (next) next->activateWindow();  // and the window manager told, which raises it
}

QWidget* TBlackWin::WindowToFocusNext() const {
    if (QWidget* before = focusBefore_.data(); before && before->isVisible()) return before;
    QWidget* next = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) next = w;
    }
    return next;
}

void TBlackWin::SetWindowCursor(CursorProperty cursor) { SetCursorProperty(this, cursor); }

void TBlackWin::SetPanelBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    SetDeviceGeometry(*panel1_, WidgetRect(left, top, width, height));
}

void TBlackWin::ShowPanel() { panel1_->show(); }

void TBlackWin::HidePanel() { panel1_->hide(); }

void TBlackWin::SetPanelCursor(CursorProperty cursor) { SetCursorProperty(panel1_, cursor); }

}  // namespace selbrin
