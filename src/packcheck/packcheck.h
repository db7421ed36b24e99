// What a stage pack's zip must be before anyone takes it: every entry
// inside one folder named after the pack, only the files a pack holds,
// sizes bounded, pack.ini read, every stage whole and every stage's proof
// clearing it by the rules. The game's install and the ranking server both
// judge a zip here, so they refuse the same zips for the same reasons.
// Links the rules and libzip, nothing of the platform.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rules/run.h"
#include "rules/stage.h"

namespace packcheck {

constexpr std::size_t PACK_NAME_MAX = 40;
// The floats a pack gives on each of its stages at most.
constexpr int PACK_FLOATS_MAX = 6;
// The highest stage number a pack's files may carry (three digits).
constexpr int STAGE_NUMBER_MAX = 999;

// A pack's name is a folder name: 1 to PACK_NAME_MAX of a-z, A-Z, 0-9, '_', '-',
// not starting with '-'. Nothing else can climb out of packs/.
bool validName(const std::string& name);
// "3" -> 3; anything but plain digits (at most three) is no stage number.
bool stageNumber(const std::string& text, int& out);
// The stage a file of a pack's folder belongs to: btable<N>.tsv,
// _stage<N>.csv, _stage<N>_.csv.
bool stageOfFile(const std::string& fileName, int& stage);

// What pack.ini says.
struct PackIni {
    std::string title, author, version;
    int floats = 0;  // 0 to PACK_FLOATS_MAX; anything else reads as 0
    // The title and author as written, before they are made one clean line:
    // what a host judges an upload by.
    std::string writtenTitle, writtenAuthor;
    std::vector<int> order;  // empty: the stages present, in order
};
// A missing title is the pack's name; a stage named twice, or no stage
// number at all, is left out of the order.
PackIni readPackIni(const std::string& text, const std::string& name);

// CHECKING: the proof is there, its verdict not known yet (it waits to be played).
enum class Proof { PROVEN, NONE, FAILS, CHECKING };
// The longest proof played: the rules' cap for any run (ten minutes), the
// same the ranking server holds runs to. A longer one fails unplayed.
constexpr long long PROOF_FRAMES_MAX = runs::MAX_RUN_FRAMES;
// The verdict of a proof's text on a stage's bytes (why says what fails).
Proof judgeProof(int stage, const StageBytes& bytes, const std::string& text, std::string& why);
// Names a verdict: the stage's number and fingerprint and the hash of the proof's text.
std::string proofKey(int stage, const StageBytes& bytes, const std::string& text);

// Limits of what a zip may hold.
constexpr std::size_t ZIP_ENTRIES_MAX = 4096;
constexpr long long ZIP_ENTRY_MAX = 8LL << 20;
constexpr long long ZIP_TOTAL_MAX = 256LL << 20;
constexpr long long ZIP_FILE_MAX = 256LL << 20;

// The files of a pack, relative to its folder, that travel in a zip.
bool travels(const std::string& rel);
// Whether a name in a zip stays inside the folder it is extracted to.
bool staysInside(const std::string& name);

// A zip read whole and checked entry by entry.
struct ZipPack {
    std::string name;                          // its one top folder
    std::map<std::string, std::string> files;  // path in the pack's folder -> bytes
};
// message: "refused: <why>" on a refusal. source names the zip in messages.
bool readZipFile(const std::string& path, ZipPack& out, std::string& message);
bool readZipBytes(const std::string& bytes, ZipPack& out, std::string& message);

// A pack whose stages are whole and each cleared by its proof.
struct CheckedPack {
    PackIni ini;
    std::vector<int> stages;  // present, in order of number
    // The verdicts of the proofs played, by proofKey, refused or not.
    std::vector<std::pair<std::string, Proof>> found;
};
// Plays every proof against the zip's own stage files.
bool checkPack(const ZipPack& zip, CheckedPack& out, std::string& message);
// A stage of a checked zip, as its proofs and runs are played on.
StageBytes zipStage(const ZipPack& zip, int stage);

}  // namespace packcheck
