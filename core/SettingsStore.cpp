#include "core/SettingsStore.h"

#include <optional>
#include <type_traits>

#include "core/RegistryKey.h"

namespace selbrin {

namespace {

// A field of PlayerSettings with its store name; the table order is the load order.
struct IntField { const char* name; int32_t PlayerSettings::*field; };
struct BoolField { const char* name; bool PlayerSettings::*field; };

template <typename Fn>
void ForEachInLoadOrder(Fn&& fn) {
    fn(IntField{"WinShowX", &PlayerSettings::WinShowX});
    fn(IntField{"WinShowY", &PlayerSettings::WinShowY});
    fn(IntField{"WinSizeX", &PlayerSettings::WinSizeX});
    fn(IntField{"WinSizeY", &PlayerSettings::WinSizeY});
    fn(IntField{"MovieShowX", &PlayerSettings::MovieShowX});
    fn(IntField{"MovieShowY", &PlayerSettings::MovieShowY});
    fn(IntField{"MovieSizeX", &PlayerSettings::MovieSizeX});
    fn(IntField{"MovieSizeY", &PlayerSettings::MovieSizeY});
    fn(BoolField{"MovieAuto", &PlayerSettings::MovieAuto});
    fn(BoolField{"KeyWait", &PlayerSettings::KeyWait});
    fn(BoolField{"AfterKey", &PlayerSettings::AfterKey});
    fn(BoolField{"DirectDrawUse", &PlayerSettings::DirectDrawUse});
    fn(nullptr);  // ErrorFlag, handled by the callers: it is a mask, not a plain integer field
    fn(BoolField{"Play32", &PlayerSettings::Play32});
}

constexpr const char* kErrorFlag = "ErrorFlag";

uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }
uint32_t Bits(bool value) { return value ? 1 : 0; }
void Take(int32_t& field, uint32_t stored) { field = static_cast<int32_t>(stored); }
void Take(bool& field, uint32_t stored) { field = stored != 0; }

}  // namespace

void SettingsStore::Load(PlayerSettings& s) {
    const PlayerSettings defaults;
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    ForEachInLoadOrder([&](auto f) {
        if constexpr (std::is_same_v<decltype(f), IntField>) {
            if (!key.ValueExists(f.name)) key.WriteInteger(f.name, defaults.*f.field);
            s.*f.field = key.ReadInteger(f.name);
            known_[f.name] = Bits(s.*f.field);
        } else if constexpr (std::is_same_v<decltype(f), BoolField>) {
            if (!key.ValueExists(f.name)) key.WriteBool(f.name, defaults.*f.field);
            // Read as the integer it is, so the value is remembered exactly as stored.
            const int32_t stored = key.ReadInteger(f.name);
            s.*f.field = stored != 0;
            known_[f.name] = Bits(stored);
        } else {
            if (!key.ValueExists(kErrorFlag)) key.WriteInteger(kErrorFlag, static_cast<int32_t>(defaults.ErrorFlag));
            s.ErrorFlag = static_cast<uint32_t>(key.ReadInteger(kErrorFlag));
            known_[kErrorFlag] = s.ErrorFlag;
        }
    });
    key.CloseKey();
}

void SettingsStore::SaveOptions(PlayerSettings& s, const PlayerSettings& shown) {
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    ForEachInLoadOrder([&](auto f) {
        if constexpr (!std::is_same_v<decltype(f), std::nullptr_t>) {
            using Field = std::remove_reference_t<decltype(s.*f.field)>;
            Field& field = s.*f.field;
            const bool untouched = field == shown.*f.field;
            const auto known = known_.find(f.name);
            const uint32_t written = key.UpdateDword(f.name, [&](std::optional<uint32_t> stored) {
                // Stored since this copy last saw the value, by another copy or by hand.
                const bool newer = stored && known != known_.end() && *stored != known->second;
                if (!untouched || !newer) return Bits(field);
                return std::is_same_v<Field, bool> ? Bits(*stored != 0) : *stored;
            });
            known_[f.name] = written;
            Take(field, written);
        }
    });
    key.CloseKey();
}

void SettingsStore::SaveErrorMask(PlayerSettings& s) {
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    const auto known = known_.find(kErrorFlag);
    // The bits set since the mask was last read or written here; a save that failed before
    // left its bit among them, so it is saved now.
    const uint32_t added = known == known_.end() ? s.ErrorFlag : s.ErrorFlag & ~known->second;
    const uint32_t written = key.UpdateDword(kErrorFlag, [&](std::optional<uint32_t> stored) {
        return stored ? *stored | added : s.ErrorFlag;
    });
    known_[kErrorFlag] = written;
    s.ErrorFlag = written;
    key.CloseKey();
}

}  // namespace selbrin
