#pragma once
#include "core/KeyStore.h"
#include "core/PlayerSettings.h"

namespace selbrin {

inline constexpr const char* SettingsKeyPath = "Software\\Hastrel\\Selbrin";

// Moves PlayerSettings between memory and the per-user key. Each operation uses its own
// handle, created at its start and closed at its end. Failures raise RegistryError.
class SettingsStore {
public:
    explicit SettingsStore(KeyBackendFactory& keys) : keys_(keys) {}

    // Fills missing values with their defaults, then reads all fourteen, in table order.
    void Load(PlayerSettings& settings);
    // Writes the thirteen user-visible values in order; never ErrorFlag.
    void SaveOptions(const PlayerSettings& settings);
    // Writes ErrorFlag alone.
    void SaveErrorMask(const PlayerSettings& settings);

private:
    KeyBackendFactory& keys_;
};

}  // namespace selbrin
