// A player's folder for the pack tests (the working directory and both of
// the kit's roots while it lives), packs written into it, and runs that
// clear their stages, made by playing the rules.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "packs/pack.h"
#include "platform/kit.h"
#include "rules/action_world.h"
#include "rules/stage_text_fixture.h"
#include "support/work_dir.h"

namespace pack_test {

namespace fs = std::filesystem;

class PlayerFolder : public testing_support::WorkDir {
public:
    PlayerFolder() : WorkDir("velmora-packs") { kit::setFileRoots(path().string(), path().string()); }
    ~PlayerFolder() { kit::setFileRoots("", ""); }

    // A stage of a floor with the goal at goalColumn, walked to from the
    // start; into folder (a path below this folder).
    void writeStage(const std::string& folder, int stage, int goalColumn = 10) const {
        std::string table;
        for (const Row& r : {plainBlock(1), goalBlock(2)}) table += r.text();
        table += "-1\n";
        Grid g(20, 15);
        g.floor(14, 1);
        g.at(goalColumn, 13) = 2;
        const std::string n = std::to_string(stage);
        write(folder + "/btable" + n + ".tsv", table);
        write(folder + "/_stage" + n + ".csv", g.text(64, 400, 10000));
        write(folder + "/_stage" + n + "_.csv", "32,32,20,15,10000\r\n");
    }
};

// Walks right from the first frame of play; stops at the goal when it reaches it.
inline runs::Run walkingRun(const StageBytes& stage, long long frames = 1000) {
    runs::Run run;
    run.stage = stage.number;
    run.version = runs::gameVersion();
    run.fingerprint = stage.fingerprint();
    run.words.assign(static_cast<std::size_t>(frames), 0);
    for (long long f = START_PANEL_FRAMES; f < frames; ++f) run.words[static_cast<std::size_t>(f)] = kit::IN_RIGHT;
    const runs::Verdict v = runs::playRun(run, stage);
    if (v.result == runs::Verdict::CLEAR) {
        run.words.resize(static_cast<std::size_t>(START_PANEL_FRAMES + v.frames));
        run.time = v.frames;
    }
    return run;
}

// A pack named name with the given stages, each proven unless told otherwise.
inline packs::Pack makePack(const PlayerFolder& folder, const std::string& name, std::initializer_list<int> stages,
                            bool prove = true) {
    packs::Pack p;
    std::string why;
    EXPECT_TRUE(packs::createPack(name, "Title of " + name, "Someone", p, why)) << why;
    for (int s : stages) {
        folder.writeStage(p.dir, s, 8 + s);
        if (prove) {
            EXPECT_TRUE(packs::recordProof(p, s, walkingRun(packs::readPackStage(p, s)), why)) << why;
        }
    }
    return p;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The files of a pack of the given stages, each proven, as a zip would
// carry them under top/.
inline Files packFiles(const std::string& top, std::initializer_list<int> stages) {
    PlayerFolder source;
    makePack(source, "src", stages);
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(source.path("packs/src")))
        if (e.is_regular_file())
            files.emplace_back(top + "/" + fs::relative(e.path(), source.path("packs/src")).generic_string(),
                               testing_support::readFile(e.path()));
    return files;
}

// A zip of the given entries, deflated.
inline void makeZip(const fs::path& path, const Files& files) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : files) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << name;
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
    }
    ASSERT_EQ(zip_close(z), 0);
}

}  // namespace pack_test
