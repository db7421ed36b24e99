/*
 * Starts helper programs with posix_spawnp and keeps their process IDs in a static list until
 * waitpid reports them, so ended helpers do not stay as zombies. spawnDetached records each child
 * it starts and then calls reapChildren. reapChildren drops every ID whose non-blocking waitpid
 * returns non-zero.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

namespace kit {
namespace {
// Helpers started and not yet collected.
std::vector<pid_t>& children() {
    static std::vector<pid_t> c;
    return c;
}
}  // namespace

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // A terminal browser must not take the game's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (started) children().push_back(pid);
    reapChildren();
    return started;
}

void reapChildren() {
    auto& c = children();
    c.erase(std::remove_if(c.begin(), c.end(),
                           [](pid_t pid) {
                               int status = 0;
                               // waitpid gives 0 while the child still runs. It gives the pid once
                               // the child has ended, or -1 on an error, and both remove the
                               // entry.
                               return ::waitpid(pid, &status, WNOHANG) != 0;
                           }),
            c.end());
}

}  // namespace kit
