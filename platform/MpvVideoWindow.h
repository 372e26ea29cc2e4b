#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/MediaPlayer.h"
#include "core/VisibleCrop.h"

namespace selbrin {

class MpvHandle;

// The native child window mpv draws into, inside the Display surface's widget, or inside a hidden
// host while no surface is set. Mouse input passes through it to the surface. It is placed in
// device pixels of its host, and mapped only once mpv's own window inside has its size.
class MpvVideoWindow {
public:
    // hostGone runs when the host is being destroyed, before the window inside it: mpv must stop
    // drawing into it first.
    MpvVideoWindow(MpvHandle& handle, std::function<void()> hostGone);
    ~MpvVideoWindow();
    MpvVideoWindow(const MpvVideoWindow&) = delete;
    MpvVideoWindow& operator=(const MpvVideoWindow&) = delete;

    // The window's widget, while there is one.
    QWidget* Widget() const { return video_; }

    // What mpv draws into: the X window, and the size in device pixels Place gave it. Only MakeIn,
    // MoveTo (where Qt may make the X window anew) and Place change them.
    struct Native {
        uint64_t id = 0;
        QSize size;
    };
    // Made on the server first if Qt has not yet (mpv must find it there); nothing without a window.
    std::optional<Native> NativeWindow();

    // Inside surface, or inside the hidden host for none.
    bool IsIn(QWidget* surface) const;
    // A new window inside surface; the one before is deleted, so mpv must have let go of it.
    void MakeIn(QWidget* surface);
    // Moves the window, with mpv's inside it, into surface: Qt reparents the same X window, which
    // can be mapped at once. Hidden by this. False when there is no window.
    bool MoveTo(QWidget* surface);

    // Hands the window over, hidden, with mpv's inside it, in a host of its own that the caller
    // keeps until mpv has let go of it; this has none from now on. Null when there is none.
    std::shared_ptr<QWidget> Retire();

    // rect in device pixels of the host, exact at any scale factor (Qt's own mapping rounds).
    void Place(const DisplayRect& rect);
    void Hide();
    bool Visible() const;
    // Mapped once mpv's window inside has the size of ours, then in device pixels again: Qt
    // places a window it maps in its own pixels (also when it maps it later, with its host).
    void Show();

    // What of a picture drawn at rect (in the host's coordinates), source pixels large, the
    // top-level window shows: the source pixels to keep and where they go.
    CropPlan PlanVisibleCrop(const DisplayRect& rect, int32_t sourceWidth, int32_t sourceHeight) const;

    // A round trip: every request Qt has buffered for our windows has been carried out.
    static void SyncWithXServer();

private:
    class HostShowFilter;

    QWidget* HostFor(QWidget* surface);
    void WatchHost(QWidget* host);
    void AwaitOutputSize();

    MpvHandle& handle_;
    std::function<void()> hostGone_;
    QObject watcher_;  // receiver of the host's destroyed signal
    QPointer<QWidget> video_;
    std::unique_ptr<QWidget> hiddenHost_;
    QMetaObject::Connection hostWatch_;
    std::unique_ptr<HostShowFilter> hostShowFilter_;
};

}  // namespace selbrin
