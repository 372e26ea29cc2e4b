#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/LoadedFileState.h"
#include "core/MediaPlayer.h"
#include "platform/MovieFile.h"
#include "platform/MpvHandle.h"
#include "platform/MpvPicturePlacer.h"
#include "platform/MpvPlayWatch.h"
#include "platform/MpvVideoWindow.h"
#include "platform/PlayerErrors.h"

struct mpv_event;

namespace selbrin {

// The media player over libmpv. mpv draws into a native child window that the player puts inside
// the Display surface's widget, sized to the display rectangle (MpvVideoWindow; without a GPU the
// program's own SoftwareVideoOutput draws there the pictures mpv renders). One mpv handle serves
// every open; it idles between movies (MpvHandle). A file closed before it was played stays
// loaded for an Open of the same, unchanged file right after, even on another surface:
// automatic placement measures a movie with one open and plays it with the next, and loading
// and decoding it twice would only delay the picture.
//
// Nothing waits on mpv without a bound (see MpvHandle): an open waits for its load, answering
// the program's windows meanwhile, for as long as the load shows progress; play, stop and close
// ask mpv and return at once, so that a key, a click or the program's end never waits for a
// core that has stopped answering. Such a core is given up, and the next open makes a new one.
// Everything runs on the user-interface thread (but a preload: see MpvHandle), and
// notifications are always posted, so OnNotify never runs inside a player command.
class MpvPlayer final : public MediaPlayer {
public:
    // offer: how the program's own video output shares its pictures with the X server; none
    // for the program's own way (a test stands in for a server that refuses shared memory).
    explicit MpvPlayer(std::shared_ptr<const SharedImageOffer> offer = {});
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
    QWidget* VideoWidget() const { return window_.Widget(); }
    // The filters mpv gives the picture now (a crop to its visible part, a turn); empty for none.
    const std::string& SourceCropFilter() const { return placer_.Filters(); }
    // The program's own video output, where it draws the picture instead of mpv's.
    const SoftwareVideoOutput* SoftwareVideo() const { return handle_.SoftwareVideo(); }
    // The threads the loaded file's decoder was given; 0 without an mpv.
    int DecoderThreads();

private:
    using Clock = std::chrono::steady_clock;
    struct Switches {
        bool wait = false;
        bool notify = false;
    };
    // The file the player loaded last: where it stands, and what mpv has told about it.
    struct LoadedFile {
        LoadedFileState state;
        int64_t entryId = 0;                    // mpv's playlist entry id; 0 until loadfile gave one
        MovieFileCheck check;                   // the file as checked when it was loaded
        std::optional<MpvPictureInfo> picture;  // told by its open, and kept with it over a close
        int endReason = 0;
        int endError = 0;
    };

    // The first step of everything asked of the player: mpv's events come to this thread again,
    // if a preload's thread took them.
    void BeginCommand();
    Switches TakeSwitches();
    bool Fail(PlayerError error, const std::string& detail = {});
    void Succeed();

    bool OpenFile();
    bool StartLoad(const MovieFileCheck& check, bool preload);
    bool FinishLoad();
    // An open of the file the player holds already, kept after a close or still preloading;
    // nothing when that file cannot serve the open, else the open's result.
    std::optional<bool> OpenLoadedFile();
    void EndFile();  // asks mpv to stop the loaded file, and lets go of it; a notified play finishes

    // A handle for the surface's video window; a new one, in a new window, for another surface
    // or where mpv has let its handle go.
    bool EnsureHandle();
    // The handle goes, and its video window with it once mpv's output has let go of it.
    void DestroyHandle();
    // The same for a core that does not answer: it is destroyed whenever it comes back.
    void AbandonHandle();
    // The host of the video window is being destroyed, and the window with it.
    void SurfaceGone();
    void LetHandleGo(bool wait, bool keepWindow);
    // zimg converts the loaded file's picture, in swscale's place (FullChromaPicture).
    void SetZimg(bool allowed);

    // Waits while the load shows progress; false once it has stalled, mpv has gone or has left a
    // request unanswered for too long, or the program is ending. The program's windows go on
    // answering meanwhile (MpvHandle::AnswerUntilWakeup). Without a stall limit, only mpv's
    // going and the program's end end the wait early.
    bool WaitWhileLoading(const std::function<bool()>& done, bool untilStalled = true);
    void HandleEvent(const mpv_event& event);
    // Sets the decoder threads of the file being loaded, then lets mpv go on past its hook.
    void SetDecoderThreads(uint64_t hookId);

    uint64_t NewTicket() { return ++lastTicket_; }
    void FinishPendingPlay();
    void PostNotify(uint64_t ticket);

    QObject queue_;  // receiver of the calls posted onto the UI thread; they die with it
    std::string fileName_;
    QPointer<QWidget> surface_;  // the Display widget for the next open
    Switches switches_;
    PlayerError error_ = PlayerError::NoError;
    std::string errorText_;

    MpvHandle handle_;
    MpvVideoWindow window_;  // waits on handle_'s events, so made after it
    LoadedFile file_;
    MpvPicturePlacer placer_;     // places file_'s picture in window_
    int64_t currentEntryId_ = 0;  // the entry mpv is on (from START_FILE)
    bool zimgAllowed_ = false;    // mpv's sws-allow-zimg, as last asked
    int loadWaits_ = 0;           // while above 0, notifications that fall due wait in heldNotifications_
    std::vector<uint64_t> heldNotifications_;
    uint64_t lastTicket_ = 0;
    uint64_t pendingPlay_ = 0;  // ticket of the notified play still running
    MpvPlayWatch playWatch_;    // ends a running play that has frozen
};

}  // namespace selbrin
