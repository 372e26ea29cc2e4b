/*
 * Keeps keys and their values in memory, so tests can prepare them, run code on them through
 * handles and check the result. Handles write to the factory's one store and log, so a value set
 * through one is seen by another with the same key open. They hold a reference to the factory,
 * which must therefore outlive them. Calls are logged before they are checked, so refused ones
 * appear too.
 */
#include "FakeKeyBackend.h"

namespace selbrin::testing {

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Dword() reads
// it back the same way.
StoredValue DwordValue(uint32_t value) {
    StoredValue v{kRegDword, {}};
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return v;
}

StoredValue StringValue(const std::string& text) {
    StoredValue v{kRegSz, std::vector<uint8_t>(text.begin(), text.end())};
    // The terminator is part of the stored size: "ab" takes 3 bytes.
    v.data.push_back(0);
    return v;
}

StoredValue TypedValue(uint32_t type, std::vector<uint8_t> data) { return StoredValue{type, std::move(data)}; }

// One handle: open state is its own, the values are the store's.
class FakeKeyBackendFactory::Handle : public KeyBackend {
public:
    explicit Handle(FakeKeyBackendFactory& store) : store_(store) { ++store_.handlesAlive_; }
    ~Handle() override { --store_.handlesAlive_; }

    bool Open(const std::string& keyPath, bool create) override {
        store_.calls_.push_back("open " + keyPath + (create ? " create" : ""));
        // The old key is dropped before any check, so a failed open leaves the handle closed
        // rather than on its former key.
        key_.reset();
        if (store_.refuseOpen_) return false;
        if (!store_.HasKey(keyPath)) {
            if (!create) return false;
            // Indexing the map adds the key with no values, so HasKey() is true before anything is
            // written.
            store_.keys_[keyPath];
        }
        key_ = keyPath;
        return true;
    }

    bool Contains(const std::string& name) override {
        store_.calls_.push_back("contains " + name);
        return key_ && store_.Find(*key_, name).has_value();
    }

    std::optional<StoredValue> Get(const std::string& name) override {
        store_.calls_.push_back("get " + name);
        if (!key_) return std::nullopt;
        return store_.Find(*key_, name);
    }

    bool SetDword(const std::string& name, uint32_t value) override {
        // Logged as signed, so 0xFFFFFFFF reads "=-1". A refused write stays in this log but never
        // reaches writes_.
        store_.calls_.push_back("set " + name + "=" + std::to_string(static_cast<int32_t>(value)));
        if (!key_ || store_.failingWrites_.count(name)) return false;
        store_.Put(*key_, name, DwordValue(value));
        store_.writes_.emplace_back(name, value);
        return true;
    }

    // The read and the write are one step here: nothing else runs in between.
    std::optional<uint32_t> UpdateDword(const std::string& name, const DwordUpdate& update) override {
        // The update runs even with no key open or no usable dword, and is then given nothing;
        // with no key open SetDword refuses the result.
        const uint32_t value = update(key_ ? store_.Dword(*key_, name) : std::nullopt);
        if (!SetDword(name, value)) return std::nullopt;
        return value;
    }

    void Close() override {
        store_.calls_.push_back("close");
        key_.reset();
    }

private:
    FakeKeyBackendFactory& store_;
    std::optional<std::string> key_;
};

std::unique_ptr<KeyBackend> FakeKeyBackendFactory::Create() {
    ++handlesCreated_;
    return std::make_unique<Handle>(*this);
}

// The pointer leads into the key's vector, so it holds only until a value is added to that key.
StoredValue* FakeKeyBackendFactory::Slot(const std::string& key, const std::string& name) {
    auto found = keys_.find(key);
    if (found == keys_.end()) return nullptr;
    for (auto& [n, v] : found->second)
        if (n == name) return &v;
    return nullptr;
}

// Replacing a value keeps its place in the creation order and may change its type; a missing key
// is created.
void FakeKeyBackendFactory::Put(const std::string& key, const std::string& name, StoredValue value) {
    if (StoredValue* slot = Slot(key, name)) {
        *slot = std::move(value);
        return;
    }
    keys_[key].emplace_back(name, std::move(value));
}

void FakeKeyBackendFactory::PutDword(const std::string& key, const std::string& name, uint32_t value) {
    Put(key, name, DwordValue(value));
}

void FakeKeyBackendFactory::PutString(const std::string& key, const std::string& name, const std::string& text) {
    Put(key, name, StringValue(text));
}

const FakeKeyBackendFactory::Values& FakeKeyBackendFactory::ValuesOf(const std::string& key) const {
    // A lasting empty list lets an unknown key return a reference without being added to the map.
    static const Values none;
    auto found = keys_.find(key);
    return found == keys_.end() ? none : found->second;
}

std::optional<StoredValue> FakeKeyBackendFactory::Find(const std::string& key, const std::string& name) const {
    for (const auto& [n, v] : ValuesOf(key))
        if (n == name) return v;
    return std::nullopt;
}

std::optional<uint32_t> FakeKeyBackendFactory::Dword(const std::string& key, const std::string& name) const {
    const auto v = Find(key, name);
    if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
    uint32_t bits = 0;
    // Widened to 32 unsigned bits first, because a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    for (size_t i = 0; i < 4; ++i) bits |= uint32_t{v->data[i]} << (8 * i);
    return bits;
}

std::optional<int32_t> FakeKeyBackendFactory::SignedDword(const std::string& key, const std::string& name) const {
    const std::optional<uint32_t> bits = Dword(key, name);
    if (!bits) return std::nullopt;
    return static_cast<int32_t>(*bits);
}

std::vector<std::string> FakeKeyBackendFactory::WrittenNames() const {
    std::vector<std::string> names;
    for (const auto& write : writes_) names.push_back(write.first);
    return names;
}

// Keys, faults and handlesAlive_ stay: living handles still count themselves down when destroyed.
void FakeKeyBackendFactory::ClearLog() {
    calls_.clear();
    writes_.clear();
    handlesCreated_ = 0;
}

}  // namespace selbrin::testing
