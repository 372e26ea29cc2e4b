/*
 * Two observed properties feed one thread, which keeps their latest values in local variables and
 * prints them when a file ends. The constructor starts that thread only once both observers are
 * registered. The destructor raises the flag, wakes the wait and joins before destroying the
 * client, because the loop uses that handle until it returns.
 */
#include "platform/BenchDropCounter.h"

#include <mpv/client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace selbrin {
namespace {

constexpr const char* kOutputDrops = "frame-drop-count";
constexpr const char* kDecoderDrops = "decoder-frame-drop-count";

}  // namespace

BenchDropCounter::BenchDropCounter(mpv_handle* player) {
    watcher_ = mpv_create_weak_client(player, "bench-drops");
    if (!watcher_) return;
    if (mpv_observe_property(watcher_, 0, kOutputDrops, MPV_FORMAT_INT64) < 0 ||
        mpv_observe_property(watcher_, 0, kDecoderDrops, MPV_FORMAT_INT64) < 0) {
        // A null watcher is how the destructor knows that no thread was started; joining one that
        // never ran would throw.
        mpv_destroy(watcher_);
        watcher_ = nullptr;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

BenchDropCounter::~BenchDropCounter() {
    if (!watcher_) return;
    // A wakeup is used up by whichever wait returns next, an event's too: the flag stays.
    stop_ = true;
    mpv_wakeup(watcher_);
    thread_.join();
    mpv_destroy(watcher_);
}

void BenchDropCounter::Run() {
    // The counters are gone once a file has ended: what they last said is kept here.
    int64_t output = 0;
    int64_t decoder = 0;
    while (!stop_.load()) {
        const mpv_event* event = mpv_wait_event(watcher_, -1.0);
        switch (event->event_id) {
            case MPV_EVENT_SHUTDOWN:
                return;
            case MPV_EVENT_START_FILE:
                // Without this reset, a file that reports no counts would print those of the file
                // before it.
                output = decoder = 0;
                break;
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* change = static_cast<const mpv_event_property*>(event->data);
                // A property that has become unavailable arrives with no format and no data, so
                // this check also guards the dereference below.
                if (change->format != MPV_FORMAT_INT64) break;
                const int64_t value = *static_cast<const int64_t*>(change->data);
                if (std::strcmp(change->name, kOutputDrops) == 0) output = value;
                if (std::strcmp(change->name, kDecoderDrops) == 0) decoder = value;
                break;
            }
            case MPV_EVENT_END_FILE:
                std::fprintf(stderr, "bench-drops vo=%lld decoder=%lld\n", static_cast<long long>(output),
                             static_cast<long long>(decoder));
                std::fflush(stderr);
                break;
            default:
                break;
        }
    }
}

}  // namespace selbrin
