#pragma once
#include <string>

namespace selbrin {

// The program draws on X11 (through XWayland in a Wayland session): the player embeds its
// picture in an X window and the screen-mode switch is XRandR's. In a Wayland session Qt would
// pick its Wayland plugin, so unless the user has named a platform in QT_QPA_PLATFORM, Qt is
// told to use its X11 one.
struct QtPlatformChoice {
    bool forceXcb = false;      // hand Qt "-platform xcb"
    bool needsXServer = false;  // the platform Qt will use is X11
};
QtPlatformChoice ChooseQtPlatform(const char* qtQpaPlatform);

// Whether an X server answers at displayName (the value of DISPLAY; nullptr or empty: none
// named). Connects and disconnects again.
bool XServerAnswers(const char* displayName);

// What the program says on standard error, in its own language, when no X server answers.
std::string NoXServerMessage(const char* displayName);

}  // namespace selbrin
