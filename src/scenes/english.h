// The menus in English: every Japanese text of the title, options, map,
// help and credits screens with its English, in one table (english.cpp).
#pragma once

// The text to show for a Japanese menu text: its English when the game
// shows English, the text itself otherwise.
const char* menuText(const char* japanese);
// Whether the table holds an English for the text (for tests).
bool menuTextTranslated(const char* japanese);
