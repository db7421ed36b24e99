// Files: the kit's line-reading file layer, plain file access on resolved
// paths, the kill-safe write and the log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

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

std::string resolvePath(const char* path) { return path ? std::string(path) : std::string(); }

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
        if (n >= size - 1) break;  // a long line comes back in pieces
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
    return std::fopen(resolvePath(path).c_str(), mode);
}

bool writeFileAtomic(const char* path, const void* data, std::size_t size) {
    if (!path) return false;
    std::string final = resolvePath(path);
    std::string tmp = final + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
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
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void logAdd(const char* message) {
    if (!message) return;
    std::FILE* f = std::fopen(resolvePath("log.txt").c_str(), "ab");
    if (!f) return;
    std::fputs(message, f);
    std::fputc('\n', f);
    std::fclose(f);
}

}  // namespace kit
