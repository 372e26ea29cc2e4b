#pragma once
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <mpv/client.h>

#include "core/Result.h"

namespace selbrin {

class SharedImageOffer;
class SoftwareVideoOutput;

// "mpv: <step>: <mpv's message>", for the text of a player error.
std::string MpvFailure(const char* step, int result);

// One mpv handle and its events. The handle is made for one native window (mpv makes its video
// output for it once) and idles between files.
//
// Nothing here waits on mpv's core without a bound. The core can stop answering for as long as
// something it waits on does: a sound server that is stuck (swapped out, stopped) holds it in a
// call that has no timeout of its own. So every command and property read or write is asked
// asynchronously and answered with the events; making and destroying the handle, which must
// wait for the core, run on threads of their own and are waited for only so long; and a core
// that leaves a request unanswered for kAnswerLimit is given up (Unresponsive, Abandon): its
// handle is destroyed on a thread of its own whenever the core comes back, and the player makes
// a new one.
//
// Threads. Everything of this class runs on the user-interface thread, with two exceptions.
// While a preload runs ahead of the program's first use of the player, a thread of ours takes
// the events instead (StartEventThread): it runs the event handler, the reply handlers and the
// requests they make, and the user-interface thread touches neither this handle nor the player's
// state of the loaded file until StopEventThread has joined it. And mpv's own threads call only
// Wakeup, which posts a drain onto the user-interface thread. The program's software video
// output draws on a thread of its own (SoftwareVideoOutput), which shares nothing with this
// class but the mpv handle.
class MpvHandle {
public:
    using Clock = std::chrono::steady_clock;
    using EventHandler = std::function<void(const mpv_event& event)>;
    // The answer to one request: an MPV_EVENT_COMMAND_REPLY, _SET_PROPERTY_REPLY or
    // _GET_PROPERTY_REPLY event, with its error and, for a read, the value. Valid during the call.
    using ReplyHandler = std::function<void(const mpv_event& reply)>;

    // How long mpv's core may leave a request unanswered, or take to be made. It answers between
    // the steps of its play loop, within milliseconds; its longest step is the end of a movie
    // with sound, which waits until the sound server has played what it holds (a second).
    static constexpr auto kAnswerLimit = std::chrono::seconds(5);
    // How long a destruction is waited for before it goes on, on its own thread. mpv takes a few
    // milliseconds; whatever of it is not done by then (the window it drew into is kept until
    // it is) must not delay what comes next, the program's end among it.
    static constexpr auto kDestroyLimit = std::chrono::milliseconds(500);

    // offer: how the program's own video output shares its pictures with the X server; none
    // for the program's own way.
    explicit MpvHandle(EventHandler onEvent, std::shared_ptr<const SharedImageOffer> offer = {});
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    // Makes and initialises the handle with the option table, its pictures drawn into the native
    // window `windowId` of `width` x `height` device pixels (by mpv, or where there is no GPU by
    // the program's own output). Fails with the step that failed, and why, or where the core has
    // not answered within kAnswerLimit. Replaces nothing: destroy the one before first.
    Result Create(int64_t windowId, int width, int height);
    // Lets the handle go: the event thread stops, then the program's own output and mpv go,
    // within kDestroyLimit here or later on a thread of their own. `whenGone` runs on this thread
    // once they have gone, at once or later (the window mpv draws into must outlive its output).
    // False when there was no handle.
    bool Destroy(std::function<void()> whenGone = {});
    // The same without waiting at all: for a core that does not answer.
    bool Abandon(std::function<void()> whenGone = {});
    // Handles of this process still being destroyed on threads of their own: at its exit the
    // program does not wait for them.
    static int StillGoing();

    // Made, and not let go of since (mpv may have shut its core down on its own).
    bool Exists() const { return core_ != nullptr; }
    // Made, and mpv has not shut its core down on its own since.
    bool Alive() const { return core_ && !lost_; }
    // mpv shut its core down on its own (not destroyed by us).
    bool Lost() const { return lost_; }
    // A request has waited for its answer longer than kAnswerLimit.
    bool Unresponsive(Clock::time_point now) const;
    // mpv's events handled so far: a sign of progress.
    uint64_t EventsHandled() const { return eventsHandled_; }
    // The program's own video output, where it draws the pictures instead of mpv.
    SoftwareVideoOutput* SoftwareVideo() const;

    // Requests, asked without waiting; `onReply`, where given, gets the answer among the events.
    // False when there is no handle, or mpv refused to take the request.
    bool Command(const char* const* args, ReplyHandler onReply = {});
    bool SetProperty(const char* name, mpv_format format, void* data, ReplyHandler onReply = {});
    bool SetProperty(const char* name, const std::string& value, ReplyHandler onReply = {});
    bool GetProperty(const char* name, mpv_format format, ReplyHandler onReply);
    // A property's value as mpv gives it, filled in by its answer.
    struct Answer {
        bool answered = false;
        int error = 0;        // below 0: mpv has no such value now
        int64_t integer = 0;  // MPV_FORMAT_INT64, MPV_FORMAT_FLAG
        double number = 0;    // MPV_FORMAT_DOUBLE
        std::string text;     // MPV_FORMAT_STRING
        bool Ok() const { return answered && error >= 0; }
    };
    // Asks for a property in one of the formats above; the answer, never null, is filled in
    // among the events (answered stays false while there is none, and for good without a handle).
    std::shared_ptr<const Answer> Read(const char* name, mpv_format format);
    // Lets mpv's core go on past a hook it waits at. Its call waits for the core, which is
    // waiting for this answer, but is made on a thread of the handle's own all the same.
    void ContinueHook(uint64_t hookId);

    // Handles every event waiting, unless the event thread takes them.
    void Drain();
    // Waits on mpv's own queue, not in a Qt event loop: nothing else of the program runs
    // meanwhile. `poll` looks at done that often when it is not told by mpv's events. False at
    // the deadline, or once mpv has gone.
    bool WaitUntil(const std::function<bool()>& done, Clock::time_point deadline,
                   std::optional<Clock::duration> poll = std::nullopt);
    // Runs the program's events, but the user's input, until mpv wakes us or the timeout passes:
    // the windows repaint and the window manager is answered, keys and clicks wait in Qt, drops
    // are refused. False once the program is ending (its event loops have been told to quit).
    bool AnswerUntilWakeup(Clock::duration timeout);

    // A thread of ours takes the events until StopEventThread, or until mpv has gone or
    // `finished` (asked on that thread after each event) says so.
    void StartEventThread(std::function<bool()> finished);
    // The events come to the user-interface thread again; what came after the thread's last
    // look is handled here.
    void StopEventThread();

private:
    class Core;
    struct Pending {
        Clock::time_point asked;
        ReplyHandler onReply;
    };

    static void Wakeup(void* handle);
    bool Let(bool wait, std::function<void()> whenGone);
    void Handle(const mpv_event& event);
    // A new request's reply id, its answer awaited from now on; Untrack if mpv refused it.
    uint64_t Track(ReplyHandler onReply);
    bool Untrack(uint64_t id);

    EventHandler onEvent_;
    std::shared_ptr<const SharedImageOffer> offer_;
    QObject queue_;  // receiver of the drains posted onto the UI thread; they die with it
    std::shared_ptr<Core> core_;
    mpv_handle* handle_ = nullptr;         // core_'s, while there is one
    bool lost_ = false;                    // mpv shut its core down on its own
    std::map<uint64_t, Pending> pending_;  // requests not answered yet, by their reply id
    uint64_t lastRequest_ = 0;
    std::atomic<bool> drainQueued_{false};
    bool draining_ = false;
    uint64_t eventsHandled_ = 0;
    QEventLoop* waitLoop_ = nullptr;  // the loop of AnswerUntilWakeup, quit by a drain
    std::thread eventThread_;
    std::atomic<bool> eventThreadStop_{false};
};

}  // namespace selbrin
