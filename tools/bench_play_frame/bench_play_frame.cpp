// How many frames of play a second on a crowded stage: 10 000 objects,
// a quarter of them moving, the character walking and jumping across; and
// what a ghost replaying a run beside the live world adds to a frame.
#include <benchmark/benchmark.h>

#include "action/action_world.h"
#include "action/run_tracker.h"
#include "frame/scene.h"

namespace {

void fillStage(ActionWorld& w) {
    BlockType& floor = w.blockTypes[1];
    floor = BlockType{};
    floor.drawn = true;
    floor.boxW = 32;
    floor.boxH = 32;
    BlockType& lift = w.blockTypes[2];
    lift = floor;
    lift.angle = 90;
    lift.speed = 1.0;
    lift.autoStart = true;
    lift.duration = 40;
    lift.delay = 0;
    lift.returnHome = true;
    BlockType& gem = w.blockTypes[3];
    gem = floor;
    gem.solid = false;
    gem.points = 100;
    BlockType& knife = w.blockTypes[4];
    knife = floor;
    knife.solid = false;
    knife.hazard = true;
    // 10 000 cells: a floor row under the character, the rest scattered
    // over a wide stage.
    int n = 0;
    for (int c = 0; c < 400 && n < OBJECT_MAX; ++c) w.objects[n++].init(32.0 * c, 448, &floor, w.blockTypes.get());
    for (int i = 0; n < OBJECT_MAX; ++i) {
        const int kind = i % 4;
        const BlockType* t = kind == 0 ? &lift : kind == 1 ? &gem : kind == 2 ? &knife : &floor;
        StageObject& o = w.objects[n++];
        o.init(32.0 * (i % 400), 32.0 * (i / 400) - 2000.0 + 32.0 * 40, t, w.blockTypes.get());
        if (t->hazard) o.shrinkBox(80);
    }
    w.objectCount = n;
    w.run.chara.reset(64, 419);
    w.run.maxCamX = (400 - 20) * 32;
    w.run.fallSpeed = 3;
}

void BM_PlayFrame(benchmark::State& state) {
    initCosTable(80);
    auto world = std::make_unique<ActionWorld>();
    fillStage(*world);
    ButtonState input[BUTTON_MAX]{};
    long frame = 0;
    for (auto _ : state) {
        // Walk right, jumping every 40 frames.
        input[BTN_RIGHT].down = 1;
        input[BTN_1].pressed = frame % 40 == 0;
        world->run.chara.playFrame(*world, input);
        benchmark::DoNotOptimize(world->run.chara.x);
        if (world->run.chara.x > 12000) world->run.chara.reset(64, 419);
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    freeCosTable();
}

// The ghost's share of a frame: a whole update (frame of play and the
// interaction pass) of a second world replaying the same walk, to set
// beside BM_LiveUpdate, the live world's own update.
runs::Run walkRun() {
    runs::Run run;
    run.words.resize(600);
    for (std::size_t f = 0; f < run.words.size(); ++f)
        run.words[f] = static_cast<std::uint8_t>(kit::IN_RIGHT | (f % 40 == 0 ? kit::IN_BUTTON1 : 0u));
    return run;
}

void BM_LiveUpdate(benchmark::State& state) {
    initCosTable(80);
    auto world = std::make_unique<ActionWorld>();
    fillStage(*world);
    world->run.phase = PHASE_PLAY;
    const runs::Run run = walkRun();
    ButtonState input[BUTTON_MAX]{};
    std::size_t frame = 0;
    for (auto _ : state) {
        updateButtons(input, run.words[frame]);
        world->runPhase(input);
        benchmark::DoNotOptimize(world->run.chara.x);
        if (++frame == run.words.size() || world->run.phase != PHASE_PLAY) {
            frame = 0;
            world->run.phase = PHASE_PLAY;
            world->run.chara.reset(64, 419);
        }
    }
    freeCosTable();
}

void BM_GhostUpdate(benchmark::State& state) {
    initCosTable(80);
    auto live = std::make_unique<ActionWorld>();
    fillStage(*live);
    live->run.phase = PHASE_PLAY;
    const runs::Run run = walkRun();
    auto ghost = std::make_unique<Ghost>();
    ghost->start(*live, run);
    for (auto _ : state) {
        ghost->step();
        benchmark::DoNotOptimize(ghost->chara().x);
        if (!ghost->running() || ghost->world().run.phase != PHASE_PLAY) {
            state.PauseTiming();
            ghost->start(*live, run);
            state.ResumeTiming();
        }
    }
    freeCosTable();
}

BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GhostUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
