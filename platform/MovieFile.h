#pragma once
#include <string>

#include "platform/PlayerErrors.h"

namespace selbrin {

// A movie name checked before any player sees it: only an existing, readable, regular local
// file passes, and it is handed on as an absolute path, so that no name can be taken for a
// protocol, an option or a command.
struct MovieFileCheck {
    PlayerError error = PlayerError::NoError;
    std::string absolutePath;  // set when error is NoError
};

MovieFileCheck CheckMovieFile(const std::string& name);

}  // namespace selbrin
