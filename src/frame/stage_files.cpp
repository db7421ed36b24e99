#include "frame/stage_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/kit.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NEW = ".new";

std::string journalName(int stage) { return "stage" + std::to_string(stage) + ".saving"; }

// prefix, one to three digits, suffix: the number, or -1.
int numbered(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 || !name.ends_with(suffix))
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 3) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    return std::stoi(digits);
}

bool isStageFile(const std::string& name) {
    return numbered(name, "btable", ".tsv") >= 0 || numbered(name, "_stage", ".csv") >= 0 ||
           numbered(name, "_stage", "_.csv") >= 0;
}

// A piece of a save that never finished: a stage file's ".new" (maybe
// still ".tmp"), or a journal's ".tmp".
bool leftOver(const std::string& name) {
    std::string base = name;
    if (base.ends_with(".tmp")) base.resize(base.size() - 4);
    if (numbered(base, "stage", ".saving") >= 0) return name != base;
    if (!base.ends_with(NEW)) return false;
    base.resize(base.size() - 4);
    return isStageFile(base);
}

}  // namespace

bool writeStageFiles(const std::string& where, const StageBytes& bytes, std::string& why,
                     const std::function<bool(StageSaveStep)>& going) {
    // Absolute: the file layer would take a relative path as a game path.
    std::error_code ec;
    const std::string folder = fs::absolute(where, ec).string();
    auto goOn = [&](StageSaveStep step) { return !going || going(step); };
    fs::create_directories(folder, ec);
    // A save cut off before is settled first: its journal must not finish
    // it over this one.
    settleStageFiles(folder);
    const fs::path dir(folder);
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
        const fs::path path = dir / (stageFileName(static_cast<StageFileKind>(k), bytes.number) + NEW);
        if (!kit::writeFileAtomic(path.c_str(), bytes.bytes[k].data(), bytes.bytes[k].size())) {
            why = "cannot write " + path.string();
            settleStageFiles(folder);
            return false;
        }
        if (!goOn(static_cast<StageSaveStep>(k))) return false;
    }
    kit::syncFolder(folder.c_str());
    const fs::path journal = dir / journalName(bytes.number);
    const std::string text = "stage " + std::to_string(bytes.number) + "\n";
    if (!kit::writeFileAtomic(journal.c_str(), text.data(), text.size()) || !kit::syncFolder(folder.c_str())) {
        why = "cannot write " + journal.string();
        fs::remove(journal, ec);
        settleStageFiles(folder);
        return false;
    }
    if (!goOn(StageSaveStep::JOURNAL)) return false;
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
        const fs::path path = dir / stageFileName(static_cast<StageFileKind>(k), bytes.number);
        fs::rename(path.string() + NEW, path, ec);
        if (ec) {
            // The journal stays: the next settle finishes the save.
            why = "cannot write " + path.string() + ": " + ec.message();
            return false;
        }
        if (!goOn(static_cast<StageSaveStep>(static_cast<int>(StageSaveStep::MOVED_TABLE) + k))) return false;
    }
    kit::syncFolder(folder.c_str());
    fs::remove(journal, ec);
    kit::syncFolder(folder.c_str());
    goOn(StageSaveStep::DONE);
    return true;
}

void settleStageFiles(const std::string& folder) {
    std::error_code ec;
    std::vector<int> journals;
    std::vector<fs::path> pieces;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int stage = numbered(name, "stage", ".saving");
        if (stage >= 0) journals.push_back(stage);
        else if (leftOver(name)) pieces.push_back(it->path());
    }
    if (journals.empty() && pieces.empty()) return;
    const fs::path dir(folder);
    // A journal: every new file was whole before it was written; what is
    // not moved yet is moved now.
    for (int stage : journals) {
        for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
            const fs::path path = dir / stageFileName(static_cast<StageFileKind>(k), stage);
            std::error_code e;
            if (fs::exists(path.string() + NEW, e)) fs::rename(path.string() + NEW, path, e);
        }
        kit::syncFolder(folder.c_str());
        std::error_code e;
        fs::remove(dir / journalName(stage), e);
    }
    // New files without a journal: a save cut off before it was complete.
    for (const fs::path& p : pieces) {
        std::error_code e;
        fs::remove(p, e);
    }
    kit::syncFolder(folder.c_str());
}
