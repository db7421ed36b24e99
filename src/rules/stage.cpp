/*
 * Names stage files, reads a stage's three files through a StageReader into StageBytes, and hashes
 * those bytes with the rules version into a fingerprint. readStage empties missing files and cuts
 * long ones, so the fingerprint depends only on what the rules read.
 */
#include "rules/stage.h"

#include <fstream>
#include <sstream>

#include "rules/number_reader.h"
#include "rules/sha256.h"

namespace {
// Hex digits of a fingerprint: 64 bits of the hash, enough to tell stages
// and rules apart, short enough to read in a file header.
constexpr std::size_t FINGERPRINT_BYTES = 8;
}  // namespace

std::string stageFileName(StageFileKind kind, int stage) {
    const std::string n = std::to_string(stage);
    switch (kind) {
    case STAGE_TABLE: return "btable" + n + ".tsv";
    case STAGE_FRONT: return "_stage" + n + ".csv";
    // STAGE_BACK and any other kind share this name.
    default: return "_stage" + n + "_.csv";
    }
}

std::string StageBytes::fingerprint() const {
    Sha256 h;
    // Each file's presence flag and length are hashed before its bytes, so a missing file differs
    // from an empty one and bytes cannot move from one file to the next without changing the hash.
    h.add(std::string_view("velmora rules", 13));
    h.addU64(static_cast<std::uint64_t>(RULES_VERSION));
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
        h.addU64(present[k] ? 1 : 0);
        h.addU64(bytes[k].size());
        h.add(bytes[k]);
    }
    const auto digest = h.finish();
    // The first 8 of the 32 digest bytes, 16 hex digits.
    return toHex(digest.data(), FINGERPRINT_BYTES);
}

StageBytes readStage(StageReader& reader, int stage) {
    StageBytes s;
    s.number = stage;
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
        s.present[k] = reader.read(static_cast<StageFileKind>(k), stage, s.bytes[k]);
        // A reader that fails may have written to the string, so it is emptied before hashing.
        if (!s.present[k]) s.bytes[k].clear();
        if (s.bytes[k].size() > READ_BUFFER_SIZE - 1) s.bytes[k].resize(READ_BUFFER_SIZE - 1);
    }
    return s;
}

bool FolderStageReader::read(StageFileKind kind, int stage, std::string& out) {
    std::ifstream in(folder_ + "/" + stageFileName(kind, stage), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    // Reads the whole file as raw bytes; only a failed stream read (bad) counts as missing, once
    // the file opened.
    return !in.bad();
}

bool stageExists(StageReader& reader, int stage) {
    std::string ignored;
    for (int k = 0; k < STAGE_FILE_COUNT; ++k)
        if (reader.read(static_cast<StageFileKind>(k), stage, ignored)) return true;
    return false;
}
