// The line reader of the file layer that story scripts go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit.h"
#include "support/work_dir.h"

namespace {

// Every line fileGets returns for a file, with a buffer of size bytes.
std::vector<std::string> readLines(const std::string& content, int size) {
    testing_support::WorkDir dir("velmora-lines");
    kit::setFileRoots("", "");
    {
        std::FILE* f = std::fopen("lines.txt", "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::vector<std::string> out;
    int h = kit::fileOpen("lines.txt");
    EXPECT_NE(h, 0);
    std::vector<char> buf(static_cast<std::size_t>(size));
    while (kit::fileGets(buf.data(), size, h) != -1) out.emplace_back(buf.data());
    kit::fileClose(h);
    return out;
}

TEST(FileLines, ALineThatFillsTheBufferExactlyIsOneLine) {
    const std::string full(511, 'a');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"510 bytes", std::string(510, 'a') + "\r\nnext\r\n", {std::string(510, 'a'), "next"}},
        {"511 bytes, CR LF", full + "\r\nnext\r\n", {full, "next"}},
        {"511 bytes, LF", full + "\nnext\n", {full, "next"}},
        {"511 bytes at the end of the file", full, {full}},
        {"511 bytes, then an empty line", full + "\r\n\r\nnext\r\n", {full, "", "next"}},
        // Longer lines still come back in pieces, with nothing lost.
        {"512 bytes", full + "b\r\nnext\r\n", {full, "b", "next"}},
        {"511 bytes and a lone CR", full + "\rb\r\n", {full, "\rb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(readLines(c.content, 512), c.lines) << c.name;
}

}  // namespace
