#pragma once
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct mpv_handle;
struct mpv_event;

namespace selbrin {

class BenchDropCounter;
class SoftwareVideoOutput;

// "mpv: <step>: <mpv's message>", for the text of a player error.
std::string MpvFailure(const char* step, int result);

// One mpv handle and its events. The handle is made for one native window (mpv makes its video
// output for it once) and idles between files. Its events reach the handler on the
// user-interface thread: mpv's wakeups only post a queued drain there. Only while a preload runs
// ahead of the program's first use of the player does a thread of ours take them instead.
class MpvHandle {
public:
    using Clock = std::chrono::steady_clock;
    using EventHandler = std::function<void(const mpv_event& event)>;

    explicit MpvHandle(EventHandler onEvent);
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    // Makes and initialises the handle with the option table, its pictures drawn into the native
    // window `windowId` of `width` x `height` device pixels (by mpv, or where there is no GPU by
    // the program's own output). False when a step fails; `failure` then says which and why.
    // Replaces nothing: destroy the one before first.
    bool Create(int64_t windowId, int width, int height, std::string& failure);
    // Stops the event thread, the program's own output, then mpv. False when there was no handle.
    bool Destroy();

    mpv_handle* Get() const { return handle_; }
    // The program's own video output, where it draws the pictures instead of mpv.
    SoftwareVideoOutput* SoftwareVideo() const { return softwareVideo_.get(); }
    // Made, and mpv has not shut its core down on its own since.
    bool Alive() const { return handle_ && !lost_; }
    // mpv shut its core down on its own (not destroyed by us).
    bool Lost() const { return lost_; }
    // mpv's events handled so far: a sign of progress.
    uint64_t EventsHandled() const { return eventsHandled_; }

    // Handles every event waiting, unless the event thread takes them.
    void Drain();
    // Waits on mpv's own queue, not in a Qt event loop: nothing else of the program runs
    // meanwhile. `poll` looks at done that often when it is not told by mpv's events. False at
    // the deadline, or once mpv has gone.
    bool WaitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                   std::optional<Clock::duration> poll = std::nullopt);
    // Runs the program's events, but the user's input, until mpv wakes us or the timeout passes:
    // the windows repaint and the window manager is answered, keys and clicks wait in Qt, drops
    // are refused.
    void AnswerUntilWakeup(Clock::duration timeout);

    // A thread of ours takes the events until StopEventThread, or until mpv has gone or
    // `finished` (asked on that thread after each event) says so.
    void StartEventThread(std::function<bool()> finished);
    // The events come to the user-interface thread again; what came after the thread's last
    // look is handled here.
    void StopEventThread();

private:
    static void Wakeup(void* handle);
    void Handle(const mpv_event& event);

    EventHandler onEvent_;
    QObject queue_;  // receiver of the drains posted onto the UI thread; they die with it
    mpv_handle* handle_ = nullptr;
    std::unique_ptr<SoftwareVideoOutput> softwareVideo_;  // with handle_, where the program draws
    std::unique_ptr<BenchDropCounter> dropCounter_;       // with handle_, in the benchmark's build only
    bool lost_ = false;                                   // mpv shut its core down on its own
    std::atomic<bool> drainQueued_{false};
    bool draining_ = false;
    uint64_t eventsHandled_ = 0;
    QEventLoop* waitLoop_ = nullptr;  // the loop of AnswerUntilWakeup, quit by a drain
    std::thread eventThread_;
    std::atomic<bool> eventThreadStop_{false};
};

}  // namespace selbrin
