// What the pack hub's store gives its lists, pages and the game: one pack
// as listed, and one pack with what its page shows. The stores fill these;
// the list reply, the pages and the stage pictures only read them.
#pragma once

#include <string>
#include <vector>

namespace rankd {

// How a list of packs is ordered: newest first; most players with a
// verified clear of one of its stages in the last 30 days; most likes.
enum class PackSort { New, Popular, Liked };

constexpr int PACKS_PER_PAGE = 20;

struct PackQuery {
    PackSort sort = PackSort::New;
    std::string text;  // matched against title, author, name and code, any case
    int page = 0;      // from 0
};

// A published pack as lists show it: its latest version's texts and the
// counts over all its versions.
struct PackSummary {
    std::string code, name, title, author;  // UTF-8, judged at upload
    int version = 0;                        // the latest, from 1
    int stages = 0;                         // of the latest version
    long long downloads = 0, players = 0, clears = 0, likes = 0;
    long long published = 0;  // seconds since 1970, of the latest version
};

// The best time on one of a pack's stages (its latest version's board).
struct PackStageRecord {
    int stage = 0;  // from 0, as in files and URLs
    std::string name;
    long long frames = 0;  // 0 when nobody has a verified clear yet
    long long entries = 0;
};

// A pack as its page shows it.
struct PackDetail {
    PackSummary summary;
    std::vector<int> versions;  // every version still up, oldest first
    std::string zip;            // the latest version's zip, as uploaded
    std::vector<PackStageRecord> records;  // one per stage, in order
};

}  // namespace rankd
