// The pack hub's tables in the SQLite store, and its sessions on the
// store's one writing connection (taken with the store's lock, so a pack
// change and an upload never interleave).
#include <sqlite3.h>

#include <cstdio>

#include "pack_store.h"

namespace rankd {

namespace {

class SqliteSession final : public SqlSession {
public:
    SqliteSession(sqlite3* db, std::mutex& lock) : db_(db), hold_(lock) {}
    ~SqliteSession() override {
        if (open_) rollback();
    }

    bool run(const std::string& sql, const std::vector<SqlParam>& params, std::vector<SqlRow>* rows, bool) override {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        bool ok = true;
        // $1.. are named parameters to SQLite: bound by their names.
        for (std::size_t i = 0; i < params.size() && ok; ++i) {
            const int at = sqlite3_bind_parameter_index(st, ("$" + std::to_string(i + 1)).c_str());
            if (at == 0) continue;
            const SqlParam& p = params[i];
            const int n = static_cast<int>(p.value.size());
            ok = (p.integer ? sqlite3_bind_int64(st, at, std::stoll(p.value))
                  : p.blob  ? sqlite3_bind_blob(st, at, p.value.data(), n, SQLITE_TRANSIENT)
                            : sqlite3_bind_text(st, at, p.value.data(), n, SQLITE_TRANSIENT)) == SQLITE_OK;
        }
        if (rows) rows->clear();
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!rows) continue;
            SqlRow row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const void* data = sqlite3_column_blob(st, c);
                row.emplace_back(data ? static_cast<const char*>(data) : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return ok && rc == SQLITE_DONE;
    }

    bool begin() override { return open_ = run("BEGIN IMMEDIATE", {}, nullptr, false); }
    bool commit() override {
        if (!run("COMMIT", {}, nullptr, false)) return false;
        open_ = false;
        return true;
    }
    void rollback() override {
        if (open_) run("ROLLBACK", {}, nullptr, false);
        open_ = false;
    }
    void fail(const char* what) override { std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, sqlite3_errmsg(db_)); }

private:
    sqlite3* db_;
    std::lock_guard<std::mutex> hold_;
    bool open_ = false;
};

}  // namespace

SqlConnect sqlitePackSessions(sqlite3* db, std::mutex& lock) {
    return [db, &lock] { return std::make_unique<SqliteSession>(db, lock); };
}

// A pack's code is its name for good; its latest version up is what lists
// show. Versions keep the zip as uploaded and, per stage, the fingerprint
// its board is kept under. The counts of lists are kept beside the pack
// (downloads, likes) or read from the clears by their index.
std::vector<std::string> sqlitePackSchema() {
    return {
        "CREATE TABLE IF NOT EXISTS pack ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " code TEXT NOT NULL UNIQUE,"
        " account INTEGER NOT NULL REFERENCES account(seq),"
        " name TEXT NOT NULL,"
        " down INTEGER NOT NULL DEFAULT 0,"
        " downloads INTEGER NOT NULL DEFAULT 0,"
        " likes INTEGER NOT NULL DEFAULT 0,"
        " UNIQUE (account, name))",
        "CREATE TABLE IF NOT EXISTS pack_version ("
        " pack INTEGER NOT NULL REFERENCES pack(id),"
        " version INTEGER NOT NULL,"
        " title TEXT NOT NULL,"
        " author TEXT NOT NULL,"
        " search TEXT NOT NULL,"
        " stages INTEGER NOT NULL,"
        " floats INTEGER NOT NULL,"
        " zip BLOB NOT NULL,"
        " published INTEGER NOT NULL,"
        " down INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (pack, version))",
        "CREATE TABLE IF NOT EXISTS pack_stage ("
        " pack INTEGER NOT NULL REFERENCES pack(id),"
        " version INTEGER NOT NULL,"
        " stage INTEGER NOT NULL,"
        " fingerprint TEXT NOT NULL,"
        " PRIMARY KEY (pack, version, stage)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS pack_download ("
        " pack INTEGER NOT NULL,"
        " address TEXT NOT NULL,"
        " day INTEGER NOT NULL,"
        " PRIMARY KEY (pack, address, day)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS pack_like ("
        " pack INTEGER NOT NULL,"
        " account INTEGER NOT NULL,"
        " PRIMARY KEY (pack, account)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS pack_clear ("
        " pack INTEGER NOT NULL,"
        " account INTEGER NOT NULL,"
        " stage INTEGER NOT NULL,"
        " at INTEGER NOT NULL,"
        " PRIMARY KEY (pack, account, stage)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS pack_clear_recent ON pack_clear (pack, at)",
        "CREATE TABLE IF NOT EXISTS admin_log ("
        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " at INTEGER NOT NULL,"
        " line TEXT NOT NULL)",
    };
}

}  // namespace rankd
