#include "platform/RegFileKeyBackend.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/Result.h"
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

// A file this program may use as its own: a regular file of the user it runs as. Lock and
// temporary files sit in the settings directory, which may be one others can write (a shared
// $XDG_CONFIG_HOME); what someone else put there is never written.
bool IsOwnRegularFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// flock on a lock file beside the store: the store itself is replaced by rename, so a lock on
// its inode would not be seen by the next writer. The kernel drops the lock when the holder dies.
// A symbolic link in the lock's place is never followed.
class StoreLock {
public:
    StoreLock(const std::string& storePath, bool exclusive) : taken_(Take(storePath + ".lock", exclusive)) {}
    const Result& taken() const { return taken_; }

private:
    Result Take(const std::string& path, bool exclusive) {
        constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
        fd_.Adopt(open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600));
        if (!fd_.ok() && !exclusive && errno != ELOOP) fd_.Adopt(open(path.c_str(), O_RDONLY | kFlags));
        if (!fd_.ok() && errno == ELOOP)
            return Result::Failed("its lock file " + path + " is a symbolic link, which is never followed");
        if (!fd_.ok()) return Result::FromErrno("opening its lock file " + path);
        if (!IsOwnRegularFile(fd_.get()))
            return Result::Failed("its lock file " + path + " is not a file of this user's");
        int rc;
        do rc = flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? Result::Ok() : Result::FromErrno("locking its lock file " + path);
    }

    Fd fd_;
    Result taken_;
};

// The file a store path names: the path itself, or, when it is a symbolic link (a dotfile
// manager's), the file at the end of the links, so that writes go through to it. Only links of
// the user's own are followed: a link of someone else's, or links that go round, fail.
Result StoreTarget(const std::string& path, std::string* target) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current.string();
            return Result::Ok();
        }
        if (st.st_uid != geteuid())
            return Result::Failed("the symbolic link " + current.string() + " is another user's");
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return Result::Failed("reading the symbolic link " + current.string(), error);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return Result::Failed("its symbolic links go round");
}

// The failure of reading a file that is not there (nor, it may be, its folder).
bool IsMissing(const Result& read) {
    return read.code() == std::errc::no_such_file_or_directory || read.code() == std::errc::not_a_directory;
}

struct FileContents {
    std::string bytes;
    mode_t mode = 0;        // permission bits of the file read
    bool own = false;       // the user's own
    bool writable = false;  // the user's own, and not made read-only
};

// Reads target, a path that is not a link (StoreTarget). A missing file fails as IsMissing tells.
Result ReadStoreFile(const std::string& target, FileContents* contents) {
    // Non-blocking so that a FIFO put in the file's place cannot hang the program.
    Fd fd(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.ok()) return Result::FromErrno("opening it");
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Result::FromErrno("looking at it");
    if (S_ISDIR(st.st_mode)) return Result::Failed("it is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return Result::Failed("it is not a regular file");
    FileContents out;
    out.mode = st.st_mode & 07777;
    // The write permission is judged by the file's own bits: the user made it read-only, even
    // where the directory would let it be replaced (and even for root).
    out.own = st.st_uid == geteuid();
    out.writable = out.own && (st.st_mode & S_IWUSR) != 0;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result::FromErrno("reading it");
        }
        out.bytes.append(buffer, static_cast<size_t>(n));
    }
    *contents = std::move(out);
    return Result::Ok();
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

Result SyncDirectory(const std::string& dir) {
    Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return Result::FromErrno("opening its folder to flush it");
    // Some file systems cannot sync a directory at all; that is no failure of this write.
    if (fsync(fd.get()) != 0 && errno != EINVAL) return Result::FromErrno("flushing its folder to disk");
    return Result::Ok();
}

// Temporary files are named <store>.tmp.XXXXXX beside the file they replace; <store>.tmp is the
// name earlier versions used.
constexpr std::string_view kTempInfix = ".tmp";
constexpr size_t kTempUnique = 6;

bool IsTemporaryName(std::string_view name, std::string_view storeName) {
    if (name.substr(0, storeName.size()) != storeName) return false;
    name.remove_prefix(storeName.size());
    if (name.substr(0, kTempInfix.size()) != kTempInfix) return false;
    name.remove_prefix(kTempInfix.size());
    return name.empty() || (name.size() == 1 + kTempUnique && name.front() == '.');
}

// The temporary files of this user's left beside target by a writer that died before its
// rename (killed, or the machine went down).
std::vector<std::string> StaleTemporaries(const std::string& target) {
    std::vector<std::string> found;
    const std::filesystem::path path(target);
    const std::string storeName = path.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(ParentDirectory(target), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (IsTemporaryName(name, storeName) && lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            found.push_back(it->path().string());
    }
    return found;
}

// Removes them. Only under the exclusive lock: every writer holds it while its temporary file
// exists, so whatever is found then was left by a writer that is gone.
void RemoveStaleTemporaries(const std::string& target) {
    for (const std::string& temp : StaleTemporaries(target)) unlink(temp.c_str());
}

mode_t NewFileMode() {
    // The one way to read the umask is to set it; this runs on the one thread that makes files.
    const mode_t mask = umask(077);
    umask(mask);
    return 0666 & ~mask;
}

// Writes a temporary file beside target, flushes it to disk, renames it over target and
// flushes the directory: readers and survivors of a crash see the old file or the new one,
// never a mix. The temporary file is made new under a unique name (never an existing file or a
// link someone put there), and gets the old file's permissions or those of a new file.
Result ReplaceStoreFile(const std::string& target, const std::string& bytes, std::optional<mode_t> keepMode) {
    std::string temp = target + std::string(kTempInfix) + "." + std::string(kTempUnique, 'X');
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.ok()) return Result::FromErrno("making its new version beside it");
    const Result written = [&] {
        if (!IsOwnRegularFile(fd.get())) return Result::Failed("its new version beside it is not this user's file");
        if (fchmod(fd.get(), keepMode.value_or(NewFileMode())) != 0)
            return Result::FromErrno("setting the permissions of its new version");
        if (!WriteAll(fd.get(), bytes)) return Result::FromErrno("writing its new version");
        if (fsync(fd.get()) != 0) return Result::FromErrno("flushing its new version to disk");
        if (!fd.Reset()) return Result::FromErrno("closing its new version");
        if (rename(temp.c_str(), target.c_str()) != 0) return Result::FromErrno("putting its new version in its place");
        return Result::Ok();
    }();
    if (!written) {
        unlink(temp.c_str());
        return written;
    }
    return SyncDirectory(ParentDirectory(target));
}

// Tells on standard error why the settings file at path cannot be read or written ("read",
// "written"): the message boxes name only the value.
void Report(const std::string& path, const char* verb, const Result& failure) {
    std::fprintf(stderr, "selbrin: the settings file %s cannot be %s: %s\n", path.c_str(), verb,
                 failure.message().c_str());
}

// A failure about the file that the store path's links lead to names it.
Result AtTarget(const Result& result, const std::string& path, const std::string& target) {
    return target == path ? result : result.Within("the file it links to, " + target);
}

// Reads the store file as it is now into *file, under a shared lock where one can be had (the
// file is only ever replaced whole, so a read without it still sees one complete version).
Result ReadParsed(const std::string& path, RegFile* file) {
    StoreLock lock(path, false);
    std::string target;
    if (Result found = StoreTarget(path, &target); !found) return found;
    FileContents contents;
    if (Result read = ReadStoreFile(target, &contents); !read) return AtTarget(read, path, target);
    return AtTarget(RegFile::Parse(contents.bytes, file), path, target);
}

// Re-reads the file under the exclusive lock, lets change edit it, and writes the result back
// when change reports an edit. A missing file starts empty when createMissing; a file that
// cannot be read or parsed, or that the user may not write, is left as it is and the update
// fails.
using Change = std::function<Result(RegFile& file, bool& changed)>;
Result UpdateStoreFile(const std::string& path, bool createMissing, const Change& change) {
    if (createMissing) {
        const std::string folder = ParentDirectory(path);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return Result::Failed("making its folder " + folder, error);
    }
    StoreLock lock(path, true);
    if (!lock.taken()) return lock.taken();
    std::string target;
    if (Result found = StoreTarget(path, &target); !found) return found;
    RemoveStaleTemporaries(target);
    FileContents contents;
    RegFile file;
    std::optional<mode_t> mode;
    if (Result read = ReadStoreFile(target, &contents); !read) {
        if (!IsMissing(read) || !createMissing) return AtTarget(read, path, target);
    } else {
        if (!contents.writable)
            return AtTarget(Result::Failed(contents.own ? "it is read-only" : "it is another user's"), path, target);
        if (Result parsed = RegFile::Parse(contents.bytes, &file); !parsed) return AtTarget(parsed, path, target);
        mode = contents.mode;
    }
    bool changed = false;
    if (Result changing = change(file, changed); !changing) return changing;
    if (!changed) return Result::Ok();
    return AtTarget(ReplaceStoreFile(target, file.Serialize(), mode), path, target);
}

// A start after a writer died mid-save finds its temporary file and removes it, even when it
// has nothing to write itself.
void CleanUpAfterDeadWriters(const std::string& path) {
    std::string target;
    if (!StoreTarget(path, &target) || StaleTemporaries(target).empty()) return;
    StoreLock lock(path, true);
    if (lock.taken()) RemoveStaleTemporaries(target);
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
    if (filePath_.empty()) {
        if (create)
            std::fputs(
                "selbrin: the settings cannot be written: there is no home folder to keep them in "
                "(HOME is not set, nor XDG_CONFIG_HOME to a full path)\n",
                stderr);
        return false;
    }
    const std::string key = kHive + keyPath;
    CleanUpAfterDeadWriters(filePath_);
    RegFile now;
    const Result read = ReadParsed(filePath_, &now);
    if (!read && !IsMissing(read)) {
        Report(filePath_, "read", read);
        return false;
    }
    bool exists = read && now.HasKey(key);
    if (!exists && create) {
        const Result added = UpdateStoreFile(filePath_, true, [&](RegFile& file, bool& changed) {
            changed = !file.HasKey(key);
            if (!changed || file.AddKey(key)) return Result::Ok();
            return Result::Failed("the key " + key + " cannot be named in it");
        });
        if (!added) Report(filePath_, "written", added);
        exists = added.ok();
    }
    if (!exists) return false;
    key_ = key;
    create_ = create;
    return true;
}

bool RegFileKeyBackend::Contains(const std::string& name) { return Get(name).has_value(); }

std::optional<StoredValue> RegFileKeyBackend::Get(const std::string& name) {
    if (!key_) return std::nullopt;
    RegFile file;
    if (!ReadParsed(filePath_, &file)) return std::nullopt;
    return file.Find(*key_, name);
}

bool RegFileKeyBackend::SetDword(const std::string& name, uint32_t value) {
    return UpdateDword(name, [value](std::optional<uint32_t>) { return value; }).has_value();
}

std::optional<uint32_t> RegFileKeyBackend::UpdateDword(const std::string& name, const DwordUpdate& update) {
    if (!key_) return std::nullopt;
    uint32_t written = 0;
    // A key removed since it was opened comes back when it was opened with create.
    const Result updated = UpdateStoreFile(filePath_, create_, [&](RegFile& file, bool& changed) {
        if (!file.HasKey(*key_) && !(create_ && file.AddKey(*key_)))
            return Result::Failed("its key " + *key_ + " is gone");
        std::optional<uint32_t> stored;
        if (const auto now = file.Find(*key_, name); now && now->type == kRegDword && now->data.size() == 4)
            stored = uint32_t{now->data[0]} | uint32_t{now->data[1]} << 8 | uint32_t{now->data[2]} << 16 |
                     uint32_t{now->data[3]} << 24;
        written = update(stored);
        StoredValue dword{kRegDword, {}};
        for (int i = 0; i < 4; ++i) dword.data.push_back(static_cast<uint8_t>(written >> (8 * i)));
        changed = true;
        return file.Set(*key_, name, dword) ? Result::Ok()
                                            : Result::Failed("the name " + name + " cannot be written in it");
    });
    if (!updated) {
        Report(filePath_, "written", updated);
        return std::nullopt;
    }
    return written;
}

}  // namespace selbrin
