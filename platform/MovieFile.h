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

// How far this process has read the file: the offsets of every descriptor open on it, added up
// (a player reads it with descriptors of its own, out of our sight otherwise).
int64_t BytesReadOfFile(const MovieFileCheck::Identity& file);

// Whether one of this process's threads is in a read of the file now: a slow medium (a disc
// spinning up, a waking disk, a share) can take seconds over a single read, and a player reads
// again at the end of a file, where the offset no longer moves.
bool ReadingFile(const MovieFileCheck::Identity& file);

}  // namespace selbrin
