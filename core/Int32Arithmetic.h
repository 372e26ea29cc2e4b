#pragma once
#include <cstdint>
#include <limits>

namespace selbrin {

// Screen geometry is signed 32-bit. Sums and products of stored values are worked out in
// 64 bits and brought back by saturation, so extreme settings give the nearest representable
// value instead of wrapping round to a value of the opposite sign.
constexpr int32_t SaturateToInt32(int64_t value) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value < lo ? lo : (value > hi ? hi : value));
}

// a - b, saturated.
constexpr int32_t SaturatingDifference(int32_t a, int32_t b) { return SaturateToInt32(int64_t{a} - int64_t{b}); }

}  // namespace selbrin
