// The scene table: one object per screen, in the slots of the scene
// indices. The frame keeps the table and runs it; which scene fills which
// slot is up to the program that runs the game (see runGame).
#pragma once

#include <memory>

#include "frame/scene.h"

// The scene in a slot, or null for an empty slot or an index outside it.
CsceneCommon* scene(int index);
// Puts a scene into a slot (the program's scene table, or a test's own).
void installScene(int index, std::unique_ptr<CsceneCommon> scene);
void destroyScenes();
// One frame's scene dispatch: enter, update, leave, draw. A menu screen's
// update reads Return as button 1 and Escape as button 2, whatever the
// bindings (kit::setMenuKeys).
void dispatchScenes();
// Called after every frame's draw with the scene drawn (the look's fade
// between screens); null for none.
using AfterDraw = void (*)(int scene);
void setAfterDraw(AfterDraw hook);
// The menus: title, options, map, help, credits, the ranking screens and
// CONTROLS; not the logo, the stories or a stage.
bool isMenuScene(int index);
// Calls loadGraphics on every scene in the fixed reload order. The frame
// does this after a window-mode switch, the logo once at start-up.
void reloadAllGraphics();
// Reads the language setting again; when it changed, releases every picture
// and has every scene load its own again (some pictures hold words), so a
// switch shows at once. Returns whether it changed. The frame calls it
// once a frame.
bool followLanguage();
