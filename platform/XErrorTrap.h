#pragma once
#include <string>

struct _XDisplay;

namespace selbrin {

// Catches the X errors of one connection for as long as it lives, so that a refused request
// becomes a failed call instead of Xlib's default report-and-exit. Errors of other connections
// in the process (the player's, say) still go to the handler that was there before.
// One trap at a time, on one thread.
class XErrorTrap {
public:
    explicit XErrorTrap(_XDisplay* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has answered everything sent so far; true when any of it failed.
    bool Failed();
    // The first error caught, in words; empty when there was none.
    std::string Description();
    // Forgets the errors caught so far.
    void Clear();

private:
    _XDisplay* display_;
};

}  // namespace selbrin
