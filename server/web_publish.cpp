/*
 * Builds the served copy of the browser build. Every regular file under from is read into memory
 * under its slash-separated relative name, and the .html, .js, .mjs, .css and .json files are
 * searched for bounded mentions of the other names. Files are then settled in dependency order, so
 * a file's rewritten bytes, and therefore its hash, already carry the final names of everything it
 * names. Named files that are not pages get hashedName's name. Everything is written to to +
 * ".new" with .gz and optional .br siblings kept only when worthIt, and that folder then replaces
 * to.
 */
#include "web_publish.h"

#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

extern char** environ;

namespace rankd {

namespace fs = std::filesystem;

namespace {

// Only badbit counts as failure; reaching the end of the file is expected.
bool readBytes(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// An error from creating the parent directories is not checked here, because the open and flush
// that follow would fail too and report it.
bool writeBytes(const fs::path& p, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// A dot counts only in the last path component: "data/v1.2/file" gives "" while "a/b.PNG" gives
// ".png".
std::string extensionOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = name.substr(dot);
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

// Only files of these extensions are searched for names and rewritten.
bool namesOthers(const std::string& name) {
    const std::string e = extensionOf(name);
    return e == ".html" || e == ".js" || e == ".mjs" || e == ".css" || e == ".json";
}

// Compressed already: a second pass gains nothing.
bool packedAlready(const std::string& name) {
    static const std::set<std::string> PACKED = {".png", ".mp3", ".ogg", ".jpg", ".jpeg", ".webp",
                                                 ".zip", ".gz",  ".br",  ".woff2"};
    return PACKED.count(extensionOf(name)) > 0;
}

// The same byte set as a served plain name, used to decide where a mention begins and ends.
bool nameByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
}


bool brotliFile(const std::string& program, const fs::path& in, const fs::path& out) {
    const std::string inName = in.string(), outName = out.string();
    // Quality 11, with -f to overwrite and -o naming the output. posix_spawnp looks the program up
    // on PATH.
    const char* argv[] = {program.c_str(), "-q", "11", "-f", "-o", outName.c_str(), inName.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed spawn, a nonzero exit or death by a signal all count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Worth sending compressed: at least a sixteenth smaller.
bool worthIt(std::size_t packed, std::size_t plain) { return packed > 0 && packed + packed / 16 < plain; }

}  // namespace

std::string gzipBytes(const std::string& bytes) {
    z_stream z{};
    // 16 + 15: a gzip wrapper, with no name and no time in its header, so
    // that the same file gives the same bytes.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // The buffer is sized with deflateBound so that a single Z_FINISH call can complete; anything
    // short of Z_STREAM_END returns "".
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    // The buffer is cut down to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : "";
}

std::string hashedName(const std::string& name, const std::string& bytes) {
    unsigned char hash[8];
    // Eight bytes of BLAKE2b give 16 lower-case hex digits, inside the 8 to 64 range that
    // hasContentHash looks for.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    const std::string e = extensionOf(name);
    // "data/title.png" becomes "data/title.<hex>.png", and a name with no extension gets "." and
    // the hex appended.
    return name.substr(0, name.size() - e.size()) + "." + hex + e;
}

std::string replaceNames(const std::string& text, const std::vector<std::pair<std::string, std::string>>& renames) {
    std::vector<std::pair<std::string, std::string>> order = renames;
    // Longest names go first. "a.js" is bounded inside "data/a.js", because '/' is no name byte,
    // so "data/a.js" must be replaced and marked before "a.js" is searched.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // Marks the bytes already replaced, so that a shorter name is never
    // found inside a longer one's new name.
    std::string out = text;
    // done runs parallel to out, one flag per byte.
    std::vector<bool> done(out.size(), false);
    for (const auto& [from, to] : order) {
        if (from.empty()) continue;
        std::size_t at = 0;
        while ((at = out.find(from, at)) != std::string::npos) {
            const std::size_t end = at + from.size();
            // A '/' may come before: a path from the top or from the site.
            const bool bounded = (at == 0 || !nameByte(out[at - 1])) && (end == out.size() || !nameByte(out[end])) &&
                                 std::none_of(done.begin() + static_cast<long>(at), done.begin() + static_cast<long>(end),
                                              [](bool d) { return d; });
            if (!bounded) {
                // An unbounded match is skipped by one byte so that overlapping candidates are
                // still found.
                ++at;
                continue;
            }
            out.replace(at, from.size(), to);
            // The flags are spliced to match the new length, which keeps done aligned with out for
            // the names still to come.
            done.erase(done.begin() + static_cast<long>(at), done.begin() + static_cast<long>(end));
            done.insert(done.begin() + static_cast<long>(at), to.size(), true);
            // The search resumes past the new text, so a replacement is never scanned again.
            at += to.size();
        }
    }
    return out;
}

bool publishWeb(const std::string& from, const std::string& to, const PublishOptions& options,
                std::vector<PublishedFile>& files, std::string& error) {
    files.clear();
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(from) / "index.html", ec)) {
        error = from + " holds no index.html";
        return false;
    }
    // Every file, by its name from the top.
    std::map<std::string, std::string> bytes;
    // The walk stops at the first error, and that error is reported after the loop.
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // generic_string uses '/' separators, the same form the names take when written inside the
        // texts.
        const std::string name = fs::relative(it->path(), from, ec).generic_string();
        if (!readBytes(it->path(), bytes[name])) {
            error = "cannot read " + it->path().string();
            return false;
        }
    }
    if (ec) {
        error = from + ": " + ec.message();
        return false;
    }

    // Who names whom.
    std::map<std::string, std::set<std::string>> named;  // file -> the files it names
    std::set<std::string> namedSomewhere;
    for (const auto& [name, content] : bytes) {
        if (!namesOthers(name)) continue;
        for (const auto& [other, unused] : bytes) {
            if (other == name) continue;
            // Swapping the candidate for a run of '#' changes the text only when at least one
            // bounded mention exists, so this tests mentions with the same rules the rewrite uses.
            // Every pair of files is tried.
            if (replaceNames(content, {{other, std::string(other.size() + 1, '#')}}) != content) {
                named[name].insert(other);
                namedSomewhere.insert(other);
            }
        }
    }

    // Renamed once every file they name has its final name; a page keeps
    // its own, and so do files in a loop of names (never the case in a build).
    std::map<std::string, std::string> finalName;
    std::vector<std::pair<std::string, std::string>> renames;
    std::map<std::string, std::string> finalBytes;
    // Passes repeat until one settles nothing. Files that name nothing settle in the first pass.
    for (bool progress = true; progress;) {
        progress = false;
        for (const auto& [name, content] : bytes) {
            if (finalName.count(name)) continue;
            bool ready = true;
            // A file is ready only once every file it names has a final name.
            for (const std::string& n : named[name]) ready = ready && finalName.count(n);
            if (!ready) continue;
            // renames already covers every file this one names, so the hash computed next is taken
            // over the final bytes.
            const std::string rewritten = namesOthers(name) ? replaceNames(content, renames) : content;
            // The hash goes before the extension, where the server looks for it.
            const bool rename = namedSomewhere.count(name) && extensionOf(name) != ".html" && !extensionOf(name).empty();
            finalName[name] = rename ? hashedName(name, rewritten) : name;
            finalBytes[name] = rewritten;
            if (rename) renames.emplace_back(name, finalName[name]);
            progress = true;
        }
    }
    for (const auto& [name, content] : bytes)
        if (!finalName.count(name)) {
            finalName[name] = name;
            // Files left unsettled keep their names but still get every rename written into them.
            finalBytes[name] = replaceNames(content, renames);
        }

    const fs::path out = to + ".new";
    // The staging folder is emptied first, so leftovers from a failed run cannot mix in.
    fs::remove_all(out, ec);
    for (const auto& [name, content] : finalBytes) {
        PublishedFile f;
        f.from = name;
        f.to = finalName[name];
        f.bytes = content.size();
        const fs::path target = out / f.to;
        if (!writeBytes(target, content)) {
            error = "cannot write " + target.string();
            return false;
        }
        // Already-compressed formats get no siblings.
        if (!packedAlready(f.to)) {
            const std::string gz = gzipBytes(content);
            if (worthIt(gz.size(), content.size())) {
                if (!writeBytes(target.string() + ".gz", gz)) {
                    error = "cannot write " + target.string() + ".gz";
                    return false;
                }
                f.gzipBytes = gz.size();
            }
            if (!options.brotli.empty()) {
                // brotli at its best is slow: a file published before
                // with the same bytes keeps its .br.
                const fs::path before = fs::path(to) / f.to;
                const fs::path br = target.string() + ".br";
                std::string old;
                if (readBytes(before, old) && old == content && fs::is_regular_file(before.string() + ".br", ec))
                    fs::copy_file(before.string() + ".br", br, ec);
                else if (!brotliFile(options.brotli, target, br)) {
                    error = "brotli failed on " + target.string();
                    return false;
                }
                // A .br that gains too little is deleted, and brotliBytes then stays 0.
                const auto size = fs::file_size(br, ec);
                if (!ec && worthIt(size, content.size()))
                    f.brotliBytes = size;
                else
                    fs::remove(br, ec);
            }
        }
        files.push_back(f);
    }
    // The old folder is removed only once the new one is complete, and rename then moves the new
    // one into place.
    fs::remove_all(to, ec);
    fs::rename(out, to, ec);
    if (ec) {
        error = "cannot move " + out.string() + " to " + to + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace rankd
