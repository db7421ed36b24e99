#include "scenes/option.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/progress.h"
#include "frame/settings.h"
#include "look/look.h"
#include "scenes/english.h"

bool optionBackFromControls = false;

namespace {

std::string currentLanguage() { return settings::getChoice("language", {"Japanese", "English"}, "Japanese"); }

constexpr int LINE_X = 50;
constexpr int LINE_Y[OPTION_LINES] = {60, 110, 160, 210, 260, 310, 360};

void stepVolume(int& volume, int delta) { volume = std::clamp(volume + delta, 0, 100); }

}  // namespace

void CsceneOption::lineText(int i, char* buf, int size) {
    switch (i) {
        case 0: std::snprintf(buf, size, "%s", windowMode == 1 ? "FULLSCREEN" : "WINDOW"); break;
        case 1: std::snprintf(buf, size, "BGM %3d", bgmVolume); break;
        case 2: std::snprintf(buf, size, "SE  %3d", seVolume); break;
        case 3: std::snprintf(buf, size, "%s", menuText(advCut == 1 ? "ストーリー省略 ON" : "ストーリー省略 OFF")); break;
        case OPTION_CONTROLS_LINE: std::snprintf(buf, size, "%s", menuText("キー設定")); break;
        case OPTION_LOOK_LINE:
            std::snprintf(buf, size, "%s  %s", menuText("見た目"), menuText(look::finished() ? "リニューアル" : "クラシック"));
            break;
        default:
            // Named in both languages in the Japanese game, so that a player
            // who reads no Japanese still finds the way to English.
            std::snprintf(buf, size, "%s  %s", menuText("言語 LANGUAGE"),
                          currentLanguage() == "English" ? "English" : "日本語");
            break;
    }
}

void CsceneOption::enter() {
    cursor_ = 0;
    if (optionBackFromControls) {
        optionBackFromControls = false;
        cursor_ = OPTION_CONTROLS_LINE;
        // The keys still held from the controls screen are not new presses.
        updateInput();
    }
}

void CsceneOption::leave() { kit::setFontSize(16); }

void CsceneOption::toggleLanguage() {
    // Saved at once: the language is a setting of its own, not of the save file.
    settings::setAndSave("language", currentLanguage() == "English" ? "Japanese" : "English");
}

void CsceneOption::toggleLook() {
    // Shown at once: the title's music (which plays on these menus in the
    // finished look) starts or stops with it.
    look::setFinished(!look::finished());
    if (look::finished()) look::playTitleMusic(bgmVolume);
    else look::stopTitleMusic();
}

void CsceneOption::update() {
    updateInput();
    if (input[BTN_UP].pressed) {
        cursor_ = (cursor_ + OPTION_LINES - 1) % OPTION_LINES;
        return;
    }
    if (input[BTN_DOWN].pressed) {
        cursor_ = (cursor_ + 1) % OPTION_LINES;
        return;
    }
    int dir = input[BTN_LEFT].pressed ? -1 : input[BTN_RIGHT].pressed ? 1 : 0;
    if (dir != 0) {
        switch (cursor_) {
            // The frame loop switches the mode at the start of the next frame.
            case 0: windowToggleRequest = 1; break;
            case 1:
                stepVolume(bgmVolume, dir * VOLUME_STEP);
                // The title's music plays here in the finished look: heard at once.
                if (look::finished()) kit::setMusicVolume(kitVolume(bgmVolume));
                break;
            case 2: stepVolume(seVolume, dir * VOLUME_STEP); break;
            case 3: advCut = 1 - advCut; break;
            case OPTION_CONTROLS_LINE: break;
            case OPTION_LOOK_LINE: toggleLook(); break;
            default: toggleLanguage(); break;
        }
        return;
    }
    if (input[BTN_1].pressed) {
        if (cursor_ == OPTION_CONTROLS_LINE) {
            changeScene(SCENE_CONTROLS);
            return;
        }
        if (cursor_ == OPTION_LANGUAGE_LINE) {
            toggleLanguage();
            return;
        }
        if (cursor_ == OPTION_LOOK_LINE) {
            toggleLook();
            return;
        }
    }
    if (input[BTN_2].pressed) {
        saveProgress();
        changeScene(SCENE_TITLE);
    }
}

void CsceneOption::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    drawBlackOutlinedText(20, 10, 0xFFFFFF, menuText("OPTION"));
    char buf[256];
    for (int i = 0; i < OPTION_LINES; ++i) {
        lineText(i, buf, sizeof buf);
        drawBlackOutlinedText(LINE_X, LINE_Y[i], kit::getColor(255, 255, 255), buf);
    }
    lineText(cursor_, buf, sizeof buf);
    drawBlackOutlinedText(LINE_X, LINE_Y[cursor_], kit::getColor(255, 0, 0), buf);
}
