/*
 * Plays the logo jingle over a still picture, reloads every scene's graphics once when the counter
 * is 5, and changes to the story scene when it reaches 120.
 */
#include "scenes/logo.h"

#include "frame/progress.h"
#include "frame/scene_table.h"

CsceneLogo::CsceneLogo() {
    frameCounter_ = 0;
    sceneSound = kit::loadSound("data/wav/logo.wav");
    ::loadImage("data/img/s_cut.png", backgroundImage);
}

void CsceneLogo::enter() {
    kit::setSoundVolume(sceneSound, kitVolume(bgmVolume));
    kit::playSound(sceneSound, kit::PLAY_BACK, true);
}

void CsceneLogo::update() {
    if (frameCounter_ == 5) reloadAllGraphics();
    ++frameCounter_;
    if (frameCounter_ >= 120) changeScene(SCENE_ADV);
}

void CsceneLogo::draw() { kit::drawImage(0, 0, backgroundImage, true); }

void CsceneLogo::loadGraphics() { ::loadImage("data/img/s_cut.png", backgroundImage); }
