#include "platform/MovieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace selbrin {
namespace {

MovieFileCheck Refused(PlayerError error) {
    MovieFileCheck check;
    check.error = error;
    return check;
}

bool IsFile(int fd, const MovieFileCheck::Identity& file) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_dev) == file.device &&
           static_cast<uint64_t>(info.st_ino) == file.inode;
}

}  // namespace

MovieFileCheck CheckMovieFile(const std::string& name) {
    if (name.empty()) return Refused(PlayerError::NoFileName);

    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        // A missing file, a dangling link or a path through something that is not a folder all
        // mean the same to a user; anything else (no permission on a folder on the way) means
        // the file is there but cannot be read.
        const bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP;
        return Refused(missing ? PlayerError::FileMissing : PlayerError::NotReadable);
    }
    if (S_ISDIR(info.st_mode)) return Refused(PlayerError::IsDirectory);
    if (!S_ISREG(info.st_mode)) return Refused(PlayerError::NotRegularFile);

    // Opening is the only sure test of readability (permissions, ACLs, a root-squashed share).
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Refused(PlayerError::NotReadable);
    close(fd);

    std::error_code failed;
    const std::filesystem::path path = std::filesystem::absolute(name, failed);
    if (failed) return Refused(PlayerError::NotReadable);
    // Not normalised: folding ".." by text could change which file a linked folder leads to.
    const MovieFileCheck::Identity identity{
        static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
        static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
    return {PlayerError::NoError, path.string(), identity};
}

int64_t BytesReadOfFile(const MovieFileCheck::Identity& file) {
    int64_t total = 0;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
        const std::string fd = entry.path().filename().string();
        if (!IsFile(std::atoi(fd.c_str()), file)) continue;
        std::ifstream fdinfo("/proc/self/fdinfo/" + fd);
        std::string key;
        int64_t value = 0;
        while (fdinfo >> key >> value) {
            if (key == "pos:") {
                total += value;
                break;
            }
        }
    }
    return total;
}

bool ReadingFile(const MovieFileCheck::Identity& file) {
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", failed)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string fd;
        if (!(in >> number >> fd)) continue;
        if (number != SYS_read && number != SYS_pread64 && number != SYS_readv && number != SYS_preadv) continue;
        if (IsFile(static_cast<int>(std::strtol(fd.c_str(), nullptr, 16)), file)) return true;
    }
    return false;
}

}  // namespace selbrin
