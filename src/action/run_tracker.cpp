#include "action/run_tracker.h"

#include "frame/play_context.h"
#include "frame/progress.h"
#include "platform/kit.h"

namespace {

// A Watch goes back to the map by itself once the clear panel has shown
// this long.
constexpr int WATCH_CLEAR_LINGER = 240;

}  // namespace

void Ghost::start(const ActionWorld& live, const runs::Run& run) {
    world_.beginRun(live.stage(), run.floats);
    run_ = &run;
    frame_ = 0;
    running_ = true;
}

void Ghost::step() {
    if (!running_ || !run_) return;
    if (frame_ >= run_->frames()) {
        running_ = false;
        return;
    }
    world_.step(run_->words[static_cast<std::size_t>(frame_)]);
    ++frame_;
}

void RunTracker::beginVisit(int stage, bool ghostWanted, const StageBytes& bytes) {
    stage_ = stage;
    watching_ = false;
    leaveWatch_ = false;
    watchFrame_ = 0;
    cleared_ = false;
    newBest_ = false;
    time_ = 0;
    haveBest_ = false;
    ghostWanted_ = ghostWanted;
    ghost_.stop();
    for (ButtonState& b : watchKeys_) b = ButtonState{};
    watchButton_[0] = ButtonState{};

    runs::WatchRequest& request = runs::watchRequest();
    if (request.active && request.stage == stage) {
        watching_ = true;
        // The map checked the file; should it have gone since, go back.
        if (runs::loadBest(stage, bytes, watchRun_) != runs::Load::OK) leaveWatch_ = true;
        return;
    }
    // A request for another stage is stale: it must not turn a later visit
    // into a Watch.
    if (request.active) request = runs::WatchRequest{};
    if (ghostWanted_) haveBest_ = runs::loadBest(stage, bytes, best_) == runs::Load::OK;
}

void RunTracker::cleared(const ActionWorld& live) {
    const play::Context& context = play::current();
    if (!context.custom || !context.onClear) return;
    // Only a run the rules confirm counts as a clear of the stage (the
    // proof a pack shares).
    std::string why;
    if (!runs::verifyRun(recording_, live.stage(), why)) {
        kit::logAdd(("stage " + std::to_string(stage_) + ": the clear was not counted (" + why + ")").c_str());
        return;
    }
    context.onClear(stage_, recording_);
}

void RunTracker::stageLoaded(const ActionWorld& live) { restart(live); }

void RunTracker::restart(const ActionWorld& live) {
    time_ = 0;
    cleared_ = false;
    newBest_ = false;
    recording_ = runs::Run{};
    recording_.stage = stage_;
    // An edited save may hold any outfit number; the pictures show the first.
    recording_.chara = selectedChara >= 0 && selectedChara < 3 ? selectedChara : 0;
    recording_.version = runs::gameVersion();
    recording_.floats = live.run.floatsAllowed;
    recording_.fingerprint = live.stage().fingerprint();
    // A stage outside the map (an edited save) has no run file; another
    // folder's stages are numbered on their own.
    const bool numbered = play::isCustom() ? stage_ >= 0 && stage_ <= play::FOLDER_STAGE_MAX : stageIndexValid(stage_);
    recordingOn_ = !watching_ && numbered;
    if (haveBest_ && !watching_) ghost_.start(live, best_);
}

std::uint32_t RunTracker::wordFor(std::uint32_t playerWord) {
    if (!watching_) return playerWord;
    updateButtons(watchKeys_, playerWord);
    updateButtons(watchButton_, (playerWord & kit::IN_WATCH) ? 1u : 0u, 1);
    // Keys held when the Watch began (its own Tab) do not end it.
    if (watchFrame_ > 0) {
        bool pressed = watchButton_[0].pressed != 0;
        for (int b = BTN_DOWN; b <= BTN_3; ++b) pressed = pressed || watchKeys_[b].pressed != 0;
        if (pressed) leaveWatch_ = true;
    }
    if (watchFrame_ < watchRun_.frames()) return watchRun_.words[static_cast<std::size_t>(watchFrame_)];
    return 0;
}

void RunTracker::afterUpdate(const ActionWorld& live, int phaseBefore, std::uint32_t word) {
    const RunState& run = live.run;
    if (watching_) {
        ++watchFrame_;
        if (run.phase == PHASE_CLEAR && run.phaseCount >= WATCH_CLEAR_LINGER) leaveWatch_ = true;
    }
    for (const RulesEvent& e : live.events()) {
        if (e.kind != EVENT_RESTART) continue;
        // A restart from the beginning starts a new run: the frames of
        // play before it are not part of it.
        restart(live);
        return;
    }
    ghost_.step();
    if (cleared_) return;
    if (recordingOn_) {
        if (recording_.frames() >= runs::MAX_RUN_FRAMES) recordingOn_ = false;
        else recording_.words.push_back(static_cast<std::uint8_t>(word & runs::RUN_BUTTONS));
    }
    time_ = run.playFrames;
    if (phaseBefore == PHASE_PLAY && run.cleared) {
        cleared_ = true;
        if (recordingOn_) {
            recording_.time = time_;
            newBest_ = runs::keepIfBest(recording_, live.stage());
            recordingOn_ = false;
            cleared(live);
        }
    }
}
