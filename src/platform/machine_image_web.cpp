// Pictures in the browser build: decoded in wasm by stb_image, which
// emscripten ships prebuilt (its SDL_image would have to be downloaded),
// to the same pixels SDL_image gives natively (held to them by a test).
// Built by the web build only; the native platform takes machine_image.cpp.
#include <stb_image.h>

#include "platform/machine.h"

namespace kit::detail {

bool decodePicture(const std::string& path, DecodedPicture& out) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!rgba) return false;
    out.w = w;
    out.h = h;
    out.px.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < out.px.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        out.px[i] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
                    (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    }
    stbi_image_free(rgba);
    return true;
}

// The page keeps its pictures on the canvas (and hands a test the canvas's
// own bytes): it has no PNG writer, and no file a player would look for.
bool writePng(const std::string&, const std::uint32_t*, int, int) { return false; }

}  // namespace kit::detail
