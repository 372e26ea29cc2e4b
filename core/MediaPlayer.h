#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace selbrin {

// Left, top, right, bottom: width = right - left, height = bottom - top.
struct DisplayRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// Where a player draws: the binding knows the concrete kind (a widget of the output window).
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
};

// The media player the playback controller drives. One device at a time; every call on the
// user-interface thread; nothing here throws.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // Name of the file the next Open loads (bytes as the file system names it).
    virtual void SetFileName(const std::string& name) = 0;
    virtual std::string FileName() const = 0;

    // Closes a device still open, then opens FileName and waits until it is loaded.
    // False on failure; ErrorCode() and ErrorText() then tell why.
    virtual bool Open() = 0;
    virtual int ErrorCode() const = 0;          // 0 after a command that succeeded
    virtual std::string ErrorText() const = 0;  // for the user, in the program's language (UTF-8)

    // After an open of a file with a picture: the rectangle at its natural size, at 0,0.
    // Nothing for a file without a picture.
    virtual std::optional<DisplayRect> NaturalRect() const = 0;

    // The surface the video is drawn on; takes effect at the next open when none is open.
    virtual void SetDisplay(VideoSurface* surface) = 0;
    // Where the video is drawn inside the surface.
    virtual void SetDisplayRect(const DisplayRect& rect) = 0;

    // One-shot switches, used up by the next Open, Close, Play or Stop.
    virtual void SetWait(bool wait) = 0;
    virtual void SetNotify(bool notify) = 0;

    // Starts playback from the current position. Returns the command's ticket, which the
    // OnNotify of this command carries (0 when it was issued without notify).
    virtual uint64_t Play() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;  // nothing when no device is open; the player can open again

    // Raised on the user-interface thread, once per command issued with notify, when that
    // command finishes: completed, cut short by a stop or close, superseded, or failed.
    std::function<void(uint64_t ticket)> OnNotify;
};

}  // namespace selbrin
