// The knives must stand out against the stage backdrops as they do on
// black: the contrast between each knife's light blade (and its dark ink)
// and the backdrop behind the play area, measured over the whole width of
// every area's backdrop, from the bottom of a stage to high up in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "look/look.h"
#include "platform/headless.h"
#include "platform/kit.h"

namespace {

double channel(std::uint32_t c) {
    const double v = (c & 0xFF) / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance, as for the contrast of text on the web.
double luminance(std::uint32_t argb) {
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

// The knife cells of the block sheet: right, up, left, down.
constexpr int KNIFE_CELLS[] = {2, 4, 6, 7};

// 3:1, the least contrast asked of shapes that must be made out.
constexpr double LEAST_CONTRAST = 3.0;

TEST(Contrast, KnivesStandOutAgainstEveryBackdropAsOnBlack) {
    kit::HeadlessOptions o;
    o.drawAll = true;
    o.printUrls = false;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    kit::setFileRoots(GAME_DIR, GAME_DIR);
    int sheet[100];
    ASSERT_EQ(kit::loadImageCells("data/img/block.png", 100, 10, 10, 32, 32, sheet), 0);
    // The blade: the knife's lightest quarter; the ink: its darkest quarter.
    double blade = 1.0, ink = 0.0;
    for (int cell : KNIFE_CELLS) {
        kit::clearScreen();
        kit::drawBox(0, 0, 64, 64, 0xFF00FF, true);
        kit::drawImage(0, 0, sheet[cell], true);
        const std::uint32_t* px = kit::screenPixels();
        std::vector<double> lum;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if ((px[y * kit::SCREEN_W + x] & 0xFFFFFF) != 0xFF00FF) lum.push_back(luminance(px[y * kit::SCREEN_W + x]));
        ASSERT_FALSE(lum.empty()) << cell;
        blade = std::min(blade, percentile(lum, 0.75));
        ink = std::max(ink, percentile(lum, 0.25));
    }
    EXPECT_GT(contrast(blade, 0.0), 2 * LEAST_CONTRAST) << "on black";

    look::StageBackdrop backdrop;
    for (int area = 0; area < look::AREA_COUNT; ++area) {
        SCOPED_TRACE(look::areaKey(area));
        double worst = 1e9;
        for (int camY : {480, 0})
            for (int camX = 0; camX < 5120; camX += 320) {
                kit::clearScreen();
                backdrop.draw(area, camX, camY, 480);
                const std::uint32_t* px = kit::screenPixels();
                std::vector<double> lum;
                for (int i = 0; i < kit::SCREEN_W * kit::SCREEN_H; i += 7) lum.push_back(luminance(px[i]));
                // Against the backdrop's light end and its dark end (its
                // tenths), the knife stands out by its blade or its ink.
                for (double behind : {percentile(lum, 0.9), percentile(lum, 0.1)})
                    worst = std::min(worst, std::max(contrast(blade, behind), contrast(ink, behind)));
            }
        std::printf("[ contrast ] %s: knives stand out %.1f:1 at worst\n", look::areaKey(area), worst);
        EXPECT_GE(worst, LEAST_CONTRAST);
    }
    kit::end();
}

}  // namespace
