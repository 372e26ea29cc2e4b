#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/Result.h"

struct mpv_handle;
struct mpv_render_context;

namespace selbrin {

// A video output of the program's own for machines without a GPU: libmpv converts and scales
// each frame on the CPU into memory (its software render API, mpv's "libmpv" output), and a
// thread of ours with an X connection of its own puts it on the screen, as a shared-memory
// image where the X server takes one, else as a plain image sent through the socket. mpv's own
// X11 output does the same work, but only hands a shared-memory image to a display named :0
// to :9, and starts slower.
//
// The picture goes into a window of the output's own, made inside the window it is given and
// always of that window's size: whatever Qt paints into that window stays hidden beneath, and
// input passes through as it does through the window given.
// How the output offers the X server a shared-memory picture. The program's offers each segment
// as it is; a test stands in for a server that cannot reach this machine's segments.
class SharedImageOffer {
public:
    virtual ~SharedImageOffer() = default;
    // The id under which the segment `segmentId` is offered to the X server.
    virtual uint32_t OfferedId(int segmentId) const { return static_cast<uint32_t>(segmentId); }
};

class SoftwareVideoOutput {
public:
    // How the pictures reach the X server.
    enum class Transfer { Undecided, SharedMemory, PutImage };

    // On a handle whose "vo" is "libmpv" and that has mpv::kOwnOutputOptions, after
    // mpv_initialize; display names the X server (the program's own). The output is made into
    // *output, unless the result says why it cannot start. offer: none for the program's own.
    static Result Create(mpv_handle* handle, const std::string& display, std::shared_ptr<const SharedImageOffer> offer,
                         std::unique_ptr<SoftwareVideoOutput>* output);
    // Before mpv_terminate_destroy of the handle: mpv's output waits for the render context.
    ~SoftwareVideoOutput();
    SoftwareVideoOutput(const SoftwareVideoOutput&) = delete;
    SoftwareVideoOutput& operator=(const SoftwareVideoOutput&) = delete;

    // The X window to draw into and its size in device pixels; 0 or an empty size draws
    // nothing. The caller has the window resized on the X server first: a picture of the new
    // size may be put at once. render: the size mpv converts the picture to, of which the
    // window shows the top-left part (a picture one pixel short of a whole scale is converted
    // at that scale and cut); 0, or less than the window's size: the window's size.
    void SetWindow(uint32_t window, int width, int height, int renderWidth = 0, int renderHeight = 0);

    Transfer CurrentTransfer() const { return transfer_.load(); }
    // The size mpv converted the last picture to; 0 x 0 before the first.
    struct Size {
        int width = 0;
        int height = 0;
    };
    Size RenderedSize() const { return {renderedWidth_.load(), renderedHeight_.load()}; }
    // The X server shows a picture drawn for the window and size SetWindow gave last (and none
    // drawn for the one before): the window may be mapped without an old picture in its corner.
    bool ShowsLatestWindow() const { return shownTarget_.load() == latestTarget_.load(); }

private:
    struct Target {
        uint32_t window = 0;
        int width = 0;
        int height = 0;
        // The size the picture is rendered at; its top-left part of the window's size shows.
        int renderWidth = 0;
        int renderHeight = 0;
        uint64_t generation = 0;  // counts the targets given
    };
    class Renderer;

    SoftwareVideoOutput() = default;
    void Run();
    void Wake();
    static void OnUpdate(void* output);

    mpv_render_context* context_ = nullptr;
    // Watches mpv's output: when mpv lets it go (the movie has ended), the picture goes too.
    mpv_handle* watcher_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    int wakeFd_ = -1;  // an eventfd: mpv's update callback and SetWindow wake the thread
    std::mutex mutex_;
    Target target_;  // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::atomic<Transfer> transfer_{Transfer::Undecided};
    std::atomic<int> renderedWidth_{0};
    std::atomic<int> renderedHeight_{0};
    std::atomic<uint64_t> latestTarget_{0};  // the generation SetWindow gave last
    std::atomic<uint64_t> shownTarget_{0};   // the generation of the picture the server has
    std::thread thread_;
};

}  // namespace selbrin
