#pragma once
#include <cstdint>

#include "core/MediaPlayer.h"

namespace selbrin {

// A picture scaled onto a display rectangle of which the window shows only a part (a movie
// larger than its window, or placed partly outside it) need only have that part converted and
// drawn. The plan says which source pixels are seen and where they go, so that the part drawn
// lands exactly where it lies in the whole picture, give or take the rounding of one pixel.
struct CropPlan {
    bool crop = false;   // false: draw the whole picture onto the display rectangle
    DisplayRect source;  // the source pixels to keep (within 0,0 .. width,height)
    DisplayRect target;  // where they go, in the coordinates of the display rectangle
};

// display: where the whole picture is drawn; visible: the part of those coordinates the window
// shows; the source picture is width x height pixels. Crop offsets and sizes keep to multiples of
// `align` (2 keeps the colour planes of 4:2:0 and 4:2:2 pictures whole), except at the picture's
// right and bottom edges.
CropPlan PlanVisibleCrop(const DisplayRect& display, const DisplayRect& visible, int32_t width, int32_t height,
                         int32_t align);

}  // namespace selbrin
