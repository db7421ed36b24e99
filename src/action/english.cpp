/*
 * Holds the Japanese and English of the stage's clear panel, retry panel and advice lines in one
 * table, and answers a Japanese text through the language module's pick and find.
 */
#include "action/english.h"

#include "frame/language.h"

namespace {

// Each key is the Japanese exactly as the panel code and the HINTS table pass it, and a text that
// differs by one character finds no entry. A format keeps the Japanese one's conversions (%d, %s)
// in the same order, because the caller hands the English straight to snprintf. The English of the
// first advice runs as one sentence over its two entries, because the retry panel draws the two
// lines one under the other.
const language::Text PANEL_TEXTS[] = {
    // clear panel
    {"- ステージクリア -", "- STAGE CLEAR -"},
    {"%d 点", "%d points"},
    {"%d 点 記録更新！！", "%d points  New high score!"},
    {"PUSH %s TO NEXT STAGE", "PRESS %s FOR THE NEXT STAGE"},
    // retry panel
    {"← コンテニュー →", "← Continue →"},
    {"続けると得点が5000点下がります", "The score decreases by 5000 points"},
    {"← 最初から →", "← From the start →"},
    {"← 面セレクト画面へ →", "← Back to the map →"},
    // the head maid's advice under the retry panel
    {"死んで途中位置から再開すると、最大得点が5000点づつ下がっていくの。",
     "Each time you die and go on from the continue point, the best score you can reach"},
    {"もしも点数が気に入らないのなら←最初から→をオススメするわ。",
     "drops by 5000. If you do not like your score, choose \"From the start\"."},
    {"青の宝石は１００点、橙の宝石は５００点。", "Blue gems are worth 100 points, orange gems 500."},
    {"得点を稼ぎたいのなら特定の宝石を無視するという手もあるわ。",
     "If you are after points, it can even pay to leave certain gems alone."},
    {"焦らないで落ち着いて、煮詰まって来ると物事は好転しないわ。",
     "Don't rush, stay calm. Once you get worked up, nothing turns out well."},
    {"スペシャルヒント？　そんなやさしさは存在しないわ", "A special hint? There is no such kindness here."},
    {"時間差をつけることで射出するナイフを制御出来るわ。", "Timing your moves lets you control when the knives fly."},
    {"ジャンプする時はブロックの画面端を心がけてみましょう。", "When you jump, try to take off from the very edge of a block."},
    {"滑ゲージは色々場面で使えます。", "The slide gauge comes in handy in many places."},
    {"使い方を覚えてうまく活用してくださいね。", "Learn how it works and make good use of it."},
    {"壁にはまった？　その場合は自爆するしかないわね", "Stuck in a wall? Then all that is left is to self-destruct."},
    {"きっといいことがあるわ", "Something good will surely come of it."},
    {"一定数コインを取得すると空中で一瞬だけ浮くことが出来ます",
     "Collect enough coins and you can float in mid-air for a moment."},
    {"これで少しは楽になるかしら？", "Does that make it a little easier?"},
    {"コインは取得した後に死ぬととった事にならないわよ", "A coin does not count if you die after taking it."},
    {"がんばって死なずにクリアすることが大事ね", "What matters is to clear the stage without dying."},
    {"ナイフは特定の場所に行くと動くこともあるわ", "Some knives start moving when you reach certain places."},
    {"動く箇所を見極めることが攻略のポイントね", "Seeing where they move is the key to getting through."},
};

}  // namespace

// Delegates the choice between the pair's two texts to language::pick.
const char* panelText(const char* japanese) { return language::pick(PANEL_TEXTS, japanese); }

// True only when language::find locates an entry keyed by this very Japanese.
bool panelTextTranslated(const char* japanese) { return language::find(PANEL_TEXTS, japanese) != nullptr; }
