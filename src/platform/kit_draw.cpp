// The frame's list of drawing calls: kept from clearScreen() to the moment
// the picture is needed, and not carried out again when it asks for the
// same picture the back buffer already holds.
#include "platform/kit_internal.h"

#include <algorithm>

namespace kit::detail {
namespace {

void execute(const DrawOp& op) {
    switch (op.kind) {
    case DrawOp::Kind::Clear: clearNow(); break;
    case DrawOp::Kind::Picture: drawPictureNow(op); break;
    case DrawOp::Kind::Box: drawBoxNow(op); break;
    case DrawOp::Kind::Pixel: drawPixelNow(op); break;
    case DrawOp::Kind::Text: drawTextNow(op); break;
    case DrawOp::Kind::Background: break;
    }
}

// The screen rectangle a call may change, generously for text (whose width
// the list does not know: whole rows, its outline included).
KitState::Dirty reach(const DrawOp& op) {
    KitState::Dirty d{0, 0, SCREEN_W, SCREEN_H};
    switch (op.kind) {
    case DrawOp::Kind::Picture: d = {op.x, op.y, op.x + op.w, op.y + op.h}; break;
    case DrawOp::Kind::Box:
        d = {std::min(op.x, op.x2), std::min(op.y, op.y2), std::max(op.x, op.x2) + 1, std::max(op.y, op.y2) + 1};
        break;
    case DrawOp::Kind::Pixel: d = {op.x, op.y, op.x + 1, op.y + 1}; break;
    case DrawOp::Kind::Text: d = {0, op.y - 4, SCREEN_W, op.y + 2 * op.fontSize + 8}; break;
    case DrawOp::Kind::Background: d = {0, 0, 0, 0}; break;
    case DrawOp::Kind::Clear: break;
    }
    d.x0 = std::clamp(d.x0, 0, SCREEN_W);
    d.x1 = std::clamp(d.x1, 0, SCREEN_W);
    d.y0 = std::clamp(d.y0, 0, SCREEN_H);
    d.y1 = std::clamp(d.y1, 0, SCREEN_H);
    return d;
}

// Draws ops[from, to) of the frame's list.
void executeRange(const std::vector<DrawOp>& ops, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) execute(ops[i]);
}

}  // namespace

void beginFrame() {
    auto& s = state();
    finishDrawing();
    s.ops.clear();
    s.ops.push_back(DrawOp{});  // the clear
    s.recording = true;
}

void draw(DrawOp op) {
    auto& s = state();
    if (s.recording) {
        s.ops.push_back(std::move(op));
        return;
    }
    s.shownValid = false;
    s.dirtyValid = false;
    execute(op);
}

void finishDrawing() {
    auto& s = state();
    if (!s.recording) return;
    s.recording = false;
    // Every list starts with a clear, so its picture does not depend on
    // what the back buffer held before: the same list, the same picture.
    if (!(s.shownValid && s.ops == s.shown)) {
        std::size_t first = 0;
        // A picture over the whole screen first: the clear would be overwritten.
        if (s.ops.size() > 1 && coversScreen(s.ops[1])) first = 1;
        std::size_t mark = 0;
        while (mark < s.ops.size() && s.ops[mark].kind != DrawOp::Kind::Background) ++mark;
        if (mark == s.ops.size()) {
            s.dirtyValid = false;
            executeRange(s.ops, first, s.ops.size());
        } else {
            const auto background = s.ops.begin() + static_cast<std::ptrdiff_t>(mark);
            auto& canvas = s.canvas.px;
            bool onKept = false;
            if (!s.keptPixels.empty() && std::equal(s.ops.begin(), background, s.keptBackground.begin(),
                                                    s.keptBackground.end())) {
                onKept = true;
                if (s.dirtyValid) {
                    // Only what the last frame drew over it is put back.
                    for (const KitState::Dirty& d : s.dirty)
                        for (int y = d.y0; y < d.y1; ++y) {
                            const std::size_t at = static_cast<std::size_t>(y) * SCREEN_W;
                            std::copy(s.keptPixels.begin() + static_cast<std::ptrdiff_t>(at + d.x0),
                                      s.keptPixels.begin() + static_cast<std::ptrdiff_t>(at + d.x1),
                                      canvas.begin() + static_cast<std::ptrdiff_t>(at + d.x0));
                        }
                } else {
                    std::copy(s.keptPixels.begin(), s.keptPixels.end(), canvas.begin());
                }
            } else {
                executeRange(s.ops, first, mark);
                // Still the background of the frame before: worth a copy.
                // One that changes every frame (the camera moving) is not copied.
                if (std::equal(s.ops.begin(), background, s.lastBackground.begin(), s.lastBackground.end())) {
                    s.keptBackground.assign(s.ops.begin(), background);
                    s.keptPixels = canvas;
                    onKept = true;
                }
            }
            s.lastBackground.assign(s.ops.begin(), background);
            executeRange(s.ops, mark + 1, s.ops.size());
            s.dirty.clear();
            for (std::size_t i = mark + 1; i < s.ops.size(); ++i) {
                const KitState::Dirty d = reach(s.ops[i]);
                if (d.x0 < d.x1 && d.y0 < d.y1) s.dirty.push_back(d);
            }
            s.dirtyValid = onKept;
        }
    }
    s.shown.swap(s.ops);
    s.ops.clear();
    s.shownValid = true;
}

void forgetBackground() {
    auto& s = state();
    s.lastBackground.clear();
    s.keptBackground.clear();
    s.keptPixels.clear();
    s.dirtyValid = false;
}

void forgetShown() {
    auto& s = state();
    finishDrawing();
    s.shownValid = false;
    s.dirtyValid = false;
}

}  // namespace kit::detail
