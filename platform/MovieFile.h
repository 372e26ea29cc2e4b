#pragma once
#include <cstdint>
#include <string>

#include "platform/PlayerErrors.h"

namespace selbrin {

// A movie name checked before any player sees it: only an existing, readable, regular local
// file passes, and it is handed on as an absolute path, so that no name can be taken for a
// protocol, an option or a command.
struct MovieFileCheck {
    PlayerError error = PlayerError::NoError;
    std::string absolutePath;  // set when error is NoError
    // Which file it was and how it was when checked: the same name can lead to another file, or
    // the file can have been rewritten, by the next check.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    } identity;
};

MovieFileCheck CheckMovieFile(const std::string& name);

}  // namespace selbrin
