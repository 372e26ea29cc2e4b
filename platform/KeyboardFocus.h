#pragma once

class QWidget;

namespace selbrin {

// Gives a window that bypasses the window manager, and is mapped, the keyboard on the X server
// at once. Qt asks for the focus with the time of the last event it saw, which the server
// ignores when someone else has moved the focus since. Under a Wayland compositor the
// compositor's X window manager puts the X focus back on the window it manages (weston does so
// at every focus change it did not make), so there the window grabs the keyboard instead, until
// ReleaseKeyboard. Both do nothing off X11.
void TakeKeyboardFocus(QWidget& window);
void ReleaseKeyboard();

// Hands the keyboard on the X server to another shown window of ours, at once, while the window
// of ours that holds it is still mapped. Were the holder unmapped first, the server would give the
// focus to the root window, a window manager would then focus a window of its own at that moment,
// and the activation Qt asks for after it (with the time of the last X event Qt saw, earlier
// still) would be refused: the keys would go nowhere. Does nothing off X11, or where the window
// cannot take the focus (unmapped, minimised).
void PassKeyboardFocus(QWidget& window);

// Whether a window manager runs on Qt's X server (it names its check window on the root, and
// the window names itself): one hands each window it maps the focus. False off X11.
bool WindowManagerRuns();

}  // namespace selbrin
