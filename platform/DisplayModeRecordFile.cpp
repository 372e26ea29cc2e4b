/*
 * Keeps one small text file per switching process in the user's runtime directory and, at a later
 * start, undoes the switches whose process has died. Writing goes through a temporary file and a
 * rename, so the scan meets only finished records. The scan reads each record back, passes over
 * those whose process may still run, restores the mode over a fresh X connection and deletes the
 * file only once that has succeeded.
 */
#include "platform/DisplayModeRecordFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/XrandrConnection.h"
#include "platform/XrandrModeChange.h"

namespace selbrin {

namespace {

constexpr std::string_view kPrefix = "selbrin-display-mode.";
constexpr std::string_view kSuffix = ".rec";
constexpr size_t kMaxRecordSize = 4096;

// $XDG_RUNTIME_DIR when it is an absolute path to a directory of ours.
std::string RuntimeDirectory() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    struct stat st {};
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    return dir;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && size_t(st.st_size) <= kMaxRecordSize) {
        // One byte more than the limit: a file that grew after fstat fills all 4097 bytes and is
        // refused, not cut short.
        std::string buffer(kMaxRecordSize + 1, '\0');
        size_t got = 0;
        for (;;) {
            const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
            if (got == buffer.size()) break;
        }
        if (got <= kMaxRecordSize) text = buffer.substr(0, got);
    }
    close(fd);
    return text;
}

bool StillRunning(const DisplayModeRecord& record) {
    if (record.pid == getpid()) return false;  // an earlier process of the same number: not us
    if (kill(pid_t(record.pid), 0) != 0 && errno != EPERM) return false;
    // Signal 0 also reaches a zombie, which will never put its mode back.
    if (ProcessHasEnded(record.pid)) return false;
    const uint64_t start = ProcessStartTime(record.pid);
    // A differing start time means the number was reused: recorded 5000, now 9000, is another
    // process. If either time is unknown (0), the process counts as running and its record is left
    // alone.
    return start == 0 || record.pidStart == 0 || start == record.pidStart;
}

}  // namespace

std::string DisplayModeRecordPath(int64_t pid) {
    const std::string dir = RuntimeDirectory();
    if (dir.empty()) return {};
    return dir + "/" + std::string(kPrefix) + std::to_string(pid) + std::string(kSuffix);
}

bool WriteDisplayModeRecord(const std::string& path, const DisplayModeRecord& record) {
    if (path.empty()) return false;
    // The name then ends in ".rec.new", which the scan's suffix test passes over.
    const std::string temporary = path + ".new";
    // A leftover from an interrupted write would make O_EXCL fail.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, ToText(record)) && fsync(fd) == 0;
    // The rename comes last, after the data is synced and closed, so the final name never leads to
    // a partial record.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveDisplayModeRecord(const std::string& path) {
    if (!path.empty()) unlink(path.c_str());
}

int RestoreDisplayModesLeftBehind() {
    const std::string dir = RuntimeDirectory();
    if (dir.empty()) return 0;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string_view name = entry->d_name;
            // Strictly longer, so something must stand between prefix and suffix, as 1234 does in
            // "selbrin-display-mode.1234.rec".
            if (name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix))
                names.emplace_back(name);
        }
        closedir(d);
    }
    int restored = 0;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const std::optional<std::string> text = ReadSmallFile(path);
        // A file that cannot be read, or is too large, stays where it is; only text that does not
        // parse is deleted.
        if (!text) continue;
        const std::optional<DisplayModeRecord> record = DisplayModeRecordFromText(*text);
        if (!record) {
            RemoveDisplayModeRecord(path);  // unreadable: it can never put anything back
            continue;
        }
        if (StillRunning(*record)) continue;
        std::unique_ptr<XrandrConnection> connection;
        if (!XrandrConnection::Open(record->display.c_str(), &connection)) continue;
        RestoreOutcome outcome;
        if (!RestoreDisplayMode(*connection, *record, &outcome)) continue;
        // Success with another outcome also ends the record's use, but is not counted.
        if (outcome == RestoreOutcome::Restored) ++restored;
        RemoveDisplayModeRecord(path);
    }
    return restored;
}

}  // namespace selbrin
