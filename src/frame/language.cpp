/*
 * Keeps the shown language in two flags filled from the "language" setting, and swaps a picture
 * under data/img/ for its copy under data/img/en/ when English is shown and that copy exists.
 */
#include "frame/language.h"

#include "frame/settings.h"
#include "platform/kit.h"

namespace language {
namespace {
bool englishShown = false;
bool known = false;
}  // namespace

bool english() { return englishShown; }

bool refresh() {
    const bool now = settings::getChoice("language", {"Japanese", "English"}, "Japanese") == "English";
    // The first refresh only sets known, so it never reports a change.
    const bool changed = known && now != englishShown;
    englishShown = now;
    known = true;
    return changed;
}

void setEnglishForTests(bool on) {
    englishShown = on;
    known = true;
}

std::string picturePath(const char* path) {
    static const std::string IMG = "data/img/";
    std::string p = path;
    if (!englishShown || p.rfind(IMG, 0) != 0) return p;
    std::string en = IMG + "en/" + p.substr(IMG.size());
    // A negative size from kit::fileSize falls back to the original path.
    return kit::fileSize(en.c_str()) >= 0 ? en : p;
}

}  // namespace language
