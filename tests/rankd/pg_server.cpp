#include "pg_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace rankd_test {

namespace fs = std::filesystem;

namespace {

const std::string INITDB_ARGS = "-U postgres -A trust -E UTF8 --locale=C --no-sync";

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
    if (!copyCluster() && run("initdb", "-D " + dir_ + "/data " + INITDB_ARGS) != 0) {
        error_ = "initdb failed: " + readFile(dir_ + "/initdb.log");
        return;
    }
    ok_ = start();
}

// A fresh cluster is the same for every test program: the first one to
// need it makes it once for the build (under a lock), the others copy it,
// which takes a fraction of initdb's time. False when there is none to
// copy; initdb then makes this program's own.
bool PgServer::copyCluster() {
    const std::string shared = PG_TEMPLATE_DIR;
    if (shared.empty()) return false;
    const int lock = ::open((shared + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return false;
    bool there = false;
    if (flock(lock, LOCK_EX) == 0) {
        std::error_code ec;
        there = fs::exists(shared + "/data/PG_VERSION", ec);
        if (!there) {
            // Made beside it (the same file system), then moved whole to
            // where the others look.
            const std::string made = shared + ".new";
            fs::remove_all(made, ec);
            fs::create_directories(made, ec);
            if (switchUser_ && chown(made.c_str(), uid_, gid_) != 0) ec = std::make_error_code(std::errc::permission_denied);
            if (!ec && run("initdb", "-D " + made + "/data " + INITDB_ARGS) == 0) {
                fs::remove_all(shared, ec);
                fs::create_directories(shared, ec);
                fs::rename(made + "/data", shared + "/data", ec);
                there = !ec;
            }
            fs::remove_all(made, ec);
        }
    }
    close(lock);
    if (!there) return false;
    // cp -a keeps the owner (nobody, under root) and the folder's mode 0700.
    const std::string copy = "cp -a '" + shared + "/data' '" + dir_ + "/data'";
    return std::system(copy.c_str()) == 0;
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
