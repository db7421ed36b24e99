/*
 * Reads a main stage's files for the rules. The table is read straight from data2/. Each of the
 * two layers is read from a scrambled cache copy under data2/st/ when that copy is not older than
 * the stage file. Otherwise the layer comes from the stage file, is trimmed, and is scrambled into
 * the cache for the next load.
 */
#include "frame/stage_source.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/kit.h"
#include "rules/number_reader.h"

namespace {

bool readWhole(const std::string& path, std::string& out) {
    std::FILE* f = kit::openFile(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    std::size_t n;
    // No more than the stage reader's buffer takes.
    while (out.size() < READ_BUFFER_SIZE && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// A cache copy older than its stage file is stale: the stage was edited.
bool cacheUsable(const std::string& stagePath, const std::string& cachePath) {
    if (kit::fileSize(cachePath.c_str()) == -1) return false;
    std::error_code e1, e2;
    const auto stageTime = std::filesystem::last_write_time(kit::resolvePath(stagePath.c_str()), e1);
    const auto cacheTime = std::filesystem::last_write_time(kit::resolvePath(cachePath.c_str()), e2);
    // Equal times count as fresh. When either time cannot be read, the cache is used as it stands.
    return e1 || e2 || stageTime <= cacheTime;
}

}  // namespace

bool GameStageReader::read(StageFileKind kind, int stage, std::string& out) {
    const std::string path = "data2/" + stageFileName(kind, stage);
    if (kind == STAGE_TABLE) {
        if (kit::fileSize(path.c_str()) == -1) {
            kit::logAdd("TABLEファイルが存在してません！");
            return false;
        }
        return readWhole(path, out);
    }
    char cache[64];
    // The front and back layers keep apart caches, the back layer's name ending in an underscore.
    std::snprintf(cache, sizeof cache, kind == STAGE_FRONT ? "data2/st/_stage%d.ddv" : "data2/st/_stage%d_.ddv", stage);
    if (cacheUsable(path, cache) && readWhole(cache, out)) {
        // Both the cache and the stage file are trimmed to READ_BUFFER_SIZE - 1 bytes, so the
        // cache only ever holds the trimmed bytes.
        if (out.size() > READ_BUFFER_SIZE - 1) out.resize(READ_BUFFER_SIZE - 1);
        unscrambleStageBytes(out);
        return true;
    }
    if (!readWhole(path, out)) return false;
    if (out.size() > READ_BUFFER_SIZE - 1) out.resize(READ_BUFFER_SIZE - 1);
    std::string scrambled = out;
    scrambleStageBytes(scrambled);
    // Without its cache the stage still plays: the next load reads the
    // stage file again.
    if (!kit::writeFileAtomic(cache, scrambled.data(), scrambled.size()))
        kit::logAdd((std::string("stage cache ") + cache + " could not be written").c_str());
    return true;
}

StageBytes loadGameStage(int stage) {
    GameStageReader reader;
    return readStage(reader, stage);
}
