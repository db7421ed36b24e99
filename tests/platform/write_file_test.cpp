// The kill-safe write: what it leaves on disk besides the new bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/kit.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

// Returns only the nine permission bits, or 0 when stat fails. stat follows links, so a link reads
// as its target's mode.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A file holding "old" with this mode.
void make(const testing_support::TempDir& d, const char* rel, unsigned mode) {
    d.write(rel, "old");
    // The mode is set after writing, so it is exact and not reduced by the umask.
    fs::permissions(d.path(rel), static_cast<fs::perms>(mode));
}

// Each case prepares the folder, writes "new" to the name "file" and says
// where the bytes must land and with which mode.
TEST(WriteFileAtomic, KeepsTheModeAndFollowsLinks) {
    struct Case {
        const char* name;
        // Fills the empty case folder before the write.
        void (*prepare)(const testing_support::TempDir& dir);
        unsigned newMode;
        const char* landsIn;  // the file that must hold "new"
        unsigned mode;
        // Whether "file" must still be a symlink afterwards, meaning the write went to the target
        // and left the link in place.
        bool fileIsLink;
    };
    const Case cases[] = {
        {"a new file takes the mode asked for", [](const testing_support::TempDir&) {}, 0600, "file", 0600, false},
        {"a new file with the usual mode", [](const testing_support::TempDir&) {}, 0644, "file", 0644, false},
        {"a private file stays private", [](const testing_support::TempDir& d) { make(d, "file", 0600); }, 0644,
         "file", 0600, false},
        {"a file the player opened up stays open", [](const testing_support::TempDir& d) { make(d, "file", 0664); },
         0600, "file", 0664, false},
        {"a temporary file left by a crash gives its mode to nothing",
         [](const testing_support::TempDir& d) { make(d, "file.tmp", 0666); }, 0600, "file", 0600, false},
        {"a link is written through to its target",
         [](const testing_support::TempDir& d) {
             make(d, "real/target", 0640);
             // A relative link target resolves from the link's own folder, which here is the case
             // folder.
             fs::create_symlink("real/target", d.path("file"));
         },
         0600, "real/target", 0640, true},
        {"a chain of links, one of them absolute",
         [](const testing_support::TempDir& d) {
             make(d, "real/target", 0644);
             fs::create_symlink(d.path("real/target"), d.path("middle"));
             // "file" points at "middle", which holds an absolute path to the target, so both
             // kinds of link must be followed.
             fs::create_symlink("middle", d.path("file"));
         },
         0600, "real/target", 0644, true},
        {"a link whose target is not there yet makes the target",
         [](const testing_support::TempDir& d) {
             fs::create_directories(d.path("real"));
             // The link dangles; only the folder it points into exists.
             fs::create_symlink("real/target", d.path("file"));
         },
         0600, "real/target", 0600, true},
    };
    // With umask 022, neither 0644 nor 0600 loses a bit, so new files show exactly the mode asked
    // for. The 0664 case also keeps its group write bit, which this umask would clear.
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        testing_support::TempDir dir("velmora-write");
        c.prepare(dir);
        // Both roots point into the case folder, so the name "file" resolves there.
        kit::setFileRoots(dir.path().string(), dir.path().string());
        ASSERT_TRUE(kit::writeFileAtomic("file", "new", 3, c.newMode)) << c.name;
        EXPECT_EQ(dir.read(c.landsIn), "new") << c.name;
        EXPECT_EQ(modeOf(dir.path(c.landsIn)), c.mode) << c.name;
        EXPECT_EQ(fs::is_symlink(dir.path("file")), c.fileIsLink) << c.name;
        // Neither the target's temporary name nor the link's temporary name may be left behind.
        EXPECT_FALSE(fs::exists(dir.path(std::string(c.landsIn) + ".tmp"))) << c.name;
        EXPECT_FALSE(fs::exists(dir.path("file.tmp"))) << c.name;
    }
    ::umask(umaskBefore);
    // Resets the roots so that later tests do not resolve names into a case folder.
    kit::setFileRoots("", "");
}

}  // namespace
