#include "platform/RegFileKeyStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/RegFile.h"

namespace selbrin {

namespace {

constexpr const char* kHive = "HKEY_CURRENT_USER\\";

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

std::string ParentDirectory(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Adopt(int fd) {
        Reset();
        fd_ = fd;
    }
    bool ok() const { return fd_ >= 0; }
    // Closes now; false when closing reported an error (a write that did not reach the file).
    bool Reset() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

// flock on a lock file beside the store: the store itself is replaced by rename, so a lock on
// its inode would not be seen by the next writer. The kernel drops the lock when the holder dies.
class StoreLock {
public:
    StoreLock(const std::string& storePath, bool exclusive) {
        const std::string path = storePath + ".lock";
        fd_.Adopt(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd_.ok() && !exclusive) fd_.Adopt(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd_.ok()) return;
        int rc;
        do rc = flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH);
        while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    bool locked() const { return locked_; }

private:
    Fd fd_;
    bool locked_ = false;
};

struct FileContents {
    enum class Status { Read, Missing, Failed } status = Status::Failed;
    std::string bytes;
    mode_t mode = 0;  // permission bits of the file read
};

FileContents ReadStoreFile(const std::string& path) {
    FileContents out;
    // Non-blocking so that a FIFO put in the file's place cannot hang the program.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.ok()) {
        if (errno == ENOENT) out.status = FileContents::Status::Missing;
        return out;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    out.mode = st.st_mode & 07777;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return out;
        }
        out.bytes.append(buffer, static_cast<size_t>(n));
    }
    out.status = FileContents::Status::Read;
    return out;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SyncDirectory(const std::string& dir) {
    Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return false;
    // Some file systems cannot sync a directory at all; that is no failure of this write.
    return fsync(fd.get()) == 0 || errno == EINVAL;
}

// Writes a temporary file beside path, flushes it to disk, renames it over path and flushes
// the directory: readers and survivors of a crash see the old file or the new one, never a mix.
// Called with the exclusive lock held, so one temporary name serves every writer, and one left
// behind by a writer that was killed is simply replaced.
bool ReplaceStoreFile(const std::string& path, const std::string& bytes, std::optional<mode_t> keepMode) {
    const std::string temp = path + ".tmp";
    unlink(temp.c_str());
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, keepMode ? 0600 : 0666));
    if (!fd.ok()) return false;
    const bool written = (!keepMode || fchmod(fd.get(), *keepMode) == 0) && WriteAll(fd.get(), bytes) &&
                         fsync(fd.get()) == 0 && fd.Reset() && rename(temp.c_str(), path.c_str()) == 0;
    if (!written) {
        unlink(temp.c_str());
        return false;
    }
    return SyncDirectory(ParentDirectory(path));
}

// The store file as it is now, under a shared lock where one can be had (the file is only ever
// replaced whole, so a read without it still sees one complete version).
std::optional<RegFile> ReadParsed(const std::string& path) {
    StoreLock lock(path, false);
    const FileContents contents = ReadStoreFile(path);
    if (contents.status != FileContents::Status::Read) return std::nullopt;
    return RegFile::Parse(contents.bytes);
}

// Re-reads the file under the exclusive lock, lets change edit it, and writes the result back
// when change reports an edit. A missing file starts empty when createMissing; a file that
// cannot be read or parsed is left as it is and the update fails.
using Change = std::function<bool(RegFile& file, bool& changed)>;
bool UpdateStoreFile(const std::string& path, bool createMissing, const Change& change) {
    if (createMissing) {
        std::error_code ignored;  // a directory that cannot be made shows in the next step
        std::filesystem::create_directories(ParentDirectory(path), ignored);
    }
    StoreLock lock(path, true);
    if (!lock.locked()) return false;
    const FileContents contents = ReadStoreFile(path);
    RegFile file;
    std::optional<mode_t> mode;
    switch (contents.status) {
        case FileContents::Status::Failed:
            return false;
        case FileContents::Status::Missing:
            if (!createMissing) return false;
            break;
        case FileContents::Status::Read: {
            auto parsed = RegFile::Parse(contents.bytes);
            if (!parsed) return false;
            file = std::move(*parsed);
            mode = contents.mode;
            break;
        }
    }
    bool changed = false;
    if (!change(file, changed)) return false;
    return !changed || ReplaceStoreFile(path, file.Serialize(), mode);
}

}  // namespace

std::string DefaultSettingsFilePath() {
    std::string base;
    // As the XDG base directory rules say: a relative value is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeDirectory();
        if (home.empty()) return "";
        base = home + "/.config";
    }
    return base + "/Hastrel/Selbrin.reg";
}

bool RegFileKeyBackend::Open(const std::string& keyPath, bool create) {
    key_.reset();
    if (filePath_.empty()) return false;
    const std::string key = kHive + keyPath;
    const auto now = ReadParsed(filePath_);
    bool exists = now && now->HasKey(key);
    if (!exists && create) {
        // Unreadable or unparseable is told apart from missing inside the update, under the lock.
        exists = UpdateStoreFile(filePath_, true, [&](RegFile& file, bool& changed) {
            changed = !file.HasKey(key);
            return !changed || file.AddKey(key);
        });
    }
    if (!exists) return false;
    key_ = key;
    create_ = create;
    return true;
}

bool RegFileKeyBackend::Contains(const std::string& name) { return Get(name).has_value(); }

std::optional<StoredValue> RegFileKeyBackend::Get(const std::string& name) {
    if (!key_) return std::nullopt;
    const auto file = ReadParsed(filePath_);
    if (!file) return std::nullopt;
    return file->Find(*key_, name);
}

bool RegFileKeyBackend::SetDword(const std::string& name, uint32_t value) {
    if (!key_) return false;
    StoredValue dword{kRegDword, {}};
    for (int i = 0; i < 4; ++i) dword.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    // A key removed since it was opened comes back when it was opened with create.
    return UpdateStoreFile(filePath_, create_, [&](RegFile& file, bool& changed) {
        if (!file.HasKey(*key_) && !(create_ && file.AddKey(*key_))) return false;
        changed = true;
        return file.Set(*key_, name, dword);
    });
}

}  // namespace selbrin
