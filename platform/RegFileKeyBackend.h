#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/KeyBackend.h"

namespace selbrin {

// Where the per-user key lives: $XDG_CONFIG_HOME/Hastrel/Selbrin.reg, or
// ~/.config/Hastrel/Selbrin.reg when the variable is unset, empty or not an absolute path.
std::string DefaultSettingsFilePath();

// A handle on one key of HKEY_CURRENT_USER kept in a registry export file (see RegFile).
// Nothing is cached: every access reads the file as it is now, and every write re-reads it
// under an exclusive lock, changes the one value and replaces the file atomically, so that a
// crash or a second running copy never loses or corrupts a value. A file that cannot be read
// or parsed counts as a key that cannot be opened and is never written; so is a file the user
// may not write. Standard error says why a read or a write failed (the line of a file that
// cannot be parsed; a full disk, a read-only folder). A store path that is a symbolic link is
// written through to the file it names.
class RegFileKeyBackend : public KeyBackend {
public:
    explicit RegFileKeyBackend(std::string filePath) : filePath_(std::move(filePath)) {}

    bool Open(const std::string& keyPath, bool create) override;
    bool Contains(const std::string& name) override;
    std::optional<StoredValue> Get(const std::string& name) override;
    bool SetDword(const std::string& name, uint32_t value) override;
    std::optional<uint32_t> UpdateDword(const std::string& name, const DwordUpdate& update) override;
    void Close() override { key_.reset(); }

private:
    std::string filePath_;
    std::optional<std::string> key_;  // the open key as the file names it
    bool create_ = false;
};

// Fresh handles on the store file at filePath.
class RegFileKeyBackendFactory : public KeyBackendFactory {
public:
    explicit RegFileKeyBackendFactory(std::string filePath) : filePath_(std::move(filePath)) {}
    std::unique_ptr<KeyBackend> Create() override { return std::make_unique<RegFileKeyBackend>(filePath_); }
    const std::string& filePath() const { return filePath_; }

private:
    std::string filePath_;
};

}  // namespace selbrin
