#include "store.h"

#include <sqlite3.h>

#include <cstdio>
#include <initializer_list>

namespace rankd {

namespace {

// The file's layout; a file from a later layout is left alone.
constexpr int SCHEMA_VERSION = 1;

// Registration order is the account's seq, which breaks every tie in the
// rankings. Each account has one stage row per stage from the start.
const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS account ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " hash TEXT NOT NULL,"
    " uploads INTEGER NOT NULL DEFAULT 0,"
    " max_score INTEGER NOT NULL DEFAULT 0,"
    " play_time INTEGER NOT NULL DEFAULT 0,"
    " total_retry INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS stage ("
    " account INTEGER NOT NULL REFERENCES account(seq),"
    " stage INTEGER NOT NULL CHECK (stage BETWEEN 0 AND 19),"
    " score INTEGER NOT NULL DEFAULT 0,"
    " play INTEGER NOT NULL DEFAULT 0,"
    " death INTEGER NOT NULL DEFAULT 0,"
    " min_retry INTEGER NOT NULL DEFAULT 9999,"
    " PRIMARY KEY (account, stage)) WITHOUT ROWID",
};

// Resets a statement when a use of it ends, however it ends.
class Use {
public:
    explicit Use(sqlite3_stmt* st) : st_(st) {}
    ~Use() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    sqlite3_stmt* st_;
};

bool bindText(sqlite3_stmt* st, int i, const std::string& s) {
    return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool bindInts(sqlite3_stmt* st, std::initializer_list<long long> values) {
    int i = 1;
    for (long long v : values)
        if (sqlite3_bind_int64(st, i++, v) != SQLITE_OK) return false;
    return true;
}

void addNumber(std::string& out, long long v) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
}

}  // namespace

Store::~Store() {
    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_,
                             selectAccount_, selectStages_, countAccounts_, begin_, commit_, rollback_})
        sqlite3_finalize(st);
    for (sqlite3_stmt* st : stageList_) sqlite3_finalize(st);
    for (sqlite3_stmt* st : commonList_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
}

void Store::fail(const char* what) {
    std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no store");
}

sqlite3_stmt* Store::prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// Runs a fixed statement once (the schema and its pragmas).
bool Store::run(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

bool Store::open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another program holding the file briefly should not fail a request.
    sqlite3_busy_timeout(db_, 5000);

    sqlite3_stmt* version = prepare("PRAGMA user_version");
    if (!version) {
        // The usual answer for a file that is no SQLite database, such as
        // the text store of earlier versions of this server.
        error = std::string(sqlite3_errmsg(db_)) + " (not a ranking store)";
        return false;
    }
    int found = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int(version, 0) : -1;
    sqlite3_finalize(version);
    if (found < 0 || found > SCHEMA_VERSION) {
        error = found < 0 ? sqlite3_errmsg(db_) : "made by a later version of velmora-rankd";
        return false;
    }
    bool ok = run("PRAGMA foreign_keys = ON") && run("BEGIN IMMEDIATE");
    for (const char* sql : SCHEMA) ok = ok && run(sql);
    ok = ok && run("PRAGMA user_version = 1") && run("COMMIT");
    if (!ok) {
        error = sqlite3_errmsg(db_);
        run("ROLLBACK");
        return false;
    }

    insertAccount_ = prepare("INSERT INTO account (name, hash) VALUES (?1, ?2)");
    insertStage_ = prepare("INSERT INTO stage (account, stage) VALUES (?1, ?2)");
    selectHash_ = prepare("SELECT hash FROM account WHERE name = ?1");
    updateAccount_ = prepare(
        "UPDATE account SET max_score = MAX(max_score, ?1), play_time = MAX(play_time, ?2),"
        " total_retry = MAX(total_retry, ?3), uploads = uploads + 1 WHERE seq = ?4");
    updateStage_ = prepare(
        "UPDATE stage SET score = MAX(score, ?1), play = MAX(play, ?2), death = MAX(death, ?3),"
        " min_retry = MIN(min_retry, ?4) WHERE account = ?5 AND stage = ?6");
    selectAccount_ = prepare("SELECT seq, max_score, play_time, total_retry, uploads FROM account WHERE name = ?1");
    selectStages_ = prepare("SELECT score, play, death, min_retry FROM stage WHERE account = ?1 ORDER BY stage");
    // The orders the game's ranking pages show; see the top of main.cpp.
    stageList_[0] = prepare(
        "SELECT a.name, s.score FROM stage s JOIN account a ON a.seq = s.account"
        " WHERE s.stage = ?1 AND s.score > 0 ORDER BY s.score DESC, a.seq LIMIT 10");
    stageList_[1] = prepare(
        "SELECT a.name, s.play FROM stage s JOIN account a ON a.seq = s.account"
        " WHERE s.stage = ?1 AND s.play > 0 ORDER BY s.play DESC, a.seq LIMIT 10");
    stageList_[2] = prepare(
        "SELECT a.name, s.death FROM stage s JOIN account a ON a.seq = s.account"
        " WHERE s.stage = ?1 AND s.play > 0 ORDER BY s.death DESC, a.seq LIMIT 10");
    stageList_[3] = prepare(
        "SELECT a.name, s.min_retry FROM stage s JOIN account a ON a.seq = s.account"
        " WHERE s.stage = ?1 AND s.min_retry < 9999 ORDER BY s.min_retry ASC, a.seq LIMIT 10");
    commonList_[0] = prepare(
        "SELECT name, max_score FROM account WHERE max_score > 0 ORDER BY max_score DESC, seq LIMIT 10");
    commonList_[1] = prepare(
        "SELECT name, total_retry FROM account WHERE max_score > 0 ORDER BY total_retry ASC, seq LIMIT 10");
    commonList_[2] = prepare(
        "SELECT name, play_time FROM account WHERE play_time > 0 ORDER BY play_time DESC, seq LIMIT 10");
    countAccounts_ = prepare("SELECT COUNT(*) FROM account");
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    rollback_ = prepare("ROLLBACK");

    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_, selectAccount_,
                             selectStages_, stageList_[0], stageList_[1], stageList_[2], stageList_[3], commonList_[0],
                             commonList_[1], commonList_[2], countAccounts_, begin_, commit_, rollback_}) {
        if (!st) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    return true;
}

Store::Created Store::createAccount(const std::string& id, const std::string& passwordHash) {
    {
        Use u(begin_);
        if (sqlite3_step(begin_) != SQLITE_DONE) {
            fail("cannot start a change");
            return Created::Failed;
        }
    }
    auto undo = [&](Created why) {
        Use u(rollback_);
        sqlite3_step(rollback_);
        return why;
    };
    sqlite3_int64 seq;
    {
        Use u(insertAccount_);
        if (!bindText(insertAccount_, 1, id) || !bindText(insertAccount_, 2, passwordHash)) return undo(Created::Failed);
        int rc = sqlite3_step(insertAccount_);
        if (rc == SQLITE_CONSTRAINT_UNIQUE) return undo(Created::Taken);
        if (rc != SQLITE_DONE) {
            fail("cannot store an account");
            return undo(Created::Failed);
        }
        seq = sqlite3_last_insert_rowid(db_);
    }
    for (int s = 0; s < STAGES; ++s) {
        Use u(insertStage_);
        if (!bindInts(insertStage_, {seq, s}) || sqlite3_step(insertStage_) != SQLITE_DONE) {
            fail("cannot store an account's stages");
            return undo(Created::Failed);
        }
    }
    Use u(commit_);
    if (sqlite3_step(commit_) != SQLITE_DONE) {
        fail("cannot store an account");
        return undo(Created::Failed);
    }
    return Created::Ok;
}

bool Store::passwordHash(const std::string& id, std::string& hash) {
    Use u(selectHash_);
    if (!bindText(selectHash_, 1, id) || sqlite3_step(selectHash_) != SQLITE_ROW) return false;
    const unsigned char* text = sqlite3_column_text(selectHash_, 0);
    if (!text) return false;
    hash.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(selectHash_, 0)));
    return true;
}

bool Store::upload(const std::string& id, const Upload& up, std::string& reply) {
    {
        Use u(begin_);
        if (sqlite3_step(begin_) != SQLITE_DONE) {
            fail("cannot start a change");
            return false;
        }
    }
    auto undo = [&](const char* what) {
        fail(what);
        Use u(rollback_);
        sqlite3_step(rollback_);
        return false;
    };
    sqlite3_int64 seq;
    {
        Use u(selectAccount_);
        if (!bindText(selectAccount_, 1, id) || sqlite3_step(selectAccount_) != SQLITE_ROW)
            return undo("cannot find the account");
        seq = sqlite3_column_int64(selectAccount_, 0);
    }
    {
        Use u(updateAccount_);
        if (!bindInts(updateAccount_, {up.maxScore, up.playTime, up.totalRetry, seq}) ||
            sqlite3_step(updateAccount_) != SQLITE_DONE)
            return undo("cannot store an upload");
    }
    for (int s = 0; s < STAGES; ++s) {
        Use u(updateStage_);
        if (!bindInts(updateStage_, {up.score[s], up.play[s], up.death[s], up.minRetry[s], seq, s}) ||
            sqlite3_step(updateStage_) != SQLITE_DONE)
            return undo("cannot store an upload");
    }

    // Read back what is kept now: scores, plays, deaths, fewest retries
    // (twenty each), then best score, play time, retries and uploads.
    long long columns[4][STAGES] = {};
    {
        Use u(selectStages_);
        if (!bindInts(selectStages_, {seq})) return undo("cannot read an account");
        int s = 0;
        while (s < STAGES && sqlite3_step(selectStages_) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) columns[c][s] = sqlite3_column_int64(selectStages_, c);
            ++s;
        }
        if (s != STAGES) return undo("an account lacks stages");
    }
    long long totals[4];
    {
        Use u(selectAccount_);
        if (!bindText(selectAccount_, 1, id) || sqlite3_step(selectAccount_) != SQLITE_ROW)
            return undo("cannot read an account");
        for (int c = 0; c < 4; ++c) totals[c] = sqlite3_column_int64(selectAccount_, c + 1);
    }
    Use u(commit_);
    if (sqlite3_step(commit_) != SQLITE_DONE) return undo("cannot store an upload");

    reply.clear();
    for (auto& column : columns)
        for (long long v : column) addNumber(reply, v);
    for (long long v : totals) addNumber(reply, v);
    return true;
}

// "count,name,value,..." for one list.
bool Store::appendList(sqlite3_stmt* st, int stage, std::string& out) {
    Use u(st);
    if (stage >= 0 && sqlite3_bind_int(st, 1, stage) != SQLITE_OK) return false;
    std::string rows;
    int count = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        rows += ',';
        if (name) rows.append(reinterpret_cast<const char*>(name), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        rows += ',' + std::to_string(sqlite3_column_int64(st, 1));
        ++count;
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read a ranking");
        return false;
    }
    addNumber(out, count);
    out += rows;
    return true;
}

bool Store::stageLists(std::string& reply) {
    reply.clear();
    for (sqlite3_stmt* st : stageList_)
        for (int s = 0; s < STAGES; ++s)
            if (!appendList(st, s, reply)) return false;
    return true;
}

bool Store::commonLists(std::string& reply) {
    reply.clear();
    for (sqlite3_stmt* st : commonList_)
        if (!appendList(st, -1, reply)) return false;
    // One trailing token, read and ignored by the game: the number of accounts.
    Use u(countAccounts_);
    if (sqlite3_step(countAccounts_) != SQLITE_ROW) {
        fail("cannot count the accounts");
        return false;
    }
    addNumber(reply, sqlite3_column_int64(countAccounts_, 0));
    return true;
}

}  // namespace rankd
