/*
 * Looks for the content folder by testing candidate directories for both data/img and data2, and
 * returns the first that holds them, in a fixed order.
 */
#include "rules/content.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDir(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// As the game tells a game folder: its pictures and its stages.
bool holdsContent(const std::string& folder) { return isDir(folder + "data/img") && isDir(folder + "data2"); }

// Follows the Linux /proc/self/exe link to get the running program's folder with its trailing
// slash. A failed read gives an empty string.
std::string exeDir() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace

std::string findContentFolder(const std::string& installedData) {
    // An empty prefix tests the paths relative to the working directory.
    if (holdsContent("")) return ".";
    const std::string own = exeDir();
    if (!own.empty() && holdsContent(own)) return own;
    if (!installedData.empty() && holdsContent(installedData + "/")) return installedData;
    // A relocated install: <prefix>/bin beside <prefix>/share/velmora.
    if (!own.empty() && holdsContent(own + "../share/velmora/")) return own + "../share/velmora";
    return {};
}
