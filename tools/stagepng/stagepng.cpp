// Draws a whole stage, both layers, into one PNG for review: the stage is
// loaded by the game's own rules from the converted files in data2/, so the
// picture shows exactly what a run starts with. Knife trigger zones are
// outlined in dim red, the start is shown with the character, and a faint
// grid marks the cells and the edges of each 640x480 screen.
//
//   velmora-stagepng STAGE OUT.png [GAME_DIR]      (GAME_DIR defaults to .)
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rules/action_world.h"

namespace fs = std::filesystem;

namespace {

// Pixels are row-major at index y*w+x. at() does no bounds check, so blit tests the sheet size
// before calling it.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0xAARRGGBB
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// Uses libpng's simplified read API. Setting format between begin and finish asks libpng to
// convert any PNG to BGRA.
bool readPng(const std::string& path, Picture& out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    out.w = static_cast<int>(img.width);
    out.h = static_cast<int>(img.height);
    out.px.assign(static_cast<std::size_t>(out.w) * out.h, 0);
    // A row stride of 0 lets libpng use the packed stride of width pixels.
    if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const Picture& pic) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pic.w);
    img.height = static_cast<png_uint_32>(pic.h);
    img.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&img, path.c_str(), 0, pic.px.data(), 0, nullptr) != 0;
}

// Source-over blend by the source alpha, giving an opaque result. For example, 0x60FFFFFF over
// black has a=96, so each channel is 255*96/255 = 96, giving 0xFF606060.
std::uint32_t blend(std::uint32_t dst, std::uint32_t src) {
    const std::uint32_t a = src >> 24;
    if (a == 0) return dst;
    if (a == 255) return src;
    auto mix = [&](int shift) {
        const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return ((s * a + d * (255 - a)) / 255) << shift;
    };
    return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Pixels outside the picture are dropped silently, so callers can draw at negative or overflowing
// positions.
void put(Picture& p, int x, int y, std::uint32_t c) {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return;
    std::uint32_t& d = p.px[static_cast<std::size_t>(y) * p.w + x];
    d = blend(d, c);
}

// Copies a 32x32 cell of a sheet that is `across` cells wide.
void blit(Picture& dst, const Picture& sheet, int cell, int across, int dx, int dy) {
    const int sx = (cell % across) * 32, sy = (cell / across) * 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (sx + x < sheet.w && sy + y < sheet.h) put(dst, dx + x, dy + y, sheet.at(sx + x, sy + y));
}

// Edges are inclusive. The side loops skip the top and bottom rows, so no pixel is blended twice.
void frameBox(Picture& p, int l, int t, int r, int b, std::uint32_t c) {
    for (int x = l; x <= r; ++x) {
        put(p, x, t, c);
        put(p, x, b, c);
    }
    for (int y = t + 1; y < b; ++y) {
        put(p, l, y, c);
        put(p, r, y, c);
    }
}


}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: velmora-stagepng STAGE OUT.png [GAME_DIR]\n");
        return 2;
    }
    char* end = nullptr;
    const long stage = std::strtol(argv[1], &end, 10);
    // The whole argument must be a number from 0 to 59.
    if (*argv[1] == 0 || *end != 0 || stage < 0 || stage > 59) {
        std::fprintf(stderr, "velmora-stagepng: the stage is a number 0..59\n");
        return 2;
    }
    const fs::path gameDir = fs::absolute(argc == 4 ? argv[3] : ".");
    const fs::path out = fs::absolute(argv[2]);
    char nameBuf[64];
    // Only the main grid file is checked before loading. The rest is left to readStage.
    std::snprintf(nameBuf, sizeof nameBuf, "data2/_stage%ld.csv", stage);
    if (!fs::exists(gameDir / nameBuf)) {
        std::fprintf(stderr, "velmora-stagepng: %s has no %s\n", gameDir.c_str(), nameBuf);
        return 1;
    }
    Picture blocks, chara;
    if (!readPng((gameDir / "data/img/block.png").string(), blocks)) {
        std::fprintf(stderr, "velmora-stagepng: cannot read data/img/block.png in %s\n", gameDir.c_str());
        return 1;
    }
    // The result is not checked. If the character sheet is missing, chara.w stays 0 and a white
    // outline is drawn at the start instead.
    readPng((gameDir / "data/img/chara_r.png").string(), chara);

    // The stage as its files stand now.
    FolderStageReader reader((gameDir / "data2").string());
    auto world = std::make_unique<ActionWorld>();
    world->beginRun(readStage(reader, static_cast<int>(stage)), 0);

    // The picture covers every camera position plus one screen, and every object's cell. Each side
    // is capped at 32000 pixels below.
    int w = world->run.maxCamX + 640, h = world->run.maxCamY + 480;
    for (int i = 0; i < world->objectCount; ++i) {
        const StageObject& o = world->objects[i];
        w = std::max(w, static_cast<int>(o.x) + 32);
        h = std::max(h, static_cast<int>(o.y) + 32);
    }
    w = std::min(w, 32 * 1000);
    h = std::min(h, 32 * 1000);
    Picture pic;
    pic.w = w;
    pic.h = h;
    // Opaque black, so blend always yields opaque pixels.
    pic.px.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Screen edges every 640 and 480 pixels take the brighter line. Other cell edges get
            // the dimmer one.
            if (x % 640 == 0 || y % 480 == 0) put(pic, x, y, 0x60FFFFFFu);
            else if (x % 32 == 0 || y % 32 == 0) put(pic, x, y, 0x18FFFFFFu);
        }

    // As the game draws them: in array order, the knives last.
    for (int i = 0; i < world->objectCount; ++i) {
        StageObject& o = world->objects[i];
        const int cell = o.drawCell();
        // The block sheet is 10 cells across. Draw cells outside 0..BLOCK_SHEET_CELLS-1 are
        // skipped.
        if (cell >= 0 && cell < BLOCK_SHEET_CELLS) blit(pic, blocks, cell, 10, static_cast<int>(o.x), static_cast<int>(o.y));
    }
    for (int i = 0; i < world->objectCount; ++i) {
        const StageObject& o = world->objects[i];
        // Only hazards are outlined. Boxes equal to the full 32x32 cell are left out, since the
        // block image already shows that area.
        if (!o.type->hazard) continue;
        const BlockType& t = *o.type;
        if (t.boxX == 0 && t.boxY == 0 && t.boxW == 32 && t.boxH == 32) continue;
        const int l = static_cast<int>(o.x) + t.boxX, tp = static_cast<int>(o.y) + t.boxY;
        frameBox(pic, l, tp, l + t.boxW, tp + t.boxH, 0x90FF3030u);
    }
    const int cx = static_cast<int>(world->run.chara.x), cy = static_cast<int>(world->run.chara.y);
    // Frame 0 of the sheet is drawn 6 pixels left and 2 above the character position. Without a
    // sheet, a 20x28 white outline is drawn at the position instead.
    if (chara.w >= 32) blit(pic, chara, 0, std::max(1, chara.w / 32), cx - 6, cy - 2);
    else frameBox(pic, cx, cy, cx + 20, cy + 28, 0xFFFFFFFFu);

    if (!writePng(out.string(), pic)) {
        std::fprintf(stderr, "velmora-stagepng: cannot write %s\n", out.c_str());
        return 1;
    }
    // The summary line gives the output path, stage, size and object count.
    std::printf("%s: stage %ld, %dx%d pixels, %d objects\n", out.c_str(), stage, w, h, world->objectCount);
    return 0;
}
