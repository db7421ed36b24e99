// The stage's panels in English: the clear and retry panels and the
// advice lines, in one table (english.cpp).
#pragma once

// The text to show for a Japanese panel text (a printf format where the
// Japanese one is): its English when the game shows English, else itself.
const char* panelText(const char* japanese);
// Whether the table holds an English for the text (for tests).
bool panelTextTranslated(const char* japanese);
