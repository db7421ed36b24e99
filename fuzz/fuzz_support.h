// Shared set-up of the fuzz targets: a private game folder for the files a
// target writes, and the headless kit so that nothing waits or opens a
// window.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/headless.h"
#include "platform/kit.h"

namespace fuzz {

// Removes the folder when the process ends; the path is kept apart from
// the string, which may be gone by then.
inline char* keptDir() {
    static char path[256];
    return path;
}
inline void removeDir() {
    std::error_code ec;
    if (keptDir()[0]) std::filesystem::remove_all(keptDir(), ec);
}

// The folder is made once per process, in memory when the machine has
// /dev/shm, because the targets write files on every run.
inline const std::string& gameDir() {
    static const std::string dir = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/velmora-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        const char* made = mkdtemp(buf.data());
        if (!made) std::abort();
        std::string d = made;
        std::snprintf(keptDir(), 256, "%s", made);
        std::atexit(removeDir);
        mkdir((d + "/data").c_str(), 0755);
        mkdir((d + "/data/txt").c_str(), 0755);
        mkdir((d + "/data2").c_str(), 0755);
        mkdir((d + "/data2/st").c_str(), 0755);
        return d;
    }();
    return dir;
}

inline void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    kit::selectHeadlessBackend(kit::HeadlessOptions{});
    kit::setFileRoots(gameDir(), gameDir());
}

inline std::string pathOf(const char* rel) { return gameDir() + "/" + rel; }

inline void writeFile(const char* rel, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(pathOf(rel).c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline void removeFile(const char* rel) { unlink(pathOf(rel).c_str()); }

inline std::vector<std::uint8_t> readFile(const char* rel) {
    std::vector<std::uint8_t> out;
    std::FILE* f = std::fopen(pathOf(rel).c_str(), "rb");
    if (!f) return out;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

}  // namespace fuzz
