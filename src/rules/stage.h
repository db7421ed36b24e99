// A stage as the rules read it: the bytes of its three files (the block
// table and the two layers of the grid), handed over by whoever found them
// (the game through its file layer, the verifier and the server from a
// content folder, the editor from memory), and the fingerprint that names
// what a run was played against.
#pragma once

#include <string>

// Raised whenever a change to the rules could alter any outcome of any run:
// runs of another version are not compared with this version's.
constexpr int RULES_VERSION = 1;

enum StageFileKind { STAGE_TABLE = 0, STAGE_FRONT = 1, STAGE_BACK = 2, STAGE_FILE_COUNT = 3 };

// The name of a stage file in the stage folder: "btable3.tsv",
// "_stage3.csv", "_stage3_.csv".
std::string stageFileName(StageFileKind kind, int stage);

struct StageBytes {
    int number = -1;
    bool present[STAGE_FILE_COUNT] = {false, false, false};
    std::string bytes[STAGE_FILE_COUNT];

    // Hex digits naming these bytes under this version of the rules.
    std::string fingerprint() const;
    bool operator==(const StageBytes&) const = default;
};

class StageReader {
public:
    virtual ~StageReader() = default;
    // The bytes of one file of a stage; false when there is no such file.
    virtual bool read(StageFileKind kind, int stage, std::string& out) = 0;
};

// Reads the three files of a stage. A file longer than the stage reader's
// buffer is cut where the game cuts it.
StageBytes readStage(StageReader& reader, int stage);

// A stage folder on disk (the game's data2/ or a pack's folder).
class FolderStageReader final : public StageReader {
public:
    explicit FolderStageReader(std::string folder) : folder_(std::move(folder)) {}
    bool read(StageFileKind kind, int stage, std::string& out) override;

private:
    std::string folder_;
};

// Whether a stage's files exist at all in the folder.
bool stageExists(StageReader& reader, int stage);
