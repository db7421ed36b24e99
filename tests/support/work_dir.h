// Temporary folders for tests: TempDir makes a fresh one and removes it with
// everything in it; WorkDir is a TempDir that is also the working directory
// while it lives, for game code that reads and writes relative to the game
// folder.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace testing_support {

// A whole file as bytes, "" when there is none.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir {
public:
    // A new folder named name-XXXXXX under base (the system's temporary
    // folder when base is empty).
    explicit TempDir(const std::string& name = "velmora-test", const std::filesystem::path& base = {})
        : dir_(make(name, base)) {}
    // VELMORA_KEEP_TEST_DIRS=1 keeps the folders to look at after a failure.
    ~TempDir() {
        if (std::getenv("VELMORA_KEEP_TEST_DIRS")) {
            std::fprintf(stderr, "kept %s\n", dir_.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path path(const std::string& rel) const { return dir_ / rel; }

    // Writes a file below the folder, making its folders on the way.
    void write(const std::string& rel, const std::string& content) const {
        const std::filesystem::path p = dir_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // A file below the folder, "" when there is none.
    std::string read(const std::string& rel) const { return readFile(dir_ / rel); }

private:
    static std::filesystem::path make(const std::string& name, const std::filesystem::path& base) {
        const std::filesystem::path parent = base.empty() ? std::filesystem::temp_directory_path() : base;
        std::string tmpl = (parent / (name + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) {
            std::fprintf(stderr, "cannot make a temporary folder %s\n", tmpl.c_str());
            std::abort();
        }
        return tmpl;
    }
    std::filesystem::path dir_;
};

// Makes a folder the working directory while it lives.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedChdir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path old_;
};

// A fresh temporary folder that is the working directory while it lives;
// the old working directory comes back before the folder goes.
class WorkDir : public TempDir {
public:
    explicit WorkDir(const std::string& name = "velmora-test") : TempDir(name), chdir_(path()) {}

private:
    ScopedChdir chdir_;
};

}  // namespace testing_support
