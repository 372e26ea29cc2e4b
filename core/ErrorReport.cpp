#include "core/ErrorReport.h"

namespace selbrin {

void ReportError(int32_t code, PlayerSettings& settings, SettingsStore& store, const ErrorWindowRun& runWindow) {
    if (IsSuppressed(settings.ErrorFlag, code)) return;
    const bool ticked = runWindow(ErrorTextsFor(code));
    // Only a known code can be silenced; the box means nothing for any other.
    if (!ticked || !IsKnownError(code)) return;
    settings.ErrorFlag = WithSuppressed(settings.ErrorFlag, code);
    store.SaveErrorMask(settings);
}

}  // namespace selbrin
