// The served folder made from a build's output: the files the page names
// renamed by their bytes and named so everywhere, the page under its own
// name, and compressed siblings that give back the very bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/work_dir.h"
#include "web_folder.h"
#include "web_publish.h"

namespace fs = std::filesystem;
using testing_support::readFile;

namespace {

TEST(WebPublish, NamesAreReplacedWhereTheyStandAlone) {
    // If title.png were replaced first, data/title.png would become
    // data/title.5555555555555555.png, a name no file has; so the longer path must win.
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"velmora.js", "velmora.1111111111111111.js"},
        {"velmora.wasm", "velmora.2222222222222222.wasm"},
        {"velmora.data", "velmora.3333333333333333.data"},
        {"data/title.png", "data/title.4444444444444444.png"},
        {"title.png", "title.5555555555555555.png"},
    };
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"<script src=\"velmora.js\"></script>", "<script src=\"velmora.1111111111111111.js\"></script>"},
        {"var wasmBinaryFile = 'velmora.wasm';", "var wasmBinaryFile = 'velmora.2222222222222222.wasm';"},
        {"'velmora.wasm','velmora.wasm'", "'velmora.2222222222222222.wasm','velmora.2222222222222222.wasm'"},
        {"velmora.wasm velmora.wasm", "velmora.2222222222222222.wasm velmora.2222222222222222.wasm"},
        {"velmora.wasm", "velmora.2222222222222222.wasm"},
        {"fetch('/play/velmora.data')", "fetch('/play/velmora.3333333333333333.data')"},
        {"'./velmora.data'", "'./velmora.3333333333333333.data'"},
        {"velmora.data.js", "velmora.data.js"},  // another file's name
        {"oldvelmora.js", "oldvelmora.js"},
        {"my-velmora.js", "my-velmora.js"},
        {"velmora.json", "velmora.json"},
        {"velmora_js", "velmora_js"},
        // The longer path wins, and the shorter is not found again inside it.
        {"img.src='data/title.png'", "img.src='data/title.4444444444444444.png'"},
        {"img.src='title.png'", "img.src='title.5555555555555555.png'"},
        {"", ""},
    };
    // Every case uses the same renames, each on its own text.
    for (const auto& c : cases) EXPECT_EQ(rankd::replaceNames(c.text, renames), c.expected) << c.text;
}

TEST(WebPublish, AHashedNameFollowsTheBytesAndKeepsTheExtension) {
    const std::string a = rankd::hashedName("velmora.wasm", "one");
    const std::string b = rankd::hashedName("velmora.wasm", "two");
    // The hash is 16 lowercase hex digits between the stem and the extension, and the same bytes
    // always give the same name; a directory in the path is kept.
    EXPECT_TRUE(std::regex_match(a, std::regex("velmora\\.[0-9a-f]{16}\\.wasm"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, rankd::hashedName("velmora.wasm", "one"));
    EXPECT_TRUE(std::regex_match(rankd::hashedName("data/title.png", "x"), std::regex("data/title\\.[0-9a-f]{16}\\.png")));
}

std::string gunzip(const std::string& bytes) {
    z_stream z{};
    // 16 + 15 asks zlib to expect a gzip wrapper with the largest window.
    inflateInit2(&z, 16 + 15);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int r = Z_OK;
    // inflate gives Z_OK while it has more to write; each pass appends whatever it wrote, and the
    // loop stops at Z_STREAM_END or at any error, including input that runs out.
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    // Anything short of a whole stream gives a marker that no file's bytes match, so the
    // comparison fails.
    return r == Z_STREAM_END ? out : "(not a whole gzip stream)";
}

std::string unbrotli(const fs::path& file) {
    const fs::path out = file.string() + ".plain";
    // Decodes into a ".plain" file beside the input; -f overwrites one left by an earlier call,
    // and both paths are single-quoted for the shell.
    const std::string command = "brotli -d -f -o '" + out.string() + "' '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) return "(brotli could not decode it)";
    return readFile(out);
}

void writeFile(const fs::path& p, const std::string& bytes) {
    // Parent folders are made first; binary mode writes the bytes untouched.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A build's output: a page naming a script and a picture, the script
// naming the wasm and the data, a file nobody names.
struct BuildOutput {
    // Padding of spaces, slashes, zeros and repeated letters makes compression pay on most files;
    // tiny.json, two bytes, cannot shrink, and LICENSE is named by the page but has no extension.
    explicit BuildOutput(const fs::path& dir) : from(dir / "play"), to(dir / "site") {
        writeFile(from / "index.html",
                  "<!DOCTYPE html><img src=\"data/title.png\"><script src=\"velmora.js\"></script>"
                  "<a href=\"LICENSE\">" + std::string(400, ' '));
        writeFile(from / "velmora.js", "var wasm = 'velmora.wasm'; var data = 'velmora.data';\n" + std::string(3000, '/'));
        writeFile(from / "velmora.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(5000, '\0'));
        writeFile(from / "velmora.data", std::string(8000, 'd'));
        writeFile(from / "data" / "title.png", std::string("\x89PNG", 4) + std::string(2000, 'p'));
        writeFile(from / "notes.txt", "named by nobody " + std::string(500, 'n'));
        writeFile(from / "tiny.json", "{}");
        writeFile(from / "LICENSE", "named by the page, but with no extension to put a hash before");
    }
    // The brotli program's name goes to publishWeb, with "" meaning none; the result is keyed by
    // each file's path in the build.
    std::map<std::string, rankd::PublishedFile> publish(const std::string& brotli = "") {
        std::vector<rankd::PublishedFile> files;
        std::string error;
        EXPECT_TRUE(rankd::publishWeb(from.string(), to.string(), {brotli}, files, error)) << error;
        std::map<std::string, rankd::PublishedFile> byName;
        for (const auto& f : files) byName[f.from] = f;
        return byName;
    }
    fs::path from, to;
};

TEST(WebPublish, TheServedFolderNamesEveryFileByItsBytes) {
    testing_support::TempDir dir{"velmora-web-publish"};
    BuildOutput build(dir.path());
    auto files = build.publish();
    // All eight files are published, including those no file names.
    ASSERT_EQ(files.size(), 8u);

    const struct {
        const char* from;
        bool renamed;
    } cases[] = {
        {"index.html", false}, {"velmora.js", true}, {"velmora.wasm", true}, {"velmora.data", true},
        {"data/title.png", true}, {"notes.txt", false}, {"tiny.json", false}, {"LICENSE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const rankd::PublishedFile& f = files[c.from];
        // Reading the served file by its published name checks that name exists in the folder.
        const std::string served = readFile(build.to / f.to);
        ASSERT_FALSE(served.empty());
        EXPECT_EQ(f.bytes, served.size());
        if (c.renamed)
            EXPECT_EQ(f.to, rankd::hashedName(c.from, served));
        else
            EXPECT_EQ(f.to, c.from);
        // The server caches for good exactly the renamed ones.
        EXPECT_EQ(rankd::hasContentHash(fs::path(f.to).filename().string()), c.renamed);
    }
    const std::string page = readFile(build.to / "index.html");
    const std::string script = readFile(build.to / files["velmora.js"].to);
    EXPECT_NE(page.find("src=\"" + files["velmora.js"].to + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"" + files["data/title.png"].to + "\""), std::string::npos) << page;
    EXPECT_NE(script.find("'" + files["velmora.wasm"].to + "'"), std::string::npos) << script;
    EXPECT_NE(script.find("'" + files["velmora.data"].to + "'"), std::string::npos) << script;
    // Unchanged files are the same bytes.
    EXPECT_EQ(readFile(build.to / files["velmora.wasm"].to), readFile(build.from / "velmora.wasm"));
    // The script is served only under its hashed name.
    EXPECT_FALSE(fs::exists(build.to / "velmora.js"));

    // Siblings where they pay: the same bytes once unpacked.
    const struct {
        const char* from;
        bool gzip;
    } packed[] = {
        {"index.html", true}, {"velmora.js", true}, {"velmora.wasm", true}, {"velmora.data", true},
        {"data/title.png", false},  // compressed already
        {"tiny.json", false},       // no smaller
        {"notes.txt", true},
    };
    for (const auto& p : packed) {
        SCOPED_TRACE(p.from);
        const fs::path served = build.to / files[p.from].to;
        const fs::path gz = served.string() + ".gz";
        EXPECT_EQ(fs::exists(gz), p.gzip);
        // A gzipBytes of 0 means no .gz sibling was written.
        EXPECT_EQ(files[p.from].gzipBytes != 0, p.gzip);
        if (p.gzip) {
            EXPECT_EQ(files[p.from].gzipBytes, fs::file_size(gz));
            EXPECT_TRUE(gunzip(readFile(gz)) == readFile(served));
        }
        EXPECT_FALSE(fs::exists(served.string() + ".br")) << "no brotli program was given";
    }
}

TEST(WebPublish, ANewWasmRenamesTheScriptThatNamesItAndNothingElse) {
    testing_support::TempDir dir{"velmora-web-publish-again"};
    BuildOutput build(dir.path());
    auto first = build.publish();
    auto same = build.publish();
    // The same build gives the same names, so publishing twice changes no file name.
    for (const auto& [name, f] : first) EXPECT_EQ(same[name].to, f.to) << "the same build, the same names";
    // Only the wasm's bytes change; its new hash puts a new name into the script's text, which
    // changes the script's hash too, while the data and picture keep their bytes and names.
    writeFile(build.from / "velmora.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(5000, '\1'));
    auto next = build.publish();
    EXPECT_NE(next["velmora.wasm"].to, first["velmora.wasm"].to);
    EXPECT_NE(next["velmora.js"].to, first["velmora.js"].to) << "a cached script would ask for the old wasm";
    EXPECT_EQ(next["velmora.data"].to, first["velmora.data"].to);
    EXPECT_EQ(next["data/title.png"].to, first["data/title.png"].to);
    EXPECT_NE(readFile(build.to / "index.html").find(next["velmora.js"].to), std::string::npos);
    // The folder holds this build alone.
    EXPECT_FALSE(fs::exists(build.to / first["velmora.wasm"].to));
    EXPECT_FALSE(fs::exists(build.to.string() + ".new"));
}

TEST(WebPublish, BrotliSiblingsGiveBackTheBytes) {
    // Without a brotli program this test fails rather than being skipped.
    ASSERT_EQ(std::system("brotli --version > /dev/null 2>&1"), 0) << "no brotli program (install-deps installs brotli)";
    testing_support::TempDir dir{"velmora-web-publish-brotli"};
    BuildOutput build(dir.path());
    auto files = build.publish("brotli");
    for (const char* name : {"index.html", "velmora.js", "velmora.wasm", "velmora.data"}) {
        SCOPED_TRACE(name);
        const fs::path served = build.to / files[name].to;
        ASSERT_TRUE(fs::exists(served.string() + ".br"));
        EXPECT_EQ(files[name].brotliBytes, fs::file_size(served.string() + ".br"));
        EXPECT_TRUE(unbrotli(served.string() + ".br") == readFile(served));
    }
    // The picture gets no .br sibling either.
    EXPECT_FALSE(fs::exists(build.to / (files["data/title.png"].to + ".br")));
    // Published again, the siblings are the same.
    const std::string before = readFile(build.to / (files["velmora.data"].to + ".br"));
    build.publish("brotli");
    EXPECT_TRUE(readFile(build.to / (files["velmora.data"].to + ".br")) == before);
}

TEST(WebPublish, AFolderWithoutAPageIsRefused) {
    testing_support::TempDir dir{"velmora-web-publish-none"};
    // The build folder exists but holds no index.html; the served folder already holds a page.
    fs::create_directories(dir.path() / "play");
    writeFile(dir.path() / "site" / "index.html", "kept");
    std::vector<rankd::PublishedFile> files;
    std::string error;
    EXPECT_FALSE(rankd::publishWeb((dir.path() / "play").string(), (dir.path() / "site").string(), {}, files, error));
    EXPECT_NE(error.find("index.html"), std::string::npos);
    // A refused publish leaves the served folder's page as it was.
    EXPECT_EQ(readFile(dir.path() / "site" / "index.html"), "kept");
}

}  // namespace
