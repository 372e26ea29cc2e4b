#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/OutputWindow.h"
#include "core/ScreenSaverControl.h"
#include "core/DisplayModeHooks.h"
#include "platform/QtVideoSurface.h"

class QKeyEvent;

namespace selbrin {

// The black output window the movie plays in: borderless, always on top, no taskbar entry,
// no pointer image. Its only child, Panel1, is the surface the player draws on. Any key press
// reaching it and any left press on it is a playback step; its show and hide switch the screen
// mode and hide and restore the cursor.
class TBlackWin : public QWidget, public OutputWindow {
    Q_OBJECT
public:
    explicit TBlackWin(QWidget* parent = nullptr);

    // What the window calls outside itself. Each may be left unset.
    void SetCursorControl(std::function<void(bool show)> setCursorShown);
    void SetPlaybackStep(std::function<void()> advancePlayback);
    void SetDisplayModeHooks(DisplayModeHooks* hooks);
    void SetScreenSaverControl(ScreenSaverControl* screenSaver);

    QWidget* Panel1() const { return panel1_; }

    // OutputWindow
    void Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) override;
    void ShowAndBringToFront() override;
    void Hide() override;
    void SetWindowCursor(CursorProperty cursor) override;
    void SetPanelBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void ShowPanel() override;
    void HidePanel() override;
    void SetPanelCursor(CursorProperty cursor) override;
    VideoSurface* PanelSurface() override { return &surface_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void AppMessageFilter(QObject* target, QEvent* event);
    void KeepKeyboardForOtherWindows(QObject* target, QEvent* event);
    void KeepKeyboardFromFirstActivation(QObject* target);
    QWidget* WindowToFocusNext() const;
    void FormKeyDown(const QKeyEvent& key);
    void FormShow();
    void FormHide();
    void SetCursorShown(bool show);

    QWidget* panel1_;
    QtVideoSurface surface_;
    std::function<void(bool)> setCursorShown_;
    std::function<void()> advancePlayback_ = [] {};  // the playback step; none until attached
    DisplayModeHooks* displayModeHooks_ = nullptr;
    ScreenSaverControl* screenSaver_ = nullptr;
    QPointer<QWidget> focusBefore_;  // the window of ours that had the focus before the show
};

}  // namespace selbrin
