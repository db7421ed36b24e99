// velmora-imagegen: paints one PNG from a picture description under assets/.
//
//   velmora-imagegen ASSET_DIR FONT_FILE INPUT.pic OUTPUT.png [WORDS.txt]
//
// With WORDS (lines of two quoted texts: a text as the pictures write it,
// and what to write instead) every text is painted in that other language;
// a text holding anything beyond ASCII that the list lacks stops the build,
// so no word is left untranslated.
//
// A picture description is a list of drawing commands, one a line (see
// assets/README.md for the full list). Sprites come from text grids with a
// palette. Everything is integer or fixed-order floating arithmetic with our
// own random generator, so the same sources always give the same bytes.
#include <SDL_ttf.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Prints the failing location, usually "file:line", and the message, then ends the process with
// status 1, so no error path returns to its caller and no PNG is written after a failure.
[[noreturn]] void fail(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "velmora-imagegen: %s: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

using Rgba = std::uint32_t;  // 0xAARRGGBB

// One drawing surface of 0xAARRGGBB pixels stored row by row, pixel (x, y) at index y*w + x;
// resize clears every pixel to 0, which is fully transparent.
struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    void resize(int nw, int nh) {
        w = nw;
        h = nh;
        px.assign(static_cast<std::size_t>(w) * h, 0);
    }
};

// Held in canvas coordinates, with the origin already added, and tested in put before the canvas
// bounds; it is not cut down to the canvas size.
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

// Small deterministic generator, so pictures never depend on the C library.
struct Lcg {
    std::uint32_t s;
    // The seed is multiplied by an odd constant and offset, so seed 0 still starts from state
    // 12345 rather than zero.
    explicit Lcg(std::uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    std::uint32_t next() {
        // The low bits of a 32-bit linear congruential step repeat with short periods, so next
        // keeps only the top 24 bits.
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    // Gives a value in [0, n) by remainder; for n <= 0 it returns 0 without drawing, so later
    // draws are unchanged. Example: below(5) after next() returned 17 gives 2.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Source-over compositing with straight, not premultiplied, alpha: output alpha is sa +
// da*(255-sa)/255 and each channel is the alpha-weighted sum divided by it. Example: red at alpha
// 128 over opaque black gives alpha 128 + 127 = 255 and red (255*128)/255 = 128.
Rgba over(Rgba dst, Rgba src) {
    unsigned sa = src >> 24;
    if (sa == 255) return src;
    if (sa == 0) return dst;
    unsigned da = dst >> 24;
    unsigned oa = sa + da * (255 - sa) / 255;
    if (oa == 0) return 0;
    auto ch = [&](int shift) {
        unsigned s = (src >> shift) & 255, d = (dst >> shift) & 255;
        return (s * sa + d * da * (255 - sa) / 255) / oa;
    };
    return (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// Palette maps grid characters to colours, '.' being transparent by default; skins are named sets
// of palette overrides; frames hold grid rows by name, and order keeps the file's frame order so
// its first entry is the default frame.
struct Sprite {
    std::map<char, Rgba> palette;
    std::map<std::string, std::map<char, Rgba>> skins;
    std::map<std::string, std::vector<std::string>> frames;
    std::vector<std::string> order;
};

// Runs picture commands in order against shared state: a stack of layers, named colours, cached
// sprites and fonts, an origin, a clip rectangle and the wrap flag. A size command must come
// before any drawing; main reads the result through canvas once finished reports every layer
// closed.
class Painter {
public:
    // Fonts are opened lazily, per size, on the first text command that needs them.
    Painter(std::string assetDir, std::string fontFile) : dir_(std::move(assetDir)), fontFile_(std::move(fontFile)) {}

    // Texts to paint in place of others (see the usage above).
    void readWords(const std::string& path) {
        // Lines go through the same tokenizer as pictures, so ';' starts a comment and a quoted
        // token carries its leading '"' marker, which substr(1) removes; a repeated source text
        // keeps its last replacement.
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(path, "cannot read");
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto a = tokenize(line, path + ":" + std::to_string(n));
            if (a.empty()) continue;
            if (a.size() != 2 || a[0][0] != '"' || a[1][0] != '"')
                fail(path + ":" + std::to_string(n), "expected two quoted texts");
            words_[a[0].substr(1)] = a[1].substr(1);
        }
        // Set even when the list is empty, so after any words file every non-ASCII text must have
        // an entry.
        translating_ = true;
    }
    // Closes every font opened by font().
    ~Painter() {
        for (auto& [size, f] : fonts_)
            if (f) TTF_CloseFont(f);
    }

    void runFile(const std::string& path) {
        // The whole file is read first so repeat blocks can run lines again; each line is tagged
        // "path:n" for errors, and a trailing '\r' is dropped so CRLF files parse the same.
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(path, "cannot read");
        std::vector<Line> lines;
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back({path + ":" + std::to_string(n), line});
        }
        runLines(lines, 0, lines.size());
        if (!lines.empty()) where_ = lines.back().where;
    }

    // The bottom layer, the one main writes to the PNG.
    const Canvas& canvas() const { return *layers_.front(); }
    // True only with exactly one layer: a size was given and each layer has had its endlayer; with
    // no size command the stack is empty and this is false too.
    bool finished() const { return layers_.size() == 1; }

private:
    struct Line {
        std::string where, text;
    };
    std::string dir_, fontFile_, where_;
    bool wrap_ = false;  // x wraps round the canvas: for pictures drawn side by side
    // Drawing goes to back(); layer pushes, endlayer pops and composites, and size resets the
    // stack to a single canvas.
    std::vector<std::unique_ptr<Canvas>> layers_{};
    // Names defined by the colour command; a later definition of the same name replaces the
    // earlier one.
    std::map<std::string, Rgba> colours_;
    std::map<std::string, Sprite> sprites_;
    // One open font per point size, shared by all text of that size.
    std::map<int, TTF_Font*> fonts_;
    std::map<std::string, std::string> words_;
    bool translating_ = false;
    // Added to every coordinate in put; repeat, move, origin and cell change it, and size resets
    // it to 0, 0.
    int ox_ = 0, oy_ = 0;
    Clip clip_;

    // The current drawing layer, top of the stack; fails before the first size.
    Canvas& cv() {
        if (layers_.empty()) fail(where_, "no size given yet");
        return *layers_.back();
    }

    // Runs lines [from, to); a repeat block runs its lines again and again,
    // the origin moved on by a step (and a seeded jitter) each time.
    void runLines(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            where_ = lines[i].where;
            auto a = tokenize(lines[i].text, where_);
            // A matched endrepeat never reaches here, because i jumps past it after its block
            // runs.
            if (!a.empty() && a[0] == "endrepeat") fail(where_, "endrepeat without repeat");
            if (a.empty() || a[0] != "repeat") {
                command(lines[i].text);
                continue;
            }
            // repeat TIMES DX DY, then optional jx=, jy= and seed=.
            need(a, 3);
            int times = num(a[1]), dx = num(a[2]), dy = num(a[3]);
            auto o = options(a, 4);
            int jx = o.count("jx") ? num(o["jx"]) : 0, jy = o.count("jy") ? num(o["jy"]) : 0;
            // A new generator per run of this line, so a repeat nested in another restarts from
            // the same seed in each outer copy and gets the same jitter every time.
            Lcg r(static_cast<std::uint32_t>(o.count("seed") ? num(o["seed"]) : 0));
            std::size_t end = i + 1;
            // Finds the matching endrepeat by counting nested repeat and endrepeat first tokens,
            // so words after ';' are ignored.
            for (int depth = 1; end < to; ++end) {
                auto t = tokenize(lines[end].text, lines[end].where);
                if (t.empty()) continue;
                if (t[0] == "repeat") ++depth;
                else if (t[0] == "endrepeat" && --depth == 0) break;
            }
            if (end >= to) fail(where_, "repeat without endrepeat");
            // Copies are placed relative to the origin at the repeat line: with origin (10, 0) and
            // repeat 3 20 0 they run at x 10, 30 and 50, and the origin is put back afterwards. A
            // move inside the body lasts only until the next copy sets the origin again.
            int x0 = ox_, y0 = oy_;
            for (int k = 0; k < times; ++k) {
                // Jitter lies in [-jx, jx]: jx 2 gives below(5) - 2, from -2 to 2. x is drawn
                // before y for every copy, and a zero jitter draws nothing from the generator.
                int ex = jx > 0 ? r.below(2 * jx + 1) - jx : 0, ey = jy > 0 ? r.below(2 * jy + 1) - jy : 0;
                ox_ = x0 + k * dx + ex;
                oy_ = y0 + k * dy + ey;
                runLines(lines, i + 1, end);
            }
            ox_ = x0;
            oy_ = y0;
            // Skips the block body and its endrepeat.
            i = end;
        }
    }

    // ------------------------------------------------------------ tokens
    static std::vector<std::string> tokenize(const std::string& line, const std::string& where) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            if (c == '"') {
                std::size_t j = line.find('"', i + 1);
                if (j == std::string::npos) fail(where, "unclosed string");
                out.push_back("\"" + line.substr(i + 1, j - i - 1));
                i = j + 1;
                continue;
            }
            if (c == ';') break;  // comment (';' so that '#' can start colours)
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        }
        return out;
    }

    // The whole token must be a base-10 integer; "12px" or an empty token fails with the current
    // location.
    int num(const std::string& t) {
        char* end = nullptr;
        long v = std::strtol(t.c_str(), &end, 10);
        if (t.empty() || *end) fail(where_, "not a number: " + t);
        return static_cast<int>(v);
    }
    double real(const std::string& t) {
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end) fail(where_, "not a number: " + t);
        return v;
    }
    // Accepts #RRGGBB as opaque and #RRGGBBAA with its alpha byte moved to the top for the
    // 0xAARRGGBB layout. Example: "#FF000080" reads as 0xFF000080 and becomes 0x80FF0000.
    static bool parseHex(const std::string& t, Rgba& out) {
        if (t.size() != 7 && t.size() != 9) return false;
        if (t[0] != '#') return false;
        unsigned v = 0;
        for (std::size_t i = 1; i < t.size(); ++i) {
            char c = t[i];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        out = t.size() == 7 ? (0xFF000000u | v) : ((v & 0xFFu) << 24) | (v >> 8);
        return true;
    }
    // "none" is 0, fully transparent; the hex form is tried before the named colours, and an
    // unknown name fails.
    Rgba colour(const std::string& t) {
        if (t == "none") return 0;
        Rgba c;
        if (parseHex(t, c)) return c;
        auto it = colours_.find(t);
        if (it == colours_.end()) fail(where_, "unknown colour " + t);
        return it->second;
    }
    std::string str(const std::string& t) {
        if (t.empty() || t[0] != '"') fail(where_, "expected a quoted text");
        return t.substr(1);
    }
    // key=value options after the fixed arguments
    static std::map<std::string, std::string> options(const std::vector<std::string>& a, std::size_t from) {
        std::map<std::string, std::string> o;
        for (std::size_t i = from; i < a.size(); ++i) {
            auto eq = a[i].find('=');
            if (eq == std::string::npos) o[a[i]] = "";
            else o[a[i].substr(0, eq)] = a[i].substr(eq + 1);
        }
        return o;
    }
    // n counts arguments after the command name; callers only pass non-empty token lists, so a[0]
    // exists.
    void need(const std::vector<std::string>& a, std::size_t n) {
        if (a.size() < n + 1) fail(where_, a[0] + " needs " + std::to_string(n) + " arguments");
    }

    // ------------------------------------------------------------ pixels
    void put(int x, int y, Rgba c) {
        x += ox_;
        y += oy_;
        if (wrap_ && cv().w > 0) x = ((x % cv().w) + cv().w) % cv().w;
        if (x < clip_.x0 || y < clip_.y0 || x >= clip_.x1 || y >= clip_.y1) return;
        Canvas& k = cv();
        // Still needed because the clip command can set a rectangle larger than the canvas.
        if (x < 0 || y < 0 || x >= k.w || y >= k.h) return;
        Rgba& d = k.px[static_cast<std::size_t>(y) * k.w + x];
        d = over(d, c);
    }
    // A width or height of zero or less draws nothing.
    void rect(int x, int y, int w, int h, Rgba c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) put(i, j, c);
    }
    // Moves num/den of the way from a to b on all four channels, alpha included, with truncating
    // integer division. Example: opaque black to opaque white at 1/2 gives channels 255/2 = 127
    // and alpha 510/2 = 255. den <= 0 returns a unchanged.
    static Rgba mix(Rgba a, Rgba b, int num, int den) {
        if (den <= 0) return a;
        auto ch = [&](int s) {
            int x = (a >> s) & 255, y = (b >> s) & 255;
            return static_cast<Rgba>((x * (den - num) + y * num) / den) << s;
        };
        return ch(24) | ch(16) | ch(8) | ch(0);
    }
    // Covers a box 2*rx+1 by 2*ry+1 pixels around (cx, cy); zero or negative radii draw nothing.
    void ellipse(int cx, int cy, int rx, int ry, Rgba c) {
        if (rx <= 0 || ry <= 0) return;
        for (int y = -ry; y <= ry; ++y)
            for (int x = -rx; x <= rx; ++x) {
                // inside test in integers: (x/rx)^2 + (y/ry)^2 <= 1, with a
                // half-pixel margin so small circles look round
                long long lhs = static_cast<long long>(2 * x) * (2 * x) * ry * ry + static_cast<long long>(2 * y) * (2 * y) * rx * rx;
                // Products are long long so large radii cannot overflow int. A point is kept when
                // twice lhs is within the sum of both grown bounds: for radius 2 the corner (2, 2)
                // gives 256 against 200 and is left out, while (2, 1) gives 160 and is kept;
                // radius 1 fills its whole 3×3 box.
                long long rhs = static_cast<long long>(2 * rx + 1) * (2 * rx + 1) * ry * ry;
                long long rhs2 = static_cast<long long>(2 * ry + 1) * (2 * ry + 1) * rx * rx;
                if (lhs * 2 <= rhs + rhs2) put(cx + x, cy + y, c);
            }
    }
    // Even-odd scanline fill that samples each row at y + 0.5. An edge counts when one end is at
    // or above that line and the other below, so a shared vertex counts once and horizontal edges
    // never. Fewer than three points draw nothing.
    void poly(const std::vector<std::pair<double, double>>& p, Rgba c) {
        if (p.size() < 3) return;
        double minY = p[0].second, maxY = p[0].second;
        for (auto& q : p) {
            minY = std::min(minY, q.second);
            maxY = std::max(maxY, q.second);
        }
        for (int y = static_cast<int>(std::floor(minY)); y <= static_cast<int>(std::ceil(maxY)); ++y) {
            double sy = y + 0.5;
            std::vector<double> xs;
            for (std::size_t i = 0; i < p.size(); ++i) {
                auto a = p[i], b = p[(i + 1) % p.size()];
                if ((a.second <= sy && b.second > sy) || (b.second <= sy && a.second > sy)) {
                    xs.push_back(a.first + (sy - a.second) * (b.first - a.first) / (b.second - a.second));
                }
            }
            std::sort(xs.begin(), xs.end());
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
                // A pixel is filled when its centre x + 0.5 lies in [xs[i], xs[i+1]): a span from
                // 2.0 to 5.0 gives xa = ceil(1.5) = 2 and xb = ceil(4.5) = 5, so pixels 2, 3 and
                // 4.
                int xa = static_cast<int>(std::ceil(xs[i] - 0.5)), xb = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
                for (int x = xa; x < xb; ++x) put(x, y, c);
            }
        }
    }
    void line(double x1, double y1, double x2, double y2, int width, Rgba c) {
        double len = std::max(std::fabs(x2 - x1), std::fabs(y2 - y1));
        // Steps follow the longer axis, at least 1, so a zero-length line still stamps once;
        // positions are rounded with lround, halves away from zero.
        int steps = std::max(1, static_cast<int>(std::ceil(len)));
        // Square brush from lo to hi: width 3 gives -1..1, width 2 gives 0..1 so the extra pixel
        // falls right and below, and width 0 or 1 gives a single pixel.
        int lo = -(width - 1) / 2, hi = width / 2;
        // stamp squares along the way; a set keeps alpha from piling up
        std::vector<std::pair<int, int>> done;
        for (int s = 0; s <= steps; ++s) {
            int x = static_cast<int>(std::lround(x1 + (x2 - x1) * s / steps));
            int y = static_cast<int>(std::lround(y1 + (y2 - y1) * s / steps));
            for (int j = lo; j <= hi; ++j)
                for (int i = lo; i <= hi; ++i) done.emplace_back(x + i, y + j);
        }
        std::sort(done.begin(), done.end());
        done.erase(std::unique(done.begin(), done.end()), done.end());
        for (auto& [x, y] : done) put(x, y, c);
    }

    // ------------------------------------------------------------ text
    TTF_Font* font(int size) {
        // Opened on first use of a size and kept until the destructor; a font that cannot be
        // opened stops the run.
        auto it = fonts_.find(size);
        if (it != fonts_.end()) return it->second;
        TTF_Font* f = TTF_OpenFont(fontFile_.c_str(), size);
        if (!f) fail(where_, "cannot open font " + fontFile_);
        fonts_[size] = f;
        return f;
    }
    struct Mask {
        int w = 0, h = 0;
        std::vector<std::uint8_t> on;
    };
    Mask renderText(const std::string& text, int size, bool bold) {
        TTF_Font* f = font(size);
        // The style is set on each call because one font object serves every text of its size.
        TTF_SetFontStyle(f, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
        SDL_Color white{255, 255, 255, 255};
        // Solid mode renders without anti-aliasing into an 8-bit palettized surface whose index 0
        // is the background, so any nonzero byte is ink and text edges stay hard.
        SDL_Surface* s = TTF_RenderUTF8_Solid(f, text.c_str(), white);
        if (!s) fail(where_, "cannot render text");
        Mask m;
        m.w = s->w;
        m.h = s->h;
        m.on.resize(static_cast<std::size_t>(m.w) * m.h);
        SDL_LockSurface(s);
        for (int y = 0; y < m.h; ++y) {
            // Rows are reached through pitch, which can exceed the width.
            const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
            for (int x = 0; x < m.w; ++x) m.on[static_cast<std::size_t>(y) * m.w + x] = row[x] ? 1 : 0;
        }
        SDL_UnlockSurface(s);
        SDL_FreeSurface(s);
        return m;
    }
    std::string translated(const std::string& t) const {
        if (!translating_) return t;
        // The lookup comes first, so replacements may hold any characters; a text with no entry
        // passes unchanged when it is pure ASCII, and the error names the picture line being run.
        auto it = words_.find(t);
        if (it != words_.end()) return it->second;
        for (unsigned char c : t)
            if (c >= 0x80) fail(where_, "no translation for \"" + t + "\"");
        return t;
    }
    void text(const std::vector<std::string>& a) {
        // text X Y SIZE COLOUR "TEXT", then optional bold, align=, middle, shadow= and outline=.
        // Shadow, outline and ink are painted in that order, so the ink lies on top. Example:
        // align=center with a mask 40 wide at x 100 starts at 80.
        need(a, 5);
        int x = num(a[1]), y = num(a[2]), size = num(a[3]);
        Rgba c = colour(a[4]);
        std::string t = translated(str(a[5]));
        auto o = options(a, 6);
        Mask m = renderText(t, size, o.count("bold") > 0);
        std::string align = o.count("align") ? o["align"] : "left";
        if (align == "center") x -= m.w / 2;
        else if (align == "right") x -= m.w;
        else if (align != "left") fail(where_, "align is left, center or right");
        if (o.count("middle")) y -= m.h / 2;  // y names the text's middle row
        auto at = [&](int i, int j) { return i >= 0 && j >= 0 && i < m.w && j < m.h && m.on[static_cast<std::size_t>(j) * m.w + i]; };
        if (o.count("shadow")) {
            Rgba s = colour(o["shadow"]);
            // The text shadow always sits 2 pixels right and down.
            for (int j = 0; j < m.h; ++j)
                for (int i = 0; i < m.w; ++i)
                    if (at(i, j)) put(x + i + 2, y + j + 2, s);
        }
        if (o.count("outline")) {
            Rgba oc = colour(o["outline"]);
            // Scans one pixel beyond the mask on every side and colours each empty pixel that
            // touches ink in any of the eight directions, giving a one-pixel ring.
            for (int j = -1; j <= m.h; ++j)
                for (int i = -1; i <= m.w; ++i) {
                    if (at(i, j)) continue;
                    bool near = false;
                    for (int dj = -1; dj <= 1 && !near; ++dj)
                        for (int di = -1; di <= 1; ++di)
                            if (at(i + di, j + dj)) near = true;
                    if (near) put(x + i, y + j, oc);
                }
        }
        for (int j = 0; j < m.h; ++j)
            for (int i = 0; i < m.w; ++i)
                if (at(i, j)) put(x + i, y + j, c);
    }

    // ------------------------------------------------------------ sprites
    Sprite& sprite(const std::string& name) {
        // Loads a sprite file on first use and caches it. Lines are "pal CHAR COLOUR", "skin NAME
        // CHAR=COLOUR...", "frame NAME" or grid rows; rows before any frame line go to frame "0".
        // Colours go through colour() at load time, so named colours must already exist when the
        // sprite is first drawn.
        auto it = sprites_.find(name);
        if (it != sprites_.end()) return it->second;
        std::string path = dir_ + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(where_, "cannot read sprite " + path);
        Sprite sp;
        sp.palette['.'] = 0;
        std::string line, frame;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string w = path + ":" + std::to_string(n);
            if (line.empty() || line[0] == ';') continue;
            if (line.rfind("pal ", 0) == 0) {
                auto t = tokenize(line, w);
                if (t.size() != 3 || t[1].size() != 1) fail(w, "pal CHAR COLOUR");
                // where_ is swapped to the sprite line so a colour error names it, then swapped
                // back.
                std::swap(where_, w);
                sp.palette[t[1][0]] = colour(t[2]);
                std::swap(where_, w);
            } else if (line.rfind("skin ", 0) == 0) {
                auto t = tokenize(line, w);
                if (t.size() < 2) fail(w, "skin NAME CHAR=COLOUR...");
                auto& s = sp.skins[t[1]];
                std::swap(where_, w);
                for (std::size_t i = 2; i < t.size(); ++i) {
                    if (t[i].size() < 3 || t[i][1] != '=') fail(where_, "skin entries are CHAR=COLOUR");
                    s[t[i][0]] = colour(t[i].substr(2));
                }
                std::swap(where_, w);
            } else if (line.rfind("frame ", 0) == 0) {
                frame = line.substr(6);
                sp.frames[frame];
                sp.order.push_back(frame);
            } else {
                if (frame.empty()) {
                    frame = "0";
                    sp.frames[frame];
                    sp.order.push_back(frame);
                }
                sp.frames[frame].push_back(line);
            }
        }
        // Checked only after the whole file is read, so pal lines may follow the rows; skins are
        // not consulted here, so every row character needs a base palette entry.
        for (auto& [f, rows] : sp.frames)
            for (auto& r : rows)
                for (char c : r)
                    if (!sp.palette.count(c)) fail(path, std::string("frame ") + f + ": no palette entry for '" + c + "'");
        return sprites_[name] = std::move(sp);
    }
    void drawSprite(const std::vector<std::string>& a) {
        // sprite X Y NAME, then optional frame=, skin=, scale=, rot= and flip.
        need(a, 3);
        int x = num(a[1]), y = num(a[2]);
        Sprite& sp = sprite(a[3]);
        auto o = options(a, 4);
        std::string frame = o.count("frame") ? o["frame"] : sp.order.front();
        auto fit = sp.frames.find(frame);
        if (fit == sp.frames.end()) fail(where_, "no frame " + frame + " in " + a[3]);
        const auto& rows = fit->second;
        // A copy, so a skin changes only this drawing and not the cached palette.
        std::map<char, Rgba> pal = sp.palette;
        if (o.count("skin")) {
            auto s = sp.skins.find(o["skin"]);
            if (s == sp.skins.end()) fail(where_, "no skin " + o["skin"]);
            for (auto& [k, v] : s->second) pal[k] = v;
        }
        int scale = o.count("scale") ? num(o["scale"]) : 1;
        int rot = o.count("rot") ? num(o["rot"]) : 0;
        bool flip = o.count("flip") > 0;
        int h = static_cast<int>(rows.size()), w = 0;
        for (auto& r : rows) w = std::max(w, static_cast<int>(r.size()));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < static_cast<int>(rows[j].size()); ++i) {
                Rgba c = pal[rows[j][i]];
                // Colour 0, '.' by default, is skipped without drawing.
                if (!c) continue;
                // Flips across the widest row, then rotates inside the w by h box; each cell
                // becomes a scale by scale block. Example for rot 90 on a sprite 2 wide and 3
                // tall: cell (0, 0) goes to (2, 0), the top right of the 3-wide result.
                int u = flip ? w - 1 - i : i, v = j;
                int tu = u, tv = v;
                switch (rot) {
                    case 0: break;
                    case 90: tu = h - 1 - v; tv = u; break;  // clockwise
                    case 180: tu = w - 1 - u; tv = h - 1 - v; break;
                    case 270: tu = v; tv = w - 1 - u; break;
                    default: fail(where_, "rot is 0, 90, 180 or 270");
                }
                rect(x + tu * scale, y + tv * scale, scale, scale, c);
            }
    }

    // ------------------------------------------------------------ layers
    void endLayer(const std::vector<std::string>& a) {
        // Pops the top layer and composites it onto the one below: optional shadow, then outline,
        // then the layer itself. blend writes straight into the lower canvas, so origin and clip
        // do not apply, only wrap. Options are shadow=COLOUR with dx= and dy= (default 2) and
        // outline=COLOUR with width= (default 1) and round.
        if (layers_.size() < 2) fail(where_, "endlayer without layer");
        std::unique_ptr<Canvas> top = std::move(layers_.back());
        layers_.pop_back();
        auto o = options(a, 1);
        Canvas& dst = *layers_.back();
        // Any pixel with nonzero alpha counts as covered.
        auto alphaAt = [&](int x, int y) -> bool {
            if (wrap_) x = ((x % top->w) + top->w) % top->w;
            return x >= 0 && y >= 0 && x < top->w && y < top->h && (top->px[static_cast<std::size_t>(y) * top->w + x] >> 24) != 0;
        };
        auto blend = [&](int x, int y, Rgba c) {
            if (wrap_) x = ((x % dst.w) + dst.w) % dst.w;
            if (x < 0 || y < 0 || x >= dst.w || y >= dst.h) return;
            Rgba& d = dst.px[static_cast<std::size_t>(y) * dst.w + x];
            d = over(d, c);
        };
        if (o.count("shadow")) {
            Rgba s = colour(o["shadow"]);
            int dx = o.count("dx") ? num(o["dx"]) : 2, dy = o.count("dy") ? num(o["dy"]) : 2;
            for (int y = 0; y < top->h; ++y)
                for (int x = 0; x < top->w; ++x)
                    if (alphaAt(x, y)) blend(x + dx, y + dy, s);
        }
        if (o.count("outline")) {
            Rgba oc = colour(o["outline"]);
            int t = o.count("width") ? num(o["width"]) : 1;
            // With wrap on, the outline scans only the canvas width, since alphaAt wraps
            // neighbours round anyway.
            int xa = wrap_ ? 0 : -t, xb = wrap_ ? top->w : top->w + t;
            for (int y = -t; y < top->h + t; ++y)
                for (int x = xa; x < xb; ++x) {
                    if (alphaAt(x, y)) continue;
                    bool near = false;
                    for (int j = -t; j <= t && !near; ++j)
                        for (int i = -t; i <= t; ++i)
                            if ((o.count("round") == 0 || i * i + j * j <= t * t) && alphaAt(x + i, y + j)) {
                                near = true;
                                break;
                            }
                    if (near) blend(x, y, oc);
                }
        }
        for (int y = 0; y < top->h; ++y)
            for (int x = 0; x < top->w; ++x) blend(x, y, top->px[static_cast<std::size_t>(y) * top->w + x]);
    }

    // ------------------------------------------------------------ map
    // Draws the links of a node table (node i x y up down left right) as
    // paths between the markers' centres.
    void mapPaths(const std::vector<std::string>& a) {
        // mappaths FILE CX CY WIDTH COLOUR EDGE [DOT]; CX and CY are added to every node position.
        need(a, 6);
        std::string path = dir_ + "/" + a[1];
        int cx = num(a[2]), cy = num(a[3]), width = num(a[4]);
        Rgba c = colour(a[5]), edge = colour(a[6]);
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(where_, "cannot read " + path);
        std::map<int, std::vector<int>> nodes;
        std::string text;
        while (std::getline(in, text)) {
            std::istringstream ss(text);
            std::string word;
            // Lines not starting with "node" are skipped; a repeated index replaces the earlier
            // node.
            if (!(ss >> word) || word != "node") continue;
            std::vector<int> v(7);
            for (int& x : v) ss >> x;
            // Fewer than seven integers fail here.
            if (!ss) fail(path, "node I X Y UP DOWN LEFT RIGHT");
            nodes[v[0]] = v;
        }
        auto segs = [&](int w, Rgba col) {
            for (auto& [i, v] : nodes)
                for (int k = 3; k < 7; ++k) {
                    int t = v[k];
                    // A negative target or an unknown index means no link.
                    if (t < 0 || !nodes.count(t)) continue;
                    auto& u = nodes[t];
                    line(v[1] + cx, v[2] + cy, u[1] + cx, u[2] + cy, w, col);
                }
        };
        // Every edge at width + 2 goes down before any fill at width, so the edge shows one pixel
        // beyond the fill on each side: width 3 stamps -1..1, width 5 stamps -2..2.
        segs(width + 2, edge);
        segs(width, c);
        // dotted middle line, every fourth pixel, like a trodden track
        if (a.size() > 7) {
            Rgba d = colour(a[7]);
            for (auto& [i, v] : nodes)
                for (int k = 3; k < 7; ++k) {
                    int t = v[k];
                    // A pair is dotted only from its lower-numbered end, so a link listed by both
                    // nodes gets one row of dots.
                    if (t < 0 || !nodes.count(t) || t < i) continue;
                    auto& u = nodes[t];
                    double len = std::hypot(u[1] - v[1], u[2] - v[2]);
                    // A 2×2 dot every 6 pixels along the link, starting 6 in and stopping more
                    // than 6 before the far end, so the markers stay clear: a link 30 long gets
                    // dots at 6, 12 and 18.
                    for (double s = 6; s < len - 6; s += 6) {
                        int x = static_cast<int>(std::lround(v[1] + cx + (u[1] - v[1]) * s / len));
                        int y = static_cast<int>(std::lround(v[2] + cy + (u[2] - v[2]) * s / len));
                        rect(x, y, 2, 2, d);
                    }
                }
        }
    }

    // ------------------------------------------------------------ commands
    void command(const std::string& raw) {
        // Dispatches one picture line by its first token; drawing commands fail until a size has
        // been given.
        auto a = tokenize(raw, where_);
        if (a.empty()) return;
        const std::string& op = a[0];
        if (op == "size") {
            need(a, 2);
            // Replaces every layer with one cleared canvas and resets origin and clip; named
            // colours, sprites and the wrap setting carry on.
            layers_.clear();
            layers_.push_back(std::make_unique<Canvas>());
            layers_.back()->resize(num(a[1]), num(a[2]));
            ox_ = oy_ = 0;
            clip_ = {0, 0, layers_.back()->w, layers_.back()->h};
        } else if (op == "colour") {
            need(a, 2);
            colours_[a[1]] = colour(a[2]);
        } else if (op == "include") {
            need(a, 1);
            // The path is under the asset directory and the included lines share all state, so a
            // file of colour definitions can serve many pictures; where_ is restored so later
            // errors name this file.
            std::string saved = where_;
            runFile(dir_ + "/" + a[1]);
            where_ = saved;
        } else if (op == "wrap") {
            // on: what leaves the right edge comes back at the left, so the
            // picture tiles side by side without a seam
            need(a, 1);
            if (a[1] != "on" && a[1] != "off") fail(where_, "wrap on or wrap off");
            wrap_ = a[1] == "on";
        } else if (op == "ridge") {
            // a skyline across the whole width: a point every STEP pixels at a
            // seeded height between Y0 and Y1, filled down to BOTTOM; the last
            // point is the first, so it joins itself when tiled
            need(a, 5);
            Rgba c = colour(a[1]);
            // Heights come from below(Y1 - Y0 + 1), so Y0..Y1 inclusive. Example: width 64 and
            // step 16 draw points at x 0, 16, 32 and 48, and x 64 reuses the height of x 0. The
            // points go through poly and put, so origin and clip apply.
            int y0 = num(a[2]), y1 = num(a[3]), step = num(a[4]);
            Lcg r(static_cast<std::uint32_t>(num(a[5])));
            // BOTTOM defaults to the canvas height.
            int bottom = a.size() > 6 ? num(a[6]) : cv().h;
            int w = cv().w;
            if (step <= 0 || w % step != 0) fail(where_, "ridge step must divide the width");
            std::vector<std::pair<double, double>> p;
            p.emplace_back(0, bottom);
            double first = 0;
            for (int x = 0; x <= w; x += step) {
                double y = x == w ? first : y0 + r.below(y1 - y0 + 1);
                if (x == 0) first = y;
                p.emplace_back(x, y);
            }
            p.emplace_back(w, bottom);
            poly(p, c);
        } else if (op == "move") {
            // moves the origin by an offset (inside a repeat, from each copy's place)
            need(a, 2);
            ox_ += num(a[1]);
            oy_ += num(a[2]);
        } else if (op == "origin") {
            need(a, 2);
            ox_ = num(a[1]);
            oy_ = num(a[2]);
        } else if (op == "clip") {
            // Given relative to the origin and stored in canvas coordinates; "clip off" resets it
            // to the whole canvas.
            if (a.size() == 2 && a[1] == "off") clip_ = {0, 0, cv().w, cv().h};
            else {
                need(a, 4);
                int x = num(a[1]) + ox_, y = num(a[2]) + oy_;
                clip_ = {x, y, x + num(a[3]), y + num(a[4])};
            }
        } else if (op == "cell") {
            // block sheet cell: origin and clip on cell n of a 10-across grid
            need(a, 1);
            // Cells run left to right in rows of canvas width / size: at width 320 and size 32
            // there are 10 across, and cell 13 gets origin (96, 32) and a 32-pixel clip.
            int n = num(a[1]);
            int size = a.size() > 2 ? num(a[2]) : 32;
            int across = cv().w / size;
            ox_ = (n % across) * size;
            oy_ = (n / across) * size;
            clip_ = {ox_, oy_, ox_ + size, oy_ + size};
        } else if (op == "fill") {
            need(a, 1);
            Rgba c = colour(a[1]);
            // Walks the clip rectangle in canvas coordinates and subtracts the origin because put
            // adds it back.
            for (int y = clip_.y0; y < clip_.y1; ++y)
                for (int x = clip_.x0; x < clip_.x1; ++x) put(x - ox_, y - oy_, c);
        } else if (op == "rect") {
            need(a, 5);
            rect(num(a[1]), num(a[2]), num(a[3]), num(a[4]), colour(a[5]));
        } else if (op == "frame") {
            need(a, 5);
            int x = num(a[1]), y = num(a[2]), w = num(a[3]), h = num(a[4]);
            Rgba c = colour(a[5]);
            // Thickness defaults to 1; top and bottom bands span the full width and the sides fit
            // between them, so no corner is painted twice, which matters for translucent colours.
            int t = a.size() > 6 ? num(a[6]) : 1;
            rect(x, y, w, t, c);
            rect(x, y + h - t, w, t, c);
            rect(x, y + t, t, h - 2 * t, c);
            rect(x + w - t, y + t, t, h - 2 * t, c);
        } else if (op == "bevel") {
            // a block face: light top and left edges, dark bottom and right
            need(a, 7);
            int x = num(a[1]), y = num(a[2]), w = num(a[3]), h = num(a[4]);
            Rgba light = colour(a[5]), mid = colour(a[6]), dark = colour(a[7]);
            int t = a.size() > 8 ? num(a[8]) : 2;
            // mid fills the face first; light takes the top band and the left side below it, dark
            // the bottom band from x + t and the right side between the bands, so the bottom-left
            // corner stays light and the bottom-right is dark. Thickness defaults to 2.
            rect(x, y, w, h, mid);
            rect(x, y, w, t, light);
            rect(x, y + t, t, h - t, light);
            rect(x + t, y + h - t, w - t, t, dark);
            rect(x + w - t, y + t, t, h - 2 * t, dark);
        } else if (op == "vgrad" || op == "hgrad") {
            need(a, 6);
            int x = num(a[1]), y = num(a[2]), w = num(a[3]), h = num(a[4]);
            Rgba c1 = colour(a[5]), c2 = colour(a[6]);
            int bands = a.size() > 7 ? num(a[7]) : 0;  // 0: smooth
            bool vertical = op == "vgrad";
            int len = vertical ? h : w;
            for (int k = 0; k < len; ++k) {
                // Smooth gradients run over len - 1 steps, so the first row is exactly c1 and the
                // last exactly c2. With bands, len 8 and 4 bands give pos 0, 0, 1, 1, 2, 2, 3, 3
                // over den 3; a bands value of 1 or less is smooth.
                int pos = k, den = std::max(1, len - 1);
                if (bands > 1) {
                    pos = k * bands / len;
                    den = bands - 1;
                }
                Rgba c = mix(c1, c2, pos, den);
                if (vertical) rect(x, y + k, w, 1, c);
                else rect(x + k, y, 1, h, c);
            }
        } else if (op == "ellipse") {
            need(a, 5);
            ellipse(num(a[1]), num(a[2]), num(a[3]), num(a[4]), colour(a[5]));
        } else if (op == "circle") {
            need(a, 4);
            ellipse(num(a[1]), num(a[2]), num(a[3]), num(a[3]), colour(a[4]));
        } else if (op == "poly") {
            // poly COLOUR X1 Y1 X2 Y2 X3 Y3..., so at least three points; a trailing odd number is
            // ignored.
            need(a, 7);
            Rgba c = colour(a[1]);
            std::vector<std::pair<double, double>> p;
            for (std::size_t i = 2; i + 1 < a.size(); i += 2) p.emplace_back(real(a[i]), real(a[i + 1]));
            poly(p, c);
        } else if (op == "line") {
            need(a, 5);
            int w = a.size() > 6 ? num(a[6]) : 1;
            line(real(a[1]), real(a[2]), real(a[3]), real(a[4]), w, colour(a[5]));
        } else if (op == "speckle") {
            // n dots of one colour scattered by a seed
            need(a, 7);
            int x = num(a[1]), y = num(a[2]), w = num(a[3]), h = num(a[4]);
            Rgba c = colour(a[5]);
            // Each dot's top left is drawn from the box, x before y, so a dot larger than 1 can
            // pass the right or bottom edge, and overlapping dots composite again.
            int n = num(a[6]);
            Lcg r(static_cast<std::uint32_t>(num(a[7])));
            int dot = a.size() > 8 ? num(a[8]) : 1;
            for (int i = 0; i < n; ++i) {
                int px = x + r.below(w), py = y + r.below(h);
                rect(px, py, dot, dot, c);
            }
        } else if (op == "dither") {
            // checkerboard of one colour over a box: a cheap half shade
            need(a, 5);
            int x = num(a[1]), y = num(a[2]), w = num(a[3]), h = num(a[4]);
            Rgba c = colour(a[5]);
            // Parity uses the coordinates before the origin is added, so the pattern's phase
            // follows the command's own x and y.
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    if (((x + i) + (y + j)) % 2 == 0) put(x + i, y + j, c);
        } else if (op == "text") {
            text(a);
        } else if (op == "sprite") {
            drawSprite(a);
        } else if (op == "layer") {
            // A new transparent layer the size of the current one; origin, clip and wrap are
            // untouched.
            auto k = std::make_unique<Canvas>();
            k->resize(cv().w, cv().h);
            layers_.push_back(std::move(k));
        } else if (op == "endlayer") {
            endLayer(a);
        } else if (op == "mappaths") {
            mapPaths(a);
        } else {
            fail(where_, "unknown command " + op);
        }
    }
};

bool writePng(const std::string& path, const Canvas& c) {
    // Writes to path + ".tmp" and renames only after success, so a failed write never leaves a
    // partial file at path.
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back to this setjmp on a write error, where the structures and the temporary
    // file are removed.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.w), static_cast<png_uint_32>(c.h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(c.w) * 4);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            Rgba p = c.px[static_cast<std::size_t>(y) * c.w + x];
            std::uint8_t* o = &row[static_cast<std::size_t>(x) * 4];
            // fully transparent pixels are stored as plain zero, so the same
            // picture always gives the same bytes
            if ((p >> 24) == 0) p = 0;
            // Each 0xAARRGGBB pixel becomes bytes R, G, B, A.
            o[0] = (p >> 16) & 255;
            o[1] = (p >> 8) & 255;
            o[2] = p & 255;
            o[3] = (p >> 24) & 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data are flushed on close, so a failing fclose can still mean a lost write.
    if (std::fclose(f) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 for wrong usage, 1 for any failure, 0 on success.
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: velmora-imagegen ASSET_DIR FONT_FILE INPUT.pic OUTPUT.png [WORDS.txt]\n");
        return 2;
    }
    if (TTF_Init() != 0) fail("font", "cannot start the font library");
    int rc = 0;
    {
        Painter p(argv[1], argv[2]);
        // Words are read before the picture, so translation applies to every text.
        if (argc == 6) p.readWords(argv[5]);
        p.runFile(argv[3]);
        if (!p.finished()) fail(argv[3], "a layer was not closed");
        if (!writePng(argv[4], p.canvas())) {
            std::fprintf(stderr, "velmora-imagegen: cannot write %s\n", argv[4]);
            rc = 1;
        }
    }
    TTF_Quit();
    return rc;
}
