// A pack's zip through the install checks, as a player drops one into
// packs/. A zip that installs reads back as one pack holding exactly the
// zip's files, every stage whole and proven, and exports and installs
// again; a refused one says why in one line and leaves nothing in packs/.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "packs/pack.h"

namespace {

namespace fs = std::filesystem;

// The maker's own runs and progress, which an install leaves out unread.
bool makersOwn(const std::string& entry) {
    const std::size_t slash = entry.find('/');
    const std::string rel = slash == std::string::npos ? entry : entry.substr(slash + 1);
    return rel == "progress.ini" || rel.rfind("runs/", 0) == 0;
}

// The zip's files of the pack by name, read with libzip directly; folders
// and the maker's own files left out.
std::map<std::string, std::string> zipFiles(const std::string& path) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    FUZZ_CHECK(z != nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        FUZZ_CHECK(zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0);
        const std::string name = st.name;
        if (name.ends_with("/") || makersOwn(name)) continue;
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(zip_fread(f, data.data(), data.size()) == static_cast<zip_int64_t>(data.size()));
        zip_fclose(f);
        out[name] = data;
    }
    zip_discard(z);
    return out;
}

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// packs/ holds nothing but the installed pack: no half folder, no copy aside.
void onlyPack(const std::string& name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fuzz::pathOf("packs"), ec)) {
        FUZZ_CHECK(!name.empty() && e.is_directory() && e.path().filename() == name);
    }
}

void installed(const std::string& zipPath, const std::string& name) {
    FUZZ_CHECK(packs::validName(name));
    onlyPack(name);
    const auto list = packs::listPacks();
    FUZZ_CHECK(list.size() == 1 && list[0].name == name);
    packs::Pack p;
    std::string why;
    FUZZ_CHECK(packs::loadPack(name, p, why));
    const std::vector<int> stages = packs::stagesOf(p);
    FUZZ_CHECK(!stages.empty());
    for (int s : p.order) FUZZ_CHECK(std::find(stages.begin(), stages.end(), s) != stages.end());
    for (int s : stages) FUZZ_CHECK(packs::proofState(p, s) == packs::Proof::PROVEN);

    // Exactly the zip's files of the pack; the maker's runs and progress stay out.
    std::map<std::string, std::string> expected;
    for (const auto& [entry, data] : zipFiles(zipPath)) expected[entry.substr(name.size() + 1)] = data;
    std::map<std::string, std::string> got;
    const fs::path root = fuzz::pathOf(("packs/" + name).c_str());
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) got[fs::relative(e.path(), root).generic_string()] = fileText(e.path());
    FUZZ_CHECK(got == expected);

    // What installed exports, and the export installs over it as the same pack.
    const std::string again = fuzz::pathOf("again.zip");
    FUZZ_CHECK(packs::exportPack(p, again, why));
    std::string message, name2;
    FUZZ_CHECK(packs::installZip(again, message, &name2));
    FUZZ_CHECK(name2 == name);
    packs::Pack back;
    FUZZ_CHECK(packs::loadPack(name, back, why));
    FUZZ_CHECK(back.title == p.title && back.author == p.author && back.version == p.version &&
               back.order == p.order && packs::stagesOf(back) == stages);
    onlyPack(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    std::error_code ec;
    fs::remove_all(fuzz::pathOf("packs"), ec);
    fs::create_directories(fuzz::pathOf("packs"), ec);
    fuzz::writeFile("drop.zip", data, size);

    const std::string zipPath = fuzz::pathOf("drop.zip");
    std::string message, name;
    const bool ok = packs::installZip(zipPath, message, &name);
    FUZZ_CHECK(!message.empty() && message.find('\n') == std::string::npos);
    if (ok) {
        installed(zipPath, name);
    } else {
        FUZZ_CHECK(name.empty());
        FUZZ_CHECK(packs::listPacks().empty());
        onlyPack("");
    }
    return 0;
}
