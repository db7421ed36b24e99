// A pack's folder as another player made it: pack.ini and one stage's three
// files, read by the pack reader and opened in the editor. pack.ini's
// fields are written and read back the same; the stage files read back as
// written; a stage the editor opens and finds no fault in is saved and
// opened again unchanged, and a play of it ends within its frame cap.
//
// Input: up to four sections split by the line "==": pack.ini, block
// table, main layer, second layer.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "editor/stage_doc.h"
#include "fuzz_support.h"
#include "packs/pack.h"
#include "rules/run.h"

namespace {

namespace fs = std::filesystem;

constexpr long long PLAY_FRAMES = 900;

void packIniReadsBack(const packs::Pack& p) {
    std::set<int> seen;
    for (int s : p.order) FUZZ_CHECK(s >= 0 && s <= 999 && seen.insert(s).second);
    packs::Pack back;
    back.name = p.name;
    packs::readPackIni(packs::packIniText(p), back);
    FUZZ_CHECK(back.title == p.title && back.author == p.author && back.version == p.version && back.order == p.order);
}

// The stage as the editor opens it from the pack.
void editorOpens(const StageBytes& bytes, const std::uint8_t* data, std::size_t size) {
    editor::Stage s;
    std::string why;
    if (!editor::fromBytes(bytes, s, why)) {
        FUZZ_CHECK(!why.empty());
        return;
    }
    FUZZ_CHECK(s.columns >= editor::MIN_COLUMNS && s.columns <= editor::MAX_COLUMNS);
    FUZZ_CHECK(s.rows >= editor::MIN_ROWS && s.rows <= editor::MAX_ROWS);
    for (const auto& layer : s.cells) FUZZ_CHECK(layer.size() == static_cast<std::size_t>(s.columns) * s.rows);
    const std::vector<editor::Fault> faults = editor::check(s);
    for (const editor::Fault& f : faults) FUZZ_CHECK(!f.what.empty());
    if (!faults.empty()) return;

    // What the editor would save opens as the same stage.
    const StageBytes saved = editor::toBytes(s, 0);
    editor::Stage again;
    FUZZ_CHECK(editor::fromBytes(saved, again, why));
    FUZZ_CHECK(again == s);

    // A play of it with input made of the fuzzer's bytes ends by the cap.
    runs::Run run;
    run.stage = 0;
    run.words.resize(PLAY_FRAMES);
    for (std::size_t f = 0; f < run.words.size(); ++f)
        run.words[f] = size == 0 ? 0 : static_cast<std::uint8_t>(data[f % size] & runs::RUN_BUTTONS);
    const runs::Verdict v = runs::playRun(run, saved);
    FUZZ_CHECK(v.frames >= 0 && v.frames <= PLAY_FRAMES);
    FUZZ_CHECK(v.result == runs::Verdict::CLEAR || v.result == runs::Verdict::DEAD ||
               v.result == runs::Verdict::STOPPED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string part[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = i < 3 ? rest.find("\n==\n") : std::string_view::npos;
        part[i] = std::string(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 4);
    }

    std::error_code ec;
    fs::remove_all(fuzz::pathOf("packs"), ec);
    fs::create_directories(fuzz::pathOf("packs/shared"), ec);
    const char* files[4] = {"packs/shared/pack.ini", "packs/shared/btable0.tsv", "packs/shared/_stage0.csv",
                            "packs/shared/_stage0_.csv"};
    for (int i = 0; i < 4; ++i) fuzz::writeFile(files[i], part[i].data(), part[i].size());

    packs::Pack p;
    std::string why;
    FUZZ_CHECK(packs::loadPack("shared", p, why));
    packIniReadsBack(p);
    FUZZ_CHECK(packs::stagesOf(p) == std::vector<int>{0});
    FUZZ_CHECK(packs::playOrder(p) == std::vector<int>{0});

    const StageBytes bytes = packs::readPackStage(p, 0);
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) FUZZ_CHECK(bytes.present[k] && bytes.bytes[k] == part[k + 1]);
    editorOpens(bytes, data, size);
    return 0;
}
