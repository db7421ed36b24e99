// Shared by the menu tests: a private working folder (the save file lands
// there) and input scripts built from key presses.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "frame/scene.h"
#include "support/work_dir.h"

namespace menu_test {

namespace fs = std::filesystem;

class WorkDir : public testing_support::WorkDir {
public:
    WorkDir() : testing_support::WorkDir("velmora-menu") {}

    // Empty files where the scenes load their sounds, so they get handles.
    void touch(std::initializer_list<const char*> paths) const {
        for (const char* p : paths) {
            fs::create_directories(fs::path(p).parent_path());
            std::ofstream(p) << "x";
        }
    }
};

// A fresh record and no scene change pending.
inline void freshGame() {
    clearProgress();
    resetProgress();
    sceneChange = 0;
    quitRequest = 0;
    windowToggleRequest = 0;
}

// An input script pressing each key in turn, from frame `from` on: a key is
// held for one frame and released in the next.
inline std::string presses(long long from, std::initializer_list<const char*> keys) {
    std::ostringstream s;
    long long f = from;
    for (const char* k : keys) {
        s << f << ' ' << k << '\n' << f + 1 << " -\n";
        f += 2;
    }
    return s.str();
}

// Runs frames of a scene as the frame loop does, until a scene change or
// the count; returns the frames run.
template <class Scene>
int runFrames(Scene& scene, int frames) {
    int ran = 0;
    while (ran < frames && sceneChange == 0) {
        scene.update();
        if (sceneChange == 0) scene.draw();
        kit::flip();
        ++ran;
    }
    return ran;
}

// The save file's int at a byte offset, or -12345 when there is no file.
inline int savedInt(std::size_t offset) {
    std::ifstream in(PROGRESS_FILE, std::ios::binary);
    if (!in) return -12345;
    in.seekg(static_cast<std::streamoff>(offset));
    unsigned char b[4] = {};
    if (!in.read(reinterpret_cast<char*>(b), 4)) return -12345;
    return static_cast<int>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace menu_test
