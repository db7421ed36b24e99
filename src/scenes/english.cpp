/*
 * Pairs each Japanese menu text with its English in one table and answers lookups by the Japanese
 * text. menuText returns whichever of the pair language::pick chooses for the current language,
 * and menuTextTranslated reports whether language::find finds the text at all. Because the
 * Japanese text is the key, each screen's literal, such as a help line or a credit heading, must
 * match its entry exactly, with full-width and half-width forms included. A line edited on one
 * side only no longer finds its English.
 */
#include "scenes/english.h"

#include "frame/language.h"

namespace {

// Grouped by the screen that uses them. The help and credit entries repeat, word for word, the
// literals of the help page tables and CREDIT_LINES, and the option entries repeat the strings
// CsceneOption::lineText passes in. Changing a literal there means changing its key here in the
// same way.
const language::Text MENU_TEXTS[] = {
    // title, when the player's files cannot be kept anywhere
    {"書き込めるフォルダが無いため、記録は保存されません", "No folder can be written: nothing will be saved"},
    // options
    {"ストーリー省略 ON", "SKIP STORIES ON"},
    {"ストーリー省略 OFF", "SKIP STORIES OFF"},
    {"キー設定", "CONTROLS"},
    {"言語 LANGUAGE", "LANGUAGE"},
    {"見た目", "LOOK"},
    {"クラシック", "CLASSIC"},
    {"リニューアル", "FINISHED"},
    {"OPTION", "OPTIONS"},
    // map
    {"Cﾎﾞﾀﾝ:ｷｬﾗｸﾀｰｽｷﾝの変更", "C: change outfit"},
    {"タイトルに戻りますか？", "Back to the title?"},
    {"← はい →", "← Yes →"},
    {"← いいえ →", "← No →"},
    // help, first page
    {"メイド長からの優しい遊び方", "How to play, kindly explained by the head maid"},
    {"ナギサをゴールまで進めると良いわ", "All you have to do is get Nagisa to the goal."},
    {"操作説明", "Controls"},
    {"左右：移動", "Left, right: walk"},
    {"Z:ジャンプ", "Z: jump"},
    {"X:キャンセル", "X: cancel"},
    {"C:自爆", "C: self-destruct"},
    {"壁", "Blocks"},
    {"乗ると動いたり", "Some start moving when you stand on them,"},
    {"落ちたりするわ", "and some fall."},
    {"中には一定時間たたないと動かないのもあるわね", "A few of them only move after a while."},
    {"氷ブロック", "Ice blocks"},
    {"ツルツル滑る壁ね。", "Slippery blocks."},
    {"このブロックの上で歩き続けると滑ゲージが溜まるわよ。", "Keep walking on them and your slide gauge fills up."},
    {"もちろん、普通のブロックと同じく動いたり落ちたりもするわ。", "And like other blocks, of course, they can move or fall."},
    {"ナイフ", "Knives"},
    {"当たると一機無くなるわ", "Touch one and your attempt is over."},
    {"時間は止めれないように細工してあるからね", "And I made sure you cannot stop time."},
    {"ゴール", "Goal"},
    {"ここに行けば次のフロアにいけるわ", "Reach it to go on to the next floor."},
    // help, second page
    {"アイテム", "Items"},
    {"まぁ自己満足用に有るわ", "Mostly there for your own satisfaction."},
    {"・100点", "- 100 points"},
    {"がんがん取りなさい", "Take all you can."},
    {"・500点", "- 500 points"},
    {"少し点数が多いわ", "Worth a little more."},
    {"・ヴェルナコイン（5000点）", "- Veruna coin (5000 points)"},
    {"とるのが大変だけどその分点数が高いわよ", "Hard to get, and worth a lot of points for it."},
    {"一定数集めるごとに空中で浮ける回数が増えるからがんばるのよ",
     "Every so many you collect, you can float in mid-air once more."},
    {"さらに一定数集めると・・・", "And when you collect even more..."},
    {"・コンティニュー", "- Continue point"},
    {"ここから再挑戦できるわ", "You can try again from here."},
    {"滑ゲージ", "Slide gauge"},
    {"遊戯中だと左下に表示されるゲージのようなものね。", "The gauge shown at the bottom left while you play."},
    {"ゲージが溜まってるとその方向にどんどん滑って行くわ。", "While it is charged, you slide further and further that way."},
    {"飛", "Float"},
    {"落下中にジャンプすることにより", "Jump while you fall to slow the fall,"},
    {"アイコンの回数だけ落下速度を遅くすることが出来るわ。", "as many times as there are icons."},
    {"ただし点数は減るのでスコアを狙っている場合の多用はお勧めしないわ",
     "It costs points, though. After a high score? Use it sparingly."},
    // help, third page
    {"ほかにも覚えておくこと", "A few more things"},
    {"バネ", "Springs"},
    {"乗ると高く跳ね上げてくれるわ", "Land on one and it throws you up high."},
    {"届かない所へはこれで行くのよ", "That is how you reach what a jump cannot."},
    {"マップで", "On the map"},
    {"TAB:そのステージのベストの走りを見る", "TAB: watch the stage's best run"},
    {"B:そのステージの世界のタイムを見る", "B: the stage's world times"},
    {"ゴースト", "The ghost"},
    {"settings.ini に ghost = best と書くと、", "Put ghost = best in settings.ini"},
    {"ベストの走りの影と一緒に走れるわ", "and race a see-through ghost of your best run."},
    {"record なら世界記録、above ならすぐ上の人の影ね", "record races the world record, above the entry above yours."},
    {"ステージエディット", "The stage editor"},
    {"タイトルの STAGE EDIT で自分のステージを作れるわ", "STAGE EDIT on the title makes stages of your own."},
    {"最初からクリアするとそのステージは証明されて、", "Clear one from its start and it is proven;"},
    {"STAGE PACKS から ZIP で書き出して配れるわよ", "export the pack as a zip from STAGE PACKS to share it."},
    // credits
    {"プログラマー", "Programming"},
    {"グラフィック", "Graphics"},
    {"背景、マップ、ブロック、アイテムの絵", "Backgrounds, the map, blocks and items"},
    {"ナギサたちの立ち絵とテキストウィンドウ", "Nagisa and friends' portraits, the text window"},
    {"（すべてこのゲームのツールで作成）", "(all made with this game's own tools)"},
    {"サウンド", "Sound"},
    {"効果音とジングル", "Sound effects and jingles"},
    {"マップとステージの音楽", "Music of the map and the stages"},
    {"デバッガー", "Testing"},
};

}  // namespace

// Callers hand over the literal they would show in Japanese and draw whatever comes back, so a
// screen needs no language test of its own.
const char* menuText(const char* japanese) { return language::pick(MENU_TEXTS, japanese); }

// A null from language::find means the table has no entry for the text, which lets a test catch a
// screen literal left without its pair.
bool menuTextTranslated(const char* japanese) { return language::find(MENU_TEXTS, japanese) != nullptr; }
