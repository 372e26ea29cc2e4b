#include "platform/MpvHandle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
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

std::atomic<int> stillGoing{0};

// Runs job on a thread of its own and waits up to limit for it; true when it finished in time.
// One that did not goes on, counted in stillGoing, and `late` runs on the user-interface thread
// once it has finished.
bool RunBounded(std::function<void()> job, std::chrono::steady_clock::duration limit, std::function<void()> late = {}) {
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool gaveUp = false;
    };
    auto state = std::make_shared<State>();
    ++stillGoing;
    std::thread([state, job = std::move(job), late = std::move(late)] {
        job();
        const std::lock_guard lock(state->mutex);
        state->done = true;
        --stillGoing;
        if (state->gaveUp && late) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, late, Qt::QueuedConnection);
        }
        state->finished.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    if (state->finished.wait_for(lock, limit, [&] { return state->done; })) return true;
    state->gaveUp = true;
    return false;
}

}  // namespace

// The mpv handle and what lives with it. Made and destroyed off the user-interface thread: both
// wait for mpv's core.
class MpvHandle::Core {
public:
    struct Plan {
        int64_t windowId = 0;
        int width = 0;
        int height = 0;
        bool software = false;     // the program's own output
        bool gpu = false;          // mpv's GPU output may be chosen: it is given its context
        const char* outputs = "";  // mpv's list of outputs to try
        std::string display;       // the X server's name, for the program's own output
        std::shared_ptr<const SharedImageOffer> offer;
    };

    // Into *made, unless the result says which step failed.
    static Result Make(const Plan& plan, std::unique_ptr<Core>* made);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    mpv_handle* Handle() const { return mpv_; }
    SoftwareVideoOutput* SoftwareVideo() const { return softwareVideo_.get(); }
    void ContinueHook(uint64_t hookId);

private:
    Core() = default;
    void AnswerHooks();

    mpv_handle* mpv_ = nullptr;
    std::unique_ptr<SoftwareVideoOutput> softwareVideo_;
    std::unique_ptr<BenchDropCounter> dropCounter_;  // in the benchmark's build only
    std::mutex hookMutex_;
    std::condition_variable hookWake_;
    std::deque<uint64_t> hooks_;  // answers still to give, guarded by hookMutex_
    bool hookStop_ = false;
    std::thread hookThread_;
};

Result MpvHandle::Core::Make(const Plan& plan, std::unique_ptr<Core>* made) {
    std::unique_ptr<Core> core(new Core);  // what of it is made goes with it on a failure
    core->mpv_ = mpv_create();
    mpv_handle* handle = core->mpv_;
    if (!handle) return Result::Failed("mpv_create");
    const auto failed = [](const char* step, int result) { return Result::Failed(MpvFailure(step, result)); };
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
    if (const int r = mpv_set_option_string(handle, mpv::kVideoOutput, plan.outputs); r < 0)
        return failed(mpv::kVideoOutput, r);
    if (plan.gpu) {
        if (const int r = mpv_set_option_string(handle, mpv::kGpuContext.name, mpv::kGpuContext.value); r < 0)
            return failed(mpv::kGpuContext.name, r);
    }
    if (plan.software) {
        for (const mpv::Option& option : mpv::kOwnOutputOptions) {
            if (const int r = mpv_set_option_string(handle, option.name, option.value); r < 0)
                return failed(option.name, r);
        }
    }
    int64_t windowId = plan.windowId;
    if (const int r = mpv_set_option(handle, mpv::kWindowId, MPV_FORMAT_INT64, &windowId); r < 0)
        return failed(mpv::kWindowId, r);
    if (const int r = mpv_initialize(handle); r < 0) return failed("mpv_initialize", r);
    // Every file mpv is about to load passes our hook, so that mpv loads only the file we gave
    // it, never what a playlist in its place lists.
    if (const int r = mpv_hook_add(handle, 0, mpv::kLoadHook, 0); r < 0) return failed(mpv::kLoadHook, r);
    // And once its streams are known, so that its decoder threads suit its picture.
    if (const int r = mpv_hook_add(handle, 0, mpv::kPreloadedHook, 0); r < 0) return failed(mpv::kPreloadedHook, r);
    // The program's own output: mpv's render context exists only on an initialized handle.
    if (plan.software) {
        if (Result output = SoftwareVideoOutput::Create(handle, plan.display, plan.offer, &core->softwareVideo_);
            !output)
            return output;
        core->softwareVideo_->SetWindow(static_cast<uint32_t>(plan.windowId), plan.width, plan.height);
    }
#ifdef SELBRIN_BENCH_HOOKS
    core->dropCounter_ = std::make_unique<BenchDropCounter>(handle);
#endif
    *made = std::move(core);
    return Result::Ok();
}

MpvHandle::Core::~Core() {
    if (hookThread_.joinable()) {
        {
            const std::lock_guard lock(hookMutex_);
            hookStop_ = true;
        }
        hookWake_.notify_all();
        hookThread_.join();
    }
    softwareVideo_.reset();  // the render context goes before the handle
    dropCounter_.reset();
    if (mpv_) mpv_terminate_destroy(mpv_);
}

void MpvHandle::Core::ContinueHook(uint64_t hookId) {
    {
        const std::lock_guard lock(hookMutex_);
        hooks_.push_back(hookId);
        if (!hookThread_.joinable()) hookThread_ = std::thread([this] { AnswerHooks(); });
    }
    hookWake_.notify_all();
}

void MpvHandle::Core::AnswerHooks() {
    std::unique_lock lock(hookMutex_);
    for (;;) {
        hookWake_.wait(lock, [this] { return hookStop_ || !hooks_.empty(); });
        if (hooks_.empty()) return;  // stopped, every answer given
        const uint64_t hookId = hooks_.front();
        hooks_.pop_front();
        lock.unlock();
        mpv_hook_continue(mpv_, hookId);
        lock.lock();
    }
}

std::string MpvFailure(const char* step, int result) {
    return std::string("mpv: ") + step + ": " + mpv_error_string(result);
}

MpvHandle::MpvHandle(EventHandler onEvent, std::shared_ptr<const SharedImageOffer> offer)
    : onEvent_(std::move(onEvent)), offer_(std::move(offer)) {}

MpvHandle::~MpvHandle() { Destroy(); }

int MpvHandle::StillGoing() { return stillGoing.load(); }

Result MpvHandle::Create(int64_t windowId, int width, int height) {
    // mpv refuses to start under a numeric locale other than "C" (it parses and prints numbers
    // with the C library); Qt sets the locale from the environment when the application starts.
    std::setlocale(LC_NUMERIC, "C");
    const VideoOutput output = ChosenVideoOutput();
    Core::Plan plan{windowId, width, height, output == VideoOutput::Own, false, "", {}, offer_};
    plan.gpu = output == VideoOutput::Gpu || (output == VideoOutput::MpvList && HasGpu());
    plan.outputs = plan.software                ? mpv::kVideoOutputOwn
                   : output == VideoOutput::Gpu ? mpv::kVideoOutputGpuAlone
                   : plan.gpu                   ? mpv::kVideoOutputsWithGpu
                                                : mpv::kVideoOutputsWithoutGpu;
    if (Display* display = QtXDisplay(); display && plan.software) plan.display = DisplayString(display);
    // Qt buffers the request that creates the window; mpv must find it on the server.
    xcb_flush(QtXcbConnection());

    struct Making {
        std::mutex mutex;
        bool gaveUp = false;
        std::unique_ptr<Core> core;
        Result result =
            Result::Failed("mpv_initialize: " + std::string(mpv_error_string(MPV_ERROR_GENERIC)) + ": no answer");
    };
    auto making = std::make_shared<Making>();
    RunBounded(
        [making, plan] {
            std::unique_ptr<Core> core;
            Result result = Core::Make(plan, &core);
            const std::lock_guard lock(making->mutex);
            if (making->gaveUp) return;  // nobody takes it: it goes here, on this thread
            making->core = std::move(core);
            making->result = std::move(result);
        },
        kAnswerLimit);
    std::unique_ptr<Core> core;
    Result result;
    {
        const std::lock_guard lock(making->mutex);
        making->gaveUp = true;
        core = std::move(making->core);
        result = making->result;
    }
    if (!core) return result;
    core_ = std::move(core);
    handle_ = core_->Handle();
    lost_ = false;
    mpv_set_wakeup_callback(handle_, &MpvHandle::Wakeup, this);
    Wakeup(this);  // for what mpv queued before it had the callback
    return Result::Ok();
}

bool MpvHandle::Destroy(std::function<void()> whenGone) { return Let(true, std::move(whenGone)); }

bool MpvHandle::Abandon(std::function<void()> whenGone) { return Let(false, std::move(whenGone)); }

bool MpvHandle::Let(bool wait, std::function<void()> whenGone) {
    StopEventThread();
    if (!core_) return false;
    // After this returns mpv calls no wakeup any more; drains already posted find no handle.
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    pending_.clear();  // answers that will not come, or come to nobody
    handle_ = nullptr;
    std::shared_ptr<Core> core = std::exchange(core_, nullptr);
    const bool gone = RunBounded([core = std::move(core)]() mutable { core.reset(); },
                                 wait ? Clock::duration(kDestroyLimit) : Clock::duration::zero(), whenGone);
    if (gone && whenGone) whenGone();
    return true;
}

SoftwareVideoOutput* MpvHandle::SoftwareVideo() const { return core_ ? core_->SoftwareVideo() : nullptr; }

bool MpvHandle::Unresponsive(Clock::time_point now) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [now](const auto& request) { return now - request.second.asked > kAnswerLimit; });
}

uint64_t MpvHandle::Track(ReplyHandler onReply) {
    const uint64_t id = ++lastRequest_;
    pending_.emplace(id, Pending{Clock::now(), std::move(onReply)});
    return id;
}

bool MpvHandle::Untrack(uint64_t id) {
    pending_.erase(id);
    return false;
}

bool MpvHandle::Command(const char* const* args, ReplyHandler onReply) {
    if (!Alive()) return false;
    const uint64_t id = Track(std::move(onReply));
    return mpv_command_async(handle_, id, const_cast<const char**>(args)) >= 0 || Untrack(id);
}

bool MpvHandle::SetProperty(const char* name, mpv_format format, void* data, ReplyHandler onReply) {
    if (!Alive()) return false;
    const uint64_t id = Track(std::move(onReply));
    return mpv_set_property_async(handle_, id, name, format, data) >= 0 || Untrack(id);
}

bool MpvHandle::SetProperty(const char* name, const std::string& value, ReplyHandler onReply) {
    const char* text = value.c_str();
    return SetProperty(name, MPV_FORMAT_STRING, &text, std::move(onReply));
}

bool MpvHandle::GetProperty(const char* name, mpv_format format, ReplyHandler onReply) {
    if (!Alive()) return false;
    const uint64_t id = Track(std::move(onReply));
    return mpv_get_property_async(handle_, id, name, format) >= 0 || Untrack(id);
}

std::shared_ptr<const MpvHandle::Answer> MpvHandle::Read(const char* name, mpv_format format) {
    auto answer = std::make_shared<Answer>();
    GetProperty(name, format, [answer](const mpv_event& reply) {
        answer->answered = true;
        answer->error = reply.error;
        const auto* property = static_cast<const mpv_event_property*>(reply.data);
        if (reply.error < 0 || !property || !property->data) return;
        switch (property->format) {
            case MPV_FORMAT_INT64:
                answer->integer = *static_cast<const int64_t*>(property->data);
                break;
            case MPV_FORMAT_FLAG:
                answer->integer = *static_cast<const int*>(property->data);
                break;
            case MPV_FORMAT_DOUBLE:
                answer->number = *static_cast<const double*>(property->data);
                break;
            case MPV_FORMAT_STRING:
                answer->text = *static_cast<char* const*>(property->data);
                break;
            default:
                answer->error = MPV_ERROR_PROPERTY_FORMAT;
                break;
        }
    });
    return answer;
}

void MpvHandle::ContinueHook(uint64_t hookId) {
    if (core_) core_->ContinueHook(hookId);
}

void MpvHandle::Handle(const mpv_event& event) {
    ++eventsHandled_;
    if (event.event_id == MPV_EVENT_SHUTDOWN) lost_ = true;
    const bool reply = event.event_id == MPV_EVENT_COMMAND_REPLY || event.event_id == MPV_EVENT_SET_PROPERTY_REPLY ||
                       event.event_id == MPV_EVENT_GET_PROPERTY_REPLY;
    if (!reply) {
        onEvent_(event);
        return;
    }
    const auto request = pending_.find(event.reply_userdata);
    if (request == pending_.end()) return;  // asked of a handle since let go, or answered already
    const ReplyHandler onReply = std::move(request->second.onReply);
    pending_.erase(request);
    if (onReply) onReply(event);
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

bool MpvHandle::WaitUntil(const std::function<bool()>& done, Clock::time_point deadline,
                          std::optional<Clock::duration> poll) {
    while (!done()) {
        if (!Alive()) return false;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto wait = std::min(left, poll.value_or(left));
        const mpv_event* event = mpv_wait_event(handle_, std::chrono::duration<double>(wait).count());
        if (event->event_id != MPV_EVENT_NONE) Handle(*event);
    }
    return true;
}

bool MpvHandle::AnswerUntilWakeup(Clock::duration timeout) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Clock::duration::zero())), &loop,
                       &QEventLoop::quit);
    DropRefuser refuser;
    QCoreApplication* app = QCoreApplication::instance();
    if (app) app->installEventFilter(&refuser);
    QEventLoop* const outer = std::exchange(waitLoop_, &loop);
    // A loop told to quit with all the others (the program is ending) returns at once.
    const int result = loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitLoop_ = outer;
    if (app) app->removeEventFilter(&refuser);
    return result != -1;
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
