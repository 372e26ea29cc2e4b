/*
 * Keeps the key's values in a map that tests fill and inspect directly. Handles from Create() hold
 * only a reference to the factory, so they all share its values and it must outlive them. Writes
 * through a handle pass the failure check and are logged, while the public SetDword() skips both,
 * which lets a test set starting values without touching the log.
 */
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/KeyStore.h"

namespace selbrin::test {

// The per-user key in memory, for the options dialog tests: values by name, every write in
// order, and names whose writes fail.
class OptionWinFakeKeys : public KeyBackendFactory {
public:
    std::map<std::string, StoredValue> values;
    // Holds names only, repeats included; a refused write is not logged.
    std::vector<std::string> writes;
    std::set<std::string> failingWrites;

    std::unique_ptr<KeyBackend> Create() override { return std::make_unique<Handle>(*this); }

    // Stores the low byte first, so -2 becomes FE FF FF FF.
    void SetDword(const std::string& name, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        values[name] = StoredValue{kRegDword, {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                               static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}};
    }
    // A missing name, another type or a length other than four bytes gives nullopt.
    std::optional<int32_t> Dword(const std::string& name) const {
        const auto it = values.find(name);
        if (it == values.end() || it->second.type != kRegDword || it->second.data.size() != 4) return std::nullopt;
        uint32_t bits = 0;
        // Widened before the shift, so a high top byte can't run into the sign bit of an int.
        for (std::size_t i = 0; i < 4; ++i) bits |= uint32_t{it->second.data[i]} << (8 * i);
        return static_cast<int32_t>(bits);
    }

private:
    class Handle : public KeyBackend {
    public:
        explicit Handle(OptionWinFakeKeys& keys) : keys_(keys) {}
        bool Open(const std::string&, bool) override { return true; }
        bool Contains(const std::string& name) override { return keys_.values.count(name) != 0; }
        std::optional<StoredValue> Get(const std::string& name) override {
            const auto it = keys_.values.find(name);
            if (it == keys_.values.end()) return std::nullopt;
            return it->second;
        }
        bool SetDword(const std::string& name, uint32_t value) override {
            // Checked before anything changes, so a refused write leaves the old value in place.
            if (keys_.failingWrites.count(name)) return false;
            keys_.writes.push_back(name);
            keys_.SetDword(name, static_cast<int32_t>(value));
            return true;
        }
        void Close() override {}

    private:
        OptionWinFakeKeys& keys_;
    };
};

}  // namespace selbrin::test
