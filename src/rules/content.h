// Where the game's content is, for the programs that play the rules
// without the game's platform (the verifier, the ranking server): the
// working directory when it holds the content, else the program's own
// folder, else the installed content. "" when there is none.
#pragma once

#include <string>

// installedData: the install prefix's data folder (<prefix>/share/velmora).
std::string findContentFolder(const std::string& installedData);
