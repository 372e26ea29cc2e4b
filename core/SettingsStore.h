#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/KeyBackend.h"
#include "core/PlayerSettings.h"

namespace selbrin {

inline constexpr const char* kSettingsKeyPath = "Software\\Hastrel\\Selbrin";

// Moves PlayerSettings between memory and the per-user key. Each operation uses its own
// handle, created at its start and closed at its end. Failures raise RegistryError.
//
// A second running copy may save between this copy's load and its saves. So the store
// remembers each value as this copy last read or wrote it, and a save never overwrites a newer
// stored value with one this copy did not change: each write reads and writes the value as one
// step, and a value that is not this copy's own change takes what the store holds.
class SettingsStore {
public:
    explicit SettingsStore(KeyBackendFactory& keys) : keys_(keys) {}

    // Fills missing values with their defaults, then reads all fourteen, in table order.
    void Load(PlayerSettings& settings);
    // Writes the thirteen user-visible values in order; never ErrorFlag. shown holds the values
    // the options dialog was filled with: a value the user left as shown while another copy
    // stored a newer one is written as stored and taken into settings.
    void SaveOptions(PlayerSettings& settings, const PlayerSettings& shown);
    // Writes ErrorFlag alone: the bits this copy set are added to the mask stored now, and
    // settings then holds the mask written.
    void SaveErrorMask(PlayerSettings& settings);

private:
    KeyBackendFactory& keys_;
    std::map<std::string, uint32_t> known_;  // each value as this copy last read or wrote it
};

}  // namespace selbrin
