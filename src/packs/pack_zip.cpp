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

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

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

bool refuse(std::string& message, const std::string& why) {
    message = "refused: " + why;
    return false;
}

// Writes the checked zip's files into a folder (a path on disk).
bool writeFiles(const packcheck::ZipPack& zip, const std::string& to, std::string& message) {
    std::error_code ec;
    for (const auto& [rel, data] : zip.files) {
        const fs::path target = fs::path(to) / rel;
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) return refuse(message, "cannot write " + target.string());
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
        if (packcheck::travels(rel)) files.push_back(rel);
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

bool installZip(const std::string& zipPath, std::string& message, std::string* installedName, const HubOrigin* hub) {
    // Every entry and every stage is checked, and every proof played, before anything is written.
    packcheck::ZipPack zip;
    if (!packcheck::readZipFile(zipPath, zip, message)) return false;
    packcheck::CheckedPack checked;
    const bool whole = packcheck::checkPack(zip, checked, message);
    // Each proof is played here once: the packs screen need not play it again.
    keepVerdicts(checked.found);
    if (!whole) return false;
    const std::string& name = zip.name;
    Pack p;
    p.name = name;
    p.title = checked.ini.title;
    p.author = checked.ini.author;
    p.version = checked.ini.version;
    p.order = checked.ini.order;

    // Into a folder of its own beside the packs; renamed into place whole.
    std::error_code ec;
    const std::string packsDir = onDisk(PACKS_FOLDER);
    fs::create_directories(packsDir, ec);
    restoreBackups();
    Scratch scratch(packsDir + "/.install-" + name + "-XXXXXX");
    if (scratch.path().empty()) return refuse(message, "cannot make a folder in " + packsDir);
    if (!writeFiles(zip, scratch.path(), message)) return false;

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
    if (!writeInstallMark(scratch.path(), p.author, hub))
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
