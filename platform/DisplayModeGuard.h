#pragma once
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "core/Result.h"
#include "platform/DisplayModeRecord.h"

namespace selbrin {

// The hidden first argument that makes the program run as a guard.
inline constexpr const char* kDisplayModeGuardArgument = "--selbrin-display-mode-guard";

// Runs the guard when this process was started as one, and gives its exit code; nothing for an
// ordinary start. main calls it first, before any toolkit is set up.
std::optional<int> RunDisplayModeGuardIfRequested(int argc, char** argv);

// A small process of its own that puts a switched mode back if this process dies before doing so
// (killed, crashed). It holds one end of a socket pair: when the other end closes without a word
// from us, this process is gone and the guard restores the record's mode, then ends. It sits in a
// session of its own, so signals meant for the terminal's jobs do not take it with us.
class DisplayModeGuard {
public:
    // Starts the program's own binary as the guard of this switch.
    static Result Start(const DisplayModeRecord& record, const std::string& recordPath,
                        std::unique_ptr<DisplayModeGuard>* guard);
    ~DisplayModeGuard();
    DisplayModeGuard(const DisplayModeGuard&) = delete;
    DisplayModeGuard& operator=(const DisplayModeGuard&) = delete;

    // The mode is back, or was never changed: the guard ends without touching anything.
    void Dismiss();

private:
    DisplayModeGuard(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    pid_t pid_;
    int socket_;
};

}  // namespace selbrin
