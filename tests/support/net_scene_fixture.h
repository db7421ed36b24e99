// The shared set-up of tests that drive the ranking scenes frame by frame:
// a fresh folder of their own (the account scene saves HiScore.dat there),
// a fresh record, the ranking server (any loopback server with port()) and
// scripted input for the headless kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/progress.h"
#include "frame/scene.h"
#include "net/net.h"
#include "net/ranking_server.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "support/work_dir.h"

namespace testing_support {

template <class Server>
class NetSceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server.port(), 0);
        dir.emplace("velmora-net");
        kit::setFileRoots("", "");  // the save file goes to this folder
        clearProgress();
        resetProgress();
        setRankingServer("127.0.0.1", server.port());
    }
    void TearDown() override {
        kit::end();
        dir.reset();
    }
    // Holds word during frame f only.
    void press(long long f, std::uint32_t word) {
        steps.push_back({f, word, false});
        steps.push_back({f + 1, 0, false});
    }
    void start(std::vector<std::string> typed = {}) {
        kit::HeadlessOptions o;
        o.input = steps;
        o.typed = std::move(typed);
        o.drawAll = drawAll;
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
    }
    // One frame of the loop for a scene that does not hand over (drawn
    // only with drawAll).
    void frames(CsceneCommon& scene, int n) {
        for (int i = 0; i < n; ++i) {
            kit::processMessage();
            kit::clearScreen();
            scene.update();
            scene.draw();
            kit::flip();
        }
    }

    // The rows y0..y1 of the last finished picture (drawn only with
    // drawAll set before start).
    static std::vector<std::uint32_t> rows(int y0, int y1) {
        const std::uint32_t* px = kit::screenPixels();
        return std::vector<std::uint32_t>(px + y0 * 640, px + y1 * 640);
    }

    Server server;
    bool drawAll = false;
    std::vector<kit::InputStep> steps;
    std::optional<WorkDir> dir;
};

}  // namespace testing_support
