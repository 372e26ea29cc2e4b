#pragma once
// An in-memory per-user key for the window tests: values by name, every write recorded,
// and failures to order.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/KeyStore.h"

namespace selbrin::test {

class MemoryKeyStore : public KeyBackendFactory {
public:
    std::map<std::string, StoredValue> values;
    std::vector<std::pair<std::string, uint32_t>> writes;  // every dword written, in order
    std::set<std::string> failingWrites;                   // names whose writes fail
    int handlesCreated = 0;

    void SetDword(const std::string& name, uint32_t value) {
        values[name] = StoredValue{kRegDword, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                               uint8_t(value >> 24)}};
    }
    std::optional<uint32_t> Dword(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end() || it->second.type != kRegDword || it->second.data.size() != 4) return std::nullopt;
        const auto& d = it->second.data;
        return uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 24;
    }
    // The same dword read as the signed number the program stores in it.
    std::optional<int32_t> SignedDword(const std::string& name) const {
        const std::optional<uint32_t> bits = Dword(name);
        if (!bits) return std::nullopt;
        return static_cast<int32_t>(*bits);
    }
    // The names written, in order.
    std::vector<std::string> WrittenNames() const {
        std::vector<std::string> names;
        for (const auto& write : writes) names.push_back(write.first);
        return names;
    }
    // Forgets what construction wrote, so a test sees only its own writes.
    void ResetLog() {
        writes.clear();
        handlesCreated = 0;
    }

    std::unique_ptr<KeyBackend> Create() override {
        ++handlesCreated;
        return std::make_unique<Handle>(*this);
    }

private:
    struct Handle : KeyBackend {
        explicit Handle(MemoryKeyStore& store) : store_(store) {}
        bool Open(const std::string&, bool) override { return true; }
        bool Contains(const std::string& name) override { return store_.values.count(name) != 0; }
        std::optional<StoredValue> Get(const std::string& name) override {
            auto it = store_.values.find(name);
            if (it == store_.values.end()) return std::nullopt;
            return it->second;
        }
        bool SetDword(const std::string& name, uint32_t value) override {
            if (store_.failingWrites.count(name)) return false;
            store_.SetDword(name, value);
            store_.writes.emplace_back(name, value);
            return true;
        }
        std::optional<uint32_t> UpdateDword(const std::string& name, const DwordUpdate& update) override {
            const uint32_t value = update(store_.Dword(name));
            if (!SetDword(name, value)) return std::nullopt;
            return value;
        }
        void Close() override {}
        MemoryKeyStore& store_;
    };
};

}  // namespace selbrin::test
