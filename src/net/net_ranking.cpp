/*
 * Shows the server's rankings: per-stage tables in four categories over sixty stages, and three
 * overall lists. After a few idle updates, update() counts fetchTimer; when it reaches FETCH_AT,
 * download() posts to the score path and then the common path and parses the replies into
 * stageTables and totalLists. Any failure leaves a line in problem_, which draw() shows over the
 * lists. The keys change page, stage and category, each resetting rowSpacing so the rows spread
 * out again from one place. draw() shows a waiting message until WAIT_SCREEN_END, then the chosen
 * list through drawRows().
 */
#include "net/net_ranking.h"

#include <cstdio>
#include <cstring>

#include "frame/language.h"
#include "net/english.h"
#include "net/http_client.h"
#include "net/net.h"
#include "net/ranking_server.h"

const char* const SCORE_PATH = RANKING_SCORE_PATH;
const char* const COMMON_PATH = RANKING_COMMON_PATH;

namespace {
constexpr kit::Color RED = 0xFF0000;
constexpr kit::Color WHITE = 0xFFFFFF;

// title heads the list, label names it in the side menu, and unit follows each value; the unit
// "sec" also picks the h:mm:ss form in rankingValueText().
struct StageCategory {
    const char* title;
    const char* label;
    const char* unit;
};
const StageCategory STAGE_CATEGORIES[RANK_STAGE_CATEGORIES] = {
    {"スコアランキング", "スコアランキング", "点"},
    {"挑戦回数ランキング", "挑戦回数ランキング", "回"},
    {"死亡回数ランキング", "死亡回数ランキング", "回"},
    {"最小リトライ回数ランキング", "最小リトライ回数ランキング", "回"},
};
const StageCategory TOTAL_CATEGORIES[RANK_TOTAL_CATEGORIES] = {
    {"総合スコアランキング", "スコアランキング", "点"},
    {"総合残機ランキング", "残機ランキング", "機"},
    {"総合プレイ時間ランキング", "プレイ時間ランキング", "sec"},
};

// Fetches one list; on failure says why: no answer at all, or an answer
// that holds no rankings (an error page, "N").
bool fetch(const char* path, std::unique_ptr<char[]>& reply, const char*& problem) {
    // A null reply means the request got no answer; a reply that came back but is not a 200 or
    // starts with 'N' still holds no lists.
    int status = 0;
    reply = httpRequestFixed(&status, rankingHost().c_str(), path, "POST", RANKING_DOWNLOAD_FORM, 0,
                             static_cast<unsigned short>(rankingPort()));
    if (!reply) {
        problem = NET_NO_ANSWER_TEXT;
        return false;
    }
    if (status != 200 || reply[0] == 'N') {
        problem = NET_NO_RANKINGS_TEXT;
        return false;
    }
    return true;
}
}  // namespace

CsceneNetRanking::CsceneNetRanking() {
    // Deaths and fewest retries are never -1 in a reply, so -1 marks "none".
    for (int c = 2; c < RANK_STAGE_CATEGORIES; ++c)
        for (int& v : stageTables[c].value) v = -1;
}

void CsceneNetRanking::enter() {
    rowSpacing = 0;
    stageCategory = 0;
    rankStage = 0;
    totalCategory = 0;
    frameCount = 0;
    // fetchTimer is a member, so it keeps counting across visits: only once it has reached
    // FETCH_AGAIN does it restart, letting the fetch at FETCH_AT run again; otherwise the lists
    // already held are shown.
    if (fetchTimer >= FETCH_AGAIN) fetchTimer = 0;
}

void CsceneNetRanking::update() {
    ++frameCount;
    updateInput();
    // For the first four updates the overall page is forced, and fetchTimer does not advance yet.
    if (frameCount < 5) {
        rankPage = TOTAL_PAGE;
        return;
    }
    ++fetchTimer;

    if (rankPage <= 3) {
        if (input[BTN_LEFT].pressed) {
            // Adding 59 instead of subtracting 1 keeps the index non-negative: from stage index 0,
            // (0 + 59) % 60 gives 59, the last stage.
            rankStage = (rankStage + 59) % 60;
            rowSpacing = 0;
        } else if (input[BTN_RIGHT].pressed) {
            rankStage = (rankStage + 61) % 60;
            rowSpacing = 0;
        }
        if (input[BTN_UP].pressed) {
            stageCategory = (stageCategory + 3) % 4;
            rowSpacing = 0;
        } else if (input[BTN_DOWN].pressed) {
            stageCategory = (stageCategory + 1) % 4;
            rowSpacing = 0;
        }
    } else {
        if (input[BTN_UP].pressed) {
            totalCategory = (totalCategory + 2) % 3;
            rowSpacing = 0;
        } else if (input[BTN_DOWN].pressed) {
            totalCategory = (totalCategory + 1) % 3;
            rowSpacing = 0;
        }
    }
    // Pages up to 3 are the stage pages, so this switches between page 0 and the overall page.
    if (input[BTN_1].pressed) rankPage = rankPage > 3 ? 0 : TOTAL_PAGE;
    if (input[BTN_2].pressed) changeScene(SCENE_TITLE);

    // A failed download returns before rowSpacing grows, with problem_ already set by fetch() for
    // draw() to show.
    if (fetchTimer == FETCH_AT && !download()) return;
    if (rowSpacing < ROW_SPACING_MAX) ++rowSpacing;
}

bool CsceneNetRanking::download() {
    std::unique_ptr<char[]> reply;
    if (!fetch(SCORE_PATH, reply, problem_)) return false;
    // If the common list then fails, the new stage tables stay and rankPage keeps the value
    // parseScoreReply() gave.
    rankPage = parseScoreReply(reply.get(), HTTP_FIXED_SIZE, stageTables);
    reply.reset();

    if (!fetch(COMMON_PATH, reply, problem_)) return false;
    parseCommonReply(reply.get(), HTTP_FIXED_SIZE, totalLists);
    rankPage = TOTAL_PAGE;
    // Cleared only when both lists arrived, so a message from an earlier failed fetch disappears.
    problem_ = nullptr;
    return true;
}

void CsceneNetRanking::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    // fetchTimer must pass WAIT_SCREEN_END before any list is drawn.
    if (fetchTimer <= WAIT_SCREEN_END) {
        drawMessageBox();
        drawCentredText(*this, 220, netText("スコア取得中"), RED);
        drawCentredText(*this, 250, "PLEASE WAIT", RED);
        return;
    }
    bool stagePage = rankPage <= 3;
    kit::setFontSize(20);
    drawOutlinedText(20, 30, RED, 0, netText(stagePage ? "ステージ別ランキング" : "総合ランキング"));
    kit::setFontSize(16);

    if (stagePage) {
        const StageCategory& c = STAGE_CATEGORIES[stageCategory];
        drawStageRanking(netText(c.title), stageTables[stageCategory].count[rankStage], stageTables[stageCategory],
                         netText(c.unit));
    } else {
        const StageCategory& c = TOTAL_CATEGORIES[totalCategory];
        drawTotalRanking(netText(c.title), totalLists[totalCategory], netText(c.unit));
    }

    // Lists that could not be fetched must not pass for a ranking nobody is in.
    if (problem_) drawCentredText(*this, 362, netText(problem_), RED);

    kit::setFontSize(12);
    const StageCategory* menu = stagePage ? STAGE_CATEGORIES : TOTAL_CATEGORIES;
    int items = stagePage ? RANK_STAGE_CATEGORIES : RANK_TOTAL_CATEGORIES;
    int selected = stagePage ? stageCategory : totalCategory;
    for (int i = 0; i < items; ++i)
        drawOutlinedText(440, 394 + 14 * i, i == selected ? RED : WHITE, 0, netText(menu[i].label));
    // The arrows sit beside the first and last menu rows, 14 pixels apart per item.
    drawOutlinedText(420, 394, WHITE, 0, "△");
    drawOutlinedText(420, 394 + 14 * (items - 1), WHITE, 0, "▽");
    drawOutlinedText(20, 420, WHITE, 0,
                     netText(stagePage ? "決定ボタン トータルランキングを見る" : "決定ボタン ステージ別ランキングを見る"));
    kit::setFontSize(16);
}

void CsceneNetRanking::drawStageRanking(const char* title, int count, const StageRankTable& table, const char* unit) {
    drawOutlinedText(30, 60, RED, 0, title);
    char line[64];
    std::snprintf(line, sizeof line, netText("←　ステージ%2d　→"), rankStage + 1);
    drawOutlinedText(300, 60, WHITE, 0, line);
    // Each category table is flat, RANK_ENTRY_MAX entries per stage, so stage index 2 starts at
    // entry 2 * RANK_ENTRY_MAX.
    int base = rankStage * RANK_ENTRY_MAX;
    drawRows(count, table.name + base, table.value + base, unit);
}

void CsceneNetRanking::drawTotalRanking(const char* title, const RankList& list, const char* unit) {
    drawOutlinedText(30, 60, RED, 0, title);
    drawRows(list.count, list.name, list.value, unit);
}

void rankingValueText(char* out, int size, int value, const char* unit) {
    // Play time is counted in seconds; in English it reads as h:mm:ss.
    if (language::english() && std::strcmp(unit, "sec") == 0 && value >= 0) {
        // For example, 3725 seconds gives 3725 / 3600 = 1 hour, 3725 / 60 % 60 = 2 minutes and
        // 3725 % 60 = 5 seconds, shown as "1:02:05" right-aligned in five digits for the hours.
        std::snprintf(out, static_cast<std::size_t>(size), "%5d:%02d:%02d", value / 3600, value / 60 % 60, value % 60);
        return;
    }
    // Negative values, and every unit but "sec" or any value outside English, are printed as a
    // right-aligned number followed by the unit.
    std::snprintf(out, static_cast<std::size_t>(size), "%8d%s", value, unit);
}

void CsceneNetRanking::drawRows(int count, const std::string* names, const int* values, const char* unit) {
    // The clamp keeps the loop inside the RANK_ENTRY_MAX entries of one stage or list, whatever
    // count the reply gave.
    if (count > RANK_ENTRY_MAX) count = RANK_ENTRY_MAX;
    for (int i = 0; i < count; ++i) {
        // Rows start together at y 90 and spread apart as rowSpacing grows by one each update up
        // to ROW_SPACING_MAX.
        int y = 90 + rowSpacing * i;
        char text[256];
        std::snprintf(text, sizeof text, netText("%2d位"), i + 1);
        drawOutlinedText(20, y, WHITE, 0, text);
        // Names are held in Shift_JIS and converted to UTF-8 for drawing.
        drawOutlinedText(100, y, WHITE, 0, kit::sjisToUtf8(names[i]).c_str());
        rankingValueText(text, sizeof text, values[i], unit);
        drawOutlinedText(300, y, WHITE, 0, text);
    }
}
