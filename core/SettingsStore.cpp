#include "core/SettingsStore.h"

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

}  // namespace

void SettingsStore::Load(PlayerSettings& s) {
    const PlayerSettings defaults;
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    ForEachInLoadOrder([&](auto f) {
        if constexpr (std::is_same_v<decltype(f), IntField>) {
            if (!key.ValueExists(f.name)) key.WriteInteger(f.name, defaults.*f.field);
            s.*f.field = key.ReadInteger(f.name);
        } else if constexpr (std::is_same_v<decltype(f), BoolField>) {
            if (!key.ValueExists(f.name)) key.WriteBool(f.name, defaults.*f.field);
            s.*f.field = key.ReadBool(f.name);
        } else {
            if (!key.ValueExists(kErrorFlag)) key.WriteInteger(kErrorFlag, static_cast<int32_t>(defaults.ErrorFlag));
            s.ErrorFlag = static_cast<uint32_t>(key.ReadInteger(kErrorFlag));
        }
    });
    key.CloseKey();
}

void SettingsStore::SaveOptions(const PlayerSettings& s) {
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    ForEachInLoadOrder([&](auto f) {
        if constexpr (std::is_same_v<decltype(f), IntField>) {
            key.WriteInteger(f.name, s.*f.field);
        } else if constexpr (std::is_same_v<decltype(f), BoolField>) {
            key.WriteBool(f.name, s.*f.field);
        }
    });
    key.CloseKey();
}

void SettingsStore::SaveErrorMask(const PlayerSettings& s) {
    RegistryKey key(keys_.Create());
    key.OpenKey(SettingsKeyPath, true);
    key.WriteInteger(kErrorFlag, static_cast<int32_t>(s.ErrorFlag));
    key.CloseKey();
}

}  // namespace selbrin
