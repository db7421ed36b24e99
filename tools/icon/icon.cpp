// Makes the game's icon in one size from its text grid: every grid pixel
// becomes a square of size/32 pixels, so the pixel art stays crisp.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Exits with 2 on a wrong argument count and with 1 on an unreadable grid, a bad size, an empty
// grid or an output that cannot be opened.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmora-icon GRID.txt SIZE OUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    int size = std::atoi(argv[2]);
    // atoi gives 0 for a non-number, so such a size fails here too.
    if (!in || size < 16) {
        std::fprintf(stderr, "velmora-icon: cannot read %s or bad size\n", argv[1]);
        return 1;
    }
    std::map<char, unsigned long> palette;
    std::vector<std::string> grid;
    std::string line;
    bool inGrid = false;
    // Lines before the "grid" keyword may define palette entries; every later line that is not
    // empty and does not start with '#' becomes a grid row.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (inGrid) {
            grid.push_back(line);
            continue;
        }
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word == "palette") {
            std::string ch, rgba;
            ls >> ch >> rgba;
            // The value is hexadecimal 0xRRGGBBAA; a repeated character keeps its last colour.
            palette[ch[0]] = std::stoul(rgba, nullptr, 16);
        } else if (word == "grid") {
            inGrid = true;
        }
    }
    const int n = static_cast<int>(grid.size());
    if (n == 0) return 1;
    std::vector<png_byte> rows(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Both axes divide by the row count n: with size 64 and n 32, pixel y 5 reads row
            // 5*32/64 = 2, so each cell covers 2×2 pixels.
            int gy = y * n / size, gx = x * n / size;
            // Short rows read as '.', and any character without a palette entry becomes 0, fully
            // transparent.
            char c = gx < static_cast<int>(grid[gy].size()) ? grid[gy][gx] : '.';
            unsigned long v = palette.count(c) ? palette[c] : 0;
            png_byte* p = &rows[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = (v >> 24) & 0xFF;
            p[1] = (v >> 16) & 0xFF;
            p[2] = (v >> 8) & 0xFF;
            p[3] = v & 0xFF;
        }
    FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(f);
        return 1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rows[static_cast<std::size_t>(y) * size * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return 0;
}
