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
            executeRange(s.ops, first, s.ops.size());
        } else {
            const auto background = s.ops.begin() + static_cast<std::ptrdiff_t>(mark);
            auto& canvas = s.canvas.px;
            if (!s.keptPixels.empty() && std::equal(s.ops.begin(), background, s.keptBackground.begin(),
                                                    s.keptBackground.end())) {
                std::copy(s.keptPixels.begin(), s.keptPixels.end(), canvas.begin());
            } else {
                executeRange(s.ops, first, mark);
                // Still the background of the frame before: worth a copy.
                // One that changes every frame (the camera moving) is not copied.
                if (std::equal(s.ops.begin(), background, s.lastBackground.begin(), s.lastBackground.end())) {
                    s.keptBackground.assign(s.ops.begin(), background);
                    s.keptPixels = canvas;
                }
            }
            s.lastBackground.assign(s.ops.begin(), background);
            executeRange(s.ops, mark + 1, s.ops.size());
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
}

void forgetShown() {
    auto& s = state();
    finishDrawing();
    s.shownValid = false;
}

}  // namespace kit::detail
