// Runs a program of the build (the headless game, a content tool) in a
// folder, as a player or the build would, and collects what it prints.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int exitCode = -1;  // -1: it did not start or did not exit normally
    std::string out;    // standard output, and standard error when merged
};

// Runs args[0] with the arguments args[1...] in dir (no shell: arguments
// need no quoting). Standard error goes into out too unless mergeErrors is
// false, in which case it is thrown away.
inline RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                            bool mergeErrors = true) {
    RunResult r;
    if (args.empty()) return r;
    // Everything the child needs is made before the fork: after it, the
    // child of a threaded test may not allocate.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return r;
    }
    if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        if (mergeErrors) {
            ::dup2(pipeFd[1], 2);
        } else {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

#ifdef HEADLESS_BIN
// velmora-headless of this build, run in dir with these arguments.
inline RunResult runHeadless(const std::filesystem::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), HEADLESS_BIN);
    return runProgram(dir, args);
}
#endif

}  // namespace testing_support
