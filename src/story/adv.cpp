/*
 * Runs a story as a scene: each update feeds CadvScript lines from the open script file one page
 * at a time, advances its typing and plays its typing sound. Once the file is at its end with no
 * page pending, the scene changes to the scene that follows the story. draw() renders what the
 * interpreter holds: portraits by place, the window and the typed part of each page line. The
 * finished look adds a backdrop for each story, darkened solid copies of portraits that are not
 * speaking, and a name plate. The backdrops and darkened copies are cached, and loadGraphics()
 * drops both caches.
 */
#include "story/adv.h"

#include <string>

#include "frame/language.h"
#include "frame/progress.h"
#include "look/look.h"

namespace {
// The window's own navy, which quiet portraits sink toward.
constexpr kit::Color QUIET_SHADE = 0x10102a;
}  // namespace

CsceneAdv::CsceneAdv() {
    advNo = 0;
    script_.currentPlace = 0;
    // typingSe[0], used at a story's start and by <SE_SET_0>, is the shoot16 sound; typingSe[1] is
    // shoot15.
    int se1 = kit::loadSound("data/wav/shoot15.wav");
    int se0 = kit::loadSound("data/wav/shoot16.wav");
    script_.setTypingSounds(se0, se1);
}

CsceneAdv::~CsceneAdv() { closeScript(); }

void CsceneAdv::loadGraphics() {
    int handles[PORTRAIT_COUNT];
    ::loadImage("data/img/adv_yukika.png", handles[PORTRAIT_YUKIKA]);
    ::loadImage("data/img/adv_kasumi.png", handles[PORTRAIT_KASUMI]);
    ::loadImage("data/img/adv_ilse.png", handles[PORTRAIT_ILSE]);
    ::loadImage("data/img/adv_veruna.png", handles[PORTRAIT_VERUNA_0]);
    ::loadImage("data/img/adv_veruna.png", handles[PORTRAIT_VERUNA_1]);
    ::loadImage("data/img/adv_nagisa.png", handles[PORTRAIT_NAGISA_0]);
    ::loadImage("data/img/adv_nagisa.png", handles[PORTRAIT_NAGISA_1]);
    ::loadImage("data/img/adv_nagisa.png", handles[PORTRAIT_NAGISA_2]);
    ::loadImage("data/img/adv_nagisa.png", handles[PORTRAIT_NAGISA_3]);
    ::loadImage("data/img/adv_window.png", windowImage_);
    // A reload gives new handles, so the cached backdrops and darkened copies, made from the old
    // ones, are rebuilt on first use.
    for (bool& b : backdropLoaded_) b = false;
    quiet_.clear();
    script_.setPortraitImages(handles);
}

void CsceneAdv::closeScript() {
    if (scriptFile_ != 0) kit::fileClose(scriptFile_);
    scriptFile_ = 0;
}

void CsceneAdv::enter() {
    script_.start();
    int volume = kitVolume(seVolume);
    kit::setSoundVolume(script_.typingSe[0], volume);
    kit::setSoundVolume(script_.typingSe[1], volume);
    // Resetting the count starts the six-frame key delay in update() again for each story.
    frameCount_ = 0;
    // Any file left open by an earlier story is closed first; when advNo names no story,
    // scriptFile_ stays 0.
    closeScript();
    const char* path = advScriptPath(advNo);
    scriptFile_ = path ? kit::fileOpen(path) : 0;
    resetInput();
}

void CsceneAdv::leave() {
    kit::setFontSize(16);
    closeScript();
}

void CsceneAdv::update() {
    // Keys are not read in the first six frames, so the press that started
    // the story cannot cut it short.
    if (frameCount_ > 5) updateInput();
    frameCount_ += 1;
    // A page is read only when none is loaded, so the file's end with no page pending means the
    // whole script has been typed.
    if (!script_.pageLoaded && kit::fileEof(scriptFile_) != 0) {
        changeScene(advNextScene(advNo));
        return;
    }
    if (input[BTN_1].pressed) {
        // Only the opening may be skipped; the other stories are earned.
        if (advNo == 0) changeScene(SCENE_TITLE);
        // This frame does no reading or typing, in every story and not only in the one that can be
        // skipped.
        return;
    }
    if (!script_.pageLoaded) {
        int file = scriptFile_;
        // A failed fileGets counts as the end of the script, which closes the page.
        script_.readPage([file](char* buf, int size) { return kit::fileGets(buf, size, file) != -1; });
    }
    if (script_.tick()) kit::playSound(script_.currentTypingSe, kit::PLAY_BACK, true);
}

void CsceneAdv::drawBackdrop() {
    const char* name = advStoryName(advNo);
    if (!name || advNo < 0 || advNo >= BACKDROP_SLOTS) return;
    // Slots are indexed by advNo, so each story loads its backdrop once.
    if (!backdropLoaded_[advNo]) {
        backdrops_[advNo] = look::loadPicture((std::string("data/img/advbg_") + name + ".png").c_str());
        backdropLoaded_[advNo] = true;
    }
    kit::drawImage(0, 0, backdrops_[advNo], false);
}

void CsceneAdv::drawNamePlate() {
    const char* name = script_.speakerName(language::english());
    if (!name) return;
    // Over the window's top left corner, left of where the text starts.
    look::drawPlate(40, 330, 26, name, look::GOLD_LIGHT);
}

int CsceneAdv::quietPortrait(int handle) {
    auto found = quiet_.find(handle);
    // The first request for a handle makes its darkened copy; later requests reuse it.
    if (found == quiet_.end()) found = quiet_.emplace(handle, kit::tintedImage(handle, QUIET_SHADE, 110)).first;
    return found->second;
}

void CsceneAdv::draw() {
    const bool finished = look::finished();
    if (finished) drawBackdrop();
    int speaker = script_.speakerPlace();
    // Any place showing the speaker's image is skipped, so a portrait put into several places is
    // drawn once, opaque, at the speaker's place.
    for (int i = 0; i < ADV_PLACE_COUNT; ++i) {
        int h = script_.placeImage[i];
        if (h == -1) continue;
        if (speaker != -1 && h == script_.placeImage[speaker]) continue;
        if (finished) {
            kit::drawImage(ADV_PLACE_POS[i].x, ADV_PLACE_POS[i].y, quietPortrait(h), true);
            continue;
        }
        kit::setBlendMode(kit::BLEND_ALPHA, 100);
        kit::drawImage(ADV_PLACE_POS[i].x, ADV_PLACE_POS[i].y, h, true);
    }
    kit::setBlendMode(kit::BLEND_NONE, 255);
    if (speaker != -1) {
        kit::setBlendMode(kit::BLEND_NONE, 255);
        kit::drawImage(ADV_PLACE_POS[speaker].x, ADV_PLACE_POS[speaker].y, script_.placeImage[speaker], true);
    }
    // The finished look's window is solid inside its frame: the lower
    // portraits stand behind it, their faces above it, and no body shows
    // through the text.
    if (finished) kit::drawBox(8, 343, 632, 475, QUIET_SHADE, true);
    kit::drawImage(0, 323, windowImage_, true);
    for (int i = 0; i < PAGE_LINE_MAX; ++i) {
        int n = script_.visibleBytes(i);
        if (n <= 0) continue;
        // Only the bytes typed so far are converted, already cut back by visibleBytes to whole
        // characters.
        std::string text = kit::sjisToUtf8(script_.pageLine[i], static_cast<std::size_t>(n));
        // Lines are 18 pixels apart, so the fourth line (i = 3) is drawn at y 419.
        drawBlackOutlinedText(84, 365 + 18 * i, 0xFFFFFF, text.c_str());
    }
    if (finished) drawNamePlate();
}
