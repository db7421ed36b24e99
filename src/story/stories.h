// Which story plays when: the one table of the stories, the stage clears
// that lead to them and the scene that follows each.
#pragma once

constexpr int NO_STORY = -1;

// The story that follows the clear of a stage, or NO_STORY when the clear
// goes back to the map. Stage 24 ends the main route: its story is the
// ending, or the true ending once the last stages of the four extra routes
// (39, 47, 54 and 59) are cleared as well; those four lead to the item
// stories. Reads the stage states of the progress record.
int storyAfterClear(int stage);
// The script of story n in the language the game shows (English scripts
// under data/txt/en), or nullptr when n names no story.
const char* advScriptPath(int n);
// The name of story n's script without folder and ".txt" ("opening",
// "item1", ...), or nullptr when n names no story.
const char* advStoryName(int n);
// The scene that follows story n.
int advNextScene(int n);
