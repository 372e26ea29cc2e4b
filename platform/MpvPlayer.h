#pragma once
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MediaPlayer.h"
#include "core/StallWatch.h"
#include "platform/MovieFile.h"
#include "platform/PlayerErrors.h"

struct mpv_handle;
struct mpv_event;

namespace selbrin {

// The media player over libmpv. mpv draws straight into a native child window that the player
// puts inside the Display surface's widget, sized to the display rectangle. One mpv handle
// serves every open; it idles between movies. A file closed before it was played stays loaded
// for an Open of the same, unchanged file right after, even on another surface: automatic
// placement measures a movie with one open and plays it with the next, and loading and decoding
// it twice would only delay the picture. Everything runs on the user-interface thread:
// mpv's wakeups only post a queued call here, and notifications are always posted, so OnNotify
// never runs inside a player command.
class MpvPlayer final : public MediaPlayer {
public:
    MpvPlayer();
    ~MpvPlayer() override;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    void SetFileName(const std::string& name) override;
    std::string FileName() const override;
    bool Open() override;
    int ErrorCode() const override;
    std::string ErrorText() const override;
    std::optional<DisplayRect> NaturalRect() const override;
    void SetDisplay(VideoSurface* surface) override;
    void SetDisplayRect(const DisplayRect& rect) override;
    void SetWait(bool wait) override;
    void SetNotify(bool notify) override;
    uint64_t Play() override;
    void Stop() override;
    void Close() override;

    // Starts loading a movie while the program is still making its windows (one named on the
    // command line), so that the open that follows finds it loaded or well on its way. Reports
    // nothing: an open of this file says what is wrong with it, and an open of another file, or
    // of this one changed, loads afresh.
    void Preload(const std::string& name);

    // The native window mpv draws into, while there is one.
    QWidget* VideoWidget() const { return video_; }
    // The crop to the visible part of the picture mpv works with now; empty when it has the whole.
    const std::string& SourceCropFilter() const { return cropFilter_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Switches {
        bool wait = false;
        bool notify = false;
    };
    // What mpv has told about the file the player loaded last.
    struct LoadedFile {
        int64_t entryId = 0;  // mpv's playlist entry id; 0 when nothing was loaded
        bool loaded = false;
        bool pictureReady = false;  // the video output has been configured for it
        bool ended = false;
        int endReason = 0;
        int endError = 0;
    };

    // A file that Close left loaded, paused at its start, or that Preload began to load.
    struct KeptFile {
        std::string absolutePath;
        MovieFileCheck::Identity identity;
        std::optional<DisplayRect> natural;
        bool loading = false;  // preloaded: the rest of the open still to do
    };

    Switches TakeSwitches();
    bool OpenFile();
    bool StartLoad(const MovieFileCheck& check);
    bool FinishLoad();
    bool CanKeepOnClose() const;
    std::optional<bool> ResumeKeptFile();
    void StopPreloadPump();
    bool Fail(PlayerError error, const std::string& detail = {});
    void Succeed();

    bool EnsureHandle(QWidget* video);
    void DestroyHandle();
    bool SetFlag(const char* name, bool value);
    QWidget* PrepareVideoWidget();
    QWidget* VideoHost();
    bool MoveVideoWidgetTo(QWidget* host);
    void WatchHost(QWidget* host);
    // mayCrop: the display rectangle was placed by SetDisplayRect, so the part the window shows
    // is known; an open shows the picture whole. An open leaves the picture hidden (show false)
    // until it is placed or played: shown at once, its natural size would flash on the screen
    // before the program places it.
    void ApplyDisplayRect(bool mayCrop = false, bool show = false);
    DisplayRect PlanDrawnRect();
    bool SetSourceCrop(const std::string& filter);
    void AwaitOutputWindowSize();
    static void SyncWithXServer();
    void SurfaceGone();

    void EndFile();  // stops the loaded file and waits for its end; a notified play finishes
    bool WaitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);
    // Waits while the load shows progress; false once it has stalled (or mpv has gone). The
    // program's windows go on answering meanwhile (see AnswerUntilWakeup).
    bool WaitWhileLoading(const std::function<bool()>& done);
    void AnswerUntilWakeup(Clock::duration timeout);
    // While a load is waited for, drops are refused and notifications that fall due are held.
    void BeginLoadWait();
    void EndLoadWait();
    void CheckPlayProgress();
    void HandleEvent(const mpv_event& event);
    static void Wakeup(void* player);
    void Drain();

    uint64_t NewTicket() { return ++lastTicket_; }
    void FinishPendingPlay();
    void PostNotify(uint64_t ticket);

    QObject queue_;  // receiver of the calls posted onto the UI thread; they die with it
    std::string fileName_;
    QPointer<QWidget> surface_;  // the Display widget for the next open
    DisplayRect rect_;
    std::optional<DisplayRect> natural_;
    Switches switches_;
    PlayerError error_ = PlayerError::NoError;
    std::string errorText_;

    mpv_handle* handle_ = nullptr;
    bool handleLost_ = false;  // mpv shut its core down on its own
    std::atomic<bool> drainQueued_{false};
    bool draining_ = false;
    uint64_t eventsHandled_ = 0;      // mpv's events handled so far: a load's progress
    QEventLoop* waitLoop_ = nullptr;  // the loop of a wait that answers the windows meanwhile
    int loadWaits_ = 0;               // while above 0, notifications that fall due wait in heldNotifications_
    std::vector<uint64_t> heldNotifications_;
    std::unique_ptr<QObject> dropRefuser_;
    QPointer<QWidget> video_;
    std::unique_ptr<QWidget> hiddenHost_;  // holds the video window while no Display is set
    QMetaObject::Connection surfaceWatch_;

    LoadedFile file_;
    MovieFileCheck loadedCheck_;  // the file as checked when it was loaded
    std::optional<KeptFile> kept_;
    // While a preload runs ahead of the program's first use of the player, this thread alone
    // takes mpv's events; every command stops it first.
    std::thread pump_;
    std::atomic<bool> pumpStop_{false};
    bool pumping_ = false;
    int64_t currentEntryId_ = 0;  // the entry mpv is on (from START_FILE)
    bool open_ = false;
    bool played_ = false;          // a Play since the open
    bool softwareOutput_ = false;  // mpv's output for the open file converts on the CPU
    std::string cropFilter_;       // the crop filter mpv has now; empty for none
    uint64_t lastTicket_ = 0;
    uint64_t pendingPlay_ = 0;  // ticket of the notified play still running
    QTimer playWatchTimer_;     // looks at a running play's progress
    StallWatch playWatch_;
};

}  // namespace selbrin
