#include "platform/pixel_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit::rows {
namespace {

constexpr std::uint32_t OPAQUE = 0xFF000000u;

// x / 255 without a division, exact for x in 0..255*255: the range of
// every product and every sum of two channel products below.
inline std::uint32_t div255(std::uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// over() for a in 0..255 without branches: red and blue side by side in
// one word (each product fits 16 bits), then green.
inline std::uint32_t mix(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
    std::uint32_t inv = 255 - a;
    std::uint32_t rb = (src & 0xFF00FFu) * a + (dst & 0xFF00FFu) * inv;
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    std::uint32_t g = ((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inv;
    g = (g + 1 + (g >> 8)) & 0xFF00u;
    return OPAQUE | rb | g;
}

#if defined(__SSE2__)
// x / 255 in each 16-bit lane: x * 0x8081 >> 23, exact for x in 0..255*255.
inline __m128i div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(-0x7F7F)), 7); }

// Two pixels as eight 16-bit channels: src over dst with the alpha of
// each pixel's lane (all four lanes of a pixel hold it).
inline __m128i mix(__m128i dst, __m128i src, __m128i alpha) {
    const __m128i full = _mm_set1_epi16(255);
    return div255(_mm_add_epi16(_mm_mullo_epi16(src, alpha), _mm_mullo_epi16(dst, _mm_sub_epi16(full, alpha))));
}

// Each pixel's alpha in all four of its lanes.
inline __m128i spreadAlpha(__m128i px) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF); }

// Where the alpha of each pixel comes from.
enum class AlphaFrom {
    Pixel,        // its own alpha
    ScaledPixel,  // its own alpha times alpha / 255
    Constant      // alpha
};

// Four pixels at a time; returns how many were done.
template <AlphaFrom From>
int blend4(std::uint32_t* dst, const std::uint32_t* src, int n, int alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(OPAQUE));
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
        __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
        __m128i aLo = a, aHi = a;
        if constexpr (From == AlphaFrom::Pixel) {
            aLo = spreadAlpha(sLo);
            aHi = spreadAlpha(sHi);
        } else if constexpr (From == AlphaFrom::ScaledPixel) {
            aLo = div255(_mm_mullo_epi16(spreadAlpha(sLo), a));
            aHi = div255(_mm_mullo_epi16(spreadAlpha(sHi), a));
        }
        __m128i out = _mm_packus_epi16(mix(dLo, sLo, aLo), mix(dHi, sHi, aHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(out, opaque));
    }
    return i;
}
#endif

}  // namespace

void copy(std::uint32_t* dst, const std::uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i] | OPAQUE;
}

void copyKeyed(std::uint32_t* dst, const std::uint32_t* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(OPAQUE));
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(s, alphaBits), zero);
        __m128i out = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
#endif
    for (; i < n; ++i)
        if (src[i] >> 24) dst[i] = src[i];
}

void blend(std::uint32_t* dst, const std::uint32_t* src, int n, int globalAlpha) {
    int i = 0;
#if defined(__SSE2__)
    // At 255 the scaling changes nothing: leave it out.
    i = globalAlpha == 255 ? blend4<AlphaFrom::Pixel>(dst, src, n, 255)
                           : blend4<AlphaFrom::ScaledPixel>(dst, src, n, globalAlpha);
#endif
    const std::uint32_t ga = static_cast<std::uint32_t>(globalAlpha);
    for (; i < n; ++i) dst[i] = mix(dst[i], src[i], div255((src[i] >> 24) * ga));
}

void blendConstant(std::uint32_t* dst, const std::uint32_t* src, int n, int a) {
    int i = 0;
#if defined(__SSE2__)
    i = blend4<AlphaFrom::Constant>(dst, src, n, a);
#endif
    for (; i < n; ++i) dst[i] = mix(dst[i], src[i], static_cast<std::uint32_t>(a));
}

void fillMasked(std::uint32_t* dst, const std::uint8_t* mask, int n, std::uint32_t colour) {
    colour |= OPAQUE;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    for (; i + 4 <= n; i += 4) {
        std::uint32_t m4;
        std::memcpy(&m4, mask + i, 4);
        if (m4 == 0) continue;
        // Each mask byte spread over its pixel: all ones where it is zero.
        __m128i m = _mm_cmpeq_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero);
        m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(m, m), _mm_unpacklo_epi8(m, m));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(m, d), _mm_andnot_si128(m, c)));
    }
#endif
    for (; i < n; ++i)
        if (mask[i]) dst[i] = colour;
}

}  // namespace kit::rows
