// The ranking screens in English: the ranking ID and upload screen and the
// ranking screen, their messages and units, in one table (english.cpp).
#pragma once

// The text to show for a Japanese ranking text (a printf format where the
// Japanese one is): its English when the game shows English, else itself.
const char* netText(const char* japanese);
// Whether the table holds an English for the text (for tests).
bool netTextTranslated(const char* japanese);
