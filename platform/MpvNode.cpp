/*
 * Reads mpv's node maps and property replies, checking presence and format before the value, so a
 * mismatch yields null, false, 0 or nothing. Returned node pointers point into the caller's map or
 * reply and last no longer than its data.
 */
#include "platform/MpvNode.h"

#include <cstring>

namespace selbrin {

const mpv_node* MapValue(const mpv_node& map, const char* key, mpv_format format) {
    if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
    const mpv_node_list& entries = *map.u.list;
    for (int i = 0; i < entries.num; ++i) {
        // The first entry with this key decides: in another format it gives null, with no further
        // search.
        if (std::strcmp(entries.keys[i], key) == 0)
            return entries.values[i].format == format ? &entries.values[i] : nullptr;
    }
    return nullptr;
}

bool MapFlag(const mpv_node& map, const char* key) {
    const mpv_node* flag = MapValue(map, key, MPV_FORMAT_FLAG);
    return flag && flag->u.flag != 0;
}

int32_t MapSize(const mpv_node& map, const char* key) {
    const mpv_node* value = MapValue(map, key, MPV_FORMAT_INT64);
    // Checked before the narrowing cast: -1 or 2147483648 gives 0.
    if (!value || value->u.int64 < 0 || value->u.int64 > INT32_MAX) return 0;
    return static_cast<int32_t>(value->u.int64);
}

const mpv_node* ReplyNode(const mpv_event& reply) {
    // The reply must answer a property read, since its data is cast to that type.
    const auto* property = static_cast<const mpv_event_property*>(reply.data);
    if (reply.error < 0 || !property || property->format != MPV_FORMAT_NODE || !property->data) return nullptr;
    return static_cast<const mpv_node*>(property->data);
}

std::optional<double> ReplyNumber(const mpv_event& reply) {
    const auto* property = static_cast<const mpv_event_property*>(reply.data);
    if (reply.error < 0 || !property || property->format != MPV_FORMAT_DOUBLE || !property->data) return std::nullopt;
    return *static_cast<const double*>(property->data);
}

}  // namespace selbrin
