// The ranking screen: downloads the per-stage and overall rankings once per
// visit (at most) and shows them on two pages.
#pragma once

#include "frame/scene.h"
#include "net/ranking_parse.h"

extern const char* const SCORE_PATH;
extern const char* const COMMON_PATH;

// The value of a ranking row as drawn, with its unit: "%8d" and the unit,
// and play time (unit "sec") as h:mm:ss in English.
void rankingValueText(char* out, int size, int value, const char* unit);

class CsceneNetRanking : public CsceneCommon {
public:
    static constexpr int FETCH_AT = 10;         // fetchTimer value of the download
    static constexpr int WAIT_SCREEN_END = 15;  // the waiting screen shows up to here
    static constexpr int FETCH_AGAIN = 300;     // updates before a visit downloads again
    static constexpr int ROW_SPACING_MAX = 25;
    static constexpr int TOTAL_PAGE = 10;       // rankPage of the overall page

    CsceneNetRanking();
    void enter() override;
    void leave() override {}
    void draw() override;
    void update() override;

    // For tests and the download.
    int page() const { return rankPage; }
    int timer() const { return fetchTimer; }
    int stage() const { return rankStage; }
    int spacing() const { return rowSpacing; }
    int category() const { return stageCategory; }
    int overallCategory() const { return totalCategory; }
    const StageRankTable& stageTable(int i) const { return stageTables[i]; }
    const RankList& totalList(int i) const { return totalLists[i]; }
    // Runs the download now (the update does this when fetchTimer is 10).
    // False when it stopped early.
    bool download();
    // Why the last download failed (a text of NET_NO_ANSWER_TEXT or
    // NET_NO_RANKINGS_TEXT), or nullptr after a good one. The lists of the last
    // good download stay; the screen says this in one line.
    const char* problem() const { return problem_; }

private:
    void drawStageRanking(const char* title, int count, const StageRankTable& table, const char* unit);
    void drawTotalRanking(const char* title, const RankList& list, const char* unit);
    void drawRows(int count, const std::string* names, const int* values, const char* unit);

    int frameCount = 0;
    int rankPage = 0;
    int fetchTimer = 0;
    int rankStage = 0;
    int stageCategory = 0;
    int totalCategory = 0;
    int rowSpacing = 0;
    const char* problem_ = nullptr;
    RankList totalLists[RANK_TOTAL_CATEGORIES];
    StageRankTable stageTables[RANK_STAGE_CATEGORIES];
};
