// Text in the browser: no font library and no iconv there, so texts are
// drawn, measured and converted from the glyph set the native build made
// (glyph_set.h), which gives the native pixels and bytes.
#include <fstream>
#include <iterator>

#include "platform/glyph_set.h"
#include "platform/machine.h"

namespace kit::detail {
namespace {

struct WebText {
    std::string path = "data/glyphs.bin";
    bool loaded = false;
    GlyphSet set;
};

WebText& web() {
    static WebText w;
    return w;
}

}  // namespace

void useGlyphFile(const std::string& path) { web().path = path; }

void openFont() {
    auto& w = web();
    if (w.loaded) return;
    std::ifstream in(w.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    w.loaded = loadGlyphSet(bytes, w.set);
}

void closeFont() {
    web().set = GlyphSet{};
    web().loaded = false;
}

bool drawTextMask(const char* utf8, int size, bool bold, TextMask& out) {
    return web().loaded && drawGlyphText(web().set, utf8, size, bold, out);
}

int measureText(const char* utf8, int size, bool bold) {
    return web().loaded ? measureGlyphText(web().set, utf8, size, bold) : 0;
}

int glyphAdvance(char32_t c, int size, bool bold) {
    const GlyphFace* f = web().loaded ? web().set.face(size, bold) : nullptr;
    if (!f) return 0;
    auto it = f->glyphs.find(c);
    return it == f->glyphs.end() ? 0 : it->second.advance;
}

std::string convertText(const char* from, const char* to, const char* bytes, std::size_t length, bool dropCutTail) {
    // Without the table nothing can be converted: the bytes as they are.
    if (!web().loaded) return std::string(bytes, length);
    return convertWithTable(web().set, from, to, bytes, length, dropCutTail);
}

}  // namespace kit::detail
