#pragma once
#include <cstdint>

#include "core/MediaPlayer.h"
#include "core/PictureSize.h"

namespace selbrin {

// How a picture is drawn onto a display rectangle of which a window may show only a part (a
// movie larger than its window, or placed partly outside it): which source pixels are converted,
// at what size, and where they go, so that the part drawn lands exactly where it lies in the
// whole picture.
//
// A display rectangle that is a whole multiple of the picture's natural size, or one pixel less
// on an axis (as automatic placement sizes it), shows each source pixel as a whole block: the
// picture is converted at that whole multiple and its last column or row is cut, never scaled
// to the pixel less. Other sizes are scaled to the display rectangle.
struct CropPlan {
    bool crop = false;   // false: every source pixel is converted
    DisplayRect source;  // the source pixels converted, within 0,0 .. decoded width,height
    // Where they go, at the size they are converted to, in the coordinates of the display
    // rectangle; it may reach a pixel beyond the display rectangle (the cut column or row).
    DisplayRect target;
    // The part of target to show: target cut to the display rectangle. Its top-left corner is
    // target's.
    DisplayRect drawn;
};

// display: where the whole picture is drawn; visible: the part of those coordinates the window
// shows. decoded: the source pixels, before they are turned by `turns` quarter turns clockwise;
// natural: the picture's size at scale 1, as shown (turned, pixel aspect applied). The crop's
// offsets in the decoded picture keep to multiples of `align` (2 keeps the colour planes of 4:2:0
// and 4:2:2 pictures whole); the pixels that adds on the hidden side lie outside what is shown
// or still where they belong in the whole picture.
CropPlan PlanVisibleCrop(const DisplayRect& display, const DisplayRect& visible, PictureSize decoded,
                         PictureSize natural, int turns, int32_t align);

}  // namespace selbrin
