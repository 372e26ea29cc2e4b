#include "platform/DisplayModeGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/DisplayModeRecordFile.h"
#include "platform/XrandrConnection.h"
#include "platform/XrandrModeChange.h"

extern char** environ;

namespace selbrin {

namespace {

constexpr int kGuardSocket = 3;  // the guard's end of the socket pair, in the guard
constexpr char kDismissed = 'D';

// Guards told to go that had not ended yet: reaped at a later chance so none stays a zombie.
std::vector<pid_t>& GuardsToReap() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapFinishedGuards() {
    auto& pids = GuardsToReap();
    std::erase_if(pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// A dismissed guard ends as soon as it reads the word, which may be after it has finished
// starting: never wait for that on the user-interface thread.
void Reap(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) == 0) GuardsToReap().push_back(pid);
}

int PutBack(const DisplayModeRecord& record, const std::string& recordPath) {
    std::unique_ptr<XrandrConnection> connection;
    // The display is gone, or refuses: the record stays for a later start.
    if (!XrandrConnection::Open(record.display.c_str(), &connection)) return 1;
    if (!RestoreDisplayMode(*connection, record)) return 1;
    RemoveDisplayModeRecord(recordPath);
    return 0;
}

int RunGuard(const DisplayModeRecord& record, const std::string& recordPath) {
    // Asked to end (a shutdown, say): put the mode back first, as if the program had gone.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    pollfd watched[2] = {{kGuardSocket, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        const int n = poll(watched, signals >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (watched[1].revents) break;
        if (watched[0].revents) {
            char buffer[64];
            const ssize_t got = read(kGuardSocket, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                if (std::memchr(buffer, kDismissed, size_t(got))) return 0;
                continue;
            }
            break;  // end of file: the program is gone without dismissing us
        }
    }
    return PutBack(record, recordPath);
}

}  // namespace

std::optional<int> RunDisplayModeGuardIfRequested(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kDisplayModeGuardArgument) != 0) return std::nullopt;
    // Only a guard started by the program has the socket and a record; a hand-made start does nothing.
    struct stat st {};
    if (argc != 4 || fstat(kGuardSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
    const std::optional<DisplayModeRecord> record = DisplayModeRecordFromText(argv[2]);
    if (!record) return 2;
    return RunGuard(*record, argv[3]);
}

Result DisplayModeGuard::Start(const DisplayModeRecord& record, const std::string& recordPath,
                               std::unique_ptr<DisplayModeGuard>* guard) {
    ReapFinishedGuards();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Result::FromErrno("no socket pair");
    // Keep the guard's end clear of the number it gets in the guard, so the copy there drops
    // close-on-exec whatever the library does with a copy onto itself.
    const int guardEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    const Result noDescriptor = Result::FromErrno("no descriptor for the guard");
    close(pair[1]);
    if (guardEnd < 0) {
        close(pair[0]);
        return noDescriptor;
    }

    // posix_spawn, not fork: after a fork a threaded program may only make async-signal-safe
    // calls, and the spawn does nothing else before the exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, guardEnd, kGuardSocket);
    posix_spawn_file_actions_addclosefrom_np(&actions, kGuardSocket + 1);
    // It reads and writes nothing else, and should hold no pipe or directory of ours open.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::string text = ToText(record);
    std::string path = recordPath;
    std::string name = "selbrin-display-mode-guard";
    std::string flag = kDisplayModeGuardArgument;
    char* args[] = {name.data(), flag.data(), text.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(guardEnd);
    if (spawned != 0) {
        close(pair[0]);
        return Result::Failed("the guard did not start", std::error_code(spawned, std::system_category()));
    }
    guard->reset(new DisplayModeGuard(pid, pair[0]));
    return Result::Ok();
}

void DisplayModeGuard::Dismiss() {
    if (socket_ < 0) return;
    const char word = kDismissed;
    // The guard may be gone already; that must not cost us a SIGPIPE.
    while (send(socket_, &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    close(socket_);
    socket_ = -1;
    ReapFinishedGuards();
    Reap(pid_);
}

DisplayModeGuard::~DisplayModeGuard() { Dismiss(); }

}  // namespace selbrin
