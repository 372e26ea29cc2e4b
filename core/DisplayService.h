#pragma once
#include <cstdint>
#include <memory>

#include "core/Result.h"

namespace selbrin {

// The native id of a top-level window as the windowing system knows it (an X window id here).
using NativeWindowId = std::uint64_t;

// Cooperative levels, numbered as the display service has always numbered them.
inline constexpr uint32_t DDSCL_FULLSCREEN = 0x01;
inline constexpr uint32_t DDSCL_ALLOWREBOOT = 0x02;
inline constexpr uint32_t DDSCL_NORMAL = 0x08;
inline constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

// One held display-service object: it can change the screen mode while it is held.
// Release gives it up; the mode it set does not outlive it.
class DisplayService {
public:
    virtual ~DisplayService() = default;
    virtual Result SetCooperativeLevel(NativeWindowId window, uint32_t flags) = 0;
    // Width and height in pixels, depth in bits per pixel.
    virtual Result SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
    virtual Result FlipToGDISurface() = 0;
    virtual void Release() = 0;
};

// Makes the object, on the default display; null when the service is not available.
class DisplayServiceFactory {
public:
    virtual ~DisplayServiceFactory() = default;
    virtual std::unique_ptr<DisplayService> Create() = 0;
};

}  // namespace selbrin
