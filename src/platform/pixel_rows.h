// Row operations of the software renderer: one call draws a run of pixels
// of one row into the back buffer, so the per-pixel work has no branches
// and uses vector instructions where the machine has them.
//
// Every operation gives exactly the pixels that over() gives one pixel at
// a time; the back buffer is always opaque, and every pixel written is too.
#pragma once

#include <cstdint>

namespace kit::rows {

// a/255 of src over dst, each channel rounded down; the result is opaque.
// a is 0..255: 0 leaves dst, 255 gives src.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t src, int a) {
    if (a >= 255) return 0xFF000000u | (src & 0xFFFFFFu);
    if (a <= 0) return dst;
    int inv = 255 - a;
    std::uint32_t r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * inv) / 255;
    std::uint32_t g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inv) / 255;
    std::uint32_t b = ((src & 0xFF) * a + (dst & 0xFF) * inv) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The alpha a picture's pixel of alpha srcAlpha is drawn with under the
// global blend alpha (255 when no blending is set).
inline int scaledAlpha(int srcAlpha, int globalAlpha) { return srcAlpha * globalAlpha / 255; }

// dst[i] = src[i], made opaque (alpha 255 for every pixel).
void copy(std::uint32_t* dst, const std::uint32_t* src, int n);
// Pixels of alpha 0 leave dst, the others are copied. Only for pictures
// whose alpha is 0 or 255 (a colour key): it is then exact.
void copyKeyed(std::uint32_t* dst, const std::uint32_t* src, int n);
// Each pixel over dst with scaledAlpha(its alpha, globalAlpha).
void blend(std::uint32_t* dst, const std::uint32_t* src, int n, int globalAlpha);
// Each pixel over dst with the same alpha a, whatever its own alpha.
void blendConstant(std::uint32_t* dst, const std::uint32_t* src, int n, int a);
// colour where mask[i] is non-zero; dst elsewhere.
void fillMasked(std::uint32_t* dst, const std::uint8_t* mask, int n, std::uint32_t colour);

}  // namespace kit::rows
