#include "core/SettingsStore.h"

#include <optional>
#include <type_traits>
#include <variant>

#include "core/RegistryKey.h"

namespace selbrin {

namespace {

// The stored values, one row each: the value's name, its type (the row's kind) and its field.
// The table order is the load order.
// A signed dword.
struct IntRow {
    const char* name;
    int32_t PlayerSettings::*field;
};
// A dword; any non-zero value is true.
struct BoolRow {
    const char* name;
    bool PlayerSettings::*field;
};
// A dword of bits, saved alone.
struct MaskRow {
    const char* name;
    uint32_t PlayerSettings::*field;
};
using Row = std::variant<IntRow, BoolRow, MaskRow>;

constexpr MaskRow kErrorFlag{"ErrorFlag", &PlayerSettings::ErrorFlag};

constexpr Row kRows[] = {
    IntRow{"WinShowX", &PlayerSettings::WinShowX},
    IntRow{"WinShowY", &PlayerSettings::WinShowY},
    IntRow{"WinSizeX", &PlayerSettings::WinSizeX},
    IntRow{"WinSizeY", &PlayerSettings::WinSizeY},
    IntRow{"MovieShowX", &PlayerSettings::MovieShowX},
    IntRow{"MovieShowY", &PlayerSettings::MovieShowY},
    IntRow{"MovieSizeX", &PlayerSettings::MovieSizeX},
    IntRow{"MovieSizeY", &PlayerSettings::MovieSizeY},
    BoolRow{"MovieAuto", &PlayerSettings::MovieAuto},
    BoolRow{"KeyWait", &PlayerSettings::KeyWait},
    BoolRow{"AfterKey", &PlayerSettings::AfterKey},
    BoolRow{"DirectDrawUse", &PlayerSettings::DirectDrawUse},
    kErrorFlag,
    BoolRow{"Play32", &PlayerSettings::Play32},
};

// One visitor of the row kinds, made of one lambda per kind.
template <typename... Kinds>
struct ByKind : Kinds... {
    using Kinds::operator()...;
};
// Spelled out: clang before 17 deduces no template arguments of an aggregate on its own.
template <typename... Kinds>
ByKind(Kinds...) -> ByKind<Kinds...>;

uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }
uint32_t Bits(bool value) { return value ? 1 : 0; }
void Take(int32_t& field, uint32_t stored) { field = static_cast<int32_t>(stored); }
void Take(bool& field, uint32_t stored) { field = stored != 0; }

}  // namespace

void SettingsStore::Load(PlayerSettings& s) {
    const PlayerSettings defaults;
    RegistryKey key(keys_.Create());
    key.OpenKey(kSettingsKeyPath, true);
    const ByKind load{
        [&](const IntRow& r) {
            if (!key.ValueExists(r.name)) key.WriteInteger(r.name, defaults.*r.field);
            s.*r.field = key.ReadInteger(r.name);
            known_[r.name] = Bits(s.*r.field);
        },
        [&](const BoolRow& r) {
            if (!key.ValueExists(r.name)) key.WriteBool(r.name, defaults.*r.field);
            // Read as the integer it is, so the value is remembered exactly as stored.
            const int32_t stored = key.ReadInteger(r.name);
            s.*r.field = stored != 0;
            known_[r.name] = Bits(stored);
        },
        [&](const MaskRow& r) {
            if (!key.ValueExists(r.name)) key.WriteInteger(r.name, static_cast<int32_t>(defaults.*r.field));
            s.*r.field = static_cast<uint32_t>(key.ReadInteger(r.name));
            known_[r.name] = s.*r.field;
        },
    };
    for (const Row& row : kRows) std::visit(load, row);
    key.CloseKey();
}

void SettingsStore::SaveOptions(PlayerSettings& s, const PlayerSettings& shown) {
    RegistryKey key(keys_.Create());
    key.OpenKey(kSettingsKeyPath, true);
    const ByKind save{
        [](const MaskRow&) {},  // not an option: SaveErrorMask writes it
        [&](const auto& r) {    // an integer or a switch
            using Field = std::remove_reference_t<decltype(s.*r.field)>;
            Field& field = s.*r.field;
            const bool untouched = field == shown.*r.field;
            const auto known = known_.find(r.name);
            const uint32_t written = key.UpdateDword(r.name, [&](std::optional<uint32_t> stored) {
                // Stored since this copy last saw the value, by another copy or by hand.
                const bool newer = stored && known != known_.end() && *stored != known->second;
                if (!untouched || !newer) return Bits(field);
                return std::is_same_v<Field, bool> ? Bits(*stored != 0) : *stored;
            });
            known_[r.name] = written;
            Take(field, written);
        },
    };
    for (const Row& row : kRows) std::visit(save, row);
    key.CloseKey();
}

void SettingsStore::SaveErrorMask(PlayerSettings& s) {
    RegistryKey key(keys_.Create());
    key.OpenKey(kSettingsKeyPath, true);
    uint32_t& mask = s.*kErrorFlag.field;
    const auto known = known_.find(kErrorFlag.name);
    // The bits set since the mask was last read or written here; a save that failed before
    // left its bit among them, so it is saved now.
    const uint32_t added = known == known_.end() ? mask : mask & ~known->second;
    const uint32_t written = key.UpdateDword(
        kErrorFlag.name, [&](std::optional<uint32_t> stored) { return stored ? *stored | added : mask; });
    known_[kErrorFlag.name] = written;
    mask = written;
    key.CloseKey();
}

}  // namespace selbrin
