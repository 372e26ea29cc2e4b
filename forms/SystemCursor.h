#pragma once

namespace selbrin {

// Hides (false) or shows again (true) the mouse cursor over every window of the program.
// Calls must alternate, starting with a hide; CursorSwitch sees to that.
void ShowSystemCursor(bool show);

}  // namespace selbrin
