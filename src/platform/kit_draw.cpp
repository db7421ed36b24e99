// The frame's list of drawing calls: kept from clearScreen() to the moment
// the picture is needed, and not carried out again when it asks for the
// same picture the back buffer already holds.
#include "platform/kit_internal.h"

namespace kit::detail {
namespace {

void execute(const DrawOp& op) {
    switch (op.kind) {
    case DrawOp::Kind::Clear: clearNow(); break;
    case DrawOp::Kind::Picture: drawPictureNow(op); break;
    case DrawOp::Kind::Box: drawBoxNow(op); break;
    case DrawOp::Kind::Pixel: drawPixelNow(op); break;
    case DrawOp::Kind::Text: drawTextNow(op); break;
    }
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
        for (std::size_t i = first; i < s.ops.size(); ++i) execute(s.ops[i]);
    }
    s.shown.swap(s.ops);
    s.ops.clear();
    s.shownValid = true;
}

void forgetShown() {
    auto& s = state();
    finishDrawing();
    s.shownValid = false;
}

}  // namespace kit::detail
