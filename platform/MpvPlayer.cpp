#include "platform/MpvPlayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSize>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <mpv/client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/Int32Arithmetic.h"
#include "core/PictureSize.h"
#include "core/VisibleCrop.h"
#include "platform/DeviceGeometry.h"
#include "platform/MovieFile.h"
#include "platform/MpvOptions.h"
#include "platform/QtVideoSurface.h"
#include "platform/QtX11.h"

namespace selbrin {
namespace {

// A DRM render node is what a GPU driver offers; without one, GL would be a software renderer.
bool HasGpu() {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failed)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// A load (loadfile to the first picture) goes on as long as it shows progress: bytes of the movie
// read, or mpv moving on a step. A slow disc, share or waking disk only takes longer; a load
// with no progress this long has stalled.
constexpr auto kLoadStallLimit = std::chrono::seconds(5);
constexpr auto kStopTimeout = std::chrono::seconds(3);  // stop -> END_FILE
// A play whose position has not moved, with nothing read, this long has frozen (a damaged movie
// can leave mpv waiting for ever on one frame): it ends as at the movie's end. A still picture
// without sound held longer than this ends there too.
constexpr auto kPlayStallLimit = std::chrono::seconds(8);
constexpr auto kProgressLook = std::chrono::milliseconds(250);
// How long a map of the video window waits for mpv's window inside it to take its size.
constexpr auto kOutputResizeLimit = std::chrono::milliseconds(300);

// mpv's filter that keeps the source pixels in `source` (offsets already even where needed).
std::string CropFilter(const DisplayRect& source) {
    return "lavfi-crop=w=" + std::to_string(source.right - source.left) +
           ":h=" + std::to_string(source.bottom - source.top) + ":x=" + std::to_string(source.left) +
           ":y=" + std::to_string(source.top) + ":exact=1";
}

std::string MpvDetail(const char* step, int result) {
    return std::string("mpv: ") + step + ": " + mpv_error_string(result);
}

}  // namespace

MpvPlayer::MpvPlayer() : playWatch_(kPlayStallLimit) {
    playWatchTimer_.setInterval(kProgressLook);
    QObject::connect(&playWatchTimer_, &QTimer::timeout, &queue_, [this] { CheckPlayProgress(); });
}

MpvPlayer::~MpvPlayer() {
    // mpv goes first: its window lives inside ours.
    pendingPlay_ = 0;
    DestroyHandle();
    QObject::disconnect(surfaceWatch_);
    delete video_.data();
}

void MpvPlayer::SetFileName(const std::string& name) { fileName_ = name; }
std::string MpvPlayer::FileName() const { return fileName_; }
int MpvPlayer::ErrorCode() const { return static_cast<int>(error_); }
std::string MpvPlayer::ErrorText() const { return errorText_; }
std::optional<DisplayRect> MpvPlayer::NaturalRect() const { return natural_; }

void MpvPlayer::SetDisplay(VideoSurface* surface) {
    auto* qtSurface = dynamic_cast<QtVideoSurface*>(surface);
    surface_ = qtSurface ? qtSurface->Widget() : nullptr;
}

void MpvPlayer::SetDisplayRect(const DisplayRect& rect) {
    StopPreloadPump();
    rect_ = rect;
    ApplyDisplayRect(true, true);
}

void MpvPlayer::SetWait(bool wait) { switches_.wait = wait; }
void MpvPlayer::SetNotify(bool notify) { switches_.notify = notify; }

MpvPlayer::Switches MpvPlayer::TakeSwitches() {
    const Switches taken = switches_;
    switches_ = {};
    return taken;
}

bool MpvPlayer::Fail(PlayerError error, const std::string& detail) {
    error_ = error;
    errorText_ = PlayerErrorText(error, fileName_, detail);
    return false;
}

void MpvPlayer::Succeed() {
    error_ = PlayerError::NoError;
    errorText_.clear();
}

// --- commands ---------------------------------------------------------------------------

bool MpvPlayer::Open() {
    StopPreloadPump();
    const Switches switches = TakeSwitches();
    bool opened = false;
    if (const std::optional<bool> resumed = ResumeKeptFile()) {
        opened = *resumed;
    } else {
        EndFile();  // a movie still open is closed first; its notified play ends as superseded
        natural_.reset();
        opened = OpenFile();
    }
    if (switches.notify) PostNotify(NewTicket());
    return opened;
}

bool MpvPlayer::CanKeepOnClose() const {
    return open_ && !played_ && pendingPlay_ == 0 && handle_ && !handleLost_ && file_.loaded && !file_.ended;
}

// The kept file serves only an open of the very file it was loaded from, unchanged since: the
// name may lead elsewhere now, or the file may have been rewritten. Nothing when it cannot serve;
// else the open's result.
std::optional<bool> MpvPlayer::ResumeKeptFile() {
    if (!kept_ || !handle_ || handleLost_ || file_.ended || !(file_.loaded || kept_->loading)) return std::nullopt;
    const MovieFileCheck check = CheckMovieFile(fileName_);
    if (check.error != PlayerError::NoError || check.absolutePath != kept_->absolutePath ||
        check.identity != kept_->identity)
        return std::nullopt;
    const KeptFile kept = *kept_;
    kept_.reset();
    open_ = true;
    played_ = false;
    if (kept.loading) {
        // Preloaded: the rest of the open, where the load began.
        if (!FinishLoad()) return false;
    } else {
        natural_ = kept.natural;
        rect_ = natural_.value_or(DisplayRect{});  // as a freshly opened device
    }
    if (!MoveVideoWidgetTo(VideoHost())) {
        EndFile();
        return std::nullopt;
    }
    ApplyDisplayRect();
    Succeed();
    return true;
}

void MpvPlayer::Preload(const std::string& name) {
    const MovieFileCheck check = CheckMovieFile(name);
    if (check.error != PlayerError::NoError) return;  // the open will say what is wrong
    EndFile();
    natural_.reset();
    if (!StartLoad(check)) {
        EndFile();
        Succeed();  // nothing is reported from here; the open that follows loads afresh
        return;
    }
    open_ = false;
    kept_ = KeptFile{check.absolutePath, check.identity, std::nullopt, true};
    // Until the program uses the player, a thread of ours answers mpv: its load waits on the load
    // hook, and the user-interface thread is busy making the windows.
    pumpStop_ = false;
    pumping_ = true;
    pump_ = std::thread([this] {
        while (!pumpStop_.load()) {
            const mpv_event* event = mpv_wait_event(handle_, -1.0);
            if (event->event_id != MPV_EVENT_NONE) HandleEvent(*event);
            if (handleLost_ || file_.ended) break;
        }
    });
}

void MpvPlayer::StopPreloadPump() {
    if (!pumping_) return;
    pumpStop_ = true;
    mpv_wakeup(handle_);
    pump_.join();
    pumping_ = false;
    Drain();  // what came after the pump's last look
}

bool MpvPlayer::OpenFile() {
    // Checked here, not by mpv: mpv would play what a folder holds, and reports a missing file
    // and an unreadable one alike.
    const MovieFileCheck check = CheckMovieFile(fileName_);
    if (check.error != PlayerError::NoError) return Fail(check.error);
    return StartLoad(check) && FinishLoad();
}

bool MpvPlayer::StartLoad(const MovieFileCheck& check) {
    QWidget* video = PrepareVideoWidget();
    if (!video || !EnsureHandle(video)) return false;
    if (!SetFlag(mpv::kPause, true)) return false;
    // The size mpv reports for the new file is the one after its filters.
    if (!SetSourceCrop({}))
        return Fail(PlayerError::PlayerUnavailable, MpvDetail(mpv::kVideoFilters, MPV_ERROR_GENERIC));
    // mpv's video output for this file is about to make its window inside ours. Whether ours is
    // mapped must be settled on the server before that, and stay so until the output is
    // configured (see ApplyDisplayRect).
    SyncWithXServer();

    // An argument array, never a command string: the name is taken as it is.
    const char* command[] = {mpv::kLoadFile, check.absolutePath.c_str(), mpv::kReplace, nullptr};
    mpv_node result{};
    if (const int r = mpv_command_ret(handle_, command, &result); r < 0)
        return Fail(PlayerError::NotAMovie, MpvDetail(mpv::kLoadFile, r));
    file_ = {};
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            const mpv_node& value = result.u.list->values[i];
            if (std::string(result.u.list->keys[i]) == mpv::kPlaylistEntryId && value.format == MPV_FORMAT_INT64)
                file_.entryId = value.u.int64;
        }
    }
    mpv_free_node_contents(&result);
    if (file_.entryId == 0) return Fail(PlayerError::PlayerUnavailable, MpvDetail(mpv::kLoadFile, MPV_ERROR_GENERIC));
    open_ = true;  // from here on a failure must stop the file again
    played_ = false;
    loadedCheck_ = check;
    return true;
}

// Waits until the file StartLoad began is loaded, and for a picture until the output shows it.
bool MpvPlayer::FinishLoad() {
    const auto fail = [this](PlayerError error) {
        EndFile();
        return Fail(error);
    };
    if (!WaitWhileLoading([this] { return file_.loaded || file_.ended; }))
        return fail(handleLost_ ? PlayerError::PlayerUnavailable : PlayerError::LoadTimedOut);
    if (file_.ended) {
        // The checks above leave only files mpv cannot make sense of ("unrecognized file
        // format"), a playlist (reason REDIRECT; the load hook keeps its entries from loading)
        // and a file that vanished in between ("loading failed").
        const bool unreadable =
            file_.endReason == MPV_END_FILE_REASON_ERROR && file_.endError == MPV_ERROR_LOADING_FAILED;
        return fail(unreadable ? PlayerError::NotReadable : PlayerError::NotAMovie);
    }

    int64_t videoTrack = 0;
    const bool hasPicture = mpv_get_property(handle_, mpv::kVideoTrack, MPV_FORMAT_INT64, &videoTrack) >= 0;
    if (hasPicture) {
        // The display size is sure only once the first frame has configured the output (an
        // MPEG-4 stream in a MOV file tells nothing before), and only then may our window be
        // mapped.
        if (!WaitWhileLoading([this] { return file_.pictureReady || file_.ended; }))
            return fail(handleLost_ ? PlayerError::PlayerUnavailable : PlayerError::LoadTimedOut);
        if (file_.ended) return fail(PlayerError::NotAMovie);
        int64_t width = 0;
        int64_t height = 0;
        if (mpv_get_property(handle_, mpv::kDisplayWidth, MPV_FORMAT_INT64, &width) < 0 ||
            mpv_get_property(handle_, mpv::kDisplayHeight, MPV_FORMAT_INT64, &height) < 0)
            return fail(PlayerError::NotAMovie);
        // mpv makes a picture of narrow pixels taller; its natural size keeps the stored height.
        int64_t storedWidth = 0;
        int64_t storedHeight = 0;
        double pixelAspect = 1.0;
        if (mpv_get_property(handle_, mpv::kOutputWidth, MPV_FORMAT_INT64, &storedWidth) < 0 ||
            mpv_get_property(handle_, mpv::kOutputHeight, MPV_FORMAT_INT64, &storedHeight) < 0 ||
            mpv_get_property(handle_, mpv::kOutputPixelAspect, MPV_FORMAT_DOUBLE, &pixelAspect) < 0)
            pixelAspect = 1.0;
        const PictureSize natural = NaturalPictureSize({SaturateToInt32(storedWidth), SaturateToInt32(storedHeight)},
                                                       pixelAspect, {SaturateToInt32(width), SaturateToInt32(height)});
        natural_ = DisplayRect{0, 0, natural.width, natural.height};
        char* output = mpv_get_property_string(handle_, mpv::kCurrentOutput);
        softwareOutput_ = output && std::string(output) == mpv::kSoftwareOutput;
        mpv_free(output);
        rect_ = *natural_;  // as a freshly opened device: the picture at its natural size
    } else {
        rect_ = {};
    }
    ApplyDisplayRect();
    Succeed();
    return true;
}

uint64_t MpvPlayer::Play() {
    StopPreloadPump();
    const Switches switches = TakeSwitches();
    const uint64_t ticket = switches.notify ? NewTicket() : 0;
    if (!open_) {
        Fail(PlayerError::NotOpen);
        if (ticket) PostNotify(ticket);  // finished at once: failed
        return ticket;
    }
    played_ = true;
    // Shown where SetDisplayRect put it, or at its natural size.
    if (video_ && rect_.right > rect_.left && rect_.bottom > rect_.top && !video_->isVisible()) {
        AwaitOutputWindowSize();
        video_->show();
    }
    if (ticket) {
        FinishPendingPlay();  // an earlier notified play is superseded
        pendingPlay_ = ticket;
    }
    if (!SetFlag(mpv::kPause, false)) {
        if (ticket) FinishPendingPlay();
        return ticket;
    }
    playWatch_.Restart(Clock::now());
    playWatchTimer_.start();
    Succeed();
    if (switches.wait) WaitUntil([this] { return file_.ended; }, std::nullopt);
    return ticket;
}

void MpvPlayer::Stop() {
    StopPreloadPump();
    const Switches switches = TakeSwitches();
    EndFile();
    Succeed();
    if (switches.notify) PostNotify(NewTicket());
}

void MpvPlayer::Close() {
    StopPreloadPump();
    const Switches switches = TakeSwitches();
    if (CanKeepOnClose()) {
        // Paused at its start, it goes on costing nothing but memory until the next command.
        kept_ = KeptFile{loadedCheck_.absolutePath, loadedCheck_.identity, natural_, false};
        open_ = false;
    } else {
        EndFile();
    }
    natural_.reset();
    Succeed();
    if (switches.notify) PostNotify(NewTicket());
}

void MpvPlayer::EndFile() {
    if ((open_ || kept_) && handle_ && !file_.ended) {
        const char* command[] = {mpv::kStop, nullptr};
        if (mpv_command(handle_, command) >= 0) WaitUntil([this] { return file_.ended; }, Clock::now() + kStopTimeout);
    }
    open_ = false;
    kept_.reset();
    FinishPendingPlay();  // cut short (or already notified by its end)
}

bool MpvPlayer::SetFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    if (const int r = mpv_set_property(handle_, name, MPV_FORMAT_FLAG, &flag); r < 0)
        return Fail(PlayerError::PlayerUnavailable, MpvDetail(name, r));
    return true;
}

// --- the mpv handle ---------------------------------------------------------------------

bool MpvPlayer::EnsureHandle(QWidget* video) {
    if (handle_ && !handleLost_) return true;
    DestroyHandle();
    // mpv refuses to start under a numeric locale other than "C" (it parses and prints numbers
    // with the C library); Qt sets the locale from the environment when the application starts.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle) return Fail(PlayerError::PlayerUnavailable, "mpv_create");
    const auto failed = [&](const char* step, int result) {
        mpv_terminate_destroy(handle);
        return Fail(PlayerError::PlayerUnavailable, MpvDetail(step, result));
    };
    for (const mpv::Option& option : mpv::kInitialOptions) {
        if (const int r = mpv_set_option_string(handle, option.name, option.value); r < 0)
            return failed(option.name, r);
    }
#ifdef SELBRIN_BENCH_HOOKS
    // Only in the benchmark's own build (bench/run.sh): a script that reports mpv's dropped-frame
    // counters. A user's program never loads scripts named from outside.
    if (const char* scripts = std::getenv("SELBRIN_MPV_SCRIPTS"); scripts && *scripts) {
        if (const int r = mpv_set_option_string(handle, mpv::kScripts, scripts); r < 0) return failed(mpv::kScripts, r);
    }
#endif
    const bool gpu = HasGpu();
    if (const int r = mpv_set_option_string(handle, mpv::kVideoOutput,
                                            gpu ? mpv::kVideoOutputsWithGpu : mpv::kVideoOutputsWithoutGpu);
        r < 0)
        return failed(mpv::kVideoOutput, r);
    if (gpu) {
        if (const int r = mpv_set_option_string(handle, mpv::kGpuContext.name, mpv::kGpuContext.value); r < 0)
            return failed(mpv::kGpuContext.name, r);
    }
    // The window is mpv's for the life of this handle: the video output is made for it once.
    int64_t windowId = static_cast<int64_t>(video->winId());
    // Qt buffers the request that creates the window; mpv must find it on the server.
    xcb_flush(QtXcbConnection());
    if (const int r = mpv_set_option(handle, mpv::kWindowId, MPV_FORMAT_INT64, &windowId); r < 0)
        return failed(mpv::kWindowId, r);
    if (const int r = mpv_initialize(handle); r < 0) return failed("mpv_initialize", r);
    // Every file mpv is about to load passes our hook, so that mpv loads only the file we gave
    // it, never what a playlist in its place lists.
    if (const int r = mpv_hook_add(handle, 0, mpv::kLoadHook, 0); r < 0) return failed(mpv::kLoadHook, r);
    handle_ = handle;
    handleLost_ = false;
    mpv_set_wakeup_callback(handle_, &MpvPlayer::Wakeup, this);
    return true;
}

void MpvPlayer::DestroyHandle() {
    StopPreloadPump();
    if (!handle_) return;
    // After this returns mpv calls no wakeup any more; calls already posted die with queue_.
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    mpv_terminate_destroy(handle_);
    handle_ = nullptr;
    open_ = false;
    kept_.reset();
    cropFilter_.clear();
    softwareOutput_ = false;
    file_ = {};
    currentEntryId_ = 0;
    FinishPendingPlay();
}

// --- the video window -------------------------------------------------------------------

QWidget* MpvPlayer::VideoHost() {
    if (QWidget* surface = surface_.data()) return surface;
    if (!hiddenHost_) hiddenHost_ = std::make_unique<QWidget>();
    return hiddenHost_.get();
}

// Only for a kept file: its video output is configured and its window mapped inside ours, so ours
// can move with everything in it (Qt reparents the same X window) and be mapped at once.
bool MpvPlayer::MoveVideoWidgetTo(QWidget* host) {
    if (!video_) return false;
    if (video_->parentWidget() == host) return true;
    host->window()->winId();  // the new parent must exist on the server
    // Qt makes a window anew for a widget transparent for mouse events as transparent for input,
    // which redirects what mpv asks of its own window inside to Qt (see PrepareVideoWidget): the
    // attribute is set again only once the widget has its place.
    video_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    video_->setParent(host);  // hidden by this, until the picture is placed or played
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    WatchHost(host);
    return true;
}

void MpvPlayer::WatchHost(QWidget* host) {
    // A surface widget that goes while mpv still draws into it must take mpv down first: the
    // destroyed signal of a widget comes before its children are deleted.
    QObject::disconnect(surfaceWatch_);
    surfaceWatch_ = QObject::connect(host, &QObject::destroyed, &queue_, [this] { SurfaceGone(); });
}

QWidget* MpvPlayer::PrepareVideoWidget() {
    if (!QtXcbConnection()) {
        Fail(PlayerError::PlayerUnavailable, "X11");
        return nullptr;
    }
    QWidget* host = VideoHost();
    if (video_ && video_->parentWidget() == host) {
        video_->hide();  // the picture before is gone; the new one shows once it is placed
        return video_;
    }

    // mpv's window lives inside ours and mpv keeps its video output between files: the handle
    // goes before the window it draws into.
    DestroyHandle();
    QObject::disconnect(surfaceWatch_);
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
    ApplyDisplayRect();
    return video_;
}

// mpv's video output watches our window from the moment it has made its own inside it, and until
// the output is configured it takes a map of ours for the map of its own (libmpv 0.35, X11): its
// window is then never mapped and the whole movie plays unseen. So an open leaves the video window
// unmapped; it is mapped once the picture is placed or played, by then with the output configured.
void MpvPlayer::ApplyDisplayRect(bool mayCrop, bool show) {
    if (!video_) return;
    const int width = rect_.right - rect_.left;
    const int height = rect_.bottom - rect_.top;
    if (width <= 0 || height <= 0) {
        video_->hide();
        return;
    }
    DisplayRect drawn = rect_;
    if (mayCrop) {
        drawn = PlanDrawnRect();
    } else if (!SetSourceCrop({})) {
        return;  // mpv has gone; nothing more to show
    }
    // In device pixels of the surface, exact at any scale factor (Qt's own mapping rounds).
    SetDeviceGeometry(*video_, QRect(drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top));
    if (show) {
        if (!video_->isVisible()) AwaitOutputWindowSize();
        video_->show();
        ApplyDeviceGeometry(*video_);  // Qt places the window it maps in its own pixels
    }
}

// A picture larger than the window that shows it (a movie larger than its window, or placed
// partly outside it): mpv's software output would convert and scale every pixel of every frame,
// the hidden ones too. It is given only the source pixels the window shows, and the video window
// only the part of the display rectangle they cover.
DisplayRect MpvPlayer::PlanDrawnRect() {
    CropPlan plan;
    QWidget* host = video_->parentWidget();
    int64_t sourceWidth = 0;
    int64_t sourceHeight = 0;
    if (softwareOutput_ && open_ && natural_ && host && host == surface_.data() &&
        mpv_get_property(handle_, mpv::kSourceWidth, MPV_FORMAT_INT64, &sourceWidth) >= 0 &&
        mpv_get_property(handle_, mpv::kSourceHeight, MPV_FORMAT_INT64, &sourceHeight) >= 0) {
        // In the coordinates of the top-level window, where the window's own edges clip.
        QWidget* window = host->window();
        const QPoint offset = DeviceOffsetInWindow(*host);
        const auto shifted = [](const DisplayRect& r, int dx, int dy) {
            return DisplayRect{SaturateToInt32(int64_t{r.left} + dx), SaturateToInt32(int64_t{r.top} + dy),
                               SaturateToInt32(int64_t{r.right} + dx), SaturateToInt32(int64_t{r.bottom} + dy)};
        };
        const QRect seen = QRect(QPoint(0, 0), DeviceGeometry(*window).size())
                               .intersected(QRect(offset, DeviceGeometry(*host).size()));
        const DisplayRect visible{seen.left(), seen.top(), seen.left() + seen.width(), seen.top() + seen.height()};
        plan = PlanVisibleCrop(shifted(rect_, offset.x(), offset.y()), visible, SaturateToInt32(sourceWidth),
                               SaturateToInt32(sourceHeight), 2);
        plan.target = shifted(plan.target, -offset.x(), -offset.y());
    }
    if (SetSourceCrop(plan.crop ? CropFilter(plan.source) : std::string()) && plan.crop) return plan.target;
    if (plan.crop) SetSourceCrop({});  // the whole picture, then
    return rect_;
}

bool MpvPlayer::SetSourceCrop(const std::string& filter) {
    if (filter == cropFilter_) return true;
    if (!handle_ || handleLost_) return false;
    if (mpv_set_property_string(handle_, mpv::kVideoFilters, filter.c_str()) < 0) return false;
    cropFilter_ = filter;
    return true;
}

// mpv's window inside ours follows our window's size on its own, a moment after our window has
// been resized. Mapped before that, ours would show mpv's first frame drawn at the old size (the
// natural one, from the open) in its corner for a frame or two. So the map waits, briefly, until
// mpv's window has our window's size; handling mpv's events meanwhile, as mpv may wait on us.
void MpvPlayer::AwaitOutputWindowSize() {
    if (!video_ || !handle_ || handleLost_ || !video_->testAttribute(Qt::WA_WState_Created)) return;
    xcb_connection_t* connection = QtXcbConnection();
    const auto window = static_cast<xcb_window_t>(video_->winId());
    ApplyDeviceGeometry(*video_);  // the exact size, as it is to be mapped
    const QSize wanted = DeviceGeometry(*video_).size();
    const auto deadline = Clock::now() + kOutputResizeLimit;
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
        return same;
    };
    while (!sized() && handle_ && !handleLost_) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return;
        const mpv_event* event = mpv_wait_event(handle_, std::min(0.005, std::chrono::duration<double>(left).count()));
        if (event->event_id != MPV_EVENT_NONE) HandleEvent(*event);
    }
}

void MpvPlayer::SyncWithXServer() {
    // A round trip: every request Qt has buffered for our windows has been carried out.
    xcb_connection_t* connection = QtXcbConnection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void MpvPlayer::SurfaceGone() {
    DestroyHandle();
    video_ = nullptr;  // deleted with the surface
}

// --- events -----------------------------------------------------------------------------

bool MpvPlayer::WaitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    // Waits on mpv's own queue, not in a Qt event loop: nothing else of the program runs meanwhile.
    while (!done()) {
        if (!handle_ || handleLost_) return false;
        double timeout = -1.0;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            timeout = std::chrono::duration<double>(left).count();
        }
        const mpv_event* event = mpv_wait_event(handle_, timeout);
        if (event->event_id != MPV_EVENT_NONE) HandleEvent(*event);
    }
    return true;
}

// A load can take as long as the medium needs, seconds or minutes: meanwhile the windows repaint
// and the program answers the window manager, but no input of the user's runs inside the open
// (Qt keeps it for after) and no drop is taken. mpv's events come through its wakeup (Drain) as
// they do outside a wait. A notification that falls due waits until the open has returned: it
// would run the controller's handler inside the player's own command.
bool MpvPlayer::WaitWhileLoading(const std::function<bool()>& done) {
    StallWatch watch(kLoadStallLimit);
    watch.Restart(Clock::now());
    const uint64_t eventsBefore = eventsHandled_;
    struct LoadWait {
        explicit LoadWait(MpvPlayer& waiting) : player(waiting) { player.BeginLoadWait(); }
        ~LoadWait() { player.EndLoadWait(); }
        LoadWait(const LoadWait&) = delete;
        LoadWait& operator=(const LoadWait&) = delete;
        MpvPlayer& player;
    } wait(*this);
    for (;;) {
        Drain();
        if (done()) return true;
        if (!handle_ || handleLost_) return false;
        const auto now = Clock::now();
        if (watch.Stalled(now,
                          {static_cast<double>(eventsHandled_ - eventsBefore),
                           static_cast<double>(BytesReadOfFile(loadedCheck_.identity))},
                          ReadingFile(loadedCheck_.identity)))
            return false;
        AnswerUntilWakeup(std::min(now + kProgressLook, watch.Deadline()) - now);
    }
}

namespace {

// Drops are the user's input too, but reach the program as X client messages, which Qt handles
// while it holds back the rest of the input: refused while a load is waited for.
class DropRefuser final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                event->ignore();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

}  // namespace

// Runs the program's events, but the user's input, until mpv wakes us or the timeout passes.
void MpvPlayer::AnswerUntilWakeup(Clock::duration timeout) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Clock::duration::zero())), &loop,
                       &QEventLoop::quit);
    QEventLoop* const outer = waitLoop_;
    waitLoop_ = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitLoop_ = outer;
}

void MpvPlayer::BeginLoadWait() {
    if (loadWaits_++ > 0) return;
    if (!dropRefuser_) dropRefuser_ = std::make_unique<DropRefuser>();
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(dropRefuser_.get());
}

void MpvPlayer::EndLoadWait() {
    if (--loadWaits_ > 0) return;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(dropRefuser_.get());
    // Posted again in the order they fell due, behind what the wait let through.
    const std::vector<uint64_t> held = std::exchange(heldNotifications_, {});
    for (const uint64_t ticket : held) PostNotify(ticket);
}

void MpvPlayer::CheckPlayProgress() {
    if (pumping_ || !handle_ || handleLost_ || !open_ || !played_ || file_.ended) {
        playWatchTimer_.stop();
        return;
    }
    int paused = 0;
    double position = -1.0;
    mpv_get_property(handle_, mpv::kPause, MPV_FORMAT_FLAG, &paused);
    mpv_get_property(handle_, mpv::kPlaybackTime, MPV_FORMAT_DOUBLE, &position);
    if (!playWatch_.Stalled(Clock::now(), {position, static_cast<double>(BytesReadOfFile(loadedCheck_.identity))},
                            paused != 0))
        return;
    // Its END_FILE finishes the play as any end does.
    playWatchTimer_.stop();
    const char* stop[] = {mpv::kStop, nullptr};
    mpv_command(handle_, stop);
}

void MpvPlayer::HandleEvent(const mpv_event& event) {
    ++eventsHandled_;
    switch (event.event_id) {
        case MPV_EVENT_START_FILE:
            currentEntryId_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            break;
        case MPV_EVENT_FILE_LOADED:
            if (currentEntryId_ == file_.entryId) file_.loaded = true;
            break;
        case MPV_EVENT_VIDEO_RECONFIG: {
            // mpv announces the new picture before its video output has taken it up, and again
            // once it has; only a configured output has its window ready inside ours.
            if (currentEntryId_ != file_.entryId || !file_.loaded || file_.pictureReady) break;
            int configured = 0;
            file_.pictureReady =
                mpv_get_property(handle_, mpv::kOutputConfigured, MPV_FORMAT_FLAG, &configured) >= 0 && configured != 0;
            break;
        }
        case MPV_EVENT_END_FILE: {
            // Matched by entry id: the end of an earlier file can arrive after a new loadfile.
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end->playlist_entry_id != file_.entryId || file_.ended) break;
            file_.ended = true;
            file_.endReason = end->reason;
            file_.endError = end->error;
            open_ = false;
            FinishPendingPlay();  // at the end of the movie, or cut short
            break;
        }
        case MPV_EVENT_HOOK: {
            // mpv waits for the answer. START_FILE of the same entry has come before.
            if (currentEntryId_ != file_.entryId) {
                const char* stop[] = {mpv::kStop, nullptr};
                mpv_command(handle_, stop);
            }
            mpv_hook_continue(handle_, static_cast<const mpv_event_hook*>(event.data)->id);
            break;
        }
        case MPV_EVENT_SHUTDOWN:
            handleLost_ = true;
            open_ = false;
            FinishPendingPlay();
            break;
        default:
            break;
    }
}

void MpvPlayer::Wakeup(void* player) {
    // On one of mpv's threads: only hand over to the UI thread, once until it has drained.
    auto* self = static_cast<MpvPlayer*>(player);
    if (!self->drainQueued_.exchange(true))
        QMetaObject::invokeMethod(
            &self->queue_, [self] { self->Drain(); }, Qt::QueuedConnection);
}

void MpvPlayer::Drain() {
    drainQueued_ = false;  // cleared first, so a wakeup during the drain posts another one
    if (pumping_) return;  // the preload's thread takes the events meanwhile
    // Never inside itself: the drain under way takes whatever came meanwhile.
    if (draining_) return;
    draining_ = true;
    while (handle_ && !handleLost_) {
        const mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        HandleEvent(*event);
    }
    draining_ = false;
    if (waitLoop_) waitLoop_->quit();  // a wait looks at what has changed
}

// --- notifications ----------------------------------------------------------------------

void MpvPlayer::FinishPendingPlay() {
    if (pendingPlay_ == 0) return;
    PostNotify(pendingPlay_);
    pendingPlay_ = 0;
}

void MpvPlayer::PostNotify(uint64_t ticket) {
    QMetaObject::invokeMethod(
        &queue_,
        [this, ticket] {
            if (loadWaits_ > 0) {
                heldNotifications_.push_back(ticket);
                return;
            }
            const auto handler = OnNotify;  // a copy: the handler may destroy the player
            if (handler) handler(ticket);
        },
        Qt::QueuedConnection);
}

}  // namespace selbrin
