// What POST /api/packs reads and judges before any login or store: the
// form, and the pack in it by the install's own checks, made by the game's
// own pack code.
#include <gtest/gtest.h>

#include <string>

#include "packs.h"
#include "packs/pack_fixture.h"

using namespace pack_test;

namespace {

// The boundary used by every form built here. TYPE announces it, so a body made with field() and
// closing() can only be read as a multipart form under TYPE.
const std::string B = "velmoraPackForm";
const std::string TYPE = "multipart/form-data; boundary=" + B;

// Builds one multipart part: the opening delimiter, a Content-Disposition that names the field,
// and a filename only when one is given, which marks the part as an uploaded file. For example,
// field("id", "maker") gives "--velmoraPackForm\r\nContent-Disposition: form-data;
// name=\"id\"\r\n\r\nmaker\r\n".
std::string field(const std::string& name, const std::string& data, const std::string& filename = "") {
    std::string s = "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) s += "; filename=\"" + filename + "\"";
    return s + "\r\n\r\n" + data + "\r\n";
}
// The final delimiter, with its trailing "--", that ends the form; a body that lacks it is the
// broken form in the cases below.
std::string closing() { return "--" + B + "--\r\n"; }

// The bytes of a zip of the files.
std::string zipOf(const Files& files) {
    // makeZip writes to a path, so the zip is made in a temporary folder and its bytes are read
    // back from the file.
    testing_support::TempDir dir;
    const fs::path path = dir.path() / "p.zip";
    makeZip(path, files);
    return testing_support::readFile(path);
}

// Finds the first entry with exactly this name. A missing name is reported as a test failure, and
// end() is returned.
Files::iterator entry(Files& files, const std::string& name) {
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->first == name) return it;
    ADD_FAILURE() << "no entry " << name;
    return files.end();
}

// Replaces the whole pack.ini text of the castle pack.
void setIni(Files& files, const std::string& text) { entry(files, "castle/pack.ini")->second = text; }

}  // namespace

TEST(PackUpload, TheFormIsReadOrRefusedWithItsStatus) {
    struct Case {
        const char* label;
        std::string type, body;
        int status;
        const char* says;
    };
    // Status 0 means the form was read. Every reply holds the empty string, so for such a case
    // only the fields are checked. A password sent with a filename counts as missing, just like an
    // absent one. The 5 MB case sends 5 << 20 = 5,242,880 bytes, which gives 413 rather than 400.
    const Case cases[] = {
        {"curl -F", TYPE, field("id", "maker") + field("password", "pw") + field("pack", "ZIP", "castle.zip") + closing(),
         0, ""},
        {"urlencoded", "application/x-www-form-urlencoded", "id=a&password=b&pack=c", 400, "multipart/form-data"},
        {"no pack", TYPE, field("id", "maker") + field("password", "pw") + closing(), 400, "needs id, password"},
        {"no password", TYPE, field("id", "maker") + field("pack", "Z", "c.zip") + closing(), 400, "needs id, password"},
        {"the password as a file", TYPE,
         field("id", "maker") + field("password", "pw", "pw.txt") + field("pack", "Z", "c.zip") + closing(), 400,
         "needs id, password"},
        {"a broken form", TYPE, field("id", "maker"), 400, "bad form"},
        {"5 MB", TYPE, field("id", "m") + field("password", "p") + field("pack", std::string(5 << 20, 'z'), "big.zip") +
                           closing(),
         413, "over 4 MB"},
    };
    for (const Case& c : cases) {
        rankd::PackForm form;
        std::string reply;
        EXPECT_EQ(rankd::readPackForm(c.type, c.body, form, reply), c.status) << c.label << ": " << reply;
        EXPECT_NE(reply.find(c.says), std::string::npos) << c.label << ": " << reply;
        // Only an accepted form fills the fields, and form.zip holds the file part's content, not
        // its filename.
        if (c.status == 0) {
            EXPECT_EQ(form.id, "maker");
            EXPECT_EQ(form.password, "pw");
            EXPECT_EQ(form.zip, "ZIP");
        }
    }
}

TEST(PackUpload, APackIsJudgedByTheInstallsChecks) {
    // The good pack is the castle folder with stages 0 and 1, each with its proof. Each case
    // spoils its own copy of it.
    const Files good = packFiles("castle", {0, 1});
    struct Case {
        const char* label;
        void (*spoil)(Files& files);
        const char* says;  // "" for a pack taken
    };
    const Case cases[] = {
        {"a proven pack", [](Files&) {}, ""},
        {"a zip with ../", [](Files& f) { f.emplace_back("castle/../evil.txt", "x"); }, "leaves the pack's folder"},
        {"a stage without its proof", [](Files& f) { f.erase(entry(f, "castle/proof/stage1.txt")); },
         "stage 1 has no proof"},
        {"a proof that does not clear", [](Files& f) { entry(f, "castle/proof/stage0.txt")->second = "junk\n"; },
         "the proof of stage 0 does not clear it"},
        {"a hostile title", [](Files& f) { setIni(f, "title = <b>\x1b[2J</b>\nauthor = me\n"); },
         "the pack's title holds a control character"},
        {"a C1 control in the author", [](Files& f) { setIni(f, "title = t\nauthor = a\xc2\x85" "b\n"); },
         "the pack's author holds a control character"},
        {"a title not UTF-8", [](Files& f) { setIni(f, "title = \xff\xfe\n"); }, "the pack's title is not UTF-8"},
        {"a title too long", [](Files& f) { setIni(f, "title = " + std::string(rankd::PACK_TEXT_MAX + 1, 't') + "\n"); },
         "the pack's title is longer than"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so no spoil carries over into the next case.
        Files files = good;
        c.spoil(files);
        packcheck::ZipPack pack;
        packcheck::CheckedPack checked;
        std::string reply;
        const bool taken = rankd::judgePack(zipOf(files), pack, checked, reply);
        // A pack is taken exactly when the case expects no message.
        EXPECT_EQ(taken, *c.says == '\0') << c.label << ": " << reply;
        if (taken) {
            EXPECT_EQ(pack.name, "castle");
            EXPECT_EQ(checked.stages, (std::vector<int>{0, 1}));
            // A taken pack keeps its folder name, both stages and the title that packFiles gives
            // the good pack.
            EXPECT_EQ(checked.ini.title, "Title of src");
        } else {
            // A refusal starts with "refused: ", names its reason, and stays on one line with no
            // newline.
            EXPECT_EQ(reply.find("refused: "), 0u) << c.label << ": " << reply;
            EXPECT_NE(reply.find(c.says), std::string::npos) << c.label << ": " << reply;
            EXPECT_EQ(reply.find('\n'), std::string::npos) << c.label;
        }
    }
    std::string reply;
    packcheck::ZipPack pack;
    packcheck::CheckedPack checked;
    // Bytes that are no zip at all are refused before any of the pack's contents are checked.
    EXPECT_FALSE(rankd::judgePack("not a zip at all", pack, checked, reply));
    EXPECT_NE(reply.find("refused: not a zip file"), std::string::npos) << reply;
}

TEST(PackUpload, ATitleOrAuthorIsShownOnlyWhenItIsCleanText) {
    const std::pair<std::string, bool> cases[] = {
        {"The Castle", true}, {"城の塔 — 第二版", true}, {"<script>alert(1)</script>", true},
        {"tab\there", false}, {"line\nbreak", false},   {"del\x7f", false},
        {"\xc2\x9f", false},  {"\xc2\xa0nbsp", true},   {"\xe3\x81", false},
        {std::string(rankd::PACK_TEXT_MAX, 'a'), true}, {std::string(rankd::PACK_TEXT_MAX + 1, 'a'), false},
    };
    // The text is accepted exactly when packTextProblem returns an empty string. Markup and
    // printable non-ASCII pass. Tabs, newlines, DEL, C1 controls, a UTF-8 sequence cut short and
    // text one past PACK_TEXT_MAX are refused. The no-break space "\xc2\xa0" lies just past the C1
    // range and passes, and exactly PACK_TEXT_MAX bytes pass.
    for (const auto& [text, ok] : cases) EXPECT_EQ(rankd::packTextProblem(text).empty(), ok) << text;
}
