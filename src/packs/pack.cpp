/*
 * Keeps stage packs as folders under PACKS_FOLDER: creating and listing them, reading and writing
 * pack.ini and the install and hub marks, working out which stages are present and their play
 * order, and tracking proofs and cleared stages. A proof's verdict is looked up by key in a file
 * of kept verdicts cached in memory. A missing verdict is either played at once by proofState or
 * queued on a ProofChecker, whose one worker thread judges jobs while collect hands results back
 * and keeps their verdicts. Cleared stages are stored with their bytes' fingerprint, so a stage
 * changed after clearing reads as not cleared.
 */
#include "packs/pack.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "frame/settings.h"
#include "frame/stage_files.h"
#include "platform/kit.h"

namespace packs {

namespace fs = std::filesystem;

// Pack stage numbers are read by packcheck's rules but played as folder stages, so both ranges
// must match.
static_assert(packcheck::STAGE_NUMBER_MAX == play::FOLDER_STAGE_MAX, "a pack's stage numbers are folder stage numbers");

namespace {

constexpr const char* PACK_INI = "pack.ini";
constexpr const char* PROGRESS_INI = "progress.ini";
// pack.ini and progress.ini are a few lines; read no more than this.
constexpr std::size_t INI_READ_MAX = 64 * 1024;

// Maps a kit-relative path to the real path that std::filesystem and ifstream use.
std::string onDisk(const std::string& kitPath) { return kit::resolvePath(kitPath.c_str()); }

// Up to limit bytes, read as they come: the limit of a proof is a pack
// file's, 8 MB, and a proof is a few hundred bytes.
bool readSmall(const std::string& path, std::string& out, std::size_t limit) {
    // A file longer than limit is read only up to limit and still counts as read; the call fails
    // only when the file cannot be opened or a read goes bad.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    char buf[4096];
    while (out.size() < limit) {
        // Each read asks for no more than what is left under limit, so a limit of 24 reads exactly
        // 24 bytes.
        in.read(buf, static_cast<std::streamsize>(std::min(sizeof buf, limit - out.size())));
        if (in.gcount() <= 0) break;
        out.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

bool writeKitFile(const std::string& kitPath, const std::string& text, std::string& why) {
    std::error_code ec;
    // A failure to create the folders is ignored here; the atomic write's result decides.
    fs::create_directories(fs::path(onDisk(kitPath)).parent_path(), ec);
    if (!kit::writeFileAtomic(kitPath.c_str(), text.data(), text.size())) {
        why = kitPath + " could not be written";
        return false;
    }
    return true;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // Spaces and tabs are trimmed at both ends; an all-blank value gives an empty string.
    return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

}  // namespace

std::string packIniText(const Pack& pack) {
    settings::File f = settings::File::parse("# A stage pack of Velmora\n");
    f.set("title", pack.title);
    f.set("author", pack.author);
    // An empty version is written as "1", the same value packcheck's reader gives a missing one.
    f.set("version", pack.version.empty() ? "1" : pack.version);
    std::string order;
    for (int s : pack.order) order += (order.empty() ? "" : " ") + std::to_string(s);
    if (!order.empty()) f.set("stages", order);
    // floats is left out when 0, which reads back as 0; a value above the cap is written clamped.
    if (pack.floats > 0) f.set("floats", std::to_string(std::clamp(pack.floats, 0, PACK_FLOATS_MAX)));
    return f.text();
}

void readPackIni(const std::string& text, Pack& out) {
    // Only the title, author, version, order and floats are taken; the written-as-is title and
    // author are dropped.
    packcheck::PackIni ini = packcheck::readPackIni(text, out.name);
    out.title = std::move(ini.title);
    out.author = std::move(ini.author);
    out.version = std::move(ini.version);
    out.order = std::move(ini.order);
    out.floats = ini.floats;
}

bool loadPack(const std::string& name, Pack& out, std::string& why) {
    // The name is checked before it is joined into a path, so a bad name never reaches the file
    // system.
    if (!validName(name)) {
        why = "not a pack name: " + name;
        return false;
    }
    Pack p;
    p.name = name;
    p.dir = std::string(PACKS_FOLDER) + "/" + name;
    std::string text;
    // A pack without a readable pack.ini is not loaded; listPacks skips it.
    if (!readSmall(onDisk(p.dir + "/" + PACK_INI), text, INI_READ_MAX)) {
        why = p.dir + "/" + PACK_INI + " cannot be read";
        return false;
    }
    readPackIni(text, p);
    // A stage save cut off in the pack is finished or let go before any
    // of its stages is read.
    settleStageFiles(onDisk(p.dir));
    out = std::move(p);
    return true;
}

bool readInstallMark(const std::string& folder, std::string& author) {
    std::string text;
    if (!readSmall(folder + "/" + INSTALL_MARK, text, INI_READ_MAX)) return false;
    const settings::File f = settings::File::parse(text);
    // A file without the installed key is not a mark, whatever else it holds.
    if (!f.get("installed")) return false;
    author = f.get("author").value_or("");
    return true;
}

bool writeInstallMark(const std::string& folder, const std::string& author, const HubOrigin* hub) {
    settings::File f = settings::File::parse("# Installed from a zip: a later install by the same author replaces it\n");
    f.set("installed", "1");
    f.set("author", author);
    if (hub) {
        // Hub fields are written only for installs from the hub, so readHubOrigin fails for other
        // installs.
        f.set("hub_code", hub->code);
        f.set("hub_version", std::to_string(hub->version));
    }
    const std::string text = f.text();
    return kit::writeFileAtomic((folder + "/" + INSTALL_MARK).c_str(), text.data(), text.size());
}

bool writeHubMark(const Pack& pack, const HubOrigin& hub) {
    settings::File f = settings::File::parse("# Shared on the pack hub: its code there and the version published\n");
    f.set("hub_code", hub.code);
    f.set("hub_version", std::to_string(hub.version));
    const std::string text = f.text();
    return kit::writeFileAtomic((pack.dir + "/" + HUB_MARK).c_str(), text.data(), text.size());
}

bool readHubOrigin(const Pack& pack, HubOrigin& out) {
    std::string text;
    // An installed pack's mark says where it came from; one of the player's own, where it went.
    if (!readSmall(onDisk(pack.dir + "/" + INSTALL_MARK), text, INI_READ_MAX) &&
        !readSmall(onDisk(pack.dir + "/" + HUB_MARK), text, INI_READ_MAX))
        return false;
    const settings::File f = settings::File::parse(text);
    const std::string code = f.get("hub_code").value_or("");
    const std::string version = f.get("hub_version").value_or("");
    // The code must have 1 to 16 characters and the version 1 to 7 digits, which keeps stoi within
    // int; a version of 0 is refused.
    if (code.empty() || code.size() > 16 || version.empty() || version.size() > 7 ||
        version.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out.code = code;
    out.version = std::stoi(version);
    return out.version > 0;
}

void dropInstallMark(const Pack& pack) {
    std::error_code ec;
    fs::remove(onDisk(pack.dir + "/" + INSTALL_MARK), ec);
}

std::string backupFolder(const std::string& name) { return onDisk(PACKS_FOLDER) + "/.backup-" + name; }

void restoreBackups() {
    const std::string packsDir = onDisk(PACKS_FOLDER);
    const std::string prefix = ".backup-";
    std::error_code ec;
    std::vector<std::string> found;
    // Names are collected first so nothing is renamed or removed while the folder is being
    // iterated.
    for (fs::directory_iterator it(packsDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.rfind(prefix, 0) == 0 && validName(f.substr(prefix.size()))) found.push_back(f.substr(prefix.size()));
    }
    for (const std::string& name : found) {
        const fs::path pack = fs::path(packsDir) / name, backup = backupFolder(name);
        std::error_code e;
        // A pack folder that exists wins and its backup is dropped; a backup with no pack is moved
        // back to the pack's place.
        if (fs::exists(pack, e)) fs::remove_all(backup, e);
        else fs::rename(backup, pack, e);
    }
}

std::vector<Pack> listPacks() {
    std::vector<Pack> out;
    std::error_code ec;
    // Backups are restored first, so a pack left only as a backup is listed under its own name.
    restoreBackups();
    for (fs::directory_iterator it(onDisk(PACKS_FOLDER), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_directory(ec) || !validName(name)) continue;
        Pack p;
        std::string why;
        // Packs that fail to load are left out with no message.
        if (loadPack(name, p, why)) out.push_back(std::move(p));
    }
    // Sorted by folder name, so the list does not depend on the directory's order.
    std::sort(out.begin(), out.end(), [](const Pack& a, const Pack& b) { return a.name < b.name; });
    return out;
}

bool savePackIni(const Pack& pack, std::string& why) {
    if (!validName(pack.name)) {
        why = "not a pack name: " + pack.name;
        return false;
    }
    return writeKitFile(pack.dir + "/" + PACK_INI, packIniText(pack), why);
}

bool createPack(const std::string& name, const std::string& title, const std::string& author, Pack& out,
                std::string& why) {
    if (!validName(name)) {
        why = "a pack name is 1 to " + std::to_string(PACK_NAME_MAX) + " letters, digits, '_' or '-': " + name;
        return false;
    }
    Pack p;
    p.name = name;
    p.dir = std::string(PACKS_FOLDER) + "/" + name;
    std::error_code ec;
    // An existing folder of that name refuses, so creating a pack never writes into another pack.
    if (fs::exists(onDisk(p.dir), ec)) {
        why = "a pack named " + name + " is already there";
        return false;
    }
    p.title = title.empty() ? name : title;
    p.author = author;
    p.version = "1";
    if (!savePackIni(p, why)) return false;
    out = std::move(p);
    return true;
}

std::vector<int> stagesOf(const Pack& pack) {
    std::set<int> found;
    std::error_code ec;
    for (fs::directory_iterator it(onDisk(pack.dir), ec), end; !ec && it != end; it.increment(ec)) {
        int n = 0;
        if (packcheck::stageOfFile(it->path().filename().string(), n)) found.insert(n);
    }
    // The set makes the result sorted and without duplicates, which playOrder's binary_search
    // relies on.
    return {found.begin(), found.end()};
}

std::vector<int> playOrder(const Pack& pack) {
    const std::vector<int> onDiskStages = stagesOf(pack);
    std::vector<int> out;
    // With order [5, 2, 9] and stages [1, 2, 5] on disk, 5 and 2 come first in order, 9 is dropped
    // as absent, then 1 is added: [5, 2, 1].
    for (int s : pack.order)
        if (std::binary_search(onDiskStages.begin(), onDiskStages.end(), s)) out.push_back(s);
    for (int s : onDiskStages)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

StageBytes readPackStage(const Pack& pack, int stage) {
    FolderStageReader reader(onDisk(pack.dir));
    return readStage(reader, stage);
}

std::string proofPath(const Pack& pack, int stage) {
    return pack.dir + "/proof/stage" + std::to_string(stage) + ".txt";
}

namespace {

// The kept verdicts, read once for the player's folder in use; lines of
// "<key> proven|fails", oldest first.
struct Verdicts {
    // The real path the cache was read from; a change of path triggers a reload.
    std::string path;
    std::map<std::string, Proof> byKey;
    // Keys from oldest to newest, so the oldest are dropped first when over VERDICTS_MAX.
    std::deque<std::string> order;
};

Verdicts& verdicts() {
    static Verdicts v;
    const std::string path = onDisk(VERDICTS_FILE);
    // The file is read once per path; later calls return the cache as it stands.
    if (v.path == path) return v;
    v = Verdicts{};
    v.path = path;
    std::string text;
    readSmall(path, text, VERDICTS_MAX * 128);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the last space, since keys themselves contain spaces.
        const std::size_t space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        const std::string key = line.substr(0, space), word = line.substr(space + 1);
        if (word != "proven" && word != "fails") continue;
        // A key seen twice keeps its first verdict and first place.
        if (v.byKey.emplace(key, word == "proven" ? Proof::PROVEN : Proof::FAILS).second) v.order.push_back(key);
    }
    return v;
}

}  // namespace

void keepVerdicts(const std::vector<std::pair<std::string, Proof>>& found) {
    Verdicts& v = verdicts();
    bool added = false;
    for (const auto& [key, verdict] : found) {
        // Only final verdicts are kept; NONE and CHECKING are skipped.
        if (verdict != Proof::PROVEN && verdict != Proof::FAILS) continue;
        // A known key keeps its kept verdict, even if found gives another.
        if (!v.byKey.emplace(key, verdict).second) continue;
        v.order.push_back(key);
        added = true;
    }
    if (!added) return;
    // Only the newest VERDICTS_MAX keys are kept, in memory and in the file alike.
    while (v.order.size() > VERDICTS_MAX) {
        v.byKey.erase(v.order.front());
        v.order.pop_front();
    }
    std::string text = "# Proofs played: stage, fingerprint, hash of the proof, verdict\n";
    for (const std::string& key : v.order)
        text += key + (v.byKey[key] == Proof::PROVEN ? " proven\n" : " fails\n");
    std::string why;
    // Not kept: it is played again next time, nothing worse.
    writeKitFile(VERDICTS_FILE, text, why);
}

void keepVerdict(const std::string& key, Proof verdict) { keepVerdicts({{key, verdict}}); }

Proof knownProofState(const Pack& pack, int stage, ProofJob* job) {
    const std::string path = onDisk(proofPath(pack, stage));
    std::error_code ec;
    // No proof file means NONE, so a readable but failing proof can be told apart from a missing
    // one.
    if (!fs::exists(path, ec)) return Proof::NONE;
    ProofJob j;
    j.pack = pack.name;
    j.stage = stage;
    if (!readSmall(path, j.text, static_cast<std::size_t>(ZIP_ENTRY_MAX))) return Proof::FAILS;
    j.bytes = readPackStage(pack, stage);
    j.floats = pack.floats;
    // The key also covers the pack's floats, so changing floats makes the proof be played again.
    j.key = proofKey(stage, j.bytes, j.text, j.floats);
    const Verdicts& v = verdicts();
    const auto it = v.byKey.find(j.key);
    if (it != v.byKey.end()) return it->second;
    // The job is handed out only when the verdict is not known; job may be null to just ask.
    if (job) *job = std::move(j);
    return Proof::CHECKING;
}

Proof proofState(const Pack& pack, int stage) {
    ProofJob job;
    const Proof known = knownProofState(pack, stage, &job);
    if (known != Proof::CHECKING) return known;
    std::string why;
    // Played on the calling thread, so this call can take as long as the run.
    const Proof verdict = judgeProof(stage, job.bytes, job.text, job.floats, why);
    keepVerdict(job.key, verdict);
    return verdict;
}

struct ProofChecker::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<ProofJob> jobs;
    // A key stays here from add until collect, so the same proof is not queued twice while
    // waiting, being played or uncollected.
    std::set<std::string> keys;  // waiting or being played
    std::vector<std::pair<std::string, Result>> done;
    bool stop = false;
};

ProofChecker::~ProofChecker() {
    if (!shared_) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
        // Queued jobs are dropped, but a job already being played is finished before the worker
        // sees stop and the join returns.
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ProofChecker::add(ProofJob job) {
    // The shared state and worker thread are made on the first add, so a checker that was never
    // used has no thread.
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        thread_ = std::thread([this] { work(); });
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // A duplicate key returns before queuing, so it does not wake the worker.
        if (!shared_->keys.insert(job.key).second) return;
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
}

void ProofChecker::work() {
    Shared& s = *shared_;
    for (;;) {
        ProofJob job;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stop || !s.jobs.empty(); });
            // stop is checked before a job is taken, so no new job starts once stopping has begun.
            if (s.stop) return;
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        }
        std::string why;
        // The proof is played with the lock released, so add, collect and remaining stay
        // responsive.
        const Proof verdict = judgeProof(job.stage, job.bytes, job.text, job.floats, why);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.done.push_back({job.key, Result{job.pack, job.stage, verdict}});
    }
}

std::vector<ProofChecker::Result> ProofChecker::collect() {
    std::vector<Result> out;
    if (!shared_) return out;
    std::vector<std::pair<std::string, Result>> done;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        done.swap(shared_->done);
        // Keys are freed only as their results are collected, so remaining counts uncollected
        // results too.
        for (const auto& d : done) shared_->keys.erase(d.first);
    }
    std::vector<std::pair<std::string, Proof>> found;
    for (auto& [key, result] : done) {
        found.emplace_back(key, result.proof);
        out.push_back(std::move(result));
    }
    // Verdicts are kept on the collecting thread, outside the lock.
    keepVerdicts(found);
    return out;
}

std::size_t ProofChecker::remaining() const {
    if (!shared_) return 0;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->keys.size();
}

void dropProof(const Pack& pack, int stage) {
    std::error_code ec;
    fs::remove(onDisk(proofPath(pack, stage)), ec);
}

bool recordProof(const Pack& pack, int stage, const runs::Run& run, std::string& why) {
    if (run.stage != stage) {
        why = "the run was made on stage " + std::to_string(run.stage);
        return false;
    }
    // A run played with other floats than the pack gives would not be a proof of the pack as
    // played.
    if (run.floats != pack.floats) {
        why = "the run was played with " + std::to_string(run.floats) + " floats, but the pack gives " +
              std::to_string(pack.floats);
        return false;
    }
    // The run must pass on the pack's current stage bytes before it is written as the proof.
    if (!runs::verifyRun(run, readPackStage(pack, stage), why)) return false;
    return writeKitFile(proofPath(pack, stage), runs::formatRun(run), why);
}

namespace {

std::map<int, std::string> readProgress(const Pack& pack) {
    std::map<int, std::string> out;
    std::string text;
    if (!readSmall(onDisk(pack.dir + "/" + PROGRESS_INI), text, INI_READ_MAX)) return out;
    const settings::File f = settings::File::parse(text);
    for (const std::string& key : f.keys()) {
        int n = 0;
        // Keys "stage<N>" with a valid number are read; each value is the trimmed fingerprint.
        if (key.rfind("stage", 0) == 0 && packcheck::stageNumber(key.substr(5), n)) out[n] = trim(f.get(key).value_or(""));
    }
    return out;
}

}  // namespace

bool isCleared(const Pack& pack, int stage) {
    const auto progress = readProgress(pack);
    const auto it = progress.find(stage);
    // A stage counts as cleared only while its recorded fingerprint still matches its bytes;
    // editing the stage clears the mark.
    return it != progress.end() && it->second == readPackStage(pack, stage).fingerprint();
}

void markCleared(const Pack& pack, int stage, const StageBytes& bytes) {
    const std::string kitPath = pack.dir + "/" + PROGRESS_INI;
    std::string text;
    readSmall(onDisk(kitPath), text, INI_READ_MAX);
    // An existing progress.ini is kept and one key is changed; a missing or empty one starts with
    // a header line.
    settings::File f = settings::File::parse(text.empty() ? "# Stages cleared, with the fingerprint of each\n" : text);
    f.set("stage" + std::to_string(stage), bytes.fingerprint());
    std::string why;
    // A write that fails is only logged; the stage just reads as not cleared.
    if (!writeKitFile(kitPath, f.text(), why)) kit::logAdd(why.c_str());
}

std::string blockSheetOf(const Pack& pack) {
    const std::string kitPath = pack.dir + "/block.png";
    // Only the size of the game's sheet is taken, read from the PNG's
    // header before any of it is decoded: a picture of any other size
    // (however large it claims to be) is never loaded.
    std::string head;
    if (!readSmall(onDisk(kitPath), head, 24) || head.size() < 24) return {};
    // The PNG signature takes 8 bytes, then comes the IHDR chunk's length (4 bytes) and its type
    // at byte 12.
    if (head.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || head.compare(12, 4, "IHDR") != 0) return {};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(head[at + k]);
        return v;
    };
    // Width and height are the big-endian 32-bit values at bytes 16 and 20; both must equal
    // BLOCK_SHEET_SIZE, or the game's own sheet is used (an empty path).
    if (be32(16) != BLOCK_SHEET_SIZE || be32(20) != BLOCK_SHEET_SIZE) return {};
    return kitPath;
}

play::Context playContext(const Pack& pack, int stage, int returnScene) {
    play::Context c;
    c.custom = true;
    c.stageFolder = pack.dir;
    c.runsFolder = pack.dir + "/runs";
    c.returnScene = returnScene;
    c.stage = stage;
    c.blockSheet = blockSheetOf(pack);
    c.floats = pack.floats;
    HubOrigin hub;
    // hubCode stays empty unless readHubOrigin finds a valid origin.
    if (readHubOrigin(pack, hub)) c.hubCode = hub.code;
    // The pack is copied into the callback, and the stage is read again when cleared, so the
    // fingerprint is that of the bytes at clear time.
    c.onClear = [pack](int s, const runs::Run&) { markCleared(pack, s, readPackStage(pack, s)); };
    return c;
}

std::string exportPath(const Pack& pack) { return "exports/" + pack.name + ".zip"; }

std::vector<std::string> droppedZips() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(onDisk(PACKS_FOLDER), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        // Only plain files named "<something>.zip" count; bare names are returned, sorted, without
        // their folder.
        if (it->is_regular_file(ec) && f.size() > 4 && f.ends_with(".zip")) out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace packs
