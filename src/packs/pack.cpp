#include "packs/pack.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "frame/settings.h"
#include "platform/kit.h"

namespace packs {

namespace fs = std::filesystem;

namespace {

constexpr const char* PACK_INI = "pack.ini";
constexpr const char* PROGRESS_INI = "progress.ini";
// pack.ini and progress.ini are a few lines; read no more than this.
constexpr std::size_t INI_READ_MAX = 64 * 1024;

std::string onDisk(const std::string& kitPath) { return kit::resolvePath(kitPath.c_str()); }

// Up to limit bytes, read as they come: the limit of a proof is a pack
// file's, 8 MB, and a proof is a few hundred bytes.
bool readSmall(const std::string& path, std::string& out, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    char buf[4096];
    while (out.size() < limit) {
        in.read(buf, static_cast<std::streamsize>(std::min(sizeof buf, limit - out.size())));
        if (in.gcount() <= 0) break;
        out.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

bool writeKitFile(const std::string& kitPath, const std::string& text, std::string& why) {
    std::error_code ec;
    fs::create_directories(fs::path(onDisk(kitPath)).parent_path(), ec);
    if (!kit::writeFileAtomic(kitPath.c_str(), text.data(), text.size())) {
        why = kitPath + " could not be written";
        return false;
    }
    return true;
}

// "3" -> 3; anything but plain digits (at most three) is no stage number.
bool stageNumber(const std::string& text, int& out) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::stoi(text);
    return out <= play::FOLDER_STAGE_MAX;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

}  // namespace

bool validName(const std::string& name) {
    if (name.empty() || name.size() > PACK_NAME_MAX || name[0] == '-') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

std::string packIniText(const Pack& pack) {
    settings::File f = settings::File::parse("# A stage pack of Velmora\n");
    f.set("title", pack.title);
    f.set("author", pack.author);
    f.set("version", pack.version.empty() ? "1" : pack.version);
    std::string order;
    for (int s : pack.order) order += (order.empty() ? "" : " ") + std::to_string(s);
    if (!order.empty()) f.set("stages", order);
    return f.text();
}

namespace {

// A field as the packs screen shows it on one line and pack.ini keeps it:
// no control character (a carriage return left at the end would not
// survive being written back), no space at either end.
std::string oneLine(const std::string& value) {
    std::string out;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    const std::size_t from = out.find_first_not_of(' ');
    return from == std::string::npos ? std::string() : out.substr(from, out.find_last_not_of(' ') - from + 1);
}

}  // namespace

void readPackIni(const std::string& text, Pack& out) {
    const settings::File f = settings::File::parse(text);
    out.title = oneLine(f.get("title").value_or(""));
    out.author = oneLine(f.get("author").value_or(""));
    // As packIniText writes an empty one.
    out.version = oneLine(f.get("version").value_or(""));
    if (out.version.empty()) out.version = "1";
    out.order.clear();
    std::string order = f.get("stages").value_or("");
    std::replace(order.begin(), order.end(), ',', ' ');
    std::istringstream words(order);
    std::string word;
    std::set<int> seen;
    int n = 0;
    // A number given twice, or no stage number at all, is left out.
    while (words >> word)
        if (stageNumber(word, n) && seen.insert(n).second) out.order.push_back(n);
    if (out.title.empty()) out.title = out.name;
}

bool loadPack(const std::string& name, Pack& out, std::string& why) {
    if (!validName(name)) {
        why = "not a pack name: " + name;
        return false;
    }
    Pack p;
    p.name = name;
    p.dir = std::string(PACKS_FOLDER) + "/" + name;
    std::string text;
    if (!readSmall(onDisk(p.dir + "/" + PACK_INI), text, INI_READ_MAX)) {
        why = p.dir + "/" + PACK_INI + " cannot be read";
        return false;
    }
    readPackIni(text, p);
    out = std::move(p);
    return true;
}

std::vector<Pack> listPacks() {
    std::vector<Pack> out;
    std::error_code ec;
    for (fs::directory_iterator it(onDisk(PACKS_FOLDER), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_directory(ec) || !validName(name)) continue;
        Pack p;
        std::string why;
        if (loadPack(name, p, why)) out.push_back(std::move(p));
    }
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
        const std::string f = it->path().filename().string();
        std::string digits;
        if (f.rfind("btable", 0) == 0 && f.size() > 10 && f.ends_with(".tsv")) digits = f.substr(6, f.size() - 10);
        else if (f.rfind("_stage", 0) == 0 && f.ends_with("_.csv")) digits = f.substr(6, f.size() - 11);
        else if (f.rfind("_stage", 0) == 0 && f.ends_with(".csv")) digits = f.substr(6, f.size() - 10);
        int n = 0;
        if (stageNumber(digits, n)) found.insert(n);
    }
    return {found.begin(), found.end()};
}

std::vector<int> playOrder(const Pack& pack) {
    const std::vector<int> onDiskStages = stagesOf(pack);
    std::vector<int> out;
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

Proof proofState(const Pack& pack, int stage) {
    const std::string path = onDisk(proofPath(pack, stage));
    std::error_code ec;
    if (!fs::exists(path, ec)) return Proof::NONE;
    std::string text;
    if (!readSmall(path, text, static_cast<std::size_t>(ZIP_ENTRY_MAX))) return Proof::FAILS;
    runs::Run run;
    std::string why;
    if (runs::checkRun(text, stage, readPackStage(pack, stage), run, why) != runs::Load::OK) return Proof::FAILS;
    return Proof::PROVEN;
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
        if (key.rfind("stage", 0) == 0 && stageNumber(key.substr(5), n)) out[n] = trim(f.get(key).value_or(""));
    }
    return out;
}

}  // namespace

bool isCleared(const Pack& pack, int stage) {
    const auto progress = readProgress(pack);
    const auto it = progress.find(stage);
    return it != progress.end() && it->second == readPackStage(pack, stage).fingerprint();
}

void markCleared(const Pack& pack, int stage, const StageBytes& bytes) {
    const std::string kitPath = pack.dir + "/" + PROGRESS_INI;
    std::string text;
    readSmall(onDisk(kitPath), text, INI_READ_MAX);
    settings::File f = settings::File::parse(text.empty() ? "# Stages cleared, with the fingerprint of each\n" : text);
    f.set("stage" + std::to_string(stage), bytes.fingerprint());
    std::string why;
    if (!writeKitFile(kitPath, f.text(), why)) kit::logAdd(why.c_str());
}

std::string blockSheetOf(const Pack& pack) {
    const std::string kitPath = pack.dir + "/block.png";
    // Only the size of the game's sheet is taken, read from the PNG's
    // header before any of it is decoded: a picture of any other size
    // (however large it claims to be) is never loaded.
    std::string head;
    if (!readSmall(onDisk(kitPath), head, 24) || head.size() < 24) return {};
    if (head.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || head.compare(12, 4, "IHDR") != 0) return {};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(head[at + k]);
        return v;
    };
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
    c.onClear = [pack](int s, const runs::Run&) { markCleared(pack, s, readPackStage(pack, s)); };
    return c;
}

std::string exportPath(const Pack& pack) { return "exports/" + pack.name + ".zip"; }

std::vector<std::string> droppedZips() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(onDisk(PACKS_FOLDER), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (it->is_regular_file(ec) && f.size() > 4 && f.ends_with(".zip")) out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace packs
