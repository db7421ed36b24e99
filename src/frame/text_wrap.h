#pragma once
// Messages cut to the width a screen shows them in.

#include <string>
#include <vector>

// The text cut into lines no wider than width in the kit's current font: at
// a line break, at the last blank of a line where there is one, else
// between any two characters (Japanese has no blanks). The blanks cut at
// are dropped; nothing else is.
std::vector<std::string> wrapText(const std::string& text, int width);
