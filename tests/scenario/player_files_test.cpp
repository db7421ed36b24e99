// Where the player's files go when the game folder cannot take them, and
// which folder is the game folder at all, through the real headless game.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TempGame;

// The headless game as a player who may not write the game folder: under
// root (which writes anywhere) as the user nobody, else as this user with
// the folder made read-only. Standard error is kept apart.
class OtherPlayer {
public:
    OtherPlayer() {
        // Only when running as root does this look up the user nobody to switch to; otherwise uid_
        // and gid_ keep their -1 sentinels and run() starts the game as the current user. If root
        // has no such user, error_ is set, and each test asserts error() is empty before going on.
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (pw) {
                uid_ = pw->pw_uid;
                gid_ = pw->pw_gid;
            } else {
                error_ = "running as root and there is no user nobody";
            }
        }
    }
    const std::string& error() const { return error_; }

    // A folder this player owns (and so may write).
    void own(const fs::path& p) const {
        // With the default replace option this sets exactly mode 0755. The chown happens only when
        // a user to switch to was found, so under root the folder becomes nobody's; otherwise the
        // current user already owns it.
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        if (uid_ != static_cast<uid_t>(-1)) {
            EXPECT_EQ(::chown(p.c_str(), uid_, gid_), 0) << p;
        }
    }
    // A folder this player may read but not write.
    static void readOnly(const fs::path& p) {
        // Mode 0555 clears every write bit. Under root this still works because the child drops to
        // nobody, who falls under "others".
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    // Adds the owner's bits back without touching the others, so the folder can be changed again
    // once the run is over.
    static void writable(const fs::path& p) { fs::permissions(p, fs::perms::owner_all, fs::perm_options::add); }

    struct Result {
        int exitCode = -1;
        std::string out, err;
    };
    // The child gets a three-variable environment in which both XDG_DATA_HOME and HOME point at
    // dataHome, so any data folder the game derives from either one lands under it. It also runs
    // in dir as its working folder.
    Result run(const fs::path& dir, const std::vector<std::string>& args, const std::string& dataHome) const {
        std::vector<std::string> all = {HEADLESS_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string xdg = "XDG_DATA_HOME=" + dataHome;
        const std::string home = "HOME=" + dataHome;
        std::vector<char*> envp = {const_cast<char*>(xdg.c_str()), const_cast<char*>(home.c_str()),
                                   const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        // If either pipe fails, the Result keeps exitCode -1 and no child is started.
        int out[2], err[2];
        Result r;
        if (::pipe(out) != 0) return r;
        if (::pipe(err) != 0) return r;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            // Groups must be dropped before the user, since nobody may no longer change them. A
            // failed drop exits 126, and a failed chdir or execve exits 127, so each failure shows
            // up as a distinct exit code.
            if (uid_ != static_cast<uid_t>(-1) &&
                (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0))
                ::_exit(126);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has already closed both write ends, so each drain reaches end of file once
        // the child's copies close at exit.
        r.out = drain(out[0]);
        r.err = drain(err[0]);
        int status = 0;
        // The wait is retried when a signal interrupts it, so the status always comes from the
        // child's actual end.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal reports -1, the same value as a run that never started.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

private:
    // Reads until end of file. An interrupted read is retried, while any other read error ends the
    // string early. The descriptor is closed either way.
    static std::string drain(int fd) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) s.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return s;
    }
    // -1 means "stay the current user"; run() and own() test for exactly this value.
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    std::string error_;
};

// Reads a little-endian 32-bit value at byte offset 252 of the save, and returns -1 for a file too
// short to hold it. For example, bytes 03 00 00 00 give 3.
int stageState0(const std::string& save) {
    if (save.size() < 256) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(save.data()) + 252;
    // The top byte is shifted as unsigned so that a value of 0x80 or more does not overflow int.
    return static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
}

// The first replay clears stage 0 and ends on the map.
std::vector<std::string> clearStageZero() {
    const std::string replay = std::string(SOURCE_DIR) + "/tests/replays/stage0.txt";
    std::string last;
    // The braced list holds a single string, so the body runs once over the whole replay. Each
    // non-blank line not starting with # leaves its text before the first space in last; a final
    // line "712 -" gives "712".
    for (std::string line : {testing_support::readFile(replay)}) {
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t end = line.find('\n', at);
            const std::string l = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!l.empty() && l[0] != '#') last = l.substr(0, l.find(' '));
            at = end == std::string::npos ? line.size() : end + 1;
        }
    }
    // The run is 60 frames past the replay's last input, so 712 gives 772. stoll throws if the
    // replay has no input line.
    return {"--stage", "0", "--frames", std::to_string(std::stoll(last) + 60), "--input", replay};
}

TEST(PlayerFiles, AGameFolderThePlayerCannotWriteKeepsThemInTheDataFolder) {
    const OtherPlayer player;
    ASSERT_EQ(player.error(), "");
    TempGame game;
    TempDir data("velmora-data");
    player.own(data.path());
    OtherPlayer::readOnly(game.dir());
    // data2 is made read-only too, so the stage cache has to go to the data folder as well.
    OtherPlayer::readOnly(game.path("data2"));

    const auto r = player.run(game.dir(), clearStageZero(), data.path().string());
    // Made writable again before the ASSERTs, because a failing ASSERT returns early and would
    // otherwise leave the folder read-only.
    OtherPlayer::writable(game.dir());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" scene=3"), std::string::npos) << "back on the map: " << r.out;
    EXPECT_EQ(r.err, "") << "nothing to complain of";

    // The game nests its files in a velmora folder under XDG_DATA_HOME.
    const fs::path kept = data.path() / "velmora";
    const std::string save = testing_support::readFile(kept / "HiScore.dat");
    EXPECT_EQ(save.size(), PROGRESS_FILE_SIZE);
    EXPECT_EQ(stageState0(save), 3) << "the clear is kept";
    EXPECT_TRUE(fs::exists(kept / "runs" / "stage0.txt")) << "and its run";
    EXPECT_TRUE(fs::exists(kept / "data2" / "st" / "_stage0.ddv")) << "and the stage cache";
    // Said once, in the log beside them.
    const std::string log = testing_support::readFile(kept / "log.txt");
    const std::string line = "the game folder " + game.dir().string() + "/ cannot be written";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("are kept in " + kept.string() + "/"), std::string::npos) << log;
    // Since the line was found, equal first and last positions mean it appears exactly once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    // Nothing may be left in the game folder itself.
    for (const char* name : {"HiScore.dat", "runs", "log.txt"}) EXPECT_FALSE(fs::exists(game.path(name))) << name;
}

TEST(PlayerFiles, WhenNoFolderCanBeWrittenTheTitleAndStandardErrorSaySo) {
    const OtherPlayer player;
    ASSERT_EQ(player.error(), "");
    TempGame game;
    TempDir shots("velmora-shots");
    player.own(shots.path());
    TempDir data("velmora-data");
    player.own(data.path());
    // Only the game folder is read-only here; the data folder decides which case each shot shows.
    OtherPlayer::readOnly(game.dir());
    // Past the logo and the opening, on the title.
    game.write("input.txt", "125 z\n128 -\n");
    // Runs 170 frames with a shot at frame 160. It returns the run's standard error and the PNG's
    // bytes.
    auto titleShot = [&](const std::string& name, const fs::path& dataHome) {
        const std::string png = (shots.path() / name).string();
        auto r = player.run(game.dir(), {"--frames", "170", "--input", "input.txt", "--shot", "160:" + png},
                            dataHome.string());
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("frames=170 scene=0"), std::string::npos) << r.out;
        return std::make_pair(r.err, testing_support::readFile(png));
    };
    const auto fine = titleShot("fine.png", data.path());
    TempDir none("velmora-none");
    player.own(none.path());
    // Owned and then made read-only, so in this run neither the game folder nor the data folder
    // can be written.
    OtherPlayer::readOnly(none.path());
    const auto nowhere = titleShot("nowhere.png", none.path());
    OtherPlayer::writable(game.dir());
    OtherPlayer::writable(none.path());

    EXPECT_EQ(fine.first, "");
    // Exactly one newline, so the warning is a single line.
    EXPECT_EQ(std::count(nowhere.first.begin(), nowhere.first.end(), '\n'), 1) << nowhere.first;
    EXPECT_NE(nowhere.first.find("can be written: nothing will be saved"), std::string::npos) << nowhere.first;
    // These size checks keep a missing or empty shot from making the comparison below pass or fail
    // by accident.
    ASSERT_GT(fine.second.size(), 1000u);
    ASSERT_GT(nowhere.second.size(), 1000u);
    EXPECT_TRUE(fine.second != nowhere.second) << "the title shows it";
}

// A working folder holding only a part of the content (its own data2/,
// say) is no game folder: the program's own folder is.
TEST(PlayerFiles, AWorkingFolderWithOnlyStagesIsNoGameFolder) {
    TempGame game;
    const fs::path bin = game.path("velmora-headless");
    // The binary sits inside a game folder, while the run below starts from another one.
    fs::copy_file(HEADLESS_BIN, bin);
    game.write("keys.txt", "125 z\n128 -\n150 z\n152 -\n");  // to the map, which saves
    TempGame elsewhere;
    // Without data, elsewhere holds only part of the content.
    fs::remove(elsewhere.path("data"));
    // Snapshot of the file, to show afterwards that the run left elsewhere's stage files
    // untouched.
    const auto before = testing_support::readFile(elsewhere.path("data2/_stage0.csv"));

    // The working folder is elsewhere, so the save can only reach the game folder if the program
    // locates it from its own path.
    const RunResult r = testing_support::runProgram(
        elsewhere.dir(), {bin.string(), "--frames", "200", "--input", game.path("keys.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=200 scene=3"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(game.path("HiScore.dat")), PROGRESS_FILE_SIZE) << "saved in the game folder";
    EXPECT_FALSE(fs::exists(elsewhere.path("HiScore.dat")));
    EXPECT_EQ(testing_support::readFile(elsewhere.path("data2/_stage0.csv")), before);
}

// settings.ini kept elsewhere behind a link stays a link when the game
// writes it (here: LANGUAGE on the options screen).
TEST(PlayerFiles, ASettingsFileThatIsALinkStaysOne) {
    TempGame game;
    TempDir elsewhere("velmora-dotfiles");
    elsewhere.write("velmora.ini", "# mine\nshow_timer = 1\n");
    // Mode 0600, compared again at the end to show that rewriting through the link keeps it.
    fs::permissions(elsewhere.path("velmora.ini"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(elsewhere.path("velmora.ini"), game.path("settings.ini"));
    // Title, down to OPTION, in; the language line is the one above the
    // options' last (up twice from the first); Z switches it.
    game.write("input.txt",
               "125 z\n128 -\n150 down\n151 -\n170 z\n171 -\n190 up\n191 -\n200 up\n201 -\n210 z\n211 -\n");
    // 260 frames leave time for the last Z at frame 210 to switch the language and be written.
    const RunResult r = game.run({"--frames", "260", "--input", "input.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(game.path("settings.ini")));
    const std::string text = testing_support::readFile(elsewhere.path("velmora.ini"));
    EXPECT_NE(text.find("language = English"), std::string::npos) << text;
    EXPECT_NE(text.find("# mine"), std::string::npos) << text;
    EXPECT_EQ(fs::status(elsewhere.path("velmora.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
