/*
 * Judges a stage pack's zip in two passes. readZipFile or readZipBytes open it with libzip's
 * consistency check, and readZip vets every entry's name, kind, size and duplicates before
 * readEntry unpacks any of them. checkPack then reads pack.ini, lists the stages whose files sit
 * at the pack's top level, and plays each stage's proof on the zip's own stage files through a
 * ZipStageReader. Every refusal goes through refuse, so message starts with "refused: " and the
 * call returns false. The pack code also uses readPackIni, stageNumber and stageOfFile for folders
 * already on disk.
 */
#include "packcheck/packcheck.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "ini/ini_file.h"
#include "rules/sha256.h"

namespace packcheck {

namespace {

// Sets message and returns false, so a check can refuse in one statement: return refuse(message,
// why).
bool refuse(std::string& message, const std::string& why) {
    message = "refused: " + why;
    return false;
}

// zip_discard closes the archive without writing anything back, which suits zips opened read-only.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};

// One entry that passed readZip's checks: its index in the zip, its path inside the pack's folder,
// and its declared unpacked size.
struct Entry {
    zip_uint64_t index;
    std::string rel;
    long long size;
};

// Reads one entry whole, never more than it declares.
bool readEntry(zip_t* z, const Entry& e, std::string& data, std::string& message) {
    // The entry is opened by index, so the path checked by readZip is the one that is read.
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(z, e.index, 0));
    if (!f) return refuse(message, e.rel + " cannot be read from the zip (" + zip_strerror(z) + ")");
    data.clear();
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0) return refuse(message, e.rel + " is damaged in the zip");
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // The size is checked after each chunk, so an entry declaring 100 bytes is refused as soon
        // as it unpacks past 100, and no more than one 64 KiB chunk beyond the declared size is
        // held.
        if (static_cast<long long>(data.size()) > e.size)
            return refuse(message, e.rel + " unpacks to more than the " + std::to_string(e.size) +
                                       " bytes it declares (a zip bomb)");
    }
    // Fewer bytes than declared is refused too, so every file in out matches its declared size
    // exactly.
    if (static_cast<long long>(data.size()) != e.size) return refuse(message, e.rel + " is cut short in the zip");
    return true;
}

// Every entry is looked at before any is read.
bool readZip(zip_t* z, ZipPack& out, std::string& message) {
    // A negative count, which is libzip's error value, is refused along with an oversized one.
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count < 0 || static_cast<std::size_t>(count) > ZIP_ENTRIES_MAX)
        return refuse(message, "the zip holds more than " + std::to_string(ZIP_ENTRIES_MAX) + " entries");
    std::string name;
    std::vector<Entry> entries;
    std::set<std::string> seen;
    long long total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return refuse(message, "entry " + std::to_string(i) + " of the zip cannot be read");
        const std::string path = st.name;
        if (!staysInside(path)) return refuse(message, "the entry " + path + " leaves the pack's folder");
        const std::size_t slash = path.find('/');
        const std::string top = path.substr(0, slash);
        // The first entry names the pack, and every later entry must sit under that same top
        // folder.
        if (name.empty()) name = top;
        // A path without a slash lies outside any folder, for example "pack.ini" at the zip's
        // root.
        if (top != name || slash == std::string::npos)
            return refuse(message, "every entry must be in one folder named after the pack: " + path);
        if (!validName(name)) return refuse(message, "not a pack name: " + name);
        const std::string rel = path.substr(slash + 1);
        // An empty rel is the pack folder's own entry "name/".
        if (rel.empty() || rel == "proof/" || rel == "runs/") continue;  // folders
        // A pack zipped by hand may hold its maker's own runs and progress:
        // they are the maker's, and stay out.
        if (rel == "progress.ini" || rel.rfind("runs/", 0) == 0) continue;
        if (!travels(rel)) return refuse(message, "the zip holds a file a pack does not: " + path);
        // Duplicates are found by rel after skipping, so two copies of "name/pack.ini" are
        // refused.
        if (!seen.insert(rel).second) return refuse(message, "the zip holds " + path + " twice");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return refuse(message, path + " is encrypted");
        if (!(st.valid & ZIP_STAT_SIZE)) return refuse(message, path + " has no size");
        const long long size = static_cast<long long>(st.size);
        if (size > ZIP_ENTRY_MAX)
            return refuse(message, path + " declares " + std::to_string(size) + " bytes, more than a pack's file may hold");
        // The total adds declared sizes, which readEntry then holds each entry to, so the unpacked
        // sum cannot pass ZIP_TOTAL_MAX.
        total += size;
        if (total > ZIP_TOTAL_MAX) return refuse(message, "the zip unpacks to more than a pack may hold");
        entries.push_back({static_cast<zip_uint64_t>(i), rel, size});
    }
    if (name.empty()) return refuse(message, "the zip is empty");
    if (!seen.count("pack.ini")) return refuse(message, "the pack has no pack.ini");
    // out is replaced only after every entry passed. A failing readEntry leaves out partly filled,
    // with message set.
    out = ZipPack{};
    out.name = name;
    for (const Entry& e : entries)
        if (!readEntry(z, e, out.files[e.rel], message)) return false;
    return true;
}

// Turns an error code from zip_open into libzip's text for it.
std::string zipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string what = zip_error_strerror(&error);
    zip_error_fini(&error);
    return what;
}

// A pack's stage files, from the zip's contents.
class ZipStageReader final : public StageReader {
public:
    explicit ZipStageReader(const ZipPack& zip) : zip_(zip) {}
    bool read(StageFileKind kind, int stage, std::string& out) override {
        const auto it = zip_.files.find(stageFileName(kind, stage));
        if (it == zip_.files.end()) return false;
        out = it->second;
        return true;
    }

private:
    // The pack is referenced, not copied, so the ZipPack must outlive the reader.
    const ZipPack& zip_;
};

}  // namespace

bool validName(const std::string& name) {
    // A leading '-' is refused so the name cannot be read as an option.
    if (name.empty() || name.size() > PACK_NAME_MAX || name[0] == '-') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

bool stageNumber(const std::string& text, int& out) {
    // Up to three characters, all digits: "007" is 7, and "1000" or "-1" is no stage.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::stoi(text);
    return out <= STAGE_NUMBER_MAX;
}

bool stageOfFile(const std::string& f, int& stage) {
    std::string digits;
    // The prefix is 6 characters and the suffix 4, so "btable12.tsv" (12 long) gives substr(6, 2)
    // = "12". "_stage3_.csv" is tried against "_.csv" before ".csv", giving "3" rather than "3_".
    if (f.rfind("btable", 0) == 0 && f.size() > 10 && f.ends_with(".tsv")) digits = f.substr(6, f.size() - 10);
    else if (f.rfind("_stage", 0) == 0 && f.size() > 11 && f.ends_with("_.csv")) digits = f.substr(6, f.size() - 11);
    else if (f.rfind("_stage", 0) == 0 && f.size() > 10 && f.ends_with(".csv")) digits = f.substr(6, f.size() - 10);
    // A name matching no pattern leaves digits empty, which stageNumber refuses.
    return stageNumber(digits, stage);
}

namespace {

// A title, author or version as it is written back: one line of text with
// no control character (a carriage return left at the end would not
// survive being written back), no space at either end.
std::string oneLine(const std::string& value) {
    std::string out;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    // Only spaces are trimmed, since other whitespace is already gone.
    const std::size_t from = out.find_first_not_of(' ');
    return from == std::string::npos ? std::string() : out.substr(from, out.find_last_not_of(' ') - from + 1);
}

}  // namespace

PackIni readPackIni(const std::string& text, const std::string& name) {
    const settings::File f = settings::File::parse(text);
    PackIni out;
    out.writtenTitle = f.get("title").value_or("");
    out.writtenAuthor = f.get("author").value_or("");
    out.title = oneLine(out.writtenTitle);
    out.author = oneLine(out.writtenAuthor);
    // As packIniText writes an empty one.
    out.version = oneLine(f.get("version").value_or(""));
    if (out.version.empty()) out.version = "1";
    int floats = 0;
    const std::string floatsText = f.get("floats").value_or("0");
    // The whole text must be a number: "3" gives 3, "9" is clamped to 6, "-2" to 0, and "3x" or
    // "abc" gives 0.
    const auto [end, err] = std::from_chars(floatsText.data(), floatsText.data() + floatsText.size(), floats);
    out.floats = err == std::errc() && end == floatsText.data() + floatsText.size() ? std::clamp(floats, 0, PACK_FLOATS_MAX)
                                                                                    : 0;
    std::string order = f.get("stages").value_or("");
    // Commas and spaces both separate: "3, 1,3 x" reads as [3, 1], the repeated 3 and the
    // non-number dropped.
    std::replace(order.begin(), order.end(), ',', ' ');
    std::istringstream words(order);
    std::string word;
    std::set<int> seen;
    int n = 0;
    while (words >> word)
        if (stageNumber(word, n) && seen.insert(n).second) out.order.push_back(n);
    if (out.title.empty()) out.title = name;
    return out;
}

Proof judgeProof(int stage, const StageBytes& bytes, const std::string& text, std::string& why) {
    runs::Run run;
    // The length is looked at before a frame is played.
    if (!runs::parseRun(text, run, why)) return Proof::FAILS;
    if (run.frames() > PROOF_FRAMES_MAX) {
        why = "longer than ten minutes (" + std::to_string(run.frames()) + " frames)";
        return Proof::FAILS;
    }
    // The stage is compared after the frame cap, so any run over the cap fails on length whatever
    // stage it names.
    if (run.stage != stage) {
        why = "made on stage " + std::to_string(run.stage);
        return Proof::FAILS;
    }
    const runs::Judgement j = runs::judgeRun(run, bytes);
    why = j.why;
    // Any judgement other than VALID fails; why carries the rules' reason either way.
    return j.kind == runs::Judgement::VALID ? Proof::PROVEN : Proof::FAILS;
}

std::string proofKey(int stage, const StageBytes& bytes, const std::string& text) {
    Sha256 h;
    h.add(text);
    const auto digest = h.finish();
    // For example "3 <fingerprint> <64 hex digits>": changing the stage's bytes or a single byte
    // of the proof gives a new key.
    return std::to_string(stage) + " " + bytes.fingerprint() + " " + toHex(digest.data(), digest.size());
}

bool travels(const std::string& rel) {
    if (rel == "pack.ini" || rel == "block.png") return true;
    auto numbered = [&](const char* prefix, const char* suffix) {
        const std::string p = prefix, s = suffix;
        // At least one digit must lie between prefix and suffix, so "btable.tsv" does not travel.
        if (rel.size() <= p.size() + s.size() || rel.rfind(p, 0) != 0 || !rel.ends_with(s)) return false;
        const std::string digits = rel.substr(p.size(), rel.size() - p.size() - s.size());
        // Digits are limited to three, as stage numbers are, but not checked against
        // STAGE_NUMBER_MAX here.
        if (digits.size() > 3) return false;
        for (char c : digits)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // "_stage3_.csv" also ends in ".csv": its digits "3_" are no number.
    return numbered("btable", ".tsv") || numbered("_stage", ".csv") || numbered("_stage", "_.csv") ||
           numbered("proof/stage", ".txt");
}

bool staysInside(const std::string& name) {
    // Absolute paths, backslashes and drive or stream colons are refused before the parts are
    // walked.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The loop runs while start <= size, so a final empty part after a trailing slash is still
    // looked at once and allowed: "a/proof/" passes, while "a//b", "a/./b" and "a/../b" fail.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // An empty part is only the end of a folder's name ("proof/").
        if ((part.empty() && end != name.size()) || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool readZipFile(const std::string& path, ZipPack& out, std::string& message) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return refuse(message, "cannot read " + path);
    // The file's size is read by opening at the end and is checked before libzip opens it.
    if (static_cast<long long>(in.tellg()) > ZIP_FILE_MAX) return refuse(message, path + " is too large for a pack");
    in.close();
    int err = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's directories against each other when
    // opening.
    Zip z(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z) return refuse(message, path + " is not a zip file that can be read (" + zipError(err) + ")");
    return readZip(z.get(), out, message);
}

bool readZipBytes(const std::string& bytes, ZipPack& out, std::string& message) {
    if (static_cast<long long>(bytes.size()) > ZIP_FILE_MAX) return refuse(message, "the zip is too large for a pack");
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is not copied or freed by libzip (freep 0), so bytes must outlive the zip read
    // from it.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) {
        zip_error_fini(&error);
        return refuse(message, "the zip cannot be read");
    }
    Zip z(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!z) {
        const std::string what = zip_error_strerror(&error);
        // The source is freed here because a failed zip_open_from_source leaves it with the
        // caller; on success the zip holds it.
        zip_source_free(src);
        zip_error_fini(&error);
        return refuse(message, "not a zip file that can be read (" + what + ")");
    }
    zip_error_fini(&error);
    return readZip(z.get(), out, message);
}

bool checkPack(const ZipPack& zip, CheckedPack& out, std::string& message) {
    // The checks run in order: pack.ini, the stage list, the named order, each stage's files, then
    // its proof.
    out = CheckedPack{};
    const auto ini = zip.files.find("pack.ini");
    out.ini = readPackIni(ini == zip.files.end() ? std::string() : ini->second, zip.name);
    std::set<int> present;
    // Only top-level files count as stage files, so something under proof/ names no stage.
    for (const auto& [rel, bytes] : zip.files) {
        int n = 0;
        if (rel.find('/') == std::string::npos && stageOfFile(rel, n)) present.insert(n);
    }
    out.stages.assign(present.begin(), present.end());
    if (out.stages.empty()) return refuse(message, "the pack holds no stage");
    // Every stage named in pack.ini's order must be present, but present stages may be left out of
    // the order.
    for (int s : out.ini.order)
        if (!present.count(s))
            return refuse(message, "stage " + std::to_string(s) + " named in pack.ini's stages is missing");
    ZipStageReader reader(zip);
    for (int s : out.stages) {
        for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
            std::string ignored;
            const StageFileKind kind = static_cast<StageFileKind>(k);
            // The contents are discarded; this only proves each of the stage's STAGE_FILE_COUNT
            // files is in the zip.
            if (!reader.read(kind, s, ignored))
                return refuse(message, "stage " + std::to_string(s) + " is missing " + stageFileName(kind, s));
        }
        const auto proof = zip.files.find("proof/stage" + std::to_string(s) + ".txt");
        if (proof == zip.files.end())
            return refuse(message, "stage " + std::to_string(s) + " has no proof (proof/stage" + std::to_string(s) +
                                       ".txt)");
        std::string why;
        const StageBytes bytes = readStage(reader, s);
        const Proof verdict = judgeProof(s, bytes, proof->second, why);
        // The verdict is recorded before a refusal, so found holds every proof played, including
        // the failing one that stopped the check.
        out.found.emplace_back(proofKey(s, bytes, proof->second), verdict);
        if (verdict != Proof::PROVEN)
            return refuse(message, "the proof of stage " + std::to_string(s) + " does not clear it: " + why);
    }
    return true;
}

StageBytes zipStage(const ZipPack& zip, int stage) {
    // Reads the stage from the zip's own files, the same bytes checkPack played its proof on.
    ZipStageReader reader(zip);
    return readStage(reader, stage);
}

}  // namespace packcheck
