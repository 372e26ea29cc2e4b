#include "platform/MpvVideoWindow.h"

#include <QEvent>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "core/Int32Arithmetic.h"
#include "platform/DeviceGeometry.h"
#include "platform/MpvHandle.h"
#include "platform/QtX11.h"
#include "platform/SoftwareVideoOutput.h"

namespace selbrin {
namespace {

// How long a map waits for mpv's window inside ours to take its size.
constexpr auto kOutputResizeLimit = std::chrono::milliseconds(300);
constexpr auto kOutputResizeLook = std::chrono::milliseconds(5);

}  // namespace

// Qt maps a shown window whose host was hidden when the host is shown, in Qt's own pixels; the
// host's show event comes right after its children's maps, before anything is drawn.
class MpvVideoWindow::HostShowFilter : public QObject {
public:
    explicit HostShowFilter(MpvVideoWindow& window) : window_(window) {}
    bool eventFilter(QObject* /*host*/, QEvent* event) override {
        if (event->type() == QEvent::Show && window_.Visible()) ApplyDeviceGeometry(*window_.video_);
        return false;
    }

private:
    MpvVideoWindow& window_;
};

MpvVideoWindow::MpvVideoWindow(MpvHandle& handle, std::function<void()> hostGone)
    : handle_(handle), hostGone_(std::move(hostGone)) {}

MpvVideoWindow::~MpvVideoWindow() {
    QObject::disconnect(hostWatch_);
    delete video_.data();
}

std::optional<MpvVideoWindow::Native> MpvVideoWindow::NativeWindow() {
    if (!video_) return std::nullopt;
    return Native{static_cast<uint64_t>(video_->winId()), DeviceGeometry(*video_).size()};
}

QWidget* MpvVideoWindow::HostFor(QWidget* surface) {
    if (surface) return surface;
    if (!hiddenHost_) hiddenHost_ = std::make_unique<QWidget>();
    return hiddenHost_.get();
}

bool MpvVideoWindow::IsIn(QWidget* surface) const {
    return video_ && video_->parentWidget() == (surface ? surface : hiddenHost_.get());
}

void MpvVideoWindow::MakeIn(QWidget* surface) {
    QWidget* host = HostFor(surface);
    QObject::disconnect(hostWatch_);
    delete video_.data();
    auto* video = new QWidget(host);
    // A native window of its own for mpv, without making the surface or the window around it
    // native too; mouse input passes through to the surface, as if the picture were not there.
    video->setAttribute(Qt::WA_NativeWindow);
    video->setAttribute(Qt::WA_DontCreateNativeAncestors);
    video->setAttribute(Qt::WA_TransparentForMouseEvents);
    video->setAttribute(Qt::WA_NoSystemBackground);
    // Qt's own flag for this (WindowTransparentForInput) also redirects the window's children to
    // Qt, so mpv could never map its window: an empty input shape instead, which passes the
    // pointer through this window and mpv's inside it to the surface beneath.
    if (Display* display = QtXDisplay()) {
        XShapeCombineRectangles(display, video->winId(), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XFlush(display);
    }
    video_ = video;
    WatchHost(host);
}

// Only for a kept file: its video output is configured and its window mapped inside ours, so ours
// can move with everything in it and be mapped at once.
bool MpvVideoWindow::MoveTo(QWidget* surface) {
    if (!video_) return false;
    QWidget* host = HostFor(surface);
    if (video_->parentWidget() == host) return true;
    host->window()->winId();  // the new parent must exist on the server
    // Qt makes a window anew for a widget transparent for mouse events as transparent for input,
    // which redirects what mpv asks of its own window inside to Qt (see MakeIn): the attribute is
    // set again only once the widget has its place.
    video_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    video_->setParent(host);  // hidden by this, until the picture is placed or played
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    WatchHost(host);
    return true;
}

std::shared_ptr<QWidget> MpvVideoWindow::Retire() {
    if (!video_) return nullptr;
    QObject::disconnect(hostWatch_);
    hostShowFilter_.reset();
    auto host = std::make_shared<QWidget>();
    host->winId();  // the new parent must exist on the server
    // As in MoveTo: the same X window moves, with mpv's inside it.
    video_->hide();
    video_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    video_->setParent(host.get());
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    video_ = nullptr;
    return host;
}

void MpvVideoWindow::WatchHost(QWidget* host) {
    hostShowFilter_ = std::make_unique<HostShowFilter>(*this);  // off the host before, if any
    host->installEventFilter(hostShowFilter_.get());
    // A host that goes while mpv still draws into it must take mpv down first: the destroyed
    // signal of a widget comes before its children are deleted.
    QObject::disconnect(hostWatch_);
    hostWatch_ = QObject::connect(host, &QObject::destroyed, &watcher_, [this] {
        hostGone_();
        video_ = nullptr;  // deleted with the host
    });
}

void MpvVideoWindow::Place(const DisplayRect& rect) {
    if (!video_) return;
    SetDeviceGeometry(*video_, QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

void MpvVideoWindow::Hide() {
    if (video_) video_->hide();
}

bool MpvVideoWindow::Visible() const { return video_ && video_->isVisible(); }

void MpvVideoWindow::Show() {
    if (!video_) return;
    if (!video_->isVisible()) AwaitOutputSize();
    video_->show();
    ApplyDeviceGeometry(*video_);
}

// mpv's window inside ours follows our window's size on its own, a moment after our window has
// been resized. Mapped before that, ours would show mpv's first frame drawn at the old size (the
// natural one, from the open) in its corner for a frame or two. So the map waits, briefly, until
// mpv's window has our window's size (and the program's own output has put a picture of it on
// the server); handling mpv's events meanwhile, as mpv may wait on us.
void MpvVideoWindow::AwaitOutputSize() {
    if (!video_ || !handle_.Alive() || !video_->testAttribute(Qt::WA_WState_Created)) return;
    xcb_connection_t* connection = QtXcbConnection();
    const auto window = static_cast<xcb_window_t>(video_->winId());
    ApplyDeviceGeometry(*video_);  // the exact size, as it is to be mapped
    const QSize wanted = DeviceGeometry(*video_).size();
    xcb_flush(connection);
    const auto sized = [&] {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree) return true;  // our window is gone: nothing to wait for
        const int count = xcb_query_tree_children_length(tree);
        const xcb_window_t* children = xcb_query_tree_children(tree);
        bool same = count == 0;  // no window of mpv's yet: nothing drawn at another size
        for (int i = 0; i < count && !same; ++i) {
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
            same = !geometry || (geometry->width == wanted.width() && geometry->height == wanted.height());
            std::free(geometry);
        }
        std::free(tree);
        // The program's own output has also drawn its picture at the new size.
        const SoftwareVideoOutput* software = handle_.SoftwareVideo();
        return same && (!software || software->ShowsLatestWindow());
    };
    handle_.WaitUntil(sized, MpvHandle::Clock::now() + kOutputResizeLimit, kOutputResizeLook);
}

// A picture larger than the window that shows it (a movie larger than its window, or placed
// partly outside it): in the coordinates of the top-level window, where the window's own edges
// clip.
CropPlan MpvVideoWindow::PlanVisibleCrop(const DisplayRect& rect, PictureSize decoded, PictureSize natural,
                                         int turns) const {
    QWidget* host = video_ ? video_->parentWidget() : nullptr;
    if (!host) return selbrin::PlanVisibleCrop(rect, rect, decoded, natural, turns, 2);
    QWidget* window = host->window();
    const QPoint offset = DeviceOffsetInWindow(*host);
    const auto shifted = [](const DisplayRect& r, int dx, int dy) {
        return DisplayRect{SaturateToInt32(int64_t{r.left} + dx), SaturateToInt32(int64_t{r.top} + dy),
                           SaturateToInt32(int64_t{r.right} + dx), SaturateToInt32(int64_t{r.bottom} + dy)};
    };
    const QRect seen =
        QRect(QPoint(0, 0), DeviceGeometry(*window).size()).intersected(QRect(offset, DeviceGeometry(*host).size()));
    const DisplayRect visible{seen.left(), seen.top(), seen.left() + seen.width(), seen.top() + seen.height()};
    CropPlan plan =
        selbrin::PlanVisibleCrop(shifted(rect, offset.x(), offset.y()), visible, decoded, natural, turns, 2);
    plan.target = shifted(plan.target, -offset.x(), -offset.y());
    plan.drawn = shifted(plan.drawn, -offset.x(), -offset.y());
    return plan;
}

void MpvVideoWindow::SyncWithXServer() {
    xcb_connection_t* connection = QtXcbConnection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace selbrin
