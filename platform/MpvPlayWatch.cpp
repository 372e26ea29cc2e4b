/*
 * A repeating timer drives the looks: each judges the answers mpv has given so far, then asks for
 * new ones, so a verdict rests on what an earlier round brought. The replies fill one shared clock
 * record, and a count of outstanding replies keeps rounds from overlapping. Either verdict stops
 * the timer before its callback runs.
 */
#include "platform/MpvPlayWatch.h"

#include <mpv/client.h>

#include <utility>
#include <vector>

#include "platform/MpvHandle.h"
#include "platform/MpvNode.h"
#include "platform/MpvOptions.h"

namespace selbrin {
namespace {

constexpr auto kLook = std::chrono::milliseconds(250);

}  // namespace

MpvPlayWatch::MpvPlayWatch(MpvHandle& handle, std::function<void()> stalled, std::function<void()> unanswered)
    : handle_(handle), stalled_(std::move(stalled)), unanswered_(std::move(unanswered)), watch_(kStallLimit) {
    timer_.setInterval(kLook);
    QObject::connect(&timer_, &QTimer::timeout, &receiver_, [this] { Look(); });
}

// Asks at once, so that the first look, 250 ms later, can already have answers to judge.
void MpvPlayWatch::Start(const MovieFileCheck::Identity& file) {
    file_ = file;
    watch_.Restart(Clock::now());
    clock_ = {};
    asked_ = 0;
    timer_.start();
    Ask();
}

void MpvPlayWatch::Stop() { timer_.stop(); }

void MpvPlayWatch::Look() {
    const auto now = Clock::now();
    if (handle_.Unresponsive(now)) {
        Stop();
        unanswered_();
        return;
    }
    const std::vector<double> progress{clock_.position, static_cast<double>(BytesReadOfFile(file_))};
    const auto allowed = std::chrono::duration_cast<Clock::duration>(StandStillAllowed(clock_, kStallLimit));
    if (watch_.Stalled(now, progress, ReadingFile(file_), allowed)) {
        Stop();
        stalled_();
        return;
    }
    // With three of four answers in, asked_ is 1 and this look asks nothing: a slow mpv does not
    // pile up requests.
    if (asked_ == 0) Ask();
}

// Where the play stands now: mpv's answers come among its events, for the next look.
void MpvPlayWatch::Ask() {
    // Only a request the handle accepted is counted; counting a refused one would keep asked_
    // above 0 and end the asking.
    const auto ask = [this](const char* name, mpv_format format, std::function<void(const mpv_event&)> take) {
        if (handle_.GetProperty(name, format, [this, take = std::move(take)](const mpv_event& reply) {
                --asked_;
                take(reply);
            }))
            ++asked_;
    };
    // No number becomes -1, which stays distinct from a play standing at 0.
    ask(mpv::kPlaybackTime, MPV_FORMAT_DOUBLE,
        [this](const mpv_event& reply) { clock_.position = ReplyNumber(reply).value_or(-1.0); });
    ask(mpv::kSoundTime, MPV_FORMAT_DOUBLE,
        [this](const mpv_event& reply) { clock_.soundPlaying = ReplyNumber(reply).has_value(); });
    ask(mpv::kDuration, MPV_FORMAT_DOUBLE, [this](const mpv_event& reply) { clock_.duration = ReplyNumber(reply); });
    // A failed reply clears both fields, so no old read position lingers.
    ask(mpv::kDemuxerState, MPV_FORMAT_NODE, [this](const mpv_event& reply) {
        const mpv_node* state = ReplyNode(reply);
        const mpv_node* end = state ? MapValue(*state, mpv::kDemuxerReadUpTo, MPV_FORMAT_DOUBLE) : nullptr;
        clock_.readUpTo = end ? std::optional(end->u.double_) : std::nullopt;
        clock_.readToEnd = state && MapFlag(*state, mpv::kDemuxerAtEnd);
    });
}

}  // namespace selbrin
