// The pack hub's tables in the PostgreSQL store, and its sessions on a
// connection of the store's pool. A change takes one advisory lock, so
// that two processes publishing at once never pick one code or one
// version twice.
#include <libpq-fe.h>

#include <cstdio>

#include "pack_store.h"

namespace rankd {

namespace {

// Every session's begin() takes this one key. The lock is transaction-scoped, so it is released at
// COMMIT or ROLLBACK, and pack changes from different processes run strictly one after another.
constexpr long long PACK_LOCK = 7666;

// Holds one pooled connection for its whole life; open_ records whether a transaction is in
// progress, so the destructor can end it before handing the connection back.
class PostgresSession final : public SqlSession {
public:
    PostgresSession(PGconn* c, std::function<void(PGconn*)> give) : c_(c), give_(std::move(give)) {}
    ~PostgresSession() override {
        // Rolling back before give_ keeps an open transaction, and the advisory lock it holds,
        // from going back to the pool with the connection.
        if (open_) rollback();
        give_(c_);
    }

    // Parameters go as text unless marked blob, which sends them as binary; `blob` asks for every
    // result column in binary, e.g. a BYTEA zip as raw bytes instead of its hex text.
    bool run(const std::string& sql, const std::vector<SqlParam>& params, std::vector<SqlRow>* rows,
             bool blob) override {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const SqlParam& p : params) {
            values.push_back(p.value.c_str());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.blob ? 1 : 0);
        }
        PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                   lengths.data(), formats.data(), blob ? 1 : 0);
        const ExecStatusType status = PQresultStatus(r);
        // COMMAND_OK covers statements without rows (BEGIN, INSERT) and TUPLES_OK covers SELECT;
        // any other status fails, and *rows is then left as it was.
        const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (ok && rows) {
            rows->clear();
            for (int i = 0; i < PQntuples(r); ++i) {
                SqlRow row;
                for (int c = 0; c < PQnfields(r); ++c)
                    row.emplace_back(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c)));
                rows->push_back(std::move(row));
            }
        }
        PQclear(r);
        return ok;
    }

    bool begin() override {
        // open_ follows BEGIN alone. If the lock query then fails, the transaction still counts as
        // open and rollback() or the destructor ends it.
        open_ = run("BEGIN", {}, nullptr, false);
        return open_ && run("SELECT pg_advisory_xact_lock($1)", {PACK_LOCK}, nullptr, false);
    }
    bool commit() override {
        // After a failed COMMIT open_ stays true, so a later rollback() or the destructor still
        // sends ROLLBACK.
        if (!run("COMMIT", {}, nullptr, false)) return false;
        open_ = false;
        return true;
    }
    void rollback() override {
        // ROLLBACK is sent only while a transaction is open, so calling this twice is harmless.
        if (open_) run("ROLLBACK", {}, nullptr, false);
        open_ = false;
    }
    void fail(const char* what) override {
        // libpq messages end in a newline; stripping it keeps each log entry on one line.
        std::string message = PQerrorMessage(c_);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, message.c_str());
    }
    bool notifyChanged() override {
        // Empty payloads. The store's listener reads an empty velmora_runs payload as every stage
        // (-1). Inside a transaction the notices go out only at COMMIT.
        return run("SELECT pg_notify('velmora_rankings', ''), pg_notify('velmora_runs', '')", {}, nullptr, false);
    }

private:
    PGconn* c_;
    std::function<void(PGconn*)> give_;
    bool open_ = false;
};

}  // namespace

SqlConnect postgresPackSessions(std::function<PGconn*()> take, std::function<void(PGconn*)> give) {
    // Each call takes a connection from the pool, waiting if all are in use; the session returns
    // it through give when destroyed.
    return [take, give] { return std::make_unique<PostgresSession>(take(), give); };
}

// As in the SQLite store (store_packs_sqlite.cpp).
std::vector<std::string> postgresPackSchema() {
    // Every statement uses IF NOT EXISTS, so running the list against an existing database leaves
    // it unchanged.
    return {
        "CREATE TABLE IF NOT EXISTS pack ("
        " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
        " code TEXT NOT NULL UNIQUE,"
        " account BIGINT NOT NULL REFERENCES account(seq),"
        " name TEXT NOT NULL,"
        " down INTEGER NOT NULL DEFAULT 0,"
        " downloads BIGINT NOT NULL DEFAULT 0,"
        " likes BIGINT NOT NULL DEFAULT 0,"
        " UNIQUE (account, name))",
        "CREATE TABLE IF NOT EXISTS pack_version ("
        " pack BIGINT NOT NULL REFERENCES pack(id),"
        " version INTEGER NOT NULL,"
        " title TEXT NOT NULL,"
        " author TEXT NOT NULL,"
        " search TEXT NOT NULL,"
        " stages INTEGER NOT NULL,"
        " floats INTEGER NOT NULL,"
        " zip BYTEA NOT NULL,"
        " published BIGINT NOT NULL,"
        " down INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (pack, version))",
        "CREATE TABLE IF NOT EXISTS pack_stage ("
        " pack BIGINT NOT NULL REFERENCES pack(id),"
        " version INTEGER NOT NULL,"
        " stage INTEGER NOT NULL,"
        " fingerprint TEXT NOT NULL,"
        " PRIMARY KEY (pack, version, stage))",
        "CREATE TABLE IF NOT EXISTS pack_download ("
        " pack BIGINT NOT NULL,"
        " address TEXT NOT NULL,"
        " day BIGINT NOT NULL,"
        " PRIMARY KEY (pack, address, day))",
        "CREATE TABLE IF NOT EXISTS pack_like ("
        " pack BIGINT NOT NULL,"
        " account BIGINT NOT NULL,"
        " PRIMARY KEY (pack, account))",
        "CREATE TABLE IF NOT EXISTS pack_clear ("
        " pack BIGINT NOT NULL,"
        " account BIGINT NOT NULL,"
        " stage INTEGER NOT NULL,"
        " at BIGINT NOT NULL,"
        " PRIMARY KEY (pack, account, stage))",
        "CREATE INDEX IF NOT EXISTS pack_clear_recent ON pack_clear (pack, at)",
        "CREATE TABLE IF NOT EXISTS admin_log ("
        " seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
        " at BIGINT NOT NULL,"
        " line TEXT NOT NULL)",
    };
}

}  // namespace rankd
