// A throw-away game folder for tests that run the game: the built content
// linked in, data2/ and the save file private to the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/run_program.h"
#include "support/work_dir.h"

namespace testing_support {

// Links the built content into dir without the story scripts, so that the
// opening hands over to the title at once; the save file stays dir's own.
inline void linkContentWithoutStories(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directory(dir / "data", ec);
    const fs::path data = fs::path(GAME_DIR) / "data";
    if (fs::exists(data))
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename() != "txt") fs::create_symlink(e.path(), dir / "data" / e.path().filename(), ec);
    fs::create_directory_symlink(fs::path(GAME_DIR) / "data2", dir / "data2", ec);
}

class TempGame : public TempDir {
public:
    TempGame() : TempDir("velmora-test") {
        namespace fs = std::filesystem;
        fs::create_directories(path() / "data2" / "st");
        std::error_code ec;
        fs::create_directory_symlink(fs::path(GAME_DIR) / "data", path() / "data", ec);
        // Stage files are copied so that caches written by a test stay here.
        const fs::path data2 = fs::path(GAME_DIR) / "data2";
        if (fs::exists(data2))
            for (const auto& e : fs::directory_iterator(data2))
                if (e.is_regular_file()) fs::copy_file(e.path(), path() / "data2" / e.path().filename(), ec);
        // A settings file every game folder starts with, for running the
        // same tests under other settings (the replays in the finished look).
        if (const char* settings = std::getenv("VELMORA_TEST_SETTINGS"); settings && *settings)
            write("settings.ini", std::string(settings) + "\n");
    }

    const std::filesystem::path& dir() const { return path(); }
    using TempDir::path;

    using Result = RunResult;
    // Runs velmora-headless in this folder with the given arguments.
    Result run(const std::vector<std::string>& args) const { return runHeadless(path(), args); }
};

}  // namespace testing_support
