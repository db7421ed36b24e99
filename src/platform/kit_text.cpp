// Text: the game's font drawn crisp (no smoothing) into the back buffer,
// and the Shift_JIS conversions; the machine draws the masks and converts.
#include <algorithm>
#include <list>
#include <unordered_map>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/machine.h"
#include "platform/pixel_rows.h"

namespace kit {
namespace {

using detail::TextMask;

// These are the current settings, read by drawString and getStringWidth when called. A thickness
// of 7 or more means bold.
struct TextState {
    int size = 16;
    int thickness = 6;
    // Rendered texts, most recently used first, so outlined texts drawn
    // nine times a frame cost one rendering.
    using Key = std::string;
    // The front of the list is the most recently used entry. List iterators survive splice, so
    // index entries never need updating on a hit.
    std::list<std::pair<Key, TextMask>> lru;
    std::unordered_map<Key, std::list<std::pair<Key, TextMask>>::iterator> index;
};

TextState& ts() {
    static TextState t;
    return t;
}

constexpr std::size_t CACHE_MAX = 1024;

// The key joins size, weight and text; for example, size 16 bold "Hi" gives "16b|Hi". A hit moves
// the entry to the front. A failed render caches nothing and returns null. The returned pointer
// lasts until the entry is evicted or shutdownText clears the cache.
const TextMask* render(const char* utf8, int size, bool bold) {
    auto& t = ts();
    if (!utf8 || !*utf8) return nullptr;
    std::string key = std::to_string(size) + (bold ? "b|" : "n|") + utf8;
    auto it = t.index.find(key);
    if (it != t.index.end()) {
        t.lru.splice(t.lru.begin(), t.lru, it->second);
        return &it->second->second;
    }
    TextMask m;
    if (!detail::drawTextMask(utf8, size, bold, m)) return nullptr;
    t.lru.emplace_front(key, std::move(m));
    t.index[key] = t.lru.begin();
    // The new entry sits at the front, so evicting from the back never drops it. The cache holds
    // at most CACHE_MAX entries.
    if (t.lru.size() > CACHE_MAX) {
        t.index.erase(t.lru.back().first);
        t.lru.pop_back();
    }
    return &t.lru.front().second;
}

}  // namespace

namespace detail {
void initText() { openFont(); }

void shutdownText() {
    closeFont();
    auto& t = ts();
    t.lru.clear();
    t.index.clear();
}
}  // namespace detail

void setFontSize(int size) { ts().size = size; }
void setFontThickness(int thickness) { ts().thickness = thickness; }
int getFontSize() { return ts().size; }

void drawString(int x, int y, const char* utf8, Color c) {
    auto& s = detail::state();
    if (!s.drawing || !utf8 || !*utf8) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Text;
    op.alpha = detail::drawAlpha();
    op.x = x;
    op.y = y;
    op.colour = c;
    op.text = utf8;
    op.fontSize = ts().size;
    // The size and weight are captured now, so replaying the kept call draws the same text even if
    // the settings change later.
    op.bold = ts().thickness >= 7;
    detail::draw(std::move(op));
}

namespace detail {
void drawTextNow(const DrawOp& op) {
    const TextMask* m = render(op.text.c_str(), op.fontSize, op.bold);
    if (!m) return;
    // In 64 bits: a position far off the screen must not overflow.
    const long long lx = op.x, ly = op.y;
    // These give the mask's columns and rows that land on screen. For example, x = -5 with a
    // 40-wide mask gives col0 = 5 and col1 = 40. If row0 >= row1, the loop below simply draws
    // nothing.
    const int col0 = static_cast<int>(std::clamp(-lx, 0LL, static_cast<long long>(m->w)));
    const int col1 = static_cast<int>(std::clamp(SCREEN_W - lx, 0LL, static_cast<long long>(m->w)));
    const int row0 = static_cast<int>(std::clamp(-ly, 0LL, static_cast<long long>(m->h)));
    const int row1 = static_cast<int>(std::clamp(SCREEN_H - ly, 0LL, static_cast<long long>(m->h)));
    if (col0 >= col1 || op.alpha == 0) return;
    for (int row = row0; row < row1; ++row) {
        // Only the columns on the screen.
        const std::uint8_t* on = m->on.data() + static_cast<std::size_t>(row) * m->w + col0;
        std::uint32_t* dst = state().canvas.px.data() + static_cast<std::size_t>(op.y + row) * SCREEN_W + op.x + col0;
        const int n = col1 - col0;
        // At full alpha every covered pixel takes the colour. Otherwise each covered pixel is
        // blended with the call's alpha.
        if (op.alpha == 255) {
            rows::fillMasked(dst, on, n, op.colour);
        } else {
            for (int i = 0; i < n; ++i)
                if (on[i]) dst[i] = rows::over(dst[i], op.colour, op.alpha);
        }
    }
}
}  // namespace detail

int getStringWidth(const char* utf8) {
    if (!utf8 || !*utf8) return 0;
    // The width is measured with the current settings, not those of any call already kept.
    return detail::measureText(utf8, ts().size, ts().thickness >= 7);
}

std::string sjisToUtf8(const char* bytes, std::size_t length) {
    if (!bytes || length == 0) return {};
    return detail::convertText("CP932", "UTF-8", bytes, length, true);
}

std::string sjisToUtf8(const std::string& bytes) { return sjisToUtf8(bytes.data(), bytes.size()); }

// Counts the bytes of whole characters within n, stopping at a NUL. For example, "A" followed by a
// lead byte with n = 2 returns 1, because the two-byte character would end past n; with n = 3 it
// returns 3.
std::size_t sjisWholePrefix(const char* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && text[i] != 0) {
        const std::size_t width = isSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > n) break;
        i += width;
    }
    return i;
}

std::string utf8ToSjis(const std::string& utf8) {
    if (utf8.empty()) return {};
    return detail::convertText("UTF-8", "CP932", utf8.data(), utf8.size(), true);
}

}  // namespace kit
