// Pictures read and written natively, through SDL_image.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

#include "platform/machine.h"

namespace kit::detail {

// Converting to ARGB8888 makes every pixel one 32-bit word with alpha in the top byte, whatever
// the file's own format. The loaded surface is freed right after, whether or not the conversion
// worked.
bool decodePicture(const std::string& path, DecodedPicture& out) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return false;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return false;
    out.w = argb->w;
    out.h = argb->h;
    out.px.resize(static_cast<std::size_t>(out.w) * out.h);
    SDL_LockSurface(argb);
    // Rows are copied one at a time because the surface's pitch may be wider than w * 4 bytes,
    // while out.px holds the rows packed tightly, row after row.
    for (int row = 0; row < out.h; ++row) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                 static_cast<std::size_t>(row) * argb->pitch);
        std::copy(src, src + out.w, out.px.begin() + static_cast<std::ptrdiff_t>(row) * out.w);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return true;
}

bool writePng(const std::string& path, const std::uint32_t* pixels, int w, int h) {
    // The surface borrows the caller's pixels rather than copying them. A pitch of w * 4 means the
    // rows must be packed with no gaps.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    // The screen is opaque; write it without an alpha channel.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!rgb) return false;
    // IMG_SavePNG returns 0 on success.
    int r = IMG_SavePNG(rgb, path.c_str());
    SDL_FreeSurface(rgb);
    return r == 0;
}

}  // namespace kit::detail
