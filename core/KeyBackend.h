#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace selbrin {

// The registry error: raised by every failed value access; its message names the value.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value types as the registry numbers them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

struct StoredValue {
    uint32_t type = kRegDword;
    std::vector<uint8_t> data;  // raw bytes; a dword is 4 bytes little-endian
};

// One short-lived handle on the per-user key (a binding in platform/, a fake in tests).
// Raw access only: the rules and the error messages are RegistryKey's.
class KeyBackend {
public:
    virtual ~KeyBackend() = default;
    // Opens keyPath (relative to the per-user root), creating it when asked. False: no key.
    virtual bool Open(const std::string& keyPath, bool create) = 0;
    // True when a value of that name exists under the open key, whatever its type.
    virtual bool Contains(const std::string& name) = 0;
    // The value's type and data, or nothing when it cannot be read.
    virtual std::optional<StoredValue> Get(const std::string& name) = 0;
    // Writes a dword value at once; false when it could not be written.
    virtual bool SetDword(const std::string& name, uint32_t value) = 0;
    // Reads the named value and writes the dword update makes of it, as one step no other
    // writer can come between (a second running copy saving at the same time). update is given
    // the stored dword, or nothing when the value is missing or not a dword. Gives what was
    // written, or nothing when it could not be written.
    using DwordUpdate = std::function<uint32_t(std::optional<uint32_t> stored)>;
    virtual std::optional<uint32_t> UpdateDword(const std::string& name, const DwordUpdate& update) = 0;
    virtual void Close() = 0;
};

// Makes a fresh handle for each settings operation.
class KeyBackendFactory {
public:
    virtual ~KeyBackendFactory() = default;
    virtual std::unique_ptr<KeyBackend> Create() = 0;
};

}  // namespace selbrin
