/*
 * Holds the three help pages as tables of positioned lines, and the scene that shows one at a
 * time. update waits GUARD_FRAMES updates after enter, then turns pages with left and right,
 * wrapping round, and returns to the title on button 1 or 2. draw picks the page and its length by
 * helpPage and draws each line's text and the picture it asks for. loadGraphics loads the images
 * those pictures use.
 */
#include "scenes/help.h"

#include <string>

#include "frame/key_bindings.h"
#include "scenes/english.h"

// A blockCell of 0 or more indexes blockCells_ and is drawn at x 30, beside the text at x 70, at
// the line's own y; -1 draws nothing.
const HelpLine HELP_PAGE1[] = {
    {30, 18, "メイド長からの優しい遊び方", -1},
    {70, 36, "ナギサをゴールまで進めると良いわ", -1},
    {30, 64, "操作説明", -1},
    {70, 82, "左右：移動", -1},
    {70, 100, "Z:ジャンプ", -1},
    {70, 118, "X:キャンセル", -1},
    {70, 136, "C:自爆", -1},
    {30, 164, "壁", -1},
    {70, 182, "乗ると動いたり", 3},
    {70, 200, "落ちたりするわ", -1},
    {70, 218, "中には一定時間たたないと動かないのもあるわね", -1},
    {30, 246, "氷ブロック", -1},
    {70, 264, "ツルツル滑る壁ね。", 30},
    {70, 282, "このブロックの上で歩き続けると滑ゲージが溜まるわよ。", -1},
    {70, 300, "もちろん、普通のブロックと同じく動いたり落ちたりもするわ。", -1},
    {30, 328, "ナイフ", -1},
    {70, 346, "当たると一機無くなるわ", 2},
    {70, 364, "時間は止めれないように細工してあるからね", -1},
    {30, 392, "ゴール", -1},
    {70, 410, "ここに行けば次のフロアにいけるわ", 5},
};
// The counts come from the array sizes, so adding or removing a line needs no other change.
const int HELP_PAGE1_COUNT = sizeof HELP_PAGE1 / sizeof HELP_PAGE1[0];

const HelpLine HELP_PAGE2[] = {
    {30, 28, "アイテム", -1},
    {70, 46, "まぁ自己満足用に有るわ", -1},
    {70, 64, "・100点", 70},
    {70, 82, "がんがん取りなさい", -1},
    {70, 100, "・500点", 80},
    {70, 118, "少し点数が多いわ", -1},
    {70, 136, "・ヴェルナコイン（5000点）", 90},
    {70, 154, "とるのが大変だけどその分点数が高いわよ", -1},
    {70, 172, "一定数集めるごとに空中で浮ける回数が増えるからがんばるのよ", -1},
    {70, 190, "さらに一定数集めると・・・", -1},
    {70, 208, "・コンティニュー", 13},
    {70, 226, "ここから再挑戦できるわ", -1},
    {30, 254, "滑ゲージ", -1},
    {70, 272, "遊戯中だと左下に表示されるゲージのようなものね。", HELP_PICTURE_SLIDE_GAUGE},
    {70, 290, "ゲージが溜まってるとその方向にどんどん滑って行くわ。", -1},
    {30, 318, "飛", -1},
    {70, 336, "落下中にジャンプすることにより", HELP_PICTURE_FLOAT},
    {70, 354, "アイコンの回数だけ落下速度を遅くすることが出来るわ。", -1},
    {70, 372, "ただし点数は減るのでスコアを狙っている場合の多用はお勧めしないわ", -1},
};
const int HELP_PAGE2_COUNT = sizeof HELP_PAGE2 / sizeof HELP_PAGE2[0];

// What came after the first two pages: springs, the map's keys, the ghost
// and the editor.
const HelpLine HELP_PAGE3[] = {
    {30, 28, "ほかにも覚えておくこと", -1},
    {30, 56, "バネ", -1},
    {70, 74, "乗ると高く跳ね上げてくれるわ", 8},
    {70, 92, "届かない所へはこれで行くのよ", -1},
    {30, 128, "マップで", -1},
    {70, 146, "TAB:そのステージのベストの走りを見る", -1},
    {70, 164, "B:そのステージの世界のタイムを見る", -1},
    {30, 192, "ゴースト", -1},
    {70, 210, "settings.ini に ghost = best と書くと、", -1},
    {70, 228, "ベストの走りの影と一緒に走れるわ", -1},
    {70, 246, "record なら世界記録、above ならすぐ上の人の影ね", -1},
    {30, 274, "ステージエディット", -1},
    {70, 292, "タイトルの STAGE EDIT で自分のステージを作れるわ", -1},
    {70, 310, "最初からクリアするとそのステージは証明されて、", -1},
    {70, 328, "STAGE PACKS から ZIP で書き出して配れるわよ", -1},
};
const int HELP_PAGE3_COUNT = sizeof HELP_PAGE3 / sizeof HELP_PAGE3[0];

void CsceneHelp::enter() {
    helpPage = 0;
    // The Z that opened the help must not close it again.
    counter_ = 0;
    resetInput();
}

void CsceneHelp::update() {
    updateInput();
    counter_ += 1;
    if (counter_ < GUARD_FRAMES) return;
    // Adding PAGE_COUNT - 1 keeps the index non-negative: left on page 0 gives (0 + 2) % 3 = 2,
    // the last page.
    if (input[BTN_LEFT].pressed) helpPage = (helpPage + PAGE_COUNT - 1) % PAGE_COUNT;
    if (input[BTN_RIGHT].pressed) helpPage = (helpPage + 1) % PAGE_COUNT;
    if (input[BTN_2].pressed || input[BTN_1].pressed) changeScene(SCENE_TITLE);
}

void CsceneHelp::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    const HelpLine* const pages[PAGE_COUNT] = {HELP_PAGE1, HELP_PAGE2, HELP_PAGE3};
    const int counts[PAGE_COUNT] = {HELP_PAGE1_COUNT, HELP_PAGE2_COUNT, HELP_PAGE3_COUNT};
    const HelpLine* lines = pages[helpPage];
    const int count = counts[helpPage];
    for (int i = 0; i < count; ++i) {
        const HelpLine& l = lines[i];
        // The line is translated first, so withBoundKeys works on the text in the language shown.
        drawOutlinedText(l.x, l.y, 0xFFFFFF, 0, withBoundKeys(menuText(l.text)).c_str());
        // The two gauge pictures have fixed positions, y 277 and 341, a little below their
        // page-two lines at 272 and 336; moving those lines means moving these numbers too.
        if (l.blockCell >= 0) kit::drawImage(30, l.y, blockCells_[l.blockCell], true);
        else if (l.blockCell == HELP_PICTURE_SLIDE_GAUGE) kit::drawImage(15, 277, slideGaugeImage_, true);
        else if (l.blockCell == HELP_PICTURE_FLOAT) kit::drawImage(25, 341, floatImage_, true);
    }
    // Shows the page one-based, for example "←2/3 →" on the second page.
    std::string number = "←" + std::to_string(helpPage + 1) + "/" + std::to_string(PAGE_COUNT) + " →";
    drawOutlinedText(550, 450, 0xFFFFFF, 0, number.c_str());
}

// The block sheet is cut into 100 cells, the size of blockCells_.
void CsceneHelp::loadGraphics() {
    ::loadImage("data/img/bg.png", backgroundImage);
    ::loadImageCells("data/img/block.png", blockCells_, 100, 10, 10, 32, 32);
    ::loadImage("data/img/slip_guage.png", slideGaugeImage_);
    ::loadImage("data/img/uki_pow.png", floatImage_);
}
