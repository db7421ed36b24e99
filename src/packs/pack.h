// Stage packs: a folder packs/<name>/ in the player's folder holding
//
//   pack.ini              title, author, version, stages (the order of play), floats
//   btable<N>.tsv, _stage<N>.csv, _stage<N>_.csv   the stages, numbered from 0
//   block.png             its own block sheet (optional)
//   proof/stage<N>.txt    a run that clears stage N: the stage is proven
//   runs/, progress.ini   the player's own best runs and cleared stages
//
// A pack's progress is its own; the progress record (HiScore.dat) is never
// touched by a pack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/play_context.h"
#include "frame/run_file.h"
#include "packcheck/packcheck.h"
#include "rules/run.h"
#include "rules/stage.h"

namespace packs {

// The folder of the packs, a path of the player's files.
constexpr const char* PACKS_FOLDER = "packs";
using packcheck::PACK_NAME_MAX;
// A pack's title and author at most, in Shift_JIS bytes as the game's box counts them.
constexpr std::size_t PACK_TEXT_MAX = 40;
using packcheck::PACK_FLOATS_MAX;

struct Pack {
    std::string name;
    std::string dir;  // the kit path of its folder: packs/<name>
    std::string title, author, version;
    std::vector<int> order;  // as pack.ini says; empty: the stages on disk in order
    int floats = 0;          // 0..PACK_FLOATS_MAX; pack.ini's "floats"
};

using packcheck::validName;

std::vector<Pack> listPacks();  // packs/<name>/pack.ini in the player's folder, by name
bool loadPack(const std::string& name, Pack& out, std::string& why);
bool createPack(const std::string& name, const std::string& title, const std::string& author, Pack& out,
                std::string& why);  // refuses unsafe names and a name taken
bool savePackIni(const Pack& pack, std::string& why);
// pack.ini's text, and a pack's fields from one (name and dir are not in it).
std::string packIniText(const Pack& pack);
void readPackIni(const std::string& text, Pack& out);

std::vector<int> stagesOf(const Pack& pack);  // numbers present on disk
// The stages in the order of play: pack.ini's order (those on disk), then
// any others on disk in their order.
std::vector<int> playOrder(const Pack& pack);
StageBytes readPackStage(const Pack& pack, int stage);

using packcheck::Proof;
using packcheck::PROOF_FRAMES_MAX;
std::string proofPath(const Pack& pack, int stage);  // kit path of proof/stage<N>.txt

using packcheck::judgeProof;
// A proof is played once: its verdict is kept in the player's folder, by
// the stage's number and fingerprint and the hash of the proof's text.
constexpr const char* VERDICTS_FILE = "proof-verdicts.txt";
constexpr std::size_t VERDICTS_MAX = 20000;
// What a proof waiting to be played needs, read from disk.
struct ProofJob {
    std::string pack;
    int stage = -1;
    StageBytes bytes;
    std::string text;
    int floats = 0;   // the pack's, the proof must be played with them
    std::string key;  // where its verdict is kept
};
// proof/stage<N>.txt clears the stage by the rules: played when no verdict is kept.
Proof proofState(const Pack& pack, int stage);
// The same without playing: CHECKING when the proof waits to be played,
// with what playing it needs in job.
Proof knownProofState(const Pack& pack, int stage, ProofJob* job = nullptr);
// Where a proof's verdict is kept.
using packcheck::proofKey;
// Keeps verdicts found elsewhere (a worker's, an install's): the file is
// written once for them all.
void keepVerdicts(const std::vector<std::pair<std::string, Proof>>& found);
void keepVerdict(const std::string& key, Proof verdict);

// Plays proofs on a thread of its own, beside the frame loop; the frame
// loop takes the verdicts as they come and keeps them.
class ProofChecker {
public:
    struct Result {
        std::string pack;
        int stage = -1;
        Proof proof = Proof::FAILS;
    };
    ProofChecker() = default;
    ~ProofChecker();
    ProofChecker(const ProofChecker&) = delete;
    ProofChecker& operator=(const ProofChecker&) = delete;
    // A proof already waiting (by its key) is not added twice.
    void add(ProofJob job);
    // The verdicts found since the last call, each kept in VERDICTS_FILE.
    std::vector<Result> collect();
    // Proofs added and not collected yet.
    std::size_t remaining() const;

private:
    void work();
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
void dropProof(const Pack& pack, int stage);         // the editor calls this when it saves a changed stage
// Verifies, then writes: a run that clears the stage with the pack's floats.
bool recordProof(const Pack& pack, int stage, const runs::Run& run, std::string& why);

// The player's progress in a pack: a stage counts as cleared while it is
// the stage that was cleared (its fingerprint is kept with it).
bool isCleared(const Pack& pack, int stage);
void markCleared(const Pack& pack, int stage, const StageBytes& bytes);

// The side of the block sheet in pixels: 10 by 10 cells of 32.
constexpr std::uint32_t BLOCK_SHEET_SIZE = 320;
// The pack's own block sheet, block.png, when it is a PNG of the game's
// sheet's size (kit path); "" for none (the game's sheet is drawn).
std::string blockSheetOf(const Pack& pack);

// Plays a pack's stage in the action scene: the stage from the pack's
// folder, best runs in its runs/, a clear marked in its progress, its
// own block sheet when it has a usable one.
play::Context playContext(const Pack& pack, int stage, int returnScene);

// One .zip of the pack (its top folder <name>/ holding pack.ini, the stages,
// the proofs and block.png; no runs or progress). Only a pack whose every
// stage is proven is exported. zipPath is a path on disk.
bool exportPack(const Pack& pack, const std::string& zipPath, std::string& why);
// Where the packs screen writes an export: exports/<name>.zip in the player's folder.
std::string exportPath(const Pack& pack);

// Limits of what an install takes.
using packcheck::ZIP_ENTRIES_MAX;
using packcheck::ZIP_ENTRY_MAX;
using packcheck::ZIP_FILE_MAX;
using packcheck::ZIP_TOTAL_MAX;

// A pack installed from a zip holds installed.ini naming the author it was
// installed as; a pack without one is the player's own.
constexpr const char* INSTALL_MARK = "installed.ini";
// A pack downloaded from the pack hub keeps its short code there and the
// version it is, so that the list can offer a newer one.
struct HubOrigin {
    std::string code;
    int version = 0;
};
// Whether the pack in the folder (a path on disk) came from a zip, and as whose.
bool readInstallMark(const std::string& folder, std::string& author);
bool writeInstallMark(const std::string& folder, const std::string& author, const HubOrigin* hub = nullptr);
// A pack of the player's own, once shared on the hub, keeps its code and
// the version published in hub.ini (never exported): its stages then have
// the hub's boards as an installed hub pack's have.
constexpr const char* HUB_MARK = "hub.ini";
bool writeHubMark(const Pack& pack, const HubOrigin& hub);
// The hub's code and version of a pack installed from the hub or shared
// there; false for any other pack.
bool readHubOrigin(const Pack& pack, HubOrigin& out);
// Editing a pack's stages makes it the player's own: no install replaces it.
void dropInstallMark(const Pack& pack);
// Where an install keeps the pack it replaces until the new one is in
// place (a path on disk), and the mending of an install cut off between
// the two: a backup whose pack is missing is put back, any other let go.
std::string backupFolder(const std::string& name);
void restoreBackups();

// Installs the pack in a zip (a path on disk) into packs/: every entry
// checked (inside the pack, a file a pack holds, sizes bounded), every
// proof verified, every stage whole; extracted beside packs/ into a
// temporary folder and renamed into place only when whole. A pack already
// there of that name is replaced only when it is an earlier install by the
// same author (its player's runs and progress kept); a pack of the
// player's own, or another author's, is never touched: the install is
// refused and says why.
// message: one line, what was installed or why not.
// hub: the pack came from the hub (its code and version go into the mark).
bool installZip(const std::string& zipPath, std::string& message, std::string* installedName = nullptr,
                const HubOrigin* hub = nullptr);
// The .zip files dropped into packs/, by file name.
std::vector<std::string> droppedZips();
// Installs a dropped zip; when installed, the zip is renamed <file>.installed.
bool installDropped(const std::string& fileName, std::string& message, std::string* installedName = nullptr);
// Takes a dropped zip off the list, kept as <file>.refused: the player's
// file is never deleted.
bool setAsideDropped(const std::string& fileName);

}  // namespace packs
