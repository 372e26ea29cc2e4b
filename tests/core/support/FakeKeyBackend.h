#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/KeyBackend.h"

namespace selbrin::testing {

// In-memory per-user keys for the core and window tests. It hands out handles (it is the
// factory), keeps values of any type and size per key path, and records every call the handles
// receive, in order, as readable lines:
//   "open <path> create" / "open <path>"   "contains <name>"   "get <name>"
//   "set <name>=<signed value>"            "close"
// (a read-and-write update is logged as the "set" of what it wrote), and apart from that every
// dword that was written.
// Faults on demand: refuse every open, or fail the writes of chosen value names.
class FakeKeyBackendFactory : public KeyBackendFactory {
public:
    using Values = std::vector<std::pair<std::string, StoredValue>>;  // in creation order
    using WriteLog = std::vector<std::pair<std::string, uint32_t>>;   // name and dword, in order

    std::unique_ptr<KeyBackend> Create() override;

    // Contents. Names and key paths compare exactly.
    void Put(const std::string& key, const std::string& name, StoredValue value);
    void PutDword(const std::string& key, const std::string& name, uint32_t value);
    void PutString(const std::string& key, const std::string& name, const std::string& text);  // + NUL
    bool HasKey(const std::string& key) const { return keys_.count(key) != 0; }
    const Values& ValuesOf(const std::string& key) const;
    std::optional<StoredValue> Find(const std::string& key, const std::string& name) const;
    std::optional<uint32_t> Dword(const std::string& key, const std::string& name) const;  // type and size checked
    // The same dword read as the signed number the program stores in it.
    std::optional<int32_t> SignedDword(const std::string& key, const std::string& name) const;

    // Faults.
    void RefuseOpen(bool refuse) { refuseOpen_ = refuse; }
    void FailWritesTo(const std::string& name) { failingWrites_.insert(name); }

    // What happened.
    const std::vector<std::string>& Calls() const { return calls_; }
    const WriteLog& Writes() const { return writes_; }  // the writes that succeeded
    std::vector<std::string> WrittenNames() const;
    int HandlesCreated() const { return handlesCreated_; }
    int HandlesAlive() const { return handlesAlive_; }
    // Forgets the calls, writes and handles so far, so a test sees only its own.
    void ClearLog();

private:
    class Handle;
    StoredValue* Slot(const std::string& key, const std::string& name);

    std::map<std::string, Values> keys_;
    std::set<std::string> failingWrites_;
    bool refuseOpen_ = false;
    std::vector<std::string> calls_;
    WriteLog writes_;
    int handlesCreated_ = 0;
    int handlesAlive_ = 0;
};

StoredValue DwordValue(uint32_t value);
StoredValue StringValue(const std::string& text);  // REG_SZ: the bytes and a NUL terminator
StoredValue TypedValue(uint32_t type, std::vector<uint8_t> data);

}  // namespace selbrin::testing
