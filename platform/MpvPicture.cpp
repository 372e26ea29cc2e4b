#include "platform/MpvPicture.h"

#include <mpv/client.h>

#include <algorithm>
#include <cstring>

#include "core/PictureSize.h"
#include "platform/MpvNode.h"
#include "platform/MpvOptions.h"

namespace selbrin {

int TaggedQuarterTurns(const mpv_node& trackList) {
    if (trackList.format != MPV_FORMAT_NODE_ARRAY) return 0;
    const mpv_node* chosen = nullptr;
    for (int i = 0; i < trackList.u.list->num; ++i) {
        const mpv_node& track = trackList.u.list->values[i];
        const mpv_node* type = MapValue(track, mpv::kTrackType, MPV_FORMAT_STRING);
        if (!type || std::strcmp(type->u.string, mpv::kVideoType) != 0 || MapFlag(track, mpv::kTrackAlbumArt)) continue;
        if (!chosen) chosen = &track;
        if (MapFlag(track, mpv::kTrackDefault)) {
            chosen = &track;
            break;
        }
    }
    // mpv lists no rotation for a picture without one.
    const mpv_node* degrees = chosen ? MapValue(*chosen, mpv::kTrackRotation, MPV_FORMAT_INT64) : nullptr;
    return degrees ? std::max(0, QuarterTurns(degrees->u.int64)) : 0;
}

std::string PictureFilters(const std::optional<DisplayRect>& source, int turns) {
    std::string filters;
    const auto add = [&filters](const std::string& filter) { filters += (filters.empty() ? "" : ",") + filter; };
    // Offsets already even where the colour planes need it.
    if (source)
        add("lavfi-crop=w=" + std::to_string(source->right - source->left) +
            ":h=" + std::to_string(source->bottom - source->top) + ":x=" + std::to_string(source->left) +
            ":y=" + std::to_string(source->top) + ":exact=1");
    // Exact pixels, as mpv's outputs turn them; a flip upside down costs nothing (lines read
    // backwards), so a half turn flips that way and then across.
    switch (turns) {
        case 1:
            add("lavfi-transpose=dir=clock");
            break;
        case 2:
            add("lavfi-vflip");
            add("lavfi-hflip");
            break;
        case 3:
            add("lavfi-transpose=dir=cclock");
            break;
        default:
            break;
    }
    return filters;
}

bool FullChromaPicture(const std::string& pixelFormat) {
    static constexpr const char* kFull[] = {"rgb",  "bgr",    "argb",    "abgr",    "0rgb", "0bgr", "gbr",
                                            "pal8", "yuv444", "yuva444", "yuvj444", "xyz",  "ayuv"};
    return std::any_of(std::begin(kFull), std::end(kFull),
                       [&](const char* prefix) { return pixelFormat.starts_with(prefix); });
}

}  // namespace selbrin
