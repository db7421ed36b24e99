/*
 * Serves the browser build read-only below PLAY_PATH. webNameSegments turns a request path into
 * decoded plain-name segments, and openBelow then opens those segments one directory at a time
 * from the descriptor that WebFolder::open holds, refusing symbolic links and anything but a
 * regular file. answer sends a .br or .gz sibling instead of the file when the client accepts that
 * coding. It builds an ETag from size, modification time and coding, picks a year of caching or
 * revalidation through hasContentHash, and answers 304 when If-None-Match already lists the tag.
 * install registers the redirect from the bare folder name and the wildcard route that calls
 * answer.
 */
#include "web_folder.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rankd {

namespace {

// Only ASCII letters are folded and every other byte passes through, so the result does not depend
// on the locale.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Only spaces and tabs count as blanks, so " gzip\t" gives "gzip", and an all-blank string gives
// "".
std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Always returns at least one piece: "" gives {""} and "a,,b/" split on ',' gives {"a", "", "b/"}.
// A trailing separator leaves a trailing empty piece, which webNameSegments uses to spot a path
// ending in '/'.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = s.find(sep, at);
        out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// Returns -1 for any non-hex character, so the caller can refuse the escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '/', '%', NUL and all non-ASCII bytes are excluded, so a decoded escape such as %2F can never
// bring in a separator.
bool plainNameByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
           c == '_';
}

// One segment decoded, or false when it is no plain name.
bool decodeSegment(const std::string& raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        int c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            // An escape needs two characters after the '%'. In "a%4" (size 3) i is 1 and i + 2 is
            // 3, which is not below 3, so the escape is refused.
            const bool whole = i + 2 < raw.size();
            const int hi = whole ? hexDigit(raw[i + 1]) : -1;
            const int lo = whole ? hexDigit(raw[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            c = hi * 16 + lo;
            i += 2;
        }
        // The byte is checked after decoding, so "%41" passes as 'A', while "%2e%2e" becomes ".."
        // and is then refused by the leading-dot rule below.
        if (!plainNameByte(static_cast<unsigned char>(c))) return false;
        out += static_cast<char>(c);
    }
    // Empty segments (from "//") are refused here, and so are ".", ".." and hidden names, because
    // none may start with a dot.
    return !out.empty() && out[0] != '.' && out.size() <= 255;
}

// A file below the folder, opened without following links, if it is a
// regular one.
int openBelow(int dir, const std::vector<std::string>& segments, const std::string& suffix, struct stat& st) {
    int at = dir;
    // Every segment but the last must be a directory. Each is opened relative to the one before
    // with O_NOFOLLOW, so a symbolic link anywhere on the path makes the open fail. segments must
    // not be empty, because back() is read below.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const int next = openat(at, segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // An intermediate descriptor is closed as soon as its child is opened, but the caller's
        // dir is never closed.
        if (at != dir) close(at);
        if (next < 0) return -1;
        at = next;
    }
    // Non-blocking, so that a pipe placed there cannot hold the server.
    const std::string last = segments.back() + suffix;
    // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal if one
    // sits at that name.
    const int fd = openat(at, last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (at != dir) close(at);
    if (fd < 0) return -1;
    // The type check runs fstat on the open descriptor rather than on the name, so the file
    // checked is exactly the file that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The tag uses the size and the modification time in nanoseconds, in hex, plus the coding, so a
// plain file and its compressed sibling never share a tag. For example, 255 bytes modified exactly
// 1 s after the epoch, sent as gzip, gives "ff-3b9aca00-gzip" in quotes.
std::string entityTag(const struct stat& st, const char* coding) {
    char tag[96];
    const unsigned long long mtime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                                     static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(st.st_size), mtime,
                  *coding ? "-" : "", coding);
    return tag;
}

// Whether If-None-Match names tag (weakly, as a cache asks).
bool tagListed(const std::string& ifNoneMatch, const std::string& tag) {
    for (std::string item : split(ifNoneMatch, ',')) {
        item = trimmed(item);
        // "*" matches any current representation.
        if (item == "*") return true;
        // The weak prefix is dropped before comparing, so W/"tag" still matches the strong tag
        // that is sent.
        if (item.compare(0, 2, "W/") == 0) item.erase(0, 2);
        if (item == tag) return true;
    }
    return false;
}

// Every refusal gets this same answer, so a missing name, a refused name and a non-regular file
// cannot be told apart.
Response notFound() {
    Response r;
    r.status = 404;
    r.body = "Not Found\n";
    return r;
}

}  // namespace

const char* webContentType(const std::string& name) {
    static const struct {
        const char* extension;
        const char* type;
    } TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".bin", "application/octet-stream"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".txt", "text/plain; charset=utf-8"},
        {".zip", "application/zip"},
    };
    // Only the part after the last dot counts, and case is ignored: "Game.WASM" gives
    // application/wasm. A name with no dot, or one ending in ".tar.gz", gets
    // application/octet-stream.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string extension = lower(name.substr(dot));
        for (const auto& t : TYPES)
            if (extension == t.extension) return t.type;
    }
    return "application/octet-stream";
}

bool hasContentHash(const std::string& name) {
    // "game.0123abcd.js" splits into game, 0123abcd and js, and the middle part of 8 lower-case
    // hex digits gives true. "0123abcd.js" has no middle part, and upper-case hex never counts.
    const std::vector<std::string> parts = split(name, '.');
    // Neither the stem nor the extension: a part between two dots.
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.size() >= 8 && p.size() <= 64 && p.find_first_not_of("0123456789abcdef") == std::string::npos) return true;
    }
    return false;
}

bool acceptsEncoding(const std::string& acceptEncoding, const std::string& coding) {
    // named keeps the highest q among entries naming the coding. "*" is consulted only when the
    // coding is not named at all, so "gzip;q=0, *" refuses gzip while "br;q=0.5" accepts br.
    double named = -1, any = -1;
    for (const std::string& item : split(acceptEncoding, ',')) {
        const std::vector<std::string> params = split(item, ';');
        const std::string name = lower(trimmed(params[0]));
        double q = 1;
        for (std::size_t i = 1; i < params.size(); ++i) {
            const std::string p = lower(trimmed(params[i]));
            if (p.compare(0, 2, "q=") == 0) {
                char* end = nullptr;
                q = std::strtod(p.c_str() + 2, &end);
                if (end == p.c_str() + 2 || *end) q = 0;  // a quality that does not read is no consent
            }
        }
        // Names are compared lower-cased, and "x-gzip" is taken as gzip.
        if (name == coding || (coding == "gzip" && name == "x-gzip")) named = std::max(named, q);
        else if (name == "*") any = std::max(any, q);
    }
    return named >= 0 ? named > 0 : any > 0;
}

bool webNameSegments(const std::string& rawPath, const std::string& prefix, std::vector<std::string>& segments) {
    segments.clear();
    // The path length is capped at 1024 bytes before any splitting.
    if (rawPath.empty() || rawPath[0] != '/' || rawPath.size() > 1024) return false;
    std::vector<std::string> raw = split(rawPath.substr(1), '/');
    // "/play/" splits into {"play", ""}, and the empty last piece becomes index.html.
    if (raw.back().empty()) raw.back() = "index.html";
    // The count limit applies after that substitution and includes the prefix segments.
    if (raw.size() > 16) return false;
    // "/play/" gives {"play", ""}, and the trailing empty piece is popped so only real folder
    // names are compared.
    std::vector<std::string> wanted = split(prefix.substr(1), '/');
    if (!wanted.empty() && wanted.back().empty()) wanted.pop_back();
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!decodeSegment(raw[i], name)) return false;
        // Prefix segments are compared after decoding, so "/pl%61y/x" matches as well.
        if (i < wanted.size()) {
            if (name != wanted[i]) return false;
        } else {
            segments.push_back(name);
        }
    }
    // A path that is exactly the prefix without its slash, such as "/play", leaves no segments and
    // is refused.
    return !segments.empty();
}

// Any descriptor from an earlier call is closed first, so open may be called again to move to
// another root.
bool WebFolder::open(const std::string& root, std::string& error) {
    if (dir_ >= 0) close(dir_);
    root_ = root;
    dir_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        error = root + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // index.html is probed with the same rules that requests use, so a linked or non-regular index
    // is refused here too.
    const int index = openBelow(dir_, {"index.html"}, "", st);
    if (index < 0) {
        error = root + " holds no index.html";
        return false;
    }
    close(index);
    return true;
}

WebFolder::~WebFolder() {
    if (dir_ >= 0) close(dir_);
}

Response WebFolder::answer(const Request& request) const {
    std::vector<std::string> segments;
    // With no folder descriptor held, or a path that is refused, the answer is 404.
    if (dir_ < 0 || !webNameSegments(request.rawPath, PLAY_PATH, segments)) return notFound();
    struct stat st {};
    int fd = openBelow(dir_, segments, "", st);
    if (fd < 0) return notFound();

    Response r;
    // The type comes from the plain name before any swap to a sibling, so a .gz file still goes
    // out with the original's type.
    r.contentType = webContentType(segments.back());
    // The smallest the client takes; the plain file otherwise.
    const std::string accepted = request.header("Accept-Encoding");
    static const struct {
        const char* suffix;
        const char* coding;
    } CODINGS[] = {{".br", "br"}, {".gz", "gzip"}};
    const char* coding = "";
    // Codings are tried in table order, br before gzip, and the first one that is both accepted
    // and present on disk wins.
    for (const auto& c : CODINGS) {
        if (!acceptsEncoding(accepted, c.coding)) continue;
        struct stat packed {};
        // A missing sibling just moves on to the next coding.
        const int packedFd = openBelow(dir_, segments, c.suffix, packed);
        if (packedFd < 0) continue;
        close(fd);
        fd = packedFd;
        // st now describes the sibling, so the ETag and the body length both follow the bytes
        // actually sent.
        st = packed;
        coding = c.coding;
        r.headers.emplace_back("Content-Encoding", coding);
        break;
    }
    const std::string tag = entityTag(st, coding);
    r.headers.emplace_back("ETag", tag);
    // Vary is set even when the plain file goes out, because the body depends on Accept-Encoding
    // either way.
    r.headers.emplace_back("Vary", "Accept-Encoding");
    r.headers.emplace_back("Cache-Control",
                           hasContentHash(segments.back()) ? "public, max-age=31536000, immutable" : "no-cache");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Every header is set before this test, so a 304 still carries the ETag and caching headers.
    // The descriptor is closed because no body follows.
    if (tagListed(request.header("If-None-Match"), tag)) {
        close(fd);
        r.status = 304;
        return r;
    }
    // The body length is the size fstat reported for the descriptor being sent.
    r.file = std::make_shared<FileBody>(fd, static_cast<unsigned long long>(st.st_size));
    return r;
}

void WebFolder::install(HttpServer& http, std::shared_ptr<const WebFolder> folder) {
    const std::string play = PLAY_PATH;
    // The page's own names are relative to the folder: /play must become /play/.
    http.route(play.substr(0, play.size() - 1), {"GET", "HEAD"}, [play](const std::shared_ptr<Exchange>& ex) {
        Response r;
        r.status = 301;
        r.headers.emplace_back("Location", play);
        r.body = play + "\n";
        ex->respond(std::move(r));
    });
    // The lambda captures the shared pointer by value, which keeps the WebFolder alive for as long
    // as the route exists.
    http.route(play + "*", {"GET", "HEAD"},
               [folder](const std::shared_ptr<Exchange>& ex) { ex->respond(folder->answer(ex->request)); });
}

}  // namespace rankd
