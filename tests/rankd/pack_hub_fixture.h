// Published packs for the pack pages' tests: a store that keeps them in
// memory and answers as the hub's stores do (lists by order, search and
// page; one pack by code), and packs whose zips hold real stage files.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pack_hub.h"
#include "packs/pack_fixture.h"
#include "rules/stage_text_fixture.h"

namespace pack_pages_test {

// ASCII case folded: enough for the fixture's texts.
inline std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

class MemoryPacks {
public:
    std::vector<rankd::PackDetail> packs;
    int lists = 0, details = 0;  // how often each was asked

    std::vector<rankd::PackSummary> listPacks(const rankd::PackQuery& q) {
        ++lists;
        std::vector<rankd::PackSummary> found;
        const std::string text = folded(q.text);
        for (const rankd::PackDetail& d : packs) {
            const rankd::PackSummary& p = d.summary;
            if (text.empty() || folded(p.title + "\n" + p.author + "\n" + p.name + "\n" + p.code).find(text) !=
                                    std::string::npos)
                found.push_back(p);
        }
        const auto key = [&](const rankd::PackSummary& p) {
            return q.sort == rankd::PackSort::New ? p.published : q.sort == rankd::PackSort::Popular ? p.players : p.likes;
        };
        std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
        const std::size_t from = static_cast<std::size_t>(q.page) * rankd::PACKS_PER_PAGE;
        if (from >= found.size()) return {};
        found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(from));
        if (found.size() > static_cast<std::size_t>(rankd::PACKS_PER_PAGE)) found.resize(rankd::PACKS_PER_PAGE);
        return found;
    }
    std::optional<rankd::PackDetail> packDetail(const std::string& code) {
        ++details;
        for (const rankd::PackDetail& d : packs)
            if (d.summary.code == code) return d;
        return std::nullopt;
    }
};

// Stage files of a floor, the goal at goalColumn and, when knife, a knife
// before it, so many columns wide; under top/ as a zip carries them.
inline void addStage(pack_test::Files& files, const std::string& top, int stage, int goalColumn, bool knife,
                     int columns = 20) {
    std::string table;
    for (const Row& r : {plainBlock(1), goalBlock(2), knifeBlock(3)}) table += r.text();
    table += "-1\n";
    Grid g(columns, 15);
    g.floor(14, 1);
    g.at(goalColumn, 13) = 2;
    if (knife) g.at(goalColumn - 2, 13) = 3;
    const std::string n = std::to_string(stage);
    files.emplace_back(top + "/btable" + n + ".tsv", table);
    files.emplace_back(top + "/_stage" + n + ".csv", g.text(64, 400, 10000));
    files.emplace_back(top + "/_stage" + n + "_.csv", "32,32," + std::to_string(columns) + ",15,10000\r\n");
}

// The bytes of a zip of the files.
inline std::string zipBytes(const pack_test::Files& files) {
    testing_support::TempDir dir;
    const auto path = dir.path() / "p.zip";
    pack_test::makeZip(path, files);
    return testing_support::readFile(path);
}

// A published pack of the given stages (the odd ones with a knife), its
// records empty but for stage 0's.
inline rankd::PackDetail publishedPack(const std::string& code, const std::string& name, const std::string& title,
                                       const std::string& author, std::initializer_list<int> stages) {
    rankd::PackDetail d;
    rankd::PackSummary& p = d.summary;
    p.code = code;
    p.name = name;
    p.title = title;
    p.author = author;
    p.version = 2;
    p.stages = static_cast<int>(stages.size());
    p.downloads = 40;
    p.players = 7;
    p.clears = 12;
    p.likes = 3;
    p.published = 1765700000;  // 2025-12-14
    d.versions = {1, 2};
    pack_test::Files files{{name + "/pack.ini", "title = " + title + "\r\nauthor = " + author + "\r\n"}};
    for (int s : stages) {
        addStage(files, name, s, 8 + s, s % 2 == 1);
        rankd::PackStageRecord r;
        r.stage = s;
        if (s == 0) {
            r.name = "nagi";
            r.frames = 60 * 12 + 30;
            r.entries = 3;
        }
        d.records.push_back(r);
    }
    d.zip = zipBytes(files);
    return d;
}

}  // namespace pack_pages_test
