// What the shared kit asks of the machine beside the backend: pictures
// decoded from their files, texts drawn and measured with the font, and
// Shift_JIS converted. Natively SDL_image, SDL_ttf and iconv answer
// (machine_image.cpp, machine_text.cpp); a build without them brings its
// own answers, and the kit's tables, drawing and caches stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::detail {

struct DecodedPicture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0xAARRGGBB, row by row
};

// The picture in the file at path (already resolved); false when it cannot
// be read or decoded.
bool decodePicture(const std::string& path, DecodedPicture& out);
// Writes w x h opaque 0xAARRGGBB pixels as a PNG file without alpha.
bool writePng(const std::string& path, const std::uint32_t* pixels, int w, int h);

// A text as the font draws it, unsmoothed: one byte a pixel, 1 where the
// glyphs cover it.
struct TextMask {
    int w = 0, h = 0;
    std::vector<std::uint8_t> on;
};

// Opens the font library and finds the font; closeFont lets both go.
void openFont();
void closeFont();
// The mask of a UTF-8 text at a pixel size; false when there is no font
// or nothing to draw.
bool drawTextMask(const char* utf8, int size, bool bold, TextMask& out);
// The width in pixels the text takes (0 without a font).
int measureText(const char* utf8, int size, bool bold);

// Converts bytes between the encodings named as iconv names them ("CP932",
// "UTF-8"). An invalid or unmappable character becomes '?'; a character
// cut at the end is dropped when dropCutTail.
std::string convertText(const char* from, const char* to, const char* bytes, std::size_t length, bool dropCutTail);

}  // namespace kit::detail
