// Turns a story written in UTF-8 into the script the game reads: Shift_JIS
// (CP932) with CR LF line ends. It refuses a script the story scene could
// not show whole: a page of more than four text lines or of none, a line
// running past the right edge of the text window, an unknown tag, a page
// left open at the end.
//
//   velmora-story-convert IN.txt OUT.txt
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int PAGE_LINE_MAX = 4;
constexpr int LINE_BYTES_MAX = 511;
// Text starts at x 84 in a window as wide as the screen; keep the same
// margin on the right. At font size 16 a Shift_JIS byte is 8 pixels wide.
constexpr int TEXT_LEFT = 84;
constexpr int TEXT_RIGHT = 640 - 84;
constexpr int PIXELS_PER_BYTE = 8;

const std::set<std::string>& knownTags() {
    static const std::set<std::string> tags = {
        "<IMAGE_PLACE_0>", "<IMAGE_PLACE_1>", "<IMAGE_PLACE_2>", "<IMAGE_PLACE_3>", "<IMAGE_PLACE_4>",
        "<IMAGE_CLEAR_0>", "<IMAGE_CLEAR_1>", "<IMAGE_CLEAR_2>", "<IMAGE_CLEAR_3>", "<SE_SET_0>",
        "<SE_SET_1>",      "【ナギサ・通常】", "【ナギサ・呆れ】", "【ナギサ・怒り】", "【ナギサ・笑顔】",
        "【ヴェルナ・通常】", "【ヴェルナ・笑顔】", "【ヴェルナ・笑い】", "【イルゼ・通常】",
        "【イルゼ・呆れ】", "【イルゼ・疑問】", "【イルゼ・驚き】", "【イルゼ・怒り】",
        "【ユキカ・通常】", "【カスミ・通常】",
    };
    return tags;
}

bool looksLikeTag(const std::string& line) {
    return (!line.empty() && line[0] == '<') || line.rfind("【", 0) == 0;
}

bool toSjis(const std::string& in, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(in.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-story-convert IN.txt OUT.txt\n");
        return 2;
    }
    const std::string inPath = argv[1];
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", inPath.c_str());
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }

    std::string out;
    int errors = 0;
    int pageText = 0;
    int pageStart = 1;
    bool pageOpen = false;
    auto fail = [&](int lineNo, const std::string& why) {
        std::fprintf(stderr, "%s:%d: %s\n", inPath.c_str(), lineNo, why.c_str());
        ++errors;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int lineNo = static_cast<int>(i) + 1;
        if (line.empty()) {
            if (!pageOpen) {
                fail(lineNo, "an empty line with no page before it (a page without text)");
            } else if (pageText == 0) {
                fail(pageStart, "a page without a text line");
            }
            pageOpen = false;
            pageText = 0;
            out += "\r\n";
            continue;
        }
        if (!pageOpen) {
            pageOpen = true;
            pageStart = lineNo;
        }
        std::string sjis;
        if (!toSjis(line, sjis)) {
            fail(lineNo, "a character that Shift_JIS cannot hold");
            continue;
        }
        if (sjis.size() > LINE_BYTES_MAX) fail(lineNo, "a line longer than 511 bytes");
        if (looksLikeTag(line)) {
            if (!knownTags().count(line)) fail(lineNo, "unknown tag " + line);
        } else {
            ++pageText;
            if (pageText == PAGE_LINE_MAX + 1) fail(pageStart, "a page of more than four text lines");
            int width = static_cast<int>(sjis.size()) * PIXELS_PER_BYTE;
            if (TEXT_LEFT + width > TEXT_RIGHT)
                fail(lineNo, "the line runs past the right edge of the text window (" + std::to_string(width) +
                                 " pixels, room for " + std::to_string(TEXT_RIGHT - TEXT_LEFT) + ")");
        }
        out += sjis;
        out += "\r\n";
    }
    if (pageOpen) fail(static_cast<int>(lines.size()), "the last page is not closed by an empty line");
    if (errors > 0) return 1;

    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!o) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
