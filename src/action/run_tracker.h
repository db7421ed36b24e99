// The runs of the action scene: the timer and the recording of the run
// being played (kept when it is the stage's best), the ghost that races the
// best run beside it, and Watch, which plays the best run in the scene.
#pragma once

#include <cstdint>

#include "frame/run_file.h"
#include "rules/action_world.h"

// A second world that replays a run in lockstep with the live one. It is
// the rules alone: nothing it does reaches the live world, the speakers or
// the player's files.
class Ghost {
public:
    // Starts the run on the live world's stage, from its beginning (the
    // moment the run's frame 0 begins from).
    void start(const ActionWorld& live, const runs::Run& run);
    void stop() { running_ = false; }
    // One update with the run's input of this frame.
    void step();
    bool running() const { return running_; }
    // Shown while it plays (not on its start panel, nor after its goal).
    bool visible() const { return running_ && world_.run.phase == PHASE_PLAY; }
    const PlayerChara& chara() const { return world_.run.chara; }
    const ActionWorld& world() const { return world_; }

private:
    ActionWorld world_;
    const runs::Run* run_ = nullptr;
    long long frame_ = 0;
    bool running_ = false;
};

class RunTracker {
public:
    // At the scene's enter, before the stage is loaded: a watch request
    // for this stage turns the visit into a Watch.
    void beginVisit(int stage, bool ghostWanted, const StageBytes& bytes);
    // After the stage was loaded on enter.
    void stageLoaded(const ActionWorld& live);

    bool watching() const { return watching_; }
    // The word the world plays this update: the player's, or on Watch the
    // run's. Sets leaveWatch() when the player pressed a button on Watch.
    std::uint32_t wordFor(std::uint32_t playerWord);
    bool leaveWatch() const { return leaveWatch_; }
    int watchFloats() const { return watchRun_.floats; }
    int watchChara() const { return watchRun_.chara; }

    // After the world's update; phaseBefore is its phase before it.
    void afterUpdate(const ActionWorld& live, int phaseBefore, std::uint32_t word);

    // Frames of play of the current run (frozen at the goal).
    long long time() const { return time_; }
    bool cleared() const { return cleared_; }
    bool newBest() const { return newBest_; }
    const Ghost& ghost() const { return ghost_; }

private:
    void restart(const ActionWorld& live);
    // A recorded clear: another folder's context hears of it.
    void cleared(const ActionWorld& live);

    int stage_ = -1;
    bool watching_ = false;
    bool leaveWatch_ = false;
    runs::Run watchRun_;
    long long watchFrame_ = 0;
    ButtonState watchKeys_[BUTTON_MAX]{};
    ButtonState watchButton_[1]{};

    runs::Run best_;
    bool haveBest_ = false;
    bool ghostWanted_ = false;
    Ghost ghost_;

    runs::Run recording_;
    bool recordingOn_ = false;
    long long time_ = 0;
    bool cleared_ = false;
    bool newBest_ = false;
};
