#include "platform/MpvHandle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>

#include <mpv/client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/BenchDropCounter.h"
#include "platform/MpvOptions.h"
#include "platform/QtX11.h"
#include "platform/SoftwareVideoOutput.h"

#include <X11/Xlib.h>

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

// How the pictures reach the screen, chosen once for the program's life: mpv's own output where
// there is a GPU, the program's own software output elsewhere. SELBRIN_VIDEO_OUTPUT overrides it
// (tests, and the benchmark comparing them): =software the program's own, =mpv mpv's list as on
// a machine of this kind, =gpu mpv's GPU output alone, also without a GPU (on a software
// renderer such as Mesa's llvmpipe: the output most users run, tested where there is no GPU).
enum class VideoOutput { Own, MpvList, Gpu };

VideoOutput ChosenVideoOutput() {
    static const VideoOutput chosen = [] {
        const char* variable = std::getenv("SELBRIN_VIDEO_OUTPUT");
        const std::string name = variable ? variable : "";
        if (name == "software") return VideoOutput::Own;
        if (name == "mpv") return VideoOutput::MpvList;
        if (name == "gpu") return VideoOutput::Gpu;
        return HasGpu() ? VideoOutput::MpvList : VideoOutput::Own;
    }();
    return chosen;
}

// Drops are the user's input too, but reach the program as X client messages, which Qt handles
// while it holds back the rest of the input: refused while the windows only answer.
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

std::string MpvFailure(const char* step, int result) {
    return std::string("mpv: ") + step + ": " + mpv_error_string(result);
}

MpvHandle::MpvHandle(EventHandler onEvent) : onEvent_(std::move(onEvent)) {}

MpvHandle::~MpvHandle() { Destroy(); }

bool MpvHandle::Create(int64_t windowId, int width, int height, std::string& failure) {
    // mpv refuses to start under a numeric locale other than "C" (it parses and prints numbers
    // with the C library); Qt sets the locale from the environment when the application starts.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle) {
        failure = "mpv_create";
        return false;
    }
    const auto failed = [&](const char* step, int result) {
        mpv_terminate_destroy(handle);
        failure = MpvFailure(step, result);
        return false;
    };
    for (const mpv::Option& option : mpv::kInitialOptions) {
        if (const int r = mpv_set_option_string(handle, option.name, option.value); r < 0)
            return failed(option.name, r);
    }
#ifdef SELBRIN_BENCH_HOOKS
    // Only in the benchmark's own build (bench/run.sh): the scripts it names (to try other
    // options). A user's program never loads scripts named from outside.
    if (const char* scripts = std::getenv("SELBRIN_MPV_SCRIPTS"); scripts && *scripts) {
        if (const int r = mpv_set_option_string(handle, mpv::kScripts, scripts); r < 0) return failed(mpv::kScripts, r);
    }
#endif
    const VideoOutput output = ChosenVideoOutput();
    const bool software = output == VideoOutput::Own;
    const bool gpu = output == VideoOutput::Gpu || (output == VideoOutput::MpvList && HasGpu());
    const char* outputs = software                     ? mpv::kVideoOutputOwn
                          : output == VideoOutput::Gpu ? mpv::kVideoOutputGpuAlone
                          : gpu                        ? mpv::kVideoOutputsWithGpu
                                                       : mpv::kVideoOutputsWithoutGpu;
    if (const int r = mpv_set_option_string(handle, mpv::kVideoOutput, outputs); r < 0)
        return failed(mpv::kVideoOutput, r);
    if (gpu) {
        if (const int r = mpv_set_option_string(handle, mpv::kGpuContext.name, mpv::kGpuContext.value); r < 0)
            return failed(mpv::kGpuContext.name, r);
    }
    // Qt buffers the request that creates the window; mpv must find it on the server.
    xcb_flush(QtXcbConnection());
    if (const int r = mpv_set_option(handle, mpv::kWindowId, MPV_FORMAT_INT64, &windowId); r < 0)
        return failed(mpv::kWindowId, r);
    if (const int r = mpv_initialize(handle); r < 0) return failed("mpv_initialize", r);
    // Every file mpv is about to load passes our hook, so that mpv loads only the file we gave
    // it, never what a playlist in its place lists.
    if (const int r = mpv_hook_add(handle, 0, mpv::kLoadHook, 0); r < 0) return failed(mpv::kLoadHook, r);
    // And once its streams are known, so that its decoder threads suit its picture.
    if (const int r = mpv_hook_add(handle, 0, mpv::kPreloadedHook, 0); r < 0) return failed(mpv::kPreloadedHook, r);
    // The program's own output: mpv's render context exists only on an initialized handle.
    if (software) {
        Display* display = QtXDisplay();
        softwareVideo_ = SoftwareVideoOutput::Create(handle, display ? DisplayString(display) : "", &failure);
        if (!softwareVideo_) {
            mpv_terminate_destroy(handle);
            return false;
        }
        softwareVideo_->SetWindow(static_cast<uint32_t>(windowId), width, height);
    }
#ifdef SELBRIN_BENCH_HOOKS
    dropCounter_ = std::make_unique<BenchDropCounter>(handle);
#endif
    handle_ = handle;
    lost_ = false;
    mpv_set_wakeup_callback(handle_, &MpvHandle::Wakeup, this);
    return true;
}

bool MpvHandle::Destroy() {
    StopEventThread();
    if (!handle_) return false;
    // After this returns mpv calls no wakeup any more; drains already posted find no handle.
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    softwareVideo_.reset();  // the render context goes before the handle
    dropCounter_.reset();
    mpv_terminate_destroy(handle_);
    handle_ = nullptr;
    return true;
}

void MpvHandle::Handle(const mpv_event& event) {
    ++eventsHandled_;
    if (event.event_id == MPV_EVENT_SHUTDOWN) lost_ = true;
    onEvent_(event);
}

void MpvHandle::Wakeup(void* handle) {
    // On one of mpv's threads: only hand over to the UI thread, once until it has drained.
    auto* self = static_cast<MpvHandle*>(handle);
    if (!self->drainQueued_.exchange(true))
        QMetaObject::invokeMethod(
            &self->queue_, [self] { self->Drain(); }, Qt::QueuedConnection);
}

void MpvHandle::Drain() {
    drainQueued_ = false;                 // cleared first, so a wakeup during the drain posts another one
    if (eventThread_.joinable()) return;  // the event thread takes them meanwhile
    // Never inside itself: the drain under way takes whatever came meanwhile.
    if (draining_) return;
    draining_ = true;
    while (Alive()) {
        const mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        Handle(*event);
    }
    draining_ = false;
    if (waitLoop_) waitLoop_->quit();  // a wait looks at what has changed
}

bool MpvHandle::WaitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                          std::optional<Clock::duration> poll) {
    while (!done()) {
        if (!Alive()) return false;
        std::optional<Clock::duration> wait = poll;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            wait = std::min(left, poll.value_or(left));
        }
        const double timeout = wait ? std::chrono::duration<double>(*wait).count() : -1.0;
        const mpv_event* event = mpv_wait_event(handle_, timeout);
        if (event->event_id != MPV_EVENT_NONE) Handle(*event);
    }
    return true;
}

void MpvHandle::AnswerUntilWakeup(Clock::duration timeout) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Clock::duration::zero())), &loop,
                       &QEventLoop::quit);
    DropRefuser refuser;
    QCoreApplication* app = QCoreApplication::instance();
    if (app) app->installEventFilter(&refuser);
    QEventLoop* const outer = std::exchange(waitLoop_, &loop);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitLoop_ = outer;
    if (app) app->removeEventFilter(&refuser);
}

void MpvHandle::StartEventThread(std::function<bool()> finished) {
    StopEventThread();
    eventThreadStop_ = false;
    eventThread_ = std::thread([this, finished = std::move(finished)] {
        while (!eventThreadStop_.load()) {
            const mpv_event* event = mpv_wait_event(handle_, -1.0);
            if (event->event_id != MPV_EVENT_NONE) Handle(*event);
            if (lost_ || finished()) break;
        }
    });
}

void MpvHandle::StopEventThread() {
    if (!eventThread_.joinable()) return;
    eventThreadStop_ = true;
    mpv_wakeup(handle_);
    eventThread_.join();
    Drain();
}

}  // namespace selbrin
