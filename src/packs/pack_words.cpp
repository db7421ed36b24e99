/*
 * Turns the technical reason an install or export gives for a refusal into a line a player reads,
 * in the language the game shows. playerReason tries the kinds in KINDS in order and takes the
 * words of the first whose pattern is found anywhere in the reason, filling in the stage number it
 * mentions. refusedLine puts that line after the zip's file name, and installedLine words a pack
 * that was installed.
 */
#include "packs/pack_words.h"

#include <cstdio>
#include <regex>

#include "frame/language.h"

namespace packs {

namespace {

using language::Text;

// Each kind of refusal: what in the technical reason marks it, and what it
// means to a player. "%d" is the stage, counted from 1, taken from the
// first "stage N" of the reason.
struct Kind {
    const char* marks;  // a regular expression over the reason
    Text words;
};

// The first kind that matches wins, so a narrower pattern must come before a wider one: "played
// with N floats" sits above the plain "does not clear".
const Kind KINDS[] = {
    {"already here and was not installed from a zip",
     {"同じ名前のステージパックがすでにあります：名前を変えるか取り除いてからインストールしてください",
      "A pack of the same name is already here: rename or remove it first"}},
    {"is installed; this one is by",
     {"同じ名前で作者の違うステージパックがインストールされています",
      "A pack of the same name by another author is installed"}},
    {"proof of stage \\d+ does not clear it: played with \\d+ floats",
     {"ステージ %d の証明は、パックとは違う「浮ける回数」で遊ばれています（回数を変えたらもう一度証明してください）",
      "The proof of stage %d was played with other floats than the pack gives (prove it again after changing them)"}},
    {"proof of stage \\d+ does not clear",
     {"ステージ %d の証明のプレイがクリアしていません（証明の後でステージが変わったのかもしれません）",
      "The proof of stage %d does not clear it (the stage may have changed after it was proven)"}},
    {"stage \\d+ has no proof|stage \\d+ is not proven",
     {"ステージ %d はまだ証明されていません：最初からクリアしてください",
      "Stage %d is not proven yet: clear it from its start"}},
    {"stage \\d+ .*missing",
     {"ステージ %d のファイルが足りません", "A file of stage %d is missing"}},
    {"holds no stage", {"ステージが一つも入っていません", "The pack holds no stage"}},
    {"more than|too large|zip bomb",
     {"ステージパックとしては大きすぎます", "It is too large for a stage pack"}},
    {"not a zip|damaged|cut short|cannot be read|unpacks to",
     {"ZIP ファイルではないか、壊れています", "It is not a zip file, or it is damaged"}},
    {"leaves the pack's folder|one folder|not a pack name|a file a pack does not|twice|encrypted|has no size|"
     "no pack\\.ini|zip is empty|not a zip in",
     {"ステージパックの形になっていない ZIP です", "This zip is not laid out as a stage pack"}},
    {"cannot write|cannot make a folder|cannot move|cannot add",
     {"保存できませんでした（空き容量と書き込みの許可を確かめてください）",
      "It could not be saved (check the free space and that the folder can be written)"}},
    {"cannot read", {"ファイルを読めませんでした", "The file could not be read"}},
};

const Text ANYTHING_ELSE = {"このファイルはインストールできません（詳しくは log.txt）",
                            "This file cannot be installed (see log.txt)"};
const Text INSTALLED = {"「%s」をインストールしました（%d ステージ）", "Installed \"%s\" (%d stages)"};
const Text INSTALLED_ONE = {"「%s」をインストールしました（1 ステージ）", "Installed \"%s\" (1 stage)"};
const Text REFUSED = {"%s はインストールできません：%s", "%s was not installed: %s"};

// Fills a format that takes a text and then a number; a format without %d, such as INSTALLED_ONE,
// leaves the number unused.
std::string printf2(const char* format, const char* text, int number) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, text, number);
    return buf;
}

}  // namespace

std::string playerReason(const std::string& technical) {
    for (const Kind& k : KINDS) {
        // The kind's pattern is compiled again on each call.
        if (!std::regex_search(technical, std::regex(k.marks))) continue;
        std::smatch m;
        int stage = 0;
        // Only the first "stage N" counts, shown from 1: "stage 4 is not proven" gives 5. The \b
        // and the limit of three digits keep stoi in range; with no match the stage stays 0.
        if (std::regex_search(technical, m, std::regex("stage (\\d{1,3})\\b"))) stage = std::stoi(m[1]) + 1;
        char buf[512];
        // Words without %d ignore the stage argument.
        std::snprintf(buf, sizeof buf, language::shown(k.words), stage);
        return buf;
    }
    // No kind matched: the player is sent to log.txt, where the technical reason is written.
    return language::shown(ANYTHING_ELSE);
}

std::string installedLine(const std::string& title, int stages) {
    // Exactly one stage takes the singular line; 0 or more than one take the plural.
    return printf2(language::shown(stages == 1 ? INSTALLED_ONE : INSTALLED), title.c_str(), stages);
}

std::string refusedLine(const std::string& zipFile, const std::string& technical) {
    char buf[768];
    std::snprintf(buf, sizeof buf, language::shown(REFUSED), zipFile.c_str(), playerReason(technical).c_str());
    return buf;
}

}  // namespace packs
