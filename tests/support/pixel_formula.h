// The renderer's blend written the plain way, one pixel and one channel at
// a time: what every fast path of the renderer must give exactly.
#pragma once

#include <cstdint>

namespace testing_support {

// a/255 of src over dst, channel by channel, rounded down; opaque result.
inline std::uint32_t expectedOver(std::uint32_t dst, std::uint32_t src, int a) {
    if (a == 0) return dst;
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

}  // namespace testing_support
