#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/Result.h"
#include "platform/DisplayModeRecord.h"

struct _XDisplay;

namespace selbrin {

// A connection of our own to an X server whose RandR can change CRTC modes (1.2 or later),
// kept apart from the toolkit's connection so that grabs and errors stay ours.
class XrandrConnection {
public:
    // displayName null or empty: $DISPLAY.
    static Result Open(const char* displayName, std::unique_ptr<XrandrConnection>* connection);
    ~XrandrConnection();
    XrandrConnection(const XrandrConnection&) = delete;
    XrandrConnection& operator=(const XrandrConnection&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned long root() const { return root_; }
    std::string Name() const;

    // Takes in the screen-change events that came since the last look, so that the screen's
    // size in pixels and millimetres is the server's current one.
    void Refresh();
    ScreenSize CurrentScreen();

    // Whether the screen shows colour at that many bits per pixel: 24 when the screen's depth is
    // 24 (stored in 24 or 32 bits), 32 when its pixels take 32 bits at a depth of 24 or more.
    // A running X server never changes its depth, so nothing else can be offered.
    bool OffersBitsPerPixel(int32_t bitsPerPixel) const;

private:
    XrandrConnection(_XDisplay* display, unsigned long root) : display_(display), root_(root) {}
    _XDisplay* display_;
    unsigned long root_;
};

}  // namespace selbrin
