#include "platform/XrandrDisplayService.h"

#include <QWidget>
// Xlib after Qt: its macros (None, Bool, Status) clash with Qt names.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cmath>

#include <optional>

#include "platform/DisplayModeGuard.h"
#include "platform/DisplayModeRecordFile.h"
#include "platform/XErrorTrap.h"
#include "platform/XrandrConnection.h"
#include "platform/XrandrModeChange.h"

namespace selbrin {

namespace {

// A switch in force, with what stands ready to undo it.
struct ActiveSwitch {
    DisplayModeRecord record;
    std::string recordPath;
    std::unique_ptr<DisplayModeGuard> guard;
};

class XrandrDisplayService final : public DisplayService {
public:
    explicit XrandrDisplayService(std::unique_ptr<XrandrConnection> connection) : connection_(std::move(connection)) {}
    ~XrandrDisplayService() override { Release(); }

    Result SetCooperativeLevel(NativeWindowId window, uint32_t flags) override {
        if (!connection_) return Result::Failed("released");
        // A window of ours is known to the toolkit; its creation may still sit in the toolkit's
        // own connection, unseen by the server, so only a foreign window is checked there.
        if (!QWidget::find(WId(window))) {
            XErrorTrap trap(connection_->display());
            XWindowAttributes attributes;
            const Status known = XGetWindowAttributes(connection_->display(), Window(window), &attributes);
            if (trap.Failed() || !known) return Result::Failed("not a window of this display");
        }
        // Every level lets the mode be set and keeps it in force: only the window counts here.
        (void)flags;
        window_ = Window(window);
        return Result::Ok();
    }

    Result SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) override {
        if (!connection_ || !window_) return Result::Failed("no window to show the mode for");
        if (!connection_->OffersBitsPerPixel(bitsPerPixel)) return Result::Failed("depth not offered");
        if (active_) {
            if (active_->record.switchedWidth == width && active_->record.switchedHeight == height) return Result::Ok();
            PutBack();
        }
        const std::optional<Point> origin = WindowOrigin();
        if (!origin) return Result::Failed("the output window went away");
        PlannedDisplayMode plan;
        if (Result planned = PlanDisplayMode(*connection_, origin->x, origin->y, width, height, &plan); !planned)
            return planned;
        if (plan.alreadyShown) return Result::Ok();

        // Ready to be undone before it is done: the record and the guard come first.
        auto active = std::make_unique<ActiveSwitch>();
        active->record = plan.record;
        active->record.pid = getpid();
        active->record.pidStart = ProcessStartTime(active->record.pid);
        active->recordPath = DisplayModeRecordPath(active->record.pid);
        if (!WriteDisplayModeRecord(active->recordPath, active->record)) active->recordPath.clear();
        // Without a guard the switch goes ahead: the record and the program's own exit put it back.
        (void)DisplayModeGuard::Start(active->record, active->recordPath, &active->guard);

        plan.record = active->record;
        if (Result applied = ApplyDisplayMode(*connection_, plan); !applied) {
            Disarm(*active);
            return applied;
        }
        active_ = std::move(active);
        return Result::Ok();
    }

    Result FlipToGDISurface() override {
        if (!connection_) return Result::Failed("released");
        XSync(connection_->display(), False);  // nothing to flip: X draws every window on the one screen
        return Result::Ok();
    }

    void Release() override {
        PutBack();
        connection_.reset();
    }

private:
    struct Point {
        int32_t x, y;
    };

    // Where the window's client area starts, in screen pixels. For a window of ours ask the
    // toolkit: a window moved while hidden has its new place pushed to the server only after its
    // show event, which is when the mode is switched.
    std::optional<Point> WindowOrigin() {
        if (const QWidget* widget = QWidget::find(WId(window_))) {
            const QPoint logical = widget->isWindow() ? widget->geometry().topLeft() : widget->mapToGlobal(QPoint());
            const double scale = widget->devicePixelRatioF();
            return Point{int32_t(std::lround(logical.x() * scale)), int32_t(std::lround(logical.y() * scale))};
        }
        XErrorTrap trap(connection_->display());
        int x = 0, y = 0;
        Window child = 0;
        const Bool same =
            XTranslateCoordinates(connection_->display(), window_, connection_->root(), 0, 0, &x, &y, &child);
        if (trap.Failed() || !same) return std::nullopt;
        return Point{x, y};
    }

    void PutBack() {
        if (!active_) return;
        (void)RestoreDisplayMode(*connection_, active_->record);
        Disarm(*active_);
        active_.reset();
    }

    static void Disarm(ActiveSwitch& active) {
        RemoveDisplayModeRecord(active.recordPath);
        if (active.guard) active.guard->Dismiss();
    }

    std::unique_ptr<XrandrConnection> connection_;
    Window window_ = 0;
    std::unique_ptr<ActiveSwitch> active_;
};

}  // namespace

std::unique_ptr<DisplayService> XrandrDisplayServiceFactory::Create() {
    if (!windowsAreX11_) return nullptr;
    std::unique_ptr<XrandrConnection> connection;
    if (!XrandrConnection::Open(nullptr, &connection)) return nullptr;
    return std::make_unique<XrandrDisplayService>(std::move(connection));
}

}  // namespace selbrin
