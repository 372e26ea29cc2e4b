/*
 * Takes X key presses from Qt's native event stream before Qt handles them and hands them to a
 * callback. Catch registers the object as an application-wide filter and Stop removes it, with
 * catching_ keeping the two paired. In between, nativeEventFilter copies each xcb press into an
 * Xlib event, which Xlib translates to a symbol and text.
 */
#include "platform/WindowKeyCatcher.h"

#include <QCoreApplication>

#include "platform/QtX11.h"

// Xlib's headers come after Qt's: they define names (Status, Bool, KeyPress) that Qt's use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace selbrin {

namespace {

// The keys of a file name field whose Qt code is not their text.
int QtKeyOf(KeySym symbol, const QString& text) {
    switch (symbol) {
        case XK_Return:
            return Qt::Key_Return;
        case XK_KP_Enter:
            return Qt::Key_Enter;
        case XK_BackSpace:
            return Qt::Key_Backspace;
        case XK_Tab:
            return Qt::Key_Tab;
        case XK_ISO_Left_Tab:
            return Qt::Key_Backtab;
        case XK_Escape:
            return Qt::Key_Escape;
        case XK_Delete:
            return Qt::Key_Delete;
        default:
            // Qt's codes for a to z are the upper-case characters: "a" gives 65, Qt::Key_A. 0
            // means there is no key to report.
            return text.isEmpty() ? 0 : static_cast<int>(text.at(0).toUpper().unicode());
    }
}

}  // namespace

void WindowKeyCatcher::Catch() {
    // Without an X display, this leaves catching_ false even after an earlier Catch.
    Stop();
    if (!QtXDisplay()) return;
    catching_ = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void WindowKeyCatcher::Stop() {
    if (!catching_) return;
    catching_ = false;
    // The application object may already be gone when the destructor gets here.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowKeyCatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!catching_ || eventType != "xcb_generic_event_t") return false;
    // The top bit marks events made by SendEvent; masked off, those count as presses too.
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);

    XKeyEvent key{};
    key.type = KeyPress;
    key.display = QtXDisplay();
    key.window = press->event;
    key.root = press->root;
    key.time = press->time;
    key.state = press->state;
    key.keycode = press->detail;
    char bytes[32];
    KeySym symbol = NoSymbol;
    // The bytes are not null-terminated, so only the returned length bounds the text.
    const int length = XLookupString(&key, bytes, sizeof bytes, &symbol, nullptr);
    TypedKey typed;
    typed.text = QString::fromLatin1(bytes, length > 0 ? length : 0);  // Xlib's text is Latin-1
    typed.key = QtKeyOf(symbol, typed.text);
    if (press->state & ShiftMask) typed.modifiers |= Qt::ShiftModifier;
    if (press->state & ControlMask) typed.modifiers |= Qt::ControlModifier;
    if (press->state & Mod1Mask) typed.modifiers |= Qt::AltModifier;
    if (typed.key) caught_(typed);
    return true;  // a modifier alone is taken too
}

}  // namespace selbrin
