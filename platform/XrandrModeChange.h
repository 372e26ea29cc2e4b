#pragma once
#include "core/Result.h"
#include "core/DisplayService.h"
#include "platform/DisplayModeRecord.h"
#include "platform/XrandrConnection.h"

namespace selbrin {

// A mode change worked out against the server's current configuration, not yet made.
struct PlannedDisplayMode {
    DisplayModeRecord record;   // the display, the CRTC and screen as they are, and the mode to set
    ScreenSize targetScreen;    // the screen size that holds every CRTC once the mode is set
    bool alreadyShown = false;  // the CRTC shows that mode already: nothing to change or undo
};

// Finds the CRTC that shows the point (x, y) of the screen and a width x height mode that all of
// its outputs can show. The record's pid fields are left for the caller.
Result PlanDisplayMode(XrandrConnection& connection, int32_t x, int32_t y, int32_t width, int32_t height,
                       PlannedDisplayMode* plan);

// Puts the planned mode on that CRTC alone, under a server grab; on any refusal puts back what
// was there and fails.
Result ApplyDisplayMode(XrandrConnection& connection, const PlannedDisplayMode& plan);

// What an undo that did not fail did.
enum class RestoreOutcome {
    Restored,   // the CRTC and the screen are back as the record saved them
    LeftAlone,  // the CRTC no longer shows the switch as we made it (restored already, or changed by
                // someone else): nothing touched
};

// Undoes a recorded switch, but only while the CRTC still shows it exactly as we set it, so that
// running it twice, or after the user chose another mode, changes nothing. Fails, changing
// nothing, where the server refuses.
Result RestoreDisplayMode(XrandrConnection& connection, const DisplayModeRecord& record,
                          RestoreOutcome* outcome = nullptr);

}  // namespace selbrin
