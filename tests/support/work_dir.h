// Working-directory helpers for tests that run game code reading and writing
// files relative to the game folder.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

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

// A fresh temporary folder that is the working directory while it lives,
// removed afterwards.
class WorkDir {
public:
    explicit WorkDir(const std::string& name = "velmora-test") : dir_(make(name)), chdir_(dir_) {}
    // Removed while still current (fine on Linux); the old working
    // directory comes back when chdir_ goes.
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    static std::filesystem::path make(const std::string& name) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) {
            std::fprintf(stderr, "cannot make a temporary folder %s\n", tmpl.c_str());
            std::abort();
        }
        return tmpl;
    }
    std::filesystem::path dir_;
    ScopedChdir chdir_;
};

}  // namespace testing_support
