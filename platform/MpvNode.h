#pragma once
#include <mpv/client.h>

#include <cstdint>
#include <optional>

namespace selbrin {

// Reading what mpv answers in its own node form.

// The value under key in one of mpv's maps, of the format asked; null where it is not a map,
// has no such key, or holds another format there.
const mpv_node* MapValue(const mpv_node& map, const char* key, mpv_format format);
// A flag under key; false where there is none.
bool MapFlag(const mpv_node& map, const char* key);
// A size in pixels under key; 0 where there is none that fits.
int32_t MapSize(const mpv_node& map, const char* key);

// The node a read asked in MPV_FORMAT_NODE was answered with; null where mpv gave none.
const mpv_node* ReplyNode(const mpv_event& reply);
// The number a read asked in MPV_FORMAT_DOUBLE was answered with; nothing where mpv gave none.
std::optional<double> ReplyNumber(const mpv_event& reply);

}  // namespace selbrin
