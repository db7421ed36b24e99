// velmora-rankd's judgement of a pack upload (POST /api/packs) before the
// store: the multipart form read, then the zip in it judged by the checks
// the game's install applies and the hub's rules for a title and an
// author. The first line of the input is the Content-Type header, the rest
// the body. Properties: a refusal has a status the route answers with and
// says why in one line; a pack taken holds proven stages and clean texts,
// and zipped again from what was read it is judged the same, file for file.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "packs.h"

namespace {

void oneLine(const std::string& reply) { FUZZ_CHECK(!reply.empty() && reply.find('\n') == std::string::npos); }

// The pack's files zipped again under its folder, as a maker would, in memory.
std::string zippedAgain(const packcheck::ZipPack& pack) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    FUZZ_CHECK(out != nullptr);
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    FUZZ_CHECK(z != nullptr);
    for (const auto& [rel, bytes] : pack.files) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        FUZZ_CHECK(src != nullptr);
        FUZZ_CHECK(zip_file_add(z, (pack.name + "/" + rel).c_str(), src, ZIP_FL_ENC_UTF_8) >= 0);
    }
    FUZZ_CHECK(zip_close(z) == 0);
    FUZZ_CHECK(zip_source_open(out) == 0);
    FUZZ_CHECK(zip_source_seek(out, 0, SEEK_END) == 0);
    const zip_int64_t size = zip_source_tell(out);
    FUZZ_CHECK(size > 0 && zip_source_seek(out, 0, SEEK_SET) == 0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    FUZZ_CHECK(zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size)) == size);
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    const std::string type = input.substr(0, nl);
    const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);

    rankd::PackForm form;
    std::string reply;
    const int status = rankd::readPackForm(type, body, form, reply);
    if (status != 0) {
        FUZZ_CHECK(status == 400 || status == 413);
        oneLine(reply);
        return 0;
    }

    packcheck::ZipPack pack;
    packcheck::CheckedPack checked;
    if (!rankd::judgePack(form.zip, pack, checked, reply)) {
        oneLine(reply);
        FUZZ_CHECK(reply.rfind("refused: ", 0) == 0 && reply.size() > 9);
        return 0;
    }
    FUZZ_CHECK(packcheck::validName(pack.name) && pack.files.count("pack.ini") == 1);
    FUZZ_CHECK(!checked.stages.empty() && std::is_sorted(checked.stages.begin(), checked.stages.end()));
    FUZZ_CHECK(checked.found.size() == checked.stages.size());
    for (const auto& [key, verdict] : checked.found) FUZZ_CHECK(verdict == packcheck::Proof::PROVEN);
    for (int s : checked.ini.order)
        FUZZ_CHECK(std::find(checked.stages.begin(), checked.stages.end(), s) != checked.stages.end());
    FUZZ_CHECK(rankd::packTextProblem(checked.ini.writtenTitle).empty());
    FUZZ_CHECK(rankd::packTextProblem(checked.ini.writtenAuthor).empty());

    packcheck::ZipPack back;
    packcheck::CheckedPack checkedBack;
    FUZZ_CHECK(rankd::judgePack(zippedAgain(pack), back, checkedBack, reply));
    FUZZ_CHECK(back.name == pack.name && back.files == pack.files && checkedBack.stages == checked.stages &&
               checkedBack.found == checked.found);
    const packcheck::PackIni& a = checked.ini;
    const packcheck::PackIni& b = checkedBack.ini;
    FUZZ_CHECK(a.title == b.title && a.author == b.author && a.version == b.version && a.floats == b.floats &&
               a.writtenTitle == b.writtenTitle && a.writtenAuthor == b.writtenAuthor && a.order == b.order);
    return 0;
}
