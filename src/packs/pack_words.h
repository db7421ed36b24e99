// What the packs screen tells a player about an install or an export, in
// the player's language and words. The install and the export explain a
// refusal for the log, in the terms of the files ("the zip holds
// good/run.sh, a file a pack does not"); a player reads what it means for
// them ("This zip is not laid out as a stage pack"), with stages counted
// from 1 as everywhere the game shows them.
#pragma once

#include <string>

namespace packs {

// The player's line for a refusal of installZip or installDropped (the
// message, "refused: ..."), or for the reason an export gives.
std::string playerReason(const std::string& technical);

// The player's line for a pack installed from zipFile: its title and its
// number of stages.
std::string installedLine(const std::string& title, int stages);
// The player's line for a zip refused: its file name and the reason.
std::string refusedLine(const std::string& zipFile, const std::string& technical);

}  // namespace packs
