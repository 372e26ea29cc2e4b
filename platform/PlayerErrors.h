#pragma once
#include <string>

namespace selbrin {

// Why a player command failed: the value of MediaPlayer::ErrorCode (0 after success).
enum class PlayerError : int {
    NoError = 0,
    NoFileName = 1,
    FileMissing = 2,
    NotReadable = 3,
    IsDirectory = 4,
    NotRegularFile = 5,
    NotAMovie = 6,
    LoadTimedOut = 7,
    PlayerUnavailable = 8,
    NotOpen = 9,
};

// The text a user reads for an error: what is wrong, naming the file as the user gave it
// (bytes as the file system names them). `detail` is a technical addition for the rare
// errors that have one (which mpv step failed).
std::string PlayerErrorText(PlayerError error, const std::string& fileName, const std::string& detail = {});

}  // namespace selbrin
