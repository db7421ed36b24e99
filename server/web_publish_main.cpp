// velmora-web-publish: the folder velmora-rankd serves at /play/, from the
// browser build's output (see web_publish.h).
//
//   velmora-web-publish [--brotli PROGRAM] FROM TO
//
// Prints each file's served name and its sizes plain, gzip and brotli,
// then the totals: what a player downloads.
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "web_publish.h"

int main(int argc, char** argv) {
    rankd::PublishOptions options;
    std::string from, to;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--brotli" && i + 1 < argc) {
            options.brotli = argv[++i];
        } else if (from.empty()) {
            from = arg;
        } else if (to.empty()) {
            to = arg;
        } else {
            from.clear();
            break;
        }
    }
    if (from.empty() || to.empty()) {
        std::fprintf(stderr, "usage: velmora-web-publish [--brotli PROGRAM] FROM TO\n");
        return 2;
    }
    if (sodium_init() < 0) return 1;
    std::vector<rankd::PublishedFile> files;
    std::string error;
    if (!rankd::publishWeb(from, to, options, files, error)) {
        std::fprintf(stderr, "velmora-web-publish: %s\n", error.c_str());
        return 1;
    }
    unsigned long long plain = 0, gzip = 0, brotli = 0;
    for (const rankd::PublishedFile& f : files) {
        std::printf("%-48s %10llu %10llu %10llu\n", f.to.c_str(), f.bytes, f.gzipBytes, f.brotliBytes);
        // What a client taking that coding downloads: the sibling, or the plain file.
        plain += f.bytes;
        gzip += f.gzipBytes ? f.gzipBytes : f.bytes;
        brotli += f.brotliBytes ? f.brotliBytes : (f.gzipBytes ? f.gzipBytes : f.bytes);
    }
    std::printf("%-48s %10llu %10llu %10llu\n", "total (plain, gzip, brotli)", plain, gzip,
                options.brotli.empty() ? 0ull : brotli);
    return 0;
}
