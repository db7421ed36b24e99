/*
 * Draws a fixed table of credit lines, each at its own position and passed through menuText, over
 * the common background, and goes back to the title on button 1 or 2.
 */
#include "scenes/credit.h"

#include "scenes/english.h"

const CreditLine CREDIT_LINES[CREDIT_LINE_COUNT] = {
    {30, 30, "プログラマー"},
    {50, 50, "the Velmora team"},
    {30, 80, "グラフィック"},
    {50, 100, "the Velmora team"},
    {50, 120, "背景、マップ、ブロック、アイテムの絵"},
    {50, 140, "ナギサたちの立ち絵とテキストウィンドウ"},
    {50, 160, "（すべてこのゲームのツールで作成）"},
    {30, 210, "サウンド"},
    {50, 230, "the Velmora team"},
    {50, 250, "効果音とジングル"},
    {50, 270, "マップとステージの音楽"},
    {50, 290, "（すべてこのゲームのツールで作成）"},
    {30, 340, "デバッガー"},
    {50, 360, "the Velmora team"},
    // The notice ends above the background's inner frame line at y 469.
    {30, 420, "IPAGothic (IPA Font License), SDL2/SDL2_image/SDL2_mixer/SDL2_ttf (zlib)"},
    {50, 440, "libcurl (curl License), libpng (libpng License), LAME (LGPL, tools only)"},
};

void CsceneCredit::enter() {
    // The Z that opened the credits must not close them again.
    counter_ = 0;
    resetInput();
}

void CsceneCredit::update() {
    updateInput();
    counter_ += 1;
    // counter_ reaches GUARD_FRAMES on the fifth update after enter, so the first four updates
    // ignore the buttons.
    if (counter_ < GUARD_FRAMES) return;
    if (input[BTN_2].pressed || input[BTN_1].pressed) changeScene(SCENE_TITLE);
}

void CsceneCredit::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    for (const CreditLine& l : CREDIT_LINES) drawOutlinedText(l.x, l.y, 0xFFFFFF, 0, menuText(l.text));
}
