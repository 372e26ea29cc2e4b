#pragma once
#include <cstdint>

namespace selbrin {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    int64_t Pixels() const { return int64_t{width} * height; }
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The quarter turns clockwise (0 to 3) of a rotation in degrees clockwise, as a movie is tagged
// to be shown; -1 for an angle between them.
int QuarterTurns(int64_t degrees);

// The natural size of a picture of `stored` pixels, each `pixelAspect` times as wide as it is
// high, given the display size the decoder reports for it, shown turned by `degrees` clockwise.
// - Pixels narrower than square keep the stored height and narrow the picture: width ×
//   pixelAspect, rounded (a 720 × 480 NTSC picture at 4:3 is 640 × 480, as FFmpeg reports it;
//   the decoder's display size would make it 720 × 540). Square and wider pixels, and an aspect
//   that makes no sense: the display size as reported.
// - Pixels that are not square and make a picture within 1 % of 4:3 or 16:9 make it that exact
//   aspect, at the stored height: the aspects of NTSC video are 4:3 meant with pixels of a
//   rounded ratio (a 352 × 240 VCD at 200:219 is 321.46 wide, meant as 320). Square pixels are
//   the picture as stored, whatever its aspect.
// - A picture turned by a quarter turn or three is shown on its side: width and height swap.
PictureSize NaturalPictureSize(PictureSize stored, double pixelAspect, PictureSize display, int64_t degrees = 0);

// How many threads decode a picture of `stored` pixels. One up to a standard-definition picture
// (720 x 576 pixels): a single thread decodes it several times over in real time on any machine,
// and a second one only adds the hand-over of every frame between them. Two above that, or when
// the size is not known, so that a slow dual-core machine keeps up with 720-line H.264.
int DecoderThreads(PictureSize stored);

}  // namespace selbrin
