#include "platform/MpvPicturePlacer.h"

#include "platform/MpvHandle.h"
#include "platform/MpvOptions.h"
#include "platform/MpvPicture.h"
#include "platform/MpvVideoWindow.h"
#include "platform/SoftwareVideoOutput.h"

namespace selbrin {
namespace {

bool IsEmpty(const DisplayRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

}  // namespace

MpvPicturePlacer::MpvPicturePlacer(MpvHandle& handle, MpvVideoWindow& window,
                                   const std::optional<MpvPictureInfo>& picture)
    : handle_(handle), window_(window), picture_(picture) {}

void MpvPicturePlacer::StartFile() {
    rect_.reset();
    turns_ = 0;
    SetFilters({});
}

void MpvPicturePlacer::TurnFile(int turns) {
    turns_ = turns;
    SetFilters(PictureFilters(std::nullopt, turns_));
}

void MpvPicturePlacer::PlaceWhole() {
    rect_.reset();
    Apply(false);
}

void MpvPicturePlacer::Place(const DisplayRect& rect, QWidget* surface) {
    rect_ = rect;
    surface_ = surface;
    Apply(true);
}

void MpvPicturePlacer::Show() {
    const DisplayRect drawn = Plan(false).drawn;
    if (!IsEmpty(drawn) && !window_.Visible()) window_.Show();
}

void MpvPicturePlacer::Forget() { filters_.clear(); }

void MpvPicturePlacer::Apply(bool mayCrop) {
    if (!window_.Widget()) return;
    CropPlan plan = Plan(mayCrop);
    if (IsEmpty(plan.drawn)) {
        window_.Hide();
        return;
    }
    if (!SetFilters(PictureFilters(plan.crop ? std::optional(plan.source) : std::nullopt, turns_)) && plan.crop) {
        plan = Plan(false);  // the whole picture, then
        SetFilters(PictureFilters(std::nullopt, turns_));
    }
    window_.Place(plan.drawn);
    // The program's own output draws at the window's new size (already on the server), the
    // picture converted at the plan's size.
    if (SoftwareVideoOutput* software = handle_.SoftwareVideo()) {
        const DisplayRect& drawn = plan.drawn;
        software->SetWindow(static_cast<uint32_t>(window_.Widget()->winId()), drawn.right - drawn.left,
                            drawn.bottom - drawn.top, plan.target.right - plan.target.left,
                            plan.target.bottom - plan.target.top);
    }
}

CropPlan MpvPicturePlacer::Plan(bool mayCrop) const {
    if (!picture_) {
        const DisplayRect rect = rect_.value_or(DisplayRect{});
        return {false, {}, rect, rect};
    }
    const DisplayRect natural{0, 0, picture_->natural.width, picture_->natural.height};
    const DisplayRect rect = rect_.value_or(natural);
    if (mayCrop && rect_ && picture_->cutSavesWork && surface_ && window_.IsIn(surface_))
        return window_.PlanVisibleCrop(rect, picture_->decoded, picture_->natural, picture_->shownTurns);
    return PlanVisibleCrop(rect, rect, picture_->decoded, picture_->natural, picture_->shownTurns, 1);
}

bool MpvPicturePlacer::SetFilters(const std::string& filters) {
    if (filters == filters_) return true;
    // The whole picture is the last resort: nothing more to ask for.
    const bool whole = filters == PictureFilters(std::nullopt, turns_);
    const auto refused = [this, filters, whole](const mpv_event& reply) {
        if (reply.error >= 0 || filters_ != filters || whole) return;
        // mpv keeps what it had: ask for the whole picture again. (Not assigned from a literal:
        // GCC 12 takes that copy, inlined here, for an overlapping one and warns.)
        filters_ = std::string(1, '?');
        Apply(false);
    };
    if (!handle_.SetProperty(mpv::kVideoFilters, filters, refused)) return false;
    filters_ = filters;
    return true;
}

}  // namespace selbrin
