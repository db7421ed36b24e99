// How many frames of play a second on a crowded stage: 10 000 objects,
// a quarter of them moving, the character walking and jumping across; and
// what a ghost replaying a run beside the live world adds to a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "action/run_tracker.h"
#include "rules/action_world.h"

namespace {

// A wide stage of 10 000 objects as stage files: a floor row under the
// character, and rows of lifts, gems, knives and blocks above and below
// the way, a quarter of them moving.
StageBytes crowdedStage() {
    StageBytes s;
    s.number = 0;
    // type, cell, hazard, solid, box x y w h, delay, duration, fall, angle,
    // speed x10, target, points, flags
    s.bytes[STAGE_TABLE] =
        "1,0,0,1,0,0,32,32,-1,0,0,0,0,-1,0,0\n"
        "2,1,0,1,0,0,32,32,0,40,0,90,10,-1,0,40\n"
        "3,70,0,0,0,0,32,32,-1,0,0,0,0,-1,100,0\n"
        "4,5,1,0,0,0,32,32,-1,0,0,0,0,-1,0,0\n"
        "-1\n";
    const int columns = 500, rows = 25;
    std::string grid = "64,419," + std::to_string(columns) + "," + std::to_string(rows) + ",0\n";
    int i = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int v = 0;
            if (r == 14) v = 1;
            else if (r < 10 || r > 14) v = 1 + (i++ % 4 + 1) % 4;
            grid += std::to_string(v);
            grid += c + 1 < columns ? "," : "\n";
        }
    }
    s.bytes[STAGE_FRONT] = grid;
    s.bytes[STAGE_BACK] = "32,32,0,0,0\n";
    for (bool& p : s.present) p = true;
    return s;
}

void fillStage(ActionWorld& w) {
    w.beginRun(crowdedStage(), 0);
    // Straight into play.
    for (int f = 0; f < START_PANEL_FRAMES; ++f) w.step(0);
}

void BM_PlayFrame(benchmark::State& state) {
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
}

// The ghost's share of a frame: a whole update (frame of play and the
// interaction pass) of a second world replaying the same walk, to set
// beside BM_LiveUpdate, the live world's own update.
runs::Run walkRun() {
    runs::Run run;
    run.words.resize(600);
    for (std::size_t f = 0; f < run.words.size(); ++f)
        run.words[f] = static_cast<std::uint8_t>((1u << BTN_RIGHT) | (f % 40 == 0 ? 1u << BTN_1 : 0u));
    return run;
}

void BM_LiveUpdate(benchmark::State& state) {
    auto world = std::make_unique<ActionWorld>();
    fillStage(*world);
    const runs::Run run = walkRun();
    std::size_t frame = 0;
    for (auto _ : state) {
        world->step(run.words[frame]);
        benchmark::DoNotOptimize(world->run.chara.x);
        if (++frame == run.words.size() || world->run.phase != PHASE_PLAY) {
            frame = 0;
            world->run.phase = PHASE_PLAY;
            world->run.chara.reset(64, 419);
        }
    }
}

void BM_GhostUpdate(benchmark::State& state) {
    auto live = std::make_unique<ActionWorld>();
    fillStage(*live);
    runs::Run run = walkRun();
    // The ghost's own start panel first, then the walk.
    run.words.insert(run.words.begin(), START_PANEL_FRAMES, 0);
    auto ghost = std::make_unique<Ghost>();
    ghost->start(*live, run);
    for (auto _ : state) {
        ghost->step();
        benchmark::DoNotOptimize(ghost->chara().x);
        if (!ghost->running() || (ghost->world().run.phase != PHASE_PLAY && ghost->world().run.phase != PHASE_START)) {
            state.PauseTiming();
            ghost->start(*live, run);
            state.ResumeTiming();
        }
    }
}

BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GhostUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
