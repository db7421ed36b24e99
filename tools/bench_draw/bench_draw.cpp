// What drawing one picture of the game costs in the software renderer: the
// title, a page of the opening story (a portrait, the text window, outlined
// text) and a stage in play. The real scenes are driven to that picture on
// the headless backend, then only the drawing is timed: clear, draw, flip.
// The kit would not draw a picture again that the back buffer already
// holds; here it is made to, every time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/scene_table.h"
#include "frame/game.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "frame/settings.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace {

namespace fs = std::filesystem;

// The game on the headless backend, drawing every frame, its content read
// from the build's game folder and its own files kept in a temporary folder.
class Game {
public:
    explicit Game(const std::string& script) {
        char tmpl[] = "/tmp/velmora-bench-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        player_ = d ? d : "/tmp";
        kit::HeadlessOptions o;
        o.drawAll = true;
        o.printUrls = false;
        std::string error;
        kit::parseInputScript(script, o.input, error);
        kit::selectHeadlessBackend(o);
        kit::setFileRoots(GAME_DIR, player_);
        ok_ = kit::init() == 0;
        createScenes();
    }
    ~Game() {
        destroyScenes();
        kit::end();
        std::error_code ec;
        if (player_ != "/tmp") fs::remove_all(player_, ec);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool ok() const { return ok_; }
    void start(int sceneIndex) {
        sceneNo = sceneIndex;
        sceneChange = 1;
    }
    // Frames of the real loop.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            kit::processMessage();
            kit::clearScreen();
            dispatchScenes();
            kit::flip();
        }
    }
    // The picture of the current scene, drawn again as the loop would.
    void drawFrame() {
        kit::detail::forgetShown();
        kit::clearScreen();
        scene(sceneNo)->draw();
        kit::flip();
    }

private:
    std::string player_;
    bool ok_ = false;
};

void timeDrawing(benchmark::State& state, Game& game) {
    if (!game.ok()) {
        state.SkipWithError("the kit did not start");
        return;
    }
    for (auto _ : state) {
        game.drawFrame();
        benchmark::DoNotOptimize(kit::screenPixels()[0]);
    }
}

// The title menu: a whole-screen picture and the two markers.
void BM_TitleFrame(benchmark::State& state) {
    Game game("0 -\n250 z\n254 -\n");  // z skips the opening story
    game.start(SCENE_LOGO);
    game.run(300);
    timeDrawing(state, game);
}

// A page of the opening story with its speaker's portrait and two lines
// of outlined text (the picture scripts/bench-window.sh spends most time on).
void BM_StoryFrame(benchmark::State& state) {
    Game game("");
    game.start(SCENE_LOGO);
    game.run(600);
    timeDrawing(state, game);
}

// The first stage in play: blocks, the character and the gauges.
void BM_StageFrame(benchmark::State& state) {
    Game game("0 -\n30 right\n");
    reloadAllGraphics();
    currentStage = 0;
    game.start(SCENE_GAME_ACTION);
    game.run(120);
    timeDrawing(state, game);
}

// The same stage in the finished look: its backdrop's three layers behind,
// with the camera standing (the kit copies the backdrop it kept) and
// moving (the backdrop drawn anew every frame).
void stageFinished(benchmark::State& state, bool moving) {
    settings::current() = settings::File::parse("look = finished\n");
    Game game("0 -\n30 right\n");
    reloadAllGraphics();
    currentStage = 0;
    game.start(SCENE_GAME_ACTION);
    game.run(120);
    if (!game.ok()) state.SkipWithError("the kit did not start");
    for (auto _ : state) {
        if (moving) kit::detail::forgetBackground();
        game.drawFrame();
        benchmark::DoNotOptimize(kit::screenPixels()[0]);
    }
    settings::current() = settings::File::parse("");
}
void BM_StageFrameFinished(benchmark::State& state) { stageFinished(state, false); }
void BM_StageFrameFinishedMoving(benchmark::State& state) { stageFinished(state, true); }

BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFrameFinished)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFrameFinishedMoving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
