// The renderer's row operations against blending one pixel at a time with
// the plain formula, over every source, back buffer and alpha value, on
// both the vector path (long rows) and the one-pixel path (rows of 1 to 3).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pixel_rows.h"
#include "support/pixel_formula.h"

namespace {

using Row = std::vector<std::uint32_t>;

using testing_support::expectedOver;

// Every pair of source and back buffer values in red and green: 65 536
// pixels with the given source alpha.
void allPairs(int alpha, Row& src, Row& dst) {
    src.resize(65536);
    dst.resize(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        std::uint32_t lo = i & 0xFF, hi = i >> 8;
        src[i] = static_cast<std::uint32_t>(alpha) << 24 | lo << 16 | hi << 8 | ((i * 7) & 0xFF);
        dst[i] = 0xFF000000u | hi << 16 | lo << 8 | ((i * 13) & 0xFF);
    }
}

// Runs op over the row once whole (vector path) and once in pieces of at
// most three pixels (the per-pixel path), and gives both results.
using Op = std::function<void(std::uint32_t*, const std::uint32_t*, int)>;
std::pair<Row, Row> bothPaths(const Op& op, const Row& src, const Row& dst) {
    Row whole = dst, pieces = dst;
    op(whole.data(), src.data(), static_cast<int>(src.size()));
    for (std::size_t i = 0; i < src.size(); i += 3) {
        int n = static_cast<int>(std::min<std::size_t>(3, src.size() - i));
        op(pieces.data() + i, src.data() + i, n);
    }
    return {whole, pieces};
}

// The first pixel where got differs from want, for a readable failure.
::testing::AssertionResult sameRow(const Row& got, const Row& want, const Row& src, const Row& dst) {
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << std::hex << "pixel " << std::dec << i << std::hex << ": src " << src[i] << " over " << dst[i]
                   << " gave " << got[i] << ", want " << want[i];
    return ::testing::AssertionSuccess();
}

TEST(PixelRows, BlendMatchesTheFormulaForEveryAlphaAndChannelPair) {
    Row src, dst;
    for (int alpha = 0; alpha < 256; ++alpha) {
        SCOPED_TRACE("source alpha " + std::to_string(alpha));
        allPairs(alpha, src, dst);
        Row want(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) want[i] = expectedOver(dst[i], src[i], alpha);
        auto [whole, pieces] = bothPaths([](auto* d, auto* s, int n) { kit::rows::blend(d, s, n, 255); }, src, dst);
        ASSERT_TRUE(sameRow(whole, want, src, dst));
        ASSERT_TRUE(sameRow(pieces, want, src, dst));
        // The same alpha given for the whole row; the pixels' own is ignored.
        for (auto& p : src) p = (p & 0xFFFFFFu) | ((p * 31) & 0xFF) << 24;
        auto [cWhole, cPieces] =
            bothPaths([alpha](auto* d, auto* s, int n) { kit::rows::blendConstant(d, s, n, alpha); }, src, dst);
        ASSERT_TRUE(sameRow(cWhole, want, src, dst));
        ASSERT_TRUE(sameRow(cPieces, want, src, dst));
    }
}

TEST(PixelRows, BlendScalesEachPixelsAlphaByTheGlobalAlpha) {
    // White over black shows the alpha used in every channel; each global
    // alpha meets every source alpha.
    Row src(256), dst(256, 0xFF000000u);
    for (int a = 0; a < 256; ++a) src[a] = static_cast<std::uint32_t>(a) << 24 | 0xFFFFFFu;
    for (int global = 0; global < 256; ++global) {
        SCOPED_TRACE("global alpha " + std::to_string(global));
        Row want(256);
        for (int a = 0; a < 256; ++a) want[a] = expectedOver(dst[a], src[a], a * global / 255);
        auto [whole, pieces] =
            bothPaths([global](auto* d, auto* s, int n) { kit::rows::blend(d, s, n, global); }, src, dst);
        ASSERT_TRUE(sameRow(whole, want, src, dst));
        ASSERT_TRUE(sameRow(pieces, want, src, dst));
    }
    // A coloured source over a coloured back buffer at a few global alphas.
    Row csrc, cdst;
    for (int global : {1, 100, 254}) {
        SCOPED_TRACE("coloured, global alpha " + std::to_string(global));
        allPairs(0, csrc, cdst);
        for (std::size_t i = 0; i < csrc.size(); ++i)
            csrc[i] |= static_cast<std::uint32_t>((i * 5 + i / 256) & 0xFF) << 24;
        Row want(csrc.size());
        for (std::size_t i = 0; i < csrc.size(); ++i)
            want[i] = expectedOver(cdst[i], csrc[i], static_cast<int>(csrc[i] >> 24) * global / 255);
        auto [whole, pieces] =
            bothPaths([global](auto* d, auto* s, int n) { kit::rows::blend(d, s, n, global); }, csrc, cdst);
        ASSERT_TRUE(sameRow(whole, want, csrc, cdst));
        ASSERT_TRUE(sameRow(pieces, want, csrc, cdst));
    }
}

TEST(PixelRows, CopiesKeyedAndMaskedPixelsOnly) {
    Row src, dst;
    allPairs(0, src, dst);
    // Alpha 0 or 255 (a colour key) in an irregular pattern.
    for (std::size_t i = 0; i < src.size(); ++i)
        if ((i * 2654435761u) >> 31) src[i] |= 0xFF000000u;
    Row want(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) want[i] = expectedOver(dst[i], src[i], static_cast<int>(src[i] >> 24));
    auto [whole, pieces] = bothPaths([](auto* d, auto* s, int n) { kit::rows::copyKeyed(d, s, n); }, src, dst);
    EXPECT_TRUE(sameRow(whole, want, src, dst));
    EXPECT_TRUE(sameRow(pieces, want, src, dst));

    // A plain copy makes every pixel opaque.
    for (std::size_t i = 0; i < src.size(); ++i) want[i] = expectedOver(dst[i], src[i], 255);
    auto [cWhole, cPieces] = bothPaths([](auto* d, auto* s, int n) { kit::rows::copy(d, s, n); }, src, dst);
    EXPECT_TRUE(sameRow(cWhole, want, src, dst));
    EXPECT_TRUE(sameRow(cPieces, want, src, dst));

    // A text mask: any non-zero byte sets the colour (made opaque).
    std::vector<std::uint8_t> mask(src.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = (i % 7 == 0 || i % 11 == 3) ? static_cast<std::uint8_t>(1 + i % 255) : 0;
    const std::uint32_t colour = 0x00C08040u;
    for (std::size_t i = 0; i < src.size(); ++i) want[i] = mask[i] ? expectedOver(dst[i], colour, 255) : dst[i];
    // Through the src pointer: the offset of this pixel in the mask.
    auto masked = [&](std::uint32_t* d, const std::uint32_t* s, int n) {
        kit::rows::fillMasked(d, mask.data() + (s - src.data()), n, colour);
    };
    auto [mWhole, mPieces] = bothPaths(masked, src, dst);
    EXPECT_TRUE(sameRow(mWhole, want, src, dst));
    EXPECT_TRUE(sameRow(mPieces, want, src, dst));
}

}  // namespace
