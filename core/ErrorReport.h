#pragma once
#include <cstdint>
#include <functional>

#include "core/ErrorTable.h"
#include "core/PlayerSettings.h"
#include "core/SettingsStore.h"

namespace selbrin {

// Shows the report's texts modally and returns whether the user ticked "do not show again".
using ErrorWindowRun = std::function<bool(const ErrorTexts& texts)>;

// One numbered report: nothing for a silenced code; otherwise the window, and for a known code
// ticked when the window closed, its bit set in ErrorFlag and the mask saved. A failed save
// raises RegistryError after the window has closed; the bit stays set in memory.
void ReportError(int32_t code, PlayerSettings& settings, SettingsStore& store, const ErrorWindowRun& runWindow);

}  // namespace selbrin
