/*
 * Keeps the one table of stories, each with its number, script name, Japanese and English script
 * paths and following scene. The lookups search this table by story number and take the first
 * match. storyAfterClear turns a cleared stage into the story number that these lookups take.
 */
#include "story/stories.h"

#include "frame/language.h"
#include "frame/progress.h"
#include "frame/scene.h"

namespace {

struct Story {
    int number;
    const char* name;
    const char* path;
    const char* englishPath;
    int next;
};

// Numbers are advNo values; a number not in the table gets nullptr for its path and name, and the
// title scene as its next scene.
constexpr Story STORIES[] = {
    {0, "opening", "data/txt/opening.txt", "data/txt/en/opening.txt", SCENE_TITLE},
    {1, "ending", "data/txt/ending.txt", "data/txt/en/ending.txt", SCENE_TITLE},
    {2, "item1", "data/txt/item1.txt", "data/txt/en/item1.txt", SCENE_STAGE_SELECT},
    {3, "item2", "data/txt/item2.txt", "data/txt/en/item2.txt", SCENE_STAGE_SELECT},
    {4, "item3", "data/txt/item3.txt", "data/txt/en/item3.txt", SCENE_STAGE_SELECT},
    {5, "ending_true", "data/txt/ending_true.txt", "data/txt/en/ending_true.txt", SCENE_TITLE},
    {7, "item4", "data/txt/item4.txt", "data/txt/en/item4.txt", SCENE_STAGE_SELECT},
};

}  // namespace

int storyAfterClear(int stage) {
    switch (stage) {
    case 24: {
        // The true ending (5) needs all four extra routes' last stages cleared; if any one of them
        // is not, stage 24 leads to the plain ending (1).
        const bool all = stageState[39] == STAGE_CLEARED && stageState[47] == STAGE_CLEARED &&
                         stageState[54] == STAGE_CLEARED && stageState[59] == STAGE_CLEARED;
        return all ? 5 : 1;
    }
    case 39: return 2;
    case 47: return 3;
    case 54: return 4;
    case 59: return 7;
    default: return NO_STORY;
    }
}

const char* advScriptPath(int n) {
    for (const Story& s : STORIES)
        if (s.number == n) return language::english() ? s.englishPath : s.path;
    return nullptr;
}

const char* advStoryName(int n) {
    for (const Story& s : STORIES)
        if (s.number == n) return s.name;
    return nullptr;
}

int advNextScene(int n) {
    for (const Story& s : STORIES)
        if (s.number == n) return s.next;
    return SCENE_TITLE;  // no such story: back to the menu
}
