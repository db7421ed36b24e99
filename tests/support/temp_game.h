// A throw-away game folder for tests that run the game: the built content
// linked in, data2/ and the save file private to the test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

class TempGame {
public:
    TempGame() {
        char tmpl[] = "/tmp/velmora-test-XXXXXX";
        char* d = ::mkdtemp(tmpl);
        dir_ = d ? d : "/tmp/velmora-test-fallback";
        fs::create_directories(dir_ / "data2" / "st");
        std::error_code ec;
        fs::create_directory_symlink(fs::path(GAME_DIR) / "data", dir_ / "data", ec);
        // Stage files are copied so that caches written by a test stay here.
        fs::path data2 = fs::path(GAME_DIR) / "data2";
        if (fs::exists(data2))
            for (const auto& e : fs::directory_iterator(data2))
                if (e.is_regular_file()) fs::copy_file(e.path(), dir_ / "data2" / e.path().filename(), ec);
    }
    ~TempGame() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TempGame(const TempGame&) = delete;
    TempGame& operator=(const TempGame&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path path(const std::string& rel) const { return dir_ / rel; }

    void write(const std::string& rel, const std::string& content) const {
        fs::create_directories((dir_ / rel).parent_path());
        std::ofstream(dir_ / rel, std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(dir_ / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    struct Result {
        int exitCode = -1;
        std::string out;
    };

    // Runs velmora-headless in this folder with the given arguments.
    Result run(const std::vector<std::string>& args) const { return runIn(dir_, HEADLESS_BIN, args); }

    // Runs a program with args in the folder cwd; its output and exit code.
    static Result runIn(const fs::path& cwd, const std::string& program, const std::vector<std::string>& args) {
        std::string cmd = "cd '" + cwd.string() + "' && '" + program + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " 2>&1";
        Result r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return r;
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
        int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

private:
    fs::path dir_;
};

}  // namespace testing_support
