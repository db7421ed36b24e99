// Files: the kit's line-reading file layer, plain file access on resolved
// paths, the kill-safe write and the log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

struct FileTable {
    std::unordered_map<int, std::FILE*> files;
    int next = 1;
};

FileTable& files() {
    static FileTable t;
    return t;
}

std::FILE* findFile(int handle) {
    auto it = files().files.find(handle);
    return it == files().files.end() ? nullptr : it->second;
}

}  // namespace

namespace {

// Where files live. In the game folder (the build's build/game, or any
// folder holding the game's content) everything is relative to the working
// directory. An installed game reads its content from the install prefix
// and keeps the player's files (save, stage caches, log) in the player's
// data folder, so it runs from a read-only prefix.
struct Roots {
    bool decided = false;
    std::string content;  // "" or a folder ending in '/'
    std::string player;
    // The folders looked in, in order, for the message when none held the
    // content; what is missing is told of the program's own folder.
    std::vector<std::string> searched;
    std::string own;
    // Said once: where the player's files went instead of the game folder,
    // and that no folder at all takes them.
    std::string moved;
    std::string problem;
    bool told = false;
};

Roots& roots() {
    static Roots r;
    return r;
}

bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string exeDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

// Creates every folder of path (like mkdir -p); quietly does nothing when
// it cannot.
void makeDirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (!part.empty() && !isDir(part)) ::mkdir(part.c_str(), 0755);
        }
    }
}

std::string playerDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/velmora/";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/velmora/";
    return {};
}

// What a folder must hold to be the game's content: its pictures and its
// stages. A single missing file only draws or plays nothing.
const char* const CONTENT_PROBES[] = {"data/img", "data2"};

bool holdsContent(const std::string& folder) {
    for (const char* probe : CONTENT_PROBES)
        if (!isDir(folder + probe)) return false;
    return true;
}

std::string workingDir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" : std::string("./");
}

bool writableDir(const std::string& folder) {
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

// Makes the player's data folder when missing; whether it can be written.
bool makePlayerDataDir() {
    const std::string dir = playerDataDir();
    if (dir.empty()) return false;
    makeDirs(dir + "data2/st");
    return writableDir(dir);
}

std::string shownDataDir() { return playerDataDir().empty() ? std::string("(no HOME)") : playerDataDir(); }

void decideRoots() {
    Roots& r = roots();
    if (r.decided) return;
    r.decided = true;
    // A game folder (content, save and log side by side): the working
    // directory when it holds the whole content, as the tests and
    // `cd build/game` use it, else the folder of the program itself,
    // whatever the working directory. A working folder with only a part of
    // it (say data2/) is not a game folder.
    r.searched.push_back(workingDir());
    const std::string own = exeDir();
    std::string game;
    bool found = holdsContent("");
    if (!found) {
        r.own = own;
        r.searched.push_back(own);
        found = !own.empty() && holdsContent(own);
        game = own;
    }
    if (found) {
        r.content = r.player = game;
        if (writableDir(game)) return;
        // A game folder the player may not write (another user's, or on a
        // read-only disk): the player's files go where an installed game
        // keeps them, or the save, the runs and the log would all be lost.
        const std::string shown = game.empty() ? workingDir() : game;
        if (!makePlayerDataDir()) {
            r.problem = "neither the game folder " + shown + " nor the player's data folder " + shownDataDir() +
                        " can be written: nothing will be saved";
        } else {
            r.player = playerDataDir();
            r.moved = "the game folder " + shown + " cannot be written; the player's files (HiScore.dat, settings.ini, runs/, "
                      "log.txt, data2/st/) are kept in " + r.player;
        }
        return;
    }
    // Installed: content under the prefix, the player's files in the
    // player's data folder.
    std::string installed;
#ifdef VELMORA_DATADIR
    r.searched.push_back(VELMORA_DATADIR "/");
    if (isDir(VELMORA_DATADIR "/data")) installed = VELMORA_DATADIR "/";
#endif
    // A relocated install: <prefix>/bin/velmora beside <prefix>/share/velmora.
    if (installed.empty()) {
        std::string guess = own + "../share/velmora/";
        r.searched.push_back(guess);
        if (isDir(guess + "data")) installed = guess;
    }
    if (installed.empty()) return;  // nothing better: the working directory
    r.content = installed;
    r.player = playerDataDir();
    if (!makePlayerDataDir())
        r.problem = "the player's data folder " + shownDataDir() + " cannot be written: nothing will be saved";
}

// Once a run, as the game starts: where the player's files went instead of
// the game folder (in the log there), or that nothing can be saved (on
// standard error; the title shows it too).
void tellWhereFilesGo() {
    Roots& r = roots();
    if (r.told) return;
    r.told = true;
    if (!r.moved.empty()) logAdd(r.moved.c_str());
    if (!r.problem.empty()) std::fprintf(stderr, "velmora: %s\n", r.problem.c_str());
}

// The player's own files: the save, the log, the stage caches.
bool isPlayerFile(const std::string& p) {
    return p.rfind("data2/st/", 0) == 0 || (p.rfind("data/", 0) != 0 && p.rfind("data2/", 0) != 0);
}

}  // namespace

std::string resolvePath(const char* path) {
    if (!path) return {};
    std::string p = path;
    if (p.empty() || p[0] == '/') return p;
    decideRoots();
    return (isPlayerFile(p) ? roots().player : roots().content) + p;
}

bool findContent(std::string& problem) {
    decideRoots();
    const Roots& r = roots();
    std::string missing;
    if (holdsContent(r.content)) {
        tellWhereFilesGo();
        return true;
    }
    for (const char* probe : CONTENT_PROBES) {
        if (!isDir(r.own + probe)) missing += (missing.empty() ? "" : ", ") + std::string(probe);
    }
    if (missing.empty()) {
        tellWhereFilesGo();
        return true;
    }
    std::string where;
    for (const std::string& f : r.searched) where += (where.empty() ? "" : ", ") + f;
    problem = "the game's content is missing (" + missing + "); looked in " + where;
    return false;
}

const std::string& saveProblem() {
    decideRoots();
    return roots().problem;
}

void setFileRoots(const std::string& content, const std::string& player) {
    Roots& r = roots();
    r.decided = true;
    r.moved.clear();
    r.problem.clear();
    auto slash = [](std::string s) {
        if (!s.empty() && s.back() != '/') s += '/';
        return s;
    };
    r.content = slash(content);
    r.player = slash(player);
}

int fileOpen(const char* path) {
    if (!path) return 0;
    std::FILE* f = std::fopen(resolvePath(path).c_str(), "rb");
    if (!f) return 0;
    auto& t = files();
    int h = t.next++;
    t.files.emplace(h, f);
    return h;
}

int fileGets(char* buf, int size, int handle) {
    std::FILE* f = findFile(handle);
    if (!f || !buf || size <= 0) return -1;
    int n = 0;
    int c = std::getc(f);
    if (c == EOF) {
        buf[0] = 0;
        return -1;
    }
    while (c != EOF) {
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::getc(f);
            if (next == '\n') break;
            if (next != EOF) std::ungetc(next, f);
        }
        buf[n++] = static_cast<char>(c);
        if (n >= size - 1) {
            // A long line comes back in pieces; but when the buffer is full
            // exactly at the line's end, the end belongs to this line, or it
            // would read as an extra empty line.
            const long at = std::ftell(f);
            int next = std::getc(f);
            if (next == '\r') next = std::getc(f) == '\n' ? '\n' : 0;
            if (next != '\n' && next != EOF) std::fseek(f, at, SEEK_SET);
            break;
        }
        c = std::getc(f);
    }
    buf[n] = 0;
    return n;
}

int fileEof(int handle) {
    std::FILE* f = findFile(handle);
    if (!f) return -1;
    int c = std::getc(f);
    if (c == EOF) return 1;
    std::ungetc(c, f);
    return 0;
}

void fileClose(int handle) {
    auto& t = files();
    auto it = t.files.find(handle);
    if (it == t.files.end()) return;
    std::fclose(it->second);
    t.files.erase(it);
}

long long fileSize(const char* path) {
    if (!path) return -1;
    struct stat st {};
    if (::stat(resolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

std::FILE* openFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (std::strpbrk(mode, "wa+")) detail::state().filesWritten = true;
    return std::fopen(resolvePath(path).c_str(), mode);
}

namespace {

// The file a path names in the end: a symbolic link (or a chain of them)
// is followed to its target, which need not exist yet.
std::string linkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return path;
        std::string to(buf, static_cast<std::size_t>(n));
        if (to[0] != '/') {
            const std::size_t slash = path.rfind('/');
            to = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
        }
        path = to;
    }
    return path;
}

}  // namespace

bool writeFileAtomic(const char* path, const void* data, std::size_t size, unsigned newMode) {
    if (!path) return false;
    // Renaming over a link would put a plain file in its place.
    const std::string final = linkTarget(resolvePath(path));
    const std::string tmp = final + ".tmp";
    // The file keeps its mode (a save holding a password may be private).
    struct stat old {};
    const bool existing = ::stat(final.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A temporary file left by a crash would keep its own mode: start anew.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    existing ? (old.st_mode & 0777) : static_cast<mode_t>(newMode & 0777));
    if (fd < 0) return false;
    if (existing && ::fchmod(fd, old.st_mode & 0777) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    // The descriptor is closed whether or not the flush worked.
    const bool flushed = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!flushed || !closed) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    detail::state().filesWritten = true;
    return true;
}

bool syncFolder(const char* path) {
    if (!path) return false;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void logAdd(const char* message) {
    if (!message) return;
    std::FILE* f = std::fopen(resolvePath("log.txt").c_str(), "ab");
    if (!f) return;
    std::fputs(message, f);
    std::fputc('\n', f);
    std::fclose(f);
    detail::state().filesWritten = true;
}

}  // namespace kit
