#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/MediaPlayer.h"
#include "core/OutputWindow.h"
#include "core/PlayState.h"
#include "core/PlayerSettings.h"
#include "core/Reports.h"

namespace selbrin {

// Loads one movie into the player, shows it in the output window and runs the play-state
// machine: when playback starts (at once, or on a key or click with KeyWait), when it ends
// (the player's notification, or a key or click) and when the output window goes away (at the
// end, or on a key or click with AfterKey).
class PlaybackController {
public:
    PlaybackController(MediaPlayer& player, OutputWindow& window, PlayerSettings& settings, Reports& reports);

    // Plays the named file (bytes as the file system names it) in the output window.
    void MoviePlay(const std::string& name);
    // The player's notification of a finished command, with that command's ticket.
    void MediaPlayer1Notify(uint64_t ticket);
    // A key press, or a left click on the output window.
    void AdvancePlayback();

    PlayState State() const { return playState_; }

private:
    void StartPlayback();

    MediaPlayer& player_;
    OutputWindow& window_;
    PlayerSettings& settings_;
    Reports& reports_;
    PlayState playState_ = PlayState::Idle;
    // The ticket of the play whose end is awaited. Only its notification ends a playback:
    // the notifications of plays that were stopped or replaced by a newer movie come too
    // late to mean anything.
    std::optional<uint64_t> awaitedPlay_;
};

}  // namespace selbrin
