// A pack as one .zip: written for sharing, and checked entry by entry
// before a byte of it lands in packs/.
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "packs/pack.h"
#include "platform/kit.h"

namespace packs {

namespace fs = std::filesystem;

namespace {

std::string onDisk(const std::string& kitPath) { return kit::resolvePath(kitPath.c_str()); }

// The files of a pack, relative to its folder, that travel in a zip.
bool travels(const std::string& rel) {
    if (rel == "pack.ini" || rel == "block.png") return true;
    auto numbered = [&](const char* prefix, const char* suffix) {
        const std::string p = prefix, s = suffix;
        if (rel.size() <= p.size() + s.size() || rel.rfind(p, 0) != 0 || !rel.ends_with(s)) return false;
        const std::string digits = rel.substr(p.size(), rel.size() - p.size() - s.size());
        if (digits.size() > 3) return false;
        for (char c : digits)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // "_stage3_.csv" also ends in ".csv": its digits "3_" are no number.
    return numbered("btable", ".tsv") || numbered("_stage", ".csv") || numbered("_stage", "_.csv") ||
           numbered("proof/stage", ".txt");
}

// Whether a name in a zip stays inside the folder it is extracted to.
bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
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

// A temporary folder removed with all it holds unless kept.
class Scratch {
public:
    explicit Scratch(const std::string& pattern) {
        std::string t = pattern;
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

struct Entry {
    zip_uint64_t index;
    std::string rel;
    long long size;
};

bool refuse(std::string& message, const std::string& why) {
    message = "refused: " + why;
    return false;
}

// Reads one entry whole, never more than it declares.
bool extract(zip_t* z, const Entry& e, const std::string& to, std::string& message) {
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(z, e.index, 0));
    if (!f) return refuse(message, e.rel + " cannot be read from the zip (" + zip_strerror(z) + ")");
    std::string data;
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0) return refuse(message, e.rel + " is damaged in the zip");
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (static_cast<long long>(data.size()) > e.size)
            return refuse(message, e.rel + " unpacks to more than the " + std::to_string(e.size) +
                                       " bytes it declares (a zip bomb)");
    }
    if (static_cast<long long>(data.size()) != e.size) return refuse(message, e.rel + " is cut short in the zip");
    std::error_code ec;
    const fs::path target = fs::path(to) / e.rel;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) return refuse(message, "cannot write " + target.string());
    return true;
}

// The extracted pack's stages are whole and every one is proven; the
// verdicts of the proofs played go into found.
bool checkPack(const Pack& p, std::string& message, std::vector<std::pair<std::string, Proof>>& found) {
    const std::vector<int> stages = stagesOf(p);
    if (stages.empty()) return refuse(message, "the pack holds no stage");
    for (int s : p.order)
        if (!std::binary_search(stages.begin(), stages.end(), s))
            return refuse(message, "stage " + std::to_string(s) + " named in pack.ini's stages is missing");
    FolderStageReader reader(onDisk(p.dir));
    for (int s : stages) {
        for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
            std::string ignored;
            const StageFileKind kind = static_cast<StageFileKind>(k);
            if (!reader.read(kind, s, ignored))
                return refuse(message, "stage " + std::to_string(s) + " is missing " + stageFileName(kind, s));
        }
        std::string text;
        std::ifstream in(onDisk(proofPath(p, s)), std::ios::binary);
        if (!in) return refuse(message, "stage " + std::to_string(s) + " has no proof (proof/stage" +
                                            std::to_string(s) + ".txt)");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::string why;
        const StageBytes bytes = readStage(reader, s);
        const Proof verdict = judgeProof(s, bytes, text, why);
        found.emplace_back(proofKey(s, bytes, text), verdict);
        if (verdict != Proof::PROVEN)
            return refuse(message, "the proof of stage " + std::to_string(s) + " does not clear it: " + why);
    }
    return true;
}

}  // namespace

bool exportPack(const Pack& pack, const std::string& zipPath, std::string& why) {
    const std::vector<int> stages = stagesOf(pack);
    if (stages.empty()) {
        why = "the pack holds no stage";
        return false;
    }
    for (int s : stages)
        if (proofState(pack, s) != Proof::PROVEN) {
            why = "stage " + std::to_string(s) + " is not proven: clear it from the start first";
            return false;
        }
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path root = onDisk(pack.dir);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (travels(rel)) files.push_back(rel);
    }
    std::sort(files.begin(), files.end());

    const std::string part = zipPath + ".part";
    fs::create_directories(fs::path(zipPath).parent_path(), ec);
    int err = 0;
    Zip z(zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!z) {
        why = "cannot write " + part;
        return false;
    }
    // libzip reads the buffers when the zip is closed: they live till then.
    std::deque<std::string> contents;
    for (const std::string& rel : files) {
        std::ifstream in(root / rel, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        zip_source_t* src = zip_source_buffer(z.get(), contents.back().data(), contents.back().size(), 0);
        const std::string name = pack.name + "/" + rel;
        if (!src || zip_file_add(z.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src) zip_source_free(src);
            why = "cannot add " + rel + " to the zip";
            return false;
        }
    }
    if (zip_close(z.get()) != 0) {
        why = std::string("cannot write the zip: ") + zip_strerror(z.get());
        fs::remove(part, ec);
        return false;
    }
    z.release();
    fs::rename(part, zipPath, ec);
    if (ec) {
        why = "cannot move the zip to " + zipPath;
        return false;
    }
    return true;
}

bool installZip(const std::string& zipPath, std::string& message, std::string* installedName) {
    std::error_code ec;
    const auto fileSize = fs::file_size(zipPath, ec);
    if (ec) return refuse(message, "cannot read " + zipPath);
    if (static_cast<long long>(fileSize) > ZIP_FILE_MAX) return refuse(message, zipPath + " is too large for a pack");
    int err = 0;
    Zip z(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, err);
        const std::string what = zip_error_strerror(&error);
        zip_error_fini(&error);
        return refuse(message, zipPath + " is not a zip file that can be read (" + what + ")");
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (count < 0 || static_cast<std::size_t>(count) > ZIP_ENTRIES_MAX)
        return refuse(message, "the zip holds more than " + std::to_string(ZIP_ENTRIES_MAX) + " entries");

    // Every entry is looked at before anything is written.
    std::string name;
    std::vector<Entry> entries;
    std::set<std::string> seen;
    long long total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return refuse(message, "entry " + std::to_string(i) + " of the zip cannot be read");
        const std::string path = st.name;
        if (!staysInside(path)) return refuse(message, "the entry " + path + " leaves the pack's folder");
        const std::size_t slash = path.find('/');
        const std::string top = path.substr(0, slash);
        if (name.empty()) name = top;
        if (top != name || slash == std::string::npos)
            return refuse(message, "every entry must be in one folder named after the pack: " + path);
        if (!validName(name)) return refuse(message, "not a pack name: " + name);
        const std::string rel = path.substr(slash + 1);
        if (rel.empty() || rel == "proof/" || rel == "runs/") continue;  // folders
        // A pack zipped by hand may hold its maker's own runs and progress:
        // they are the maker's, and stay out.
        if (rel == "progress.ini" || rel.rfind("runs/", 0) == 0) continue;
        if (!travels(rel)) return refuse(message, "the zip holds a file a pack does not: " + path);
        if (!seen.insert(rel).second) return refuse(message, "the zip holds " + path + " twice");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return refuse(message, path + " is encrypted");
        if (!(st.valid & ZIP_STAT_SIZE)) return refuse(message, path + " has no size");
        const long long size = static_cast<long long>(st.size);
        if (size > ZIP_ENTRY_MAX)
            return refuse(message, path + " declares " + std::to_string(size) + " bytes, more than a pack's file may hold");
        total += size;
        if (total > ZIP_TOTAL_MAX) return refuse(message, "the zip unpacks to more than a pack may hold");
        entries.push_back({static_cast<zip_uint64_t>(i), rel, size});
    }
    if (name.empty()) return refuse(message, "the zip is empty");
    if (!seen.count("pack.ini")) return refuse(message, "the pack has no pack.ini");

    // Into a folder of its own beside the packs; renamed into place whole.
    const std::string packsDir = onDisk(PACKS_FOLDER);
    fs::create_directories(packsDir, ec);
    restoreBackups();
    Scratch scratch(packsDir + "/.install-" + name + "-XXXXXX");
    if (scratch.path().empty()) return refuse(message, "cannot make a folder in " + packsDir);
    for (const Entry& e : entries)
        if (!extract(z.get(), e, scratch.path(), message)) return false;

    Pack p;
    p.name = name;
    p.dir = scratch.path();  // an absolute path resolves to itself
    std::string text;
    {
        std::ifstream in(fs::path(scratch.path()) / "pack.ini", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    readPackIni(text, p);
    std::vector<std::pair<std::string, Proof>> found;
    const bool whole = checkPack(p, message, found);
    // Each proof is played here once: the packs screen need not play it again.
    keepVerdicts(found);
    if (!whole) return false;

    // Only an earlier install of this same pack is replaced: a folder of
    // that name made here (a maker's own pack) or installed from another
    // author's zip is left alone.
    const fs::path target = fs::path(packsDir) / name;
    std::string oldAuthor;
    if (fs::exists(target, ec) && !readInstallMark(target.string(), oldAuthor))
        return refuse(message, "a pack named " + name +
                                   " is already here and was not installed from a zip: rename or remove it first");
    if (fs::exists(target, ec) && oldAuthor != p.author)
        return refuse(message, "a pack named " + name + " by " + (oldAuthor.empty() ? "no one" : oldAuthor) +
                                   " is installed; this one is by " + (p.author.empty() ? "no one" : p.author));
    if (!writeInstallMark(scratch.path(), p.author))
        return refuse(message, "cannot write in " + scratch.path());
    if (fs::exists(target, ec)) {
        // The player's own runs and progress of the older install stay theirs.
        for (const char* own : {"runs", "progress.ini"})
            if (fs::exists(target / own, ec)) fs::copy(target / own, fs::path(scratch.path()) / own,
                                                        fs::copy_options::recursive, ec);
        // The old install waits as a backup until the new one is in place
        // (a crash between the two renames is mended by restoreBackups).
        const fs::path backup = backupFolder(name);
        fs::remove_all(backup, ec);
        fs::rename(target, backup, ec);
        if (ec) return refuse(message, "cannot move the installed " + name + " aside");
        fs::rename(scratch.path(), target, ec);
        if (ec) {
            std::error_code back;
            fs::rename(backup, target, back);
            return refuse(message, "cannot move the new " + name + " into place");
        }
        kit::syncFolder(packsDir.c_str());
        fs::remove_all(backup, ec);
    } else {
        fs::rename(scratch.path(), target, ec);
        if (ec) return refuse(message, "cannot move " + name + " into place");
    }
    scratch.release();
    Pack installed = p;
    installed.dir = std::string(PACKS_FOLDER) + "/" + name;
    const std::size_t stages = stagesOf(installed).size();
    message = "installed pack " + name + " (" + p.title + ", " + std::to_string(stages) + " stage" +
              (stages == 1 ? "" : "s") + ") in " + target.string();
    if (installedName) *installedName = name;
    return true;
}

namespace {

bool droppedName(const std::string& fileName) {
    return fileName.find('/') == std::string::npos && fileName.ends_with(".zip");
}

}  // namespace

bool installDropped(const std::string& fileName, std::string& message, std::string* installedName) {
    if (!droppedName(fileName)) return refuse(message, "not a zip in packs/: " + fileName);
    const std::string path = onDisk(std::string(PACKS_FOLDER) + "/" + fileName);
    if (!installZip(path, message, installedName)) return false;
    // Installed: not offered again.
    std::error_code ec;
    fs::rename(path, path + ".installed", ec);
    return true;
}

bool setAsideDropped(const std::string& fileName) {
    if (!droppedName(fileName)) return false;
    const std::string path = onDisk(std::string(PACKS_FOLDER) + "/" + fileName);
    std::error_code ec;
    fs::rename(path, path + ".refused", ec);
    return !ec;
}

}  // namespace packs
