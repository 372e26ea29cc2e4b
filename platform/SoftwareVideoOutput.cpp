#include "platform/SoftwareVideoOutput.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/MpvOptions.h"

namespace selbrin {
namespace {

// mpv's converters run fastest on lines that start at a multiple of 64 bytes.
constexpr size_t kLineAlignment = 64;
constexpr int kBytesPerPixel = 4;

// Shared memory is offered only to a server on this machine: a server elsewhere could hold a
// segment of the same number, and would show that.
bool IsLocalDisplay(const std::string& display) {
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    if (!xcb_parse_display(display.empty() ? nullptr : display.c_str(), &host, &number, &screen)) return false;
    const bool local = !host || !*host || std::strcmp(host, "unix") == 0;
    std::free(host);
    return local;
}

}  // namespace

// Everything on the render thread: the X connection, the output's own window, the image.
class SoftwareVideoOutput::Renderer {
public:
    Renderer(xcb_connection_t* connection, bool local, std::shared_ptr<const SharedImageOffer> offer,
             std::atomic<Transfer>& transfer, std::atomic<int>& renderedWidth, std::atomic<int>& renderedHeight)
        : connection_(connection),
          offer_(std::move(offer)),
          transfer_(transfer),
          renderedWidth_(renderedWidth),
          renderedHeight_(renderedHeight) {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
        mayShare_ = local && shm && shm->present;
        // The picture's bytes in memory order, as the server reads a 32-bit pixel.
        format_ = xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? "bgra" : "argb";
    }
    ~Renderer() {
        FreeImage();
        DropWindow();
        xcb_disconnect(connection_);
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    int Descriptor() const { return xcb_get_file_descriptor(connection_); }
    bool Broken() const { return xcb_connection_has_error(connection_) != 0; }

    // Takes the events the server has sent (queuedOnly: those already read); true when the
    // output's window needs its picture again.
    bool TakeEvents(bool queuedOnly) {
        bool exposed = false;
        while (xcb_generic_event_t* event =
                   queuedOnly ? xcb_poll_for_queued_event(connection_) : xcb_poll_for_event(connection_)) {
            // Errors (a window Qt has just destroyed) leave nothing to do.
            if ((event->response_type & 0x7f) == XCB_EXPOSE) exposed = true;
            std::free(event);
        }
        return exposed;
    }

    // Follows the window and size given; true when the picture must be drawn again.
    bool Retarget(const Target& target) {
        bool changed = false;
        if (target.window != parent_) {
            DropWindow();
            parent_ = target.window;
            if (parent_ != 0) MakeWindow(target);
            changed = true;
        }
        if (window_ != 0 && (target.width != width_ || target.height != height_)) {
            width_ = target.width;
            height_ = target.height;
            if (width_ > 0 && height_ > 0) {
                const uint32_t size[] = {static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
                xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            }
            changed = true;
        }
        if (target.renderWidth != renderWidth_ || target.renderHeight != renderHeight_) {
            renderWidth_ = target.renderWidth;
            renderHeight_ = target.renderHeight;
            changed = true;
        }
        return changed;
    }

    // Renders mpv's current frame and puts it in the window; false where nothing was put.
    bool Draw(mpv_render_context* context) {
        if (window_ == 0 || width_ <= 0 || height_ <= 0 || renderWidth_ < width_ || renderHeight_ < height_ || Broken())
            return false;
        AwaitLastPut();
        if (!EnsureImage()) return false;
        int size[] = {renderWidth_, renderHeight_};
        size_t stride = image_.stride;
        char* format = const_cast<char*>(format_);
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},      {MPV_RENDER_PARAM_SW_FORMAT, format},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, image_.data},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(context, params) < 0) return false;
        renderedWidth_ = renderWidth_;
        renderedHeight_ = renderHeight_;
        Put();
        return true;
    }

    void Flush() { xcb_flush(connection_); }
    // A round trip: the server has carried out every picture put so far.
    void Settle() { AwaitLastPut(); }

private:
    struct Image {
        int width = 0;
        int height = 0;
        size_t stride = 0;
        uint8_t* data = nullptr;
        int segmentId = -1;
        xcb_shm_seg_t segment = 0;
    };

    void MakeWindow(const Target& target) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, parent_), nullptr);
        if (!geometry) return;  // gone already
        depth_ = geometry->depth;
        std::free(geometry);
        window_ = xcb_generate_id(connection_);
        // No background: the server leaves the window as it was until the picture comes, so
        // neither a colour nor what Qt paints beneath ever shows in between.
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, parent_, 0, 0,
                          static_cast<uint16_t>(std::max(target.width, 1)),
                          static_cast<uint16_t>(std::max(target.height, 1)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
        gc_ = xcb_generate_id(connection_);
        const uint32_t noExposures[] = {0};
        xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
        // Mapped inside a window that is not: it shows with that window.
        xcb_map_window(connection_, window_);
    }

    void DropWindow() {
        if (window_ == 0) return;
        // Errors for a window already gone with the one it was made in are ignored.
        xcb_free_gc(connection_, gc_);
        xcb_destroy_window(connection_, window_);
        window_ = 0;
        gc_ = 0;
        parent_ = 0;
        width_ = height_ = 0;
    }

    // The image may be written again once the server has read the last one out of it.
    void AwaitLastPut() {
        if (!putPending_) return;
        putPending_ = false;
        std::free(xcb_get_input_focus_reply(connection_, lastPut_, nullptr));
    }

    bool EnsureImage() {
        if (image_.data && image_.width == renderWidth_ && image_.height == renderHeight_) return true;
        FreeImage();
        const size_t stride =
            (static_cast<size_t>(renderWidth_) * kBytesPerPixel + kLineAlignment - 1) / kLineAlignment * kLineAlignment;
        const size_t bytes = stride * static_cast<size_t>(renderHeight_);
        image_.width = renderWidth_;
        image_.height = renderHeight_;
        image_.stride = stride;
        if (transfer_.load() != Transfer::PutImage && mayShare_ && ShareImage(bytes)) {
            transfer_ = Transfer::SharedMemory;
            return true;
        }
        // A server that refused one segment refuses them all: plain images from now on.
        transfer_ = Transfer::PutImage;
        image_.data = static_cast<uint8_t*>(std::aligned_alloc(kLineAlignment, bytes));
        return image_.data != nullptr;
    }

    bool ShareImage(size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const uint32_t offered = offer_->OfferedId(id);
        const xcb_shm_seg_t segment = xcb_generate_id(connection_);
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, offered, 0));
        // Once the server holds it (or has refused it), the segment goes with its last user.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(data);
            return false;
        }
        image_.data = static_cast<uint8_t*>(data);
        image_.segmentId = id;
        image_.segment = segment;
        return true;
    }

    void FreeImage() {
        if (!image_.data) return;
        AwaitLastPut();
        if (image_.segmentId >= 0) {
            xcb_shm_detach(connection_, image_.segment);
            shmdt(image_.data);
        } else {
            std::free(image_.data);
        }
        image_ = {};
    }

    void Put() {
        const auto lineWidth = static_cast<uint16_t>(image_.stride / kBytesPerPixel);
        if (image_.segmentId >= 0) {
            xcb_shm_put_image(connection_, window_, gc_, lineWidth, static_cast<uint16_t>(image_.height), 0, 0,
                              static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), 0, 0, depth_,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image_.segment, 0);
        } else {
            // In bands that fit in one request.
            constexpr size_t kPutHeader = 24;
            const size_t limit = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4 - kPutHeader;
            const int band = static_cast<int>(std::max<size_t>(1, limit / image_.stride));
            for (int y = 0; y < image_.height; y += band) {
                const int rows = std::min(band, image_.height - y);
                xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, lineWidth,
                              static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth_,
                              static_cast<uint32_t>(image_.stride * static_cast<size_t>(rows)),
                              image_.data + image_.stride * static_cast<size_t>(y));
            }
        }
        lastPut_ = xcb_get_input_focus(connection_);
        putPending_ = true;
    }

    xcb_connection_t* connection_;
    std::shared_ptr<const SharedImageOffer> offer_;
    std::atomic<Transfer>& transfer_;
    std::atomic<int>& renderedWidth_;
    std::atomic<int>& renderedHeight_;
    bool mayShare_ = false;
    const char* format_ = "bgr0";
    uint32_t parent_ = 0;  // the window given
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 24;
    int width_ = 0;  // the output's window
    int height_ = 0;
    int renderWidth_ = 0;
    int renderHeight_ = 0;
    Image image_;
    xcb_get_input_focus_cookie_t lastPut_{};
    bool putPending_ = false;
};

Result SoftwareVideoOutput::Create(mpv_handle* handle, const std::string& display,
                                   std::shared_ptr<const SharedImageOffer> offer,
                                   std::unique_ptr<SoftwareVideoOutput>* made) {
    std::unique_ptr<SoftwareVideoOutput> output(new SoftwareVideoOutput);
    char api[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (const int r = mpv_render_context_create(&output->context_, handle, params); r < 0) {
        output->context_ = nullptr;
        return Result::Failed(std::string("mpv_render_context_create: ") + mpv_error_string(r));
    }
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return Result::Failed("X11: cannot connect to " + display);
    }
    if (!offer) offer = std::make_shared<SharedImageOffer>();
    output->renderer_ = std::make_unique<Renderer>(connection, IsLocalDisplay(display), std::move(offer),
                                                   output->transfer_, output->renderedWidth_, output->renderedHeight_);
    output->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (output->wakeFd_ < 0) return Result::FromErrno("eventfd");
    // A weak client of its own, so that its events reach this thread alone.
    output->watcher_ = mpv_create_weak_client(handle, "video-output");
    if (!output->watcher_ || mpv_observe_property(output->watcher_, 0, mpv::kOutputConfigured, MPV_FORMAT_FLAG) < 0)
        return Result::Failed("mpv: video-output: its watcher cannot start");
    mpv_set_wakeup_callback(output->watcher_, &SoftwareVideoOutput::OnUpdate, output.get());
    mpv_render_context_set_update_callback(output->context_, &SoftwareVideoOutput::OnUpdate, output.get());
    output->thread_ = std::thread([raw = output.get()] { raw->Run(); });
    *made = std::move(output);
    return Result::Ok();
}

SoftwareVideoOutput::~SoftwareVideoOutput() {
    if (thread_.joinable()) {
        stop_ = true;
        Wake();
        thread_.join();
    }
    if (watcher_) {
        mpv_set_wakeup_callback(watcher_, nullptr, nullptr);
        mpv_destroy(watcher_);
    }
    if (context_) {
        mpv_render_context_set_update_callback(context_, nullptr, nullptr);
        mpv_render_context_free(context_);
    }
    renderer_.reset();
    if (wakeFd_ >= 0) close(wakeFd_);
}

// A picture converted at a whole-number scale and cut by a pixel (as automatic placement sizes it)
// is converted without scaling at scale 1 (swscale's fast converters; scaling 640 to 639 pixels
// costs some 20 times as much) and with even blocks of pixels at a larger scale.
void SoftwareVideoOutput::SetWindow(uint32_t window, int width, int height, int renderWidth, int renderHeight) {
    {
        const std::lock_guard lock(mutex_);
        target_ = {window,
                   width,
                   height,
                   std::max(width, renderWidth),
                   std::max(height, renderHeight),
                   latestTarget_.load() + 1};
        latestTarget_ = target_.generation;
    }
    Wake();
}

void SoftwareVideoOutput::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void SoftwareVideoOutput::OnUpdate(void* output) {
    // On one of mpv's threads, which must not call mpv here: only wake ours.
    static_cast<SoftwareVideoOutput*>(output)->Wake();
}

void SoftwareVideoOutput::Run() {
    Renderer& renderer = *renderer_;
    bool redraw = false;
    bool watcherGone = false;
    while (!stop_.load()) {
        redraw |= renderer.TakeEvents(false);
        Target target;
        {
            const std::lock_guard lock(mutex_);
            target = target_;
        }
        redraw |= renderer.Retarget(target);
        // Once mpv has let its output go, a render draws black.
        while (watcher_ && !watcherGone) {
            const mpv_event* event = mpv_wait_event(watcher_, 0);
            if (event->event_id == MPV_EVENT_NONE) break;
            if (event->event_id == MPV_EVENT_SHUTDOWN) watcherGone = true;
            if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) redraw = true;
        }
        // Asked after every wakeup, new frame or not: mpv expects it after each callback.
        if (mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME) redraw = true;
        if (redraw && renderer.Draw(context_) && target.generation != shownTarget_.load()) {
            renderer.Settle();  // the first picture for a new window: told once it is on the server
            shownTarget_ = target.generation;
        }
        redraw = false;
        renderer.Flush();
        // Events read while a reply was awaited are not seen by poll.
        if (renderer.TakeEvents(true)) {
            redraw = true;
            continue;
        }
        pollfd waits[] = {{wakeFd_, POLLIN, 0}, {renderer.Broken() ? -1 : renderer.Descriptor(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) continue;
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = read(wakeFd_, &count, sizeof count);
    }
}

}  // namespace selbrin
