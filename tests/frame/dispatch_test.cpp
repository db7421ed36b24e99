/*
 * Checks the order of calls dispatchScenes makes in one frame. Every scene slot holds a Recorder
 * that logs enter, leave, update and draw with its index into the shared calls vector. Each test
 * replaces one slot with a Recorder whose update calls changeScene. It then sets the globals
 * sceneNo and sceneChange and runs a single dispatch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/game.h"
#include "frame/scene.h"

namespace {

// Shared by every Recorder and cleared in SetUp, so each test sees only the calls of its own
// frame.
std::vector<std::string> calls;

class Recorder : public CsceneCommon {
public:
    Recorder(int index, std::function<void()> onUpdate) : index_(index), onUpdate_(std::move(onUpdate)) {}
    void enter() override { calls.push_back("enter" + std::to_string(index_)); }
    void leave() override { calls.push_back("leave" + std::to_string(index_)); }
    void update() override {
        calls.push_back("update" + std::to_string(index_));
        if (onUpdate_) onUpdate_();
    }
    void draw() override { calls.push_back("draw" + std::to_string(index_)); }

private:
    int index_;
    std::function<void()> onUpdate_;
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        for (int i = 0; i < SCENE_COUNT; ++i) installScene(i, std::make_unique<Recorder>(i, nullptr));
    }
    void TearDown() override { destroyScenes(); }
};

TEST_F(Dispatch, ChangeInUpdateLeavesThenEntersUpdatesAndDrawsTheNewSceneInTheSameFrame) {
    installScene(5, std::make_unique<Recorder>(5, [] { changeScene(4); }));
    sceneNo = 5;
    // A sceneChange of 1 makes the dispatch enter scene 5 before updating it, hence "enter5"
    // first.
    sceneChange = 1;
    dispatchScenes();
    EXPECT_EQ(calls, (std::vector<std::string>{"enter5", "update5", "leave5", "enter4", "update4", "draw4"}));
    EXPECT_EQ(sceneNo, 4);
    EXPECT_EQ(sceneChange, 0);
}

TEST_F(Dispatch, ChangeSceneTwiceInOneUpdateEntersOnlyTheLast) {
    installScene(0, std::make_unique<Recorder>(0, [] {
        changeScene(3);
        // Only the last target is entered. Scene 3 gets no enter and no leave.
        changeScene(6);
    }));
    sceneNo = 0;
    sceneChange = 0;
    dispatchScenes();
    EXPECT_EQ(calls, (std::vector<std::string>{"update0", "leave0", "enter6", "update6", "draw6"}));
    EXPECT_EQ(sceneNo, 6);
}

TEST_F(Dispatch, WithoutChangeOnlyUpdateAndDraw) {
    sceneNo = 3;
    sceneChange = 0;
    dispatchScenes();
    EXPECT_EQ(calls, (std::vector<std::string>{"update3", "draw3"}));
}

}  // namespace
