#include "platform/XErrorTrap.h"

#include <X11/Xlib.h>

#include <cassert>
#include <cstdio>

namespace selbrin {

namespace {

// Xlib has one error handler for the whole process, so the trap's state is process-wide too.
Display* trappedDisplay = nullptr;
XErrorHandler previousHandler = nullptr;
bool caught = false;
XErrorEvent firstError{};

int TrapHandler(Display* display, XErrorEvent* error) {
    if (display == trappedDisplay) {
        if (!caught) firstError = *error;
        caught = true;
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    assert(trappedDisplay == nullptr);
    XSync(display_, False);  // earlier requests are not ours to judge
    trappedDisplay = display_;
    caught = false;
    previousHandler = XSetErrorHandler(TrapHandler);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    // Put back what was there, unless someone else installed a handler meanwhile: keep theirs.
    XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != TrapHandler) XSetErrorHandler(current);
    trappedDisplay = nullptr;
    previousHandler = nullptr;
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    return caught;
}

std::string XErrorTrap::Description() {
    if (!Failed()) return {};
    char text[160] = {};
    XGetErrorText(display_, firstError.error_code, text, sizeof text);
    char where[64];
    std::snprintf(where, sizeof where, " (request %d.%d)", firstError.request_code, firstError.minor_code);
    return std::string(text) + where;
}

void XErrorTrap::Clear() {
    XSync(display_, False);
    caught = false;
}

}  // namespace selbrin
