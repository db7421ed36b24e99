// A real PostgreSQL server for the tests: a fresh cluster (initdb's, made
// once per build and copied) and pg_ctl in a temporary folder, listening
// on a Unix socket there only. PostgreSQL refuses to run
// as root, so under root it runs as the user nobody, which owns the folder.
#pragma once

#include <string>

namespace rankd_test {

class PgServer {
public:
    // The server of this test program, started on first use and stopped
    // when the program ends.
    static PgServer& shared();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // A new empty database; the address velmora-rankd takes.
    std::string newDatabase();
    // Stops and starts the server again (the databases stay).
    bool stop();
    bool start();

private:
    PgServer();
    int run(const std::string& program, const std::string& args);
    bool copyCluster();

    std::string dir_;
    bool ok_ = false;
    bool running_ = false;
    std::string error_;
    int databases_ = 0;
    unsigned uid_ = 0, gid_ = 0;
    bool switchUser_ = false;
};

}  // namespace rankd_test
