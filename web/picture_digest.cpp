// Prints every picture (PNG) under a folder as the kit's machine decodes it,
// "PATH W H DIGEST" (FNV-1a of its 0xAARRGGBB pixels) by path, or "PATH
// unreadable". Built natively (SDL_image) and to wasm (stb_image): the two
// lists must be equal, pixel for pixel.
//
//   picture-digest FOLDER
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture-digest FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".png")
            files.push_back(fs::relative(it->path(), root).string());
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "picture-digest: no picture in %s\n", argv[1]);
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        kit::detail::DecodedPicture picture;
        if (!kit::detail::decodePicture((root / file).string(), picture)) {
            std::printf("%s unreadable\n", file.c_str());
            continue;
        }
        std::uint64_t digest = 0xcbf29ce484222325ULL;
        for (std::uint32_t px : picture.px)
            for (int shift = 0; shift < 32; shift += 8) digest = (digest ^ ((px >> shift) & 0xFF)) * 0x100000001b3ULL;
        std::printf("%s %d %d %016" PRIx64 "\n", file.c_str(), picture.w, picture.h, digest);
    }
    return 0;
}
