#include "platform/MpvPlayer.h"

#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/Int32Arithmetic.h"
#include "core/PictureSize.h"
#include "core/VisibleCrop.h"
#include "platform/MpvVideoWindow.h"
#include "platform/MpvNode.h"
#include "platform/MpvOptions.h"
#include "platform/MpvPicture.h"
#include "platform/QtVideoSurface.h"
#include "platform/QtX11.h"
#include "platform/SoftwareVideoOutput.h"

namespace selbrin {
namespace {

using Stage = LoadedFileState::Stage;
using Progress = LoadedFileState::Progress;

// A load (loadfile to the first picture) goes on as long as it shows progress: bytes of the movie
// read, or mpv moving on a step. A slow disc, share or waking disk only takes longer; a load
// with no progress this long has stalled.
constexpr auto kLoadStallLimit = std::chrono::seconds(5);
constexpr auto kProgressLook = std::chrono::milliseconds(250);

}  // namespace

MpvPlayer::MpvPlayer(std::shared_ptr<const SharedImageOffer> offer)
    : handle_([this](const mpv_event& event) { HandleEvent(event); }, std::move(offer)),
      window_(handle_, [this] { SurfaceGone(); }),
      placer_(handle_, window_, file_.picture),
      // A frozen play ends as at the movie's end, at once: mpv is asked to stop, and a core that
      // does not answer is given up.
      playWatch_(
          handle_, [this] { EndFile(); }, [this] { AbandonHandle(); }) {}

MpvPlayer::~MpvPlayer() {
    // mpv goes first: its window lives inside ours.
    pendingPlay_ = 0;
    DestroyHandle();
}

void MpvPlayer::SetFileName(const std::string& name) { fileName_ = name; }
std::string MpvPlayer::FileName() const { return fileName_; }
int MpvPlayer::ErrorCode() const { return static_cast<int>(error_); }
std::string MpvPlayer::ErrorText() const { return errorText_; }
std::optional<DisplayRect> MpvPlayer::NaturalRect() const {
    if (!file_.state.IsOpen() || !file_.picture) return std::nullopt;
    return DisplayRect{0, 0, file_.picture->natural.width, file_.picture->natural.height};
}

void MpvPlayer::SetDisplay(VideoSurface* surface) {
    auto* qtSurface = dynamic_cast<QtVideoSurface*>(surface);
    surface_ = qtSurface ? qtSurface->Widget() : nullptr;
}

void MpvPlayer::SetDisplayRect(const DisplayRect& rect) {
    BeginCommand();
    placer_.Place(rect, surface_);
    // Shown once the caller's step is over, not inside it: the program places the picture in a
    // panel it may hide right after (a wait for a key), and a picture drawn in between would
    // flash on the screen. A play shows it at once.
    QTimer::singleShot(0, window_.Widget(), [this] {
        if (file_.state.IsOpen()) placer_.Show();
    });
}

void MpvPlayer::SetWait(bool wait) { switches_.wait = wait; }
void MpvPlayer::SetNotify(bool notify) { switches_.notify = notify; }

void MpvPlayer::BeginCommand() {
    handle_.StopEventThread();
    // A core that has left a request unanswered is given up before anything more is asked of it.
    if (handle_.Unresponsive(Clock::now())) AbandonHandle();
}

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
    BeginCommand();
    const Switches switches = TakeSwitches();
    bool opened = false;
    if (const std::optional<bool> resumed = OpenLoadedFile()) {
        opened = *resumed;
    } else {
        EndFile();  // a movie still open is closed first; its notified play ends as superseded
        opened = OpenFile();
    }
    if (switches.notify) PostNotify(NewTicket());
    return opened;
}

// The kept or preloaded file serves only an open of the very file it was loaded from, unchanged
// since: the name may lead elsewhere now, or the file may have been rewritten. Nothing when it
// cannot serve; else the open's result.
std::optional<bool> MpvPlayer::OpenLoadedFile() {
    if (!file_.state.Resumable()) return std::nullopt;
    const MovieFileCheck check = CheckMovieFile(fileName_);
    if (check.error != PlayerError::NoError || check.absolutePath != file_.check.absolutePath ||
        check.identity != file_.check.identity)
        return std::nullopt;
    const bool preloaded = file_.state.CurrentStage() == Stage::Preloading;
    file_.state.Resume();
    // The rest of the open, where a preload began.
    if (preloaded && !FinishLoad()) return false;
    if (!window_.MoveTo(surface_)) {
        EndFile();
        return std::nullopt;
    }
    placer_.PlaceWhole();  // as a freshly opened device
    Succeed();
    return true;
}

void MpvPlayer::Preload(const std::string& name) {
    BeginCommand();
    const MovieFileCheck check = CheckMovieFile(name);
    if (check.error != PlayerError::NoError) return;  // the open will say what is wrong
    EndFile();
    if (!StartLoad(check, true)) {
        EndFile();
        Succeed();  // nothing is reported from here; the open that follows loads afresh
        return;
    }
    // Until the program uses the player, a thread of ours answers mpv: its load waits on the load
    // hook, and the user-interface thread is busy making the windows.
    handle_.StartEventThread([this] { return file_.state.CurrentStage() == Stage::Ended; });
}

bool MpvPlayer::OpenFile() {
    // Checked here, not by mpv: mpv would play what a folder holds, and reports a missing file
    // and an unreadable one alike.
    const MovieFileCheck check = CheckMovieFile(fileName_);
    if (check.error != PlayerError::NoError) return Fail(check.error);
    return StartLoad(check, false) && FinishLoad();
}

bool MpvPlayer::StartLoad(const MovieFileCheck& check, bool preload) {
    if (!EnsureHandle()) return false;
    // Asked in this order, and answered in it: the answer to the load comes after the others'.
    auto refused = std::make_shared<std::string>();
    const auto mustSucceed = [refused](const char* step) {
        return [refused, step](const mpv_event& reply) {
            if (reply.error < 0 && refused->empty()) *refused = MpvFailure(step, reply.error);
        };
    };
    int pause = 1;
    if (!handle_.SetProperty(mpv::kPause, MPV_FORMAT_FLAG, &pause, mustSucceed(mpv::kPause)))
        return Fail(PlayerError::PlayerUnavailable, MpvFailure(mpv::kPause, MPV_ERROR_UNINITIALIZED));
    // The size mpv reports for the new file is the one after its filters.
    placer_.StartFile();
    SetZimg(false);
    // mpv's video output for this file is about to make its window inside ours. Whether ours is
    // mapped must be settled on the server before that, and stay so until the output is
    // configured (see ApplyDisplayRect).
    MpvVideoWindow::SyncWithXServer();

    // An argument array, never a command string: the name is taken as it is.
    const char* command[] = {mpv::kLoadFile, check.absolutePath.c_str(), mpv::kReplace, nullptr};
    file_ = {};
    // The answer gives the entry id that mpv's events of this file carry. It comes before the
    // first of them (START_FILE): the entry is taken up only after the command.
    auto answered = std::make_shared<bool>(false);
    auto loadError = std::make_shared<int>(0);
    const bool asked = handle_.Command(command, [this, answered, loadError](const mpv_event& reply) {
        const auto* result = static_cast<const mpv_event_command*>(reply.data);
        const mpv_node* id =
            reply.error >= 0 && result ? MapValue(result->result, mpv::kPlaylistEntryId, MPV_FORMAT_INT64) : nullptr;
        if (id) file_.entryId = id->u.int64;
        *loadError = reply.error;
        *answered = true;
    });
    if (!asked) return Fail(PlayerError::NotAMovie, MpvFailure(mpv::kLoadFile, MPV_ERROR_UNINITIALIZED));
    if (!WaitWhileLoading([&] { return *answered; })) {
        AbandonHandle();
        return Fail(PlayerError::PlayerUnavailable, MpvFailure(mpv::kLoadFile, MPV_ERROR_GENERIC));
    }
    if (!refused->empty()) return Fail(PlayerError::PlayerUnavailable, *refused);
    if (*loadError < 0) return Fail(PlayerError::NotAMovie, MpvFailure(mpv::kLoadFile, *loadError));
    if (file_.entryId == 0) return Fail(PlayerError::PlayerUnavailable, MpvFailure(mpv::kLoadFile, MPV_ERROR_GENERIC));
    // From here on a failure must stop the file again.
    if (preload) {
        file_.state.StartPreload();
    } else {
        file_.state.StartOpen();
    }
    file_.check = check;
    return true;
}

// Waits until the file StartLoad began is loaded, and for a picture until the output shows it.
bool MpvPlayer::FinishLoad() {
    const auto fail = [this](PlayerError error) {
        EndFile();
        return Fail(error);
    };
    // A load that has stalled takes its handle with it: mpv may be waiting on something that
    // will not come, and the next open starts afresh.
    const auto giveUp = [this] {
        const PlayerError error = handle_.Lost() ? PlayerError::PlayerUnavailable : PlayerError::LoadTimedOut;
        AbandonHandle();
        return Fail(error);
    };
    const auto ended = [this] { return file_.state.CurrentStage() == Stage::Ended; };
    if (!WaitWhileLoading([&] { return file_.state.LoadProgress() != Progress::Started || ended(); })) return giveUp();
    if (ended()) {
        // The checks above leave only files mpv cannot make sense of ("unrecognized file
        // format"), a playlist (reason REDIRECT; the load hook keeps its entries from loading)
        // and a file that vanished in between ("loading failed").
        const bool unreadable =
            file_.endReason == MPV_END_FILE_REASON_ERROR && file_.endError == MPV_ERROR_LOADING_FAILED;
        return fail(unreadable ? PlayerError::NotReadable : PlayerError::NotAMovie);
    }

    const auto videoTrack = handle_.Read(mpv::kVideoTrack, MPV_FORMAT_INT64);
    if (!WaitWhileLoading([&] { return videoTrack->answered; })) return giveUp();
    if (videoTrack->Ok()) {
        // The display size is sure only once the first frame has configured the output (an
        // MPEG-4 stream in a MOV file tells nothing before), and only then may our window be
        // mapped.
        if (!WaitWhileLoading([&] { return file_.state.LoadProgress() == Progress::PictureReady || ended(); }))
            return giveUp();
        if (ended()) return fail(PlayerError::NotAMovie);
        // The decoded picture, before any filter, and the turn mpv gives it itself.
        using Read = std::shared_ptr<const MpvHandle::Answer>;
        const Read sourceWidth = handle_.Read(mpv::kSourceWidth, MPV_FORMAT_INT64);
        const Read sourceHeight = handle_.Read(mpv::kSourceHeight, MPV_FORMAT_INT64);
        const Read width = handle_.Read(mpv::kSourceDisplayWidth, MPV_FORMAT_INT64);
        const Read height = handle_.Read(mpv::kSourceDisplayHeight, MPV_FORMAT_INT64);
        const Read pixelAspect = handle_.Read(mpv::kSourcePixelAspect, MPV_FORMAT_DOUBLE);
        const Read rotation = handle_.Read(mpv::kSourceRotation, MPV_FORMAT_INT64);
        const Read pixelFormat = handle_.Read(mpv::kSourcePixelFormat, MPV_FORMAT_STRING);
        const Read hardwareDecoder = handle_.Read(mpv::kHardwareDecoder, MPV_FORMAT_STRING);
        const Read output = handle_.Read(mpv::kCurrentOutput, MPV_FORMAT_STRING);
        if (!WaitWhileLoading([&] { return output->answered; })) return giveUp();  // the last asked
        if (!width->Ok() || !height->Ok()) return fail(PlayerError::NotAMovie);
        MpvPictureInfo picture;
        picture.decoded = {sourceWidth->Ok() ? SaturateToInt32(sourceWidth->integer) : 0,
                           sourceHeight->Ok() ? SaturateToInt32(sourceHeight->integer) : 0};
        // Shown turned by mpv's outputs, or by the player's filters for the program's own.
        const int64_t degrees = (rotation->Ok() ? rotation->integer : 0) + int64_t{90} * placer_.FileTurns();
        picture.shownTurns = QuarterTurns(degrees);
        picture.natural =
            NaturalPictureSize(picture.decoded, pixelAspect->Ok() ? pixelAspect->number : 1.0,
                               {SaturateToInt32(width->integer), SaturateToInt32(height->integer)}, degrees);
        const bool convertedOnCpu =
            output->Ok() && (output->text == mpv::kSoftwareOutput || output->text == mpv::kVideoOutputOwn);
        // Decoded on the CPU, the GPU output uploads every pixel too.
        picture.cutSavesWork = convertedOnCpu || (hardwareDecoder->Ok() && hardwareDecoder->text == "no");
        // A colour for every pixel, scaled up, stays its own with zimg; such pictures (RGB,
        // palettes, 4:4:4) are rare and seldom large.
        if (convertedOnCpu && pixelFormat->Ok() && FullChromaPicture(pixelFormat->text)) SetZimg(true);
        file_.picture = picture;
    }
    file_.state.Opened();
    placer_.PlaceWhole();  // as a freshly opened device: the picture at its natural size
    Succeed();
    return true;
}

uint64_t MpvPlayer::Play() {
    BeginCommand();
    const Switches switches = TakeSwitches();
    const uint64_t ticket = switches.notify ? NewTicket() : 0;
    if (!file_.state.Play()) {
        Fail(PlayerError::NotOpen);
        if (ticket) PostNotify(ticket);  // finished at once: failed
        return ticket;
    }
    placer_.Show();
    if (ticket) {
        FinishPendingPlay();  // an earlier notified play is superseded
        pendingPlay_ = ticket;
    }
    int pause = 0;
    const bool asked =
        handle_.SetProperty(mpv::kPause, MPV_FORMAT_FLAG, &pause, [this, ticket](const mpv_event& reply) {
            // A play mpv refused to start has finished: failed.
            if (reply.error < 0 && ticket && pendingPlay_ == ticket) FinishPendingPlay();
        });
    if (!asked) {
        Fail(PlayerError::PlayerUnavailable, MpvFailure(mpv::kPause, MPV_ERROR_UNINITIALIZED));
        if (ticket) FinishPendingPlay();
        return ticket;
    }
    playWatch_.Start(file_.check.identity);
    Succeed();
    // Until the play has ended: at its end, stopped, or stalled (the watch runs meanwhile).
    if (switches.wait) WaitWhileLoading([this] { return file_.state.CurrentStage() != Stage::Playing; }, false);
    return ticket;
}

void MpvPlayer::Stop() {
    BeginCommand();
    const Switches switches = TakeSwitches();
    EndFile();
    Succeed();
    if (switches.notify) PostNotify(NewTicket());
}

void MpvPlayer::Close() {
    BeginCommand();
    const Switches switches = TakeSwitches();
    // Paused at its start, a file that was not played goes on costing nothing but memory until
    // the next command.
    if (!file_.state.Keep()) EndFile();
    Succeed();
    if (switches.notify) PostNotify(NewTicket());
}

// Asked, not waited for: mpv stops at once when it answers, and the end it then tells is one of
// a file let go of (ignored). A core that does not answer is given up at the next command.
void MpvPlayer::EndFile() {
    if (file_.state.Held()) {
        const char* command[] = {mpv::kStop, nullptr};
        handle_.Command(command);
    }
    file_.state.Release();  // an end that comes later is ignored
    playWatch_.Stop();
    FinishPendingPlay();  // cut short (or already notified by its end)
}

// --- the mpv handle and the video window ------------------------------------------------

bool MpvPlayer::EnsureHandle() {
    if (!QtXcbConnection()) return Fail(PlayerError::PlayerUnavailable, "X11");
    if (handle_.Alive() && window_.IsIn(surface_)) {
        window_.Hide();  // the picture before is gone; the new one shows once it is placed
        return true;
    }
    // mpv's window lives inside ours, and its video output is made for that window once, for the
    // life of the handle: a new surface, or a handle mpv has let go, takes a new handle in a new
    // window.
    DestroyHandle();
    window_.MakeIn(surface_);
    placer_.PlaceWhole();
    const std::optional<MpvVideoWindow::Native> window = window_.NativeWindow();
    if (!window) return Fail(PlayerError::PlayerUnavailable, "X11: no window");
    if (const Result made =
            handle_.Create(static_cast<int64_t>(window->id), window->size.width(), window->size.height());
        !made)
        return Fail(PlayerError::PlayerUnavailable, made.message());
    return true;
}

void MpvPlayer::DestroyHandle() { LetHandleGo(true, false); }

void MpvPlayer::AbandonHandle() { LetHandleGo(false, false); }

void MpvPlayer::SurfaceGone() { LetHandleGo(true, true); }

void MpvPlayer::LetHandleGo(bool wait, bool keepWindow) {
    // mpv's window inside ours must not go before mpv's output does: the window goes with the
    // handle, whenever that is.
    std::shared_ptr<QWidget> window;
    if (!keepWindow && handle_.Exists()) window = window_.Retire();
    const auto dropWindow = [window]() mutable { window.reset(); };
    if (!(wait ? handle_.Destroy(dropWindow) : handle_.Abandon(dropWindow))) return;
    file_ = {};  // gone with mpv
    currentEntryId_ = 0;
    zimgAllowed_ = false;
    placer_.Forget();
    playWatch_.Stop();
    FinishPendingPlay();
}

void MpvPlayer::SetZimg(bool allowed) {
    if (allowed == zimgAllowed_) return;
    if (handle_.SetProperty(mpv::kAllowZimg, std::string(allowed ? "yes" : "no"))) zimgAllowed_ = allowed;
}

// --- waits and events -------------------------------------------------------------------

// A load can take as long as the medium needs, seconds or minutes: meanwhile the windows repaint
// and the program answers the window manager, but no input of the user's runs inside the open
// (Qt keeps it for after) and no drop is taken. mpv's events come through its wakeup (Drain) as
// they do outside a wait. A notification that falls due waits until the open has returned: it
// would run the controller's handler inside the player's own command.
bool MpvPlayer::WaitWhileLoading(const std::function<bool()>& done, bool untilStalled) {
    StallWatch watch(kLoadStallLimit);
    watch.Restart(Clock::now());
    const uint64_t eventsBefore = handle_.EventsHandled();
    struct LoadWait {
        explicit LoadWait(MpvPlayer& waiting) : player(waiting) { ++player.loadWaits_; }
        ~LoadWait() {
            if (--player.loadWaits_ > 0) return;
            // Posted again in the order they fell due, behind what the wait let through.
            const std::vector<uint64_t> held = std::exchange(player.heldNotifications_, {});
            for (const uint64_t ticket : held) player.PostNotify(ticket);
        }
        LoadWait(const LoadWait&) = delete;
        LoadWait& operator=(const LoadWait&) = delete;
        MpvPlayer& player;
    } wait(*this);
    for (;;) {
        handle_.Drain();
        if (done()) return true;
        if (!handle_.Alive()) return false;
        const auto now = Clock::now();
        if (handle_.Unresponsive(now)) return false;
        const std::vector<double> progress{static_cast<double>(handle_.EventsHandled() - eventsBefore),
                                           static_cast<double>(BytesReadOfFile(file_.check.identity))};
        if (untilStalled && watch.Stalled(now, progress, ReadingFile(file_.check.identity))) return false;
        const auto look =
            untilStalled ? std::min(now + kProgressLook, watch.Deadline()) - now : Clock::duration(kProgressLook);
        if (!handle_.AnswerUntilWakeup(look)) return false;
    }
}

void MpvPlayer::HandleEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_START_FILE:
            currentEntryId_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            break;
        case MPV_EVENT_FILE_LOADED:
            if (currentEntryId_ == file_.entryId) file_.state.FileLoaded();
            break;
        case MPV_EVENT_VIDEO_RECONFIG: {
            // mpv announces the new picture before its video output has taken it up, and again
            // once it has; only a configured output has its window ready inside ours.
            if (currentEntryId_ != file_.entryId || file_.state.LoadProgress() != Progress::Loaded) break;
            handle_.GetProperty(mpv::kOutputConfigured, MPV_FORMAT_FLAG,
                                [this, entry = file_.entryId](const mpv_event& reply) {
                                    const auto* property = static_cast<const mpv_event_property*>(reply.data);
                                    if (reply.error < 0 || !property || property->format != MPV_FORMAT_FLAG ||
                                        *static_cast<const int*>(property->data) == 0)
                                        return;
                                    if (entry == file_.entryId && file_.state.LoadProgress() == Progress::Loaded)
                                        file_.state.PictureReady();
                                });
            break;
        }
        case MPV_EVENT_END_FILE: {
            // Matched by entry id: the end of an earlier file can arrive after a new loadfile.
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end->playlist_entry_id != file_.entryId || !file_.state.End()) break;
            file_.endReason = end->reason;
            file_.endError = end->error;
            playWatch_.Stop();
            FinishPendingPlay();  // at the end of the movie, or cut short
            break;
        }
        case MPV_EVENT_HOOK: {
            // mpv waits for the answer. START_FILE of the same entry has come before.
            const auto* hook = static_cast<const mpv_event_hook*>(event.data);
            const uint64_t hookId = hook->id;
            if (currentEntryId_ != file_.entryId) {
                // Not the file asked for (an entry of a playlist): stopped before mpv goes on.
                const char* stop[] = {mpv::kStop, nullptr};
                if (!handle_.Command(stop, [this, hookId](const mpv_event&) { handle_.ContinueHook(hookId); }))
                    handle_.ContinueHook(hookId);
            } else if (std::strcmp(hook->name, mpv::kPreloadedHook) == 0) {
                SetDecoderThreads(hookId);
            } else {
                handle_.ContinueHook(hookId);
            }
            break;
        }
        case MPV_EVENT_SHUTDOWN:
            file_.state.Release();  // gone with mpv's core
            playWatch_.Stop();
            FinishPendingPlay();
            break;
        default:
            break;
    }
}

int MpvPlayer::DecoderThreads() {
    const auto threads = handle_.Read(mpv::kDecoderThreadsInEffect, MPV_FORMAT_INT64);
    if (!WaitWhileLoading([&] { return threads->answered; }) || !threads->Ok()) return 0;
    return static_cast<int>(threads->integer);
}

// The largest picture among the file's streams decides (mpv has not chosen one yet).
void MpvPlayer::SetDecoderThreads(uint64_t hookId) {
    const auto setThreads = [this, hookId](const mpv_event& reply) {
        PictureSize largest;
        const mpv_node* trackList = ReplyNode(reply);
        if (trackList && trackList->format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < trackList->u.list->num; ++i) {
                const mpv_node& track = trackList->u.list->values[i];
                const mpv_node* type = MapValue(track, mpv::kTrackType, MPV_FORMAT_STRING);
                if (!type || std::strcmp(type->u.string, mpv::kVideoType) != 0) continue;
                const PictureSize stored{MapSize(track, mpv::kTrackWidth), MapSize(track, mpv::kTrackHeight)};
                if (stored.Pixels() > largest.Pixels()) largest = stored;
            }
        }
        // The program's own output draws pictures as given: the filters turn them, in place
        // before mpv goes on to decode.
        placer_.TurnFile(handle_.SoftwareVideo() && trackList ? TaggedQuarterTurns(*trackList) : 0);
        const std::string threads = std::to_string(selbrin::DecoderThreads(largest));
        // mpv goes on once it has the threads.
        if (!handle_.SetProperty(mpv::kDecoderThreadsOfFile, threads,
                                 [this, hookId](const mpv_event&) { handle_.ContinueHook(hookId); }))
            handle_.ContinueHook(hookId);
    };
    if (!handle_.GetProperty(mpv::kTrackList, MPV_FORMAT_NODE, setThreads)) handle_.ContinueHook(hookId);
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
