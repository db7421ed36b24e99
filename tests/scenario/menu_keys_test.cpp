// Return decides and Escape goes back on every menu screen whatever the
// bindings: with Return and Escape bound to walking and other keys on
// buttons 1 and 2, each menu does exactly what it does with the defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/scene_table.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "frame/scene_table.h"
#include "frame/settings.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace {

using testing_support::TempGame;

int code(const char* name) { return kit::inputByName(name); }

// What a run shows: the scene of each frame and a digest of its picture.
struct Trace {
    std::vector<int> scenes;
    std::vector<std::uint64_t> pictures;
    std::vector<std::uint8_t> record;
    bool operator==(const Trace&) const = default;
};

std::uint64_t digest(const std::uint32_t* px) {
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < kit::SCREEN_W * kit::SCREEN_H; ++i) h = (h ^ px[i]) * 1099511628211ull;
    return h;
}

Trace run(int start, const kit::Bindings& table, const std::string& script, int frames = 40) {
    Trace t;
    TempGame g;
    g.write("settings.ini", "ranking_server = 127.0.0.1:9\n");
    testing_support::ScopedChdir here(g.dir());
    kit::setFileRoots("", "");
    settings::load();
    kit::setBindings(table);
    clearProgress();
    resetProgress();
    advCut = 1;
    kit::HeadlessOptions o;
    std::string error;
    EXPECT_TRUE(kit::parseInputScript(script, o.input, error)) << error;
    o.drawAll = true;
    o.printUrls = false;
    kit::selectHeadlessBackend(o);
    EXPECT_EQ(kit::init(), 0);
    kit::seedRandom(1);
    createScenes();
    reloadAllGraphics();
    sceneNo = start;
    sceneChange = 1;
    quitRequest = 0;
    for (int f = 0; f < frames && quitRequest == 0; ++f) {
        kit::processMessage();
        kit::clearScreen();
        dispatchScenes();
        kit::flip();
        t.scenes.push_back(sceneNo);
        t.pictures.push_back(digest(kit::screenPixels()));
    }
    t.record = progressToBytes();
    destroyScenes();
    kit::end();
    kit::setBindings(kit::defaultBindings());
    settings::reset();
    return t;
}

TEST(MenuKeys, ReturnDecidesAndEscapeGoesBackOnEveryMenuWhateverTheBindings) {
    kit::Bindings odd;
    odd[kit::BIND_LEFT] = {{code("return")}, {}};
    odd[kit::BIND_RIGHT] = {{code("escape")}, {}};
    odd[kit::BIND_UP] = {{code("i")}, {}};
    odd[kit::BIND_DOWN] = {{code("k")}, {}};
    odd[kit::BIND_BUTTON1] = {{code("j")}, {}};
    odd[kit::BIND_BUTTON2] = {{code("l")}, {}};
    odd[kit::BIND_BUTTON3] = {{code("u")}, {}};
    odd[kit::BIND_WATCH] = {{code("o")}, {}};
    const struct {
        int scene;
        const char* name;
    } menus[] = {
        {SCENE_TITLE, "title"},  {SCENE_OPTION, "options"},  {SCENE_STAGE_SELECT, "map"},
        {SCENE_HELP, "help"},    {SCENE_CREDIT, "credits"},  {SCENE_NET, "account"},
        {SCENE_NET_RANKING, "ranking"}, {SCENE_CONTROLS, "controls"},
    };
    const struct {
        const char* key;
        const char* button;  // its button's key in the odd table
    } keys[] = {{"return", "j"}, {"escape", "l"}};
    for (const auto& m : menus) {
        ASSERT_TRUE(isMenuScene(m.scene)) << m.name;
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(m.name) + ", " + k.key);
            auto script = [](const char* key) { return std::string("20 ") + key + "\n22 -\n"; };
            // The same screens, pictures and record as the button's own key.
            const Trace expected = run(m.scene, odd, script(k.button));
            const Trace seen = run(m.scene, odd, script(k.key));
            EXPECT_EQ(seen.scenes, expected.scenes);
            EXPECT_EQ(seen.pictures, expected.pictures);
            EXPECT_EQ(seen.record, expected.record);
        }
    }
    // Elsewhere Return is what it is bound to: in a stage (after its start
    // panel) it walks left, which j (jump) does not.
    const Trace walked = run(SCENE_GAME_ACTION, odd, "80 return\n", 120);
    const Trace jumped = run(SCENE_GAME_ACTION, odd, "80 j\n", 120);
    const Trace stood = run(SCENE_GAME_ACTION, odd, "0 -\n", 120);
    EXPECT_NE(walked.pictures, stood.pictures);
    EXPECT_NE(walked.pictures, jumped.pictures);
    for (int s : {SCENE_GAME_ACTION, SCENE_ADV, SCENE_LOGO}) EXPECT_FALSE(isMenuScene(s)) << s;
}

}  // namespace
