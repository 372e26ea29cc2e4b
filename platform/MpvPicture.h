#pragma once
#include <optional>
#include <string>

#include "core/MediaPlayer.h"

struct mpv_node;

namespace selbrin {

// The filters the player puts before mpv's video output: a crop to the part of the picture the
// window shows, and the turn a movie is tagged with where the output cannot turn a picture
// itself (the program's own output: mpv's render API takes a picture for turned as tagged, but
// its software renderer draws it as decoded, cut to the turned size, and aborts on it).

// The quarter turns clockwise a file's picture is tagged with (its display matrix, as mpv reads
// it), from mpv's list of the file's streams (track-list, before one is chosen): those of the
// picture mpv will choose, the stream marked as the default or else the first. 0 for none, and
// for an angle between quarter turns.
int TaggedQuarterTurns(const mpv_node& trackList);

// mpv's filter list ("vf") for a crop of the decoded picture to `source` pixels, if any, and then
// `turns` quarter turns clockwise; empty for neither.
std::string PictureFilters(const std::optional<DisplayRect>& source, int turns);

// Whether mpv's decoded pixel format (video-params/pixelformat) has a colour for every pixel,
// not one for two or four (RGB, palettes, 4:4:4). swscale scales such a picture through colour
// at half the width, whatever its flags: scaled up, each colour edge gets a band one source
// pixel wide of the two colours blended (a 2 x 2 movie shows no pure quarter but one). zimg
// replicates them exactly.
bool FullChromaPicture(const std::string& pixelFormat);

}  // namespace selbrin
