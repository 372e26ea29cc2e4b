#include "core/PlaybackController.h"

#include "core/FitMovie.h"
#include "core/Int32Arithmetic.h"

namespace selbrin {

PlaybackController::PlaybackController(MediaPlayer& player, OutputWindow& window, PlayerSettings& settings,
                                       Reports& reports)
    : player_(player), window_(window), settings_(settings), reports_(reports) {}

void PlaybackController::MoviePlay(const std::string& name) {
    PlayerSettings& s = settings_;
    player_.SetFileName(name);
    window_.Place(s.WinShowX, s.WinShowY, s.WinSizeX, s.WinSizeY);

    // Measure the movie at its natural size. A file without a picture (sound only) counts as
    // 0 x 0: it gets scale 1 and its sound plays in the black window.
    int32_t movieWidth = 0;
    int32_t movieHeight = 0;
    if (s.MovieAuto) {
        if (!player_.Open()) {
            reports_.ShowMessage(player_.ErrorText());
            return;
        }
        if (const std::optional<DisplayRect> natural = player_.NaturalRect()) {
            movieWidth = SaturatingDifference(natural->right, natural->left);
            movieHeight = SaturatingDifference(natural->bottom, natural->top);
        }
        player_.Close();
    }

    window_.ShowAndBringToFront();
    player_.SetDisplay(window_.PanelSurface());
    if (!player_.Open()) {
        const std::string error = player_.ErrorText();
        window_.Hide();
        reports_.ShowMessage(error);
        return;
    }
    // The new movie has replaced whatever was loaded: the end of an earlier play, which this
    // open cut short, must not end it (its notification may still be on its way, or arrive
    // inside the error report below).
    awaitedPlay_.reset();

    if (s.MovieAuto) FitMovie(movieWidth, movieHeight, s, reports_);
    window_.SetPanelBounds(s.MovieShowX, s.MovieShowY, s.MovieSizeX, s.MovieSizeY);
    // Drawn one pixel narrower and lower than the panel: its last column and row stay black.
    player_.SetDisplayRect(
        DisplayRect{0, 0, SaturatingDifference(s.MovieSizeX, 1), SaturatingDifference(s.MovieSizeY, 1)});
    // Apply to the next play, here or in AdvancePlayback.
    player_.SetWait(false);
    player_.SetNotify(true);
    window_.SetWindowCursor(CursorProperty::None);
    window_.SetPanelCursor(CursorProperty::None);
    window_.HidePanel();

    if (!s.KeyWait) {
        StartPlayback();
        window_.ShowPanel();
        playState_ = PlayState::Playing;
    }
    // With KeyWait the black window waits for AdvancePlayback; PlayState keeps its value.
}

void PlaybackController::MediaPlayer1Notify(uint64_t ticket) {
    if (playState_ != PlayState::Playing || awaitedPlay_ != ticket) return;
    awaitedPlay_.reset();
    player_.Close();
    if (settings_.AfterKey) {
        playState_ = PlayState::WaitAfterPlay;
    } else {
        window_.Hide();
        window_.SetWindowCursor(CursorProperty::Default);
        playState_ = PlayState::Idle;
    }
}

void PlaybackController::AdvancePlayback() {
    if (playState_ == PlayState::Idle && settings_.KeyWait) {
        window_.HidePanel();
        StartPlayback();
        window_.ShowPanel();
        playState_ = PlayState::Playing;
    } else if (playState_ == PlayState::Playing) {
        // Leave Playing before stopping, so that the end of the play cut short changes nothing.
        playState_ = PlayState::Idle;
        awaitedPlay_.reset();
        player_.Stop();
        player_.Close();
        window_.Hide();
    } else if (playState_ == PlayState::WaitAfterPlay && settings_.AfterKey) {
        window_.Hide();
        window_.SetWindowCursor(CursorProperty::Default);
        playState_ = PlayState::Idle;
    }
}

void PlaybackController::StartPlayback() { awaitedPlay_ = player_.Play(); }

}  // namespace selbrin
