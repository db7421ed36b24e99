#include "pg_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace rankd_test {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

PgServer& PgServer::shared() {
    static PgServer server;
    return server;
}

PgServer::PgServer() {
    if (std::string(PG_BINDIR).empty()) {
        error_ = "PostgreSQL's server programs were not found at build time (install-deps installs postgresql)";
        return;
    }
    char tmpl[] = "/tmp/velmora-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    dir_ = tmpl;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            error_ = "running as root and there is no user nobody to run PostgreSQL as";
            return;
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        switchUser_ = true;
        if (chown(dir_.c_str(), uid_, gid_) != 0) {
            error_ = "cannot give the temporary folder to nobody";
            return;
        }
    }
    chmod(dir_.c_str(), 0700);
    if (run("initdb", "-D " + dir_ + "/data -U postgres -A trust -E UTF8 --locale=C --no-sync") != 0) {
        error_ = "initdb failed: " + readFile(dir_ + "/initdb.log");
        return;
    }
    ok_ = start();
}

PgServer::~PgServer() {
    if (running_) stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// Runs a PostgreSQL program in the folder (as nobody under root), its
// output in the folder's PROGRAM.log; the exit status.
int PgServer::run(const std::string& program, const std::string& args) {
    std::string log = dir_ + "/" + program + ".log";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || chdir(dir_.c_str()) != 0) _exit(127);
        if (switchUser_ && fchown(fd, uid_, gid_) != 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        std::string command = std::string(PG_BINDIR) + "/" + program + " " + args;
        if (switchUser_) {
            std::string reuid = "--reuid=" + std::to_string(uid_), regid = "--regid=" + std::to_string(gid_);
            execlp("setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--clear-groups", "sh", "-c", command.c_str(),
                   static_cast<char*>(nullptr));
        } else {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PgServer::start() {
    // Only the socket in the folder; no TCP port. The tests kill
    // velmora-rankd, never PostgreSQL or the machine, so commits need not
    // wait for the disk.
    int rc = run("pg_ctl", "-D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " + dir_ +
                               " -c listen_addresses='' -c max_connections=200 -c fsync=off\" start");
    running_ = rc == 0;
    if (!running_) error_ = "pg_ctl start failed: " + readFile(dir_ + "/pg_ctl.log") + readFile(dir_ + "/server.log");
    return running_;
}

bool PgServer::stop() {
    bool ok = run("pg_ctl", "-D " + dir_ + "/data -m fast -w -t 60 stop") == 0;
    running_ = false;
    return ok;
}

std::string PgServer::newDatabase() {
    std::string name = "rankd" + std::to_string(++databases_);
    std::string admin = "postgresql:///postgres?host=" + dir_ + "&user=postgres";
    PGconn* c = PQconnectdb(admin.c_str());
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
    PQfinish(c);
    return "postgresql:///" + name + "?host=" + dir_ + "&user=postgres";
}

}  // namespace rankd_test
