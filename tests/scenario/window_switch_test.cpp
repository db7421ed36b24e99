// F1 and the options' window line switch the window mode between frames;
// the switch releases every picture and the game loads them all again.
#include <gtest/gtest.h>

#include <cstring>

#include "app/scene_table.h"
#include "frame/game.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "support/headless_kit.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace {

using testing_support::TempGame;

int savedInt(const TempGame& g, std::size_t offset) {
    std::string b = g.read("HiScore.dat");
    if (b.size() < offset + 4) return -12345;
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return static_cast<int>(v);
}

void writeRecordWithWindowMode(const TempGame& g, int mode) {
    clearProgress();
    resetProgress();
    windowMode = mode;
    auto bytes = progressToBytes();
    g.write("HiScore.dat", std::string(bytes.begin(), bytes.end()));
}

constexpr std::size_t WINDOW_MODE_AT = 1460;

TEST(WindowSwitch, ReloadsNeverPileUpPictures) {
    TempGame g;
    {
        testing_support::ScopedChdir here(g.dir());
        testing_support::HeadlessKit k;
        createScenes();
        reloadAllGraphics();
        // The first switch drops the copies that constructors loaded before
        // the first reload; from then on every switch must end at the same count.
        kit::setWindowMode(0);
        reloadAllGraphics();
        const int loaded = kit::liveImageCount();
        EXPECT_GT(loaded, 50) << "the game's pictures are there";
        for (int i = 0; i < 20; ++i) {
            kit::setWindowMode(i % 2);
            reloadAllGraphics();
            ASSERT_EQ(kit::liveImageCount(), loaded) << "after switch " << i;
        }
        destroyScenes();
    }
}

TEST(WindowSwitch, F1SwitchesOncePerPressAndTheNextSaveKeepsIt) {
    struct Case {
        const char* keys;
        int expected;
    };
    // Windowed at start. However long F1 is held, a press switches once;
    // a second press switches back.
    const Case cases[] = {
        {"5 f1\n6 -\n", 1},
        {"5 f1\n11 -\n", 1},
        {"5 f1\n17 -\n", 1},
        {"5 f1\n11 -\n20 f1\n32 -\n", 0},
    };
    for (const auto& c : cases) {
        TempGame g;
        writeRecordWithWindowMode(g, 0);
        g.write("keys.txt", std::string(c.keys) + "125 z\n128 -\n150 z\n152 -\n");
        auto r = g.run({"--frames", "200", "--input", "keys.txt"});
        ASSERT_NE(r.out.find("frames=200 scene=3"), std::string::npos) << r.out;
        EXPECT_EQ(savedInt(g, WINDOW_MODE_AT), c.expected) << c.keys;
    }
}

}  // namespace
