// The SQLite store: one file, one connection, one request at a time in it.
#include <sqlite3.h>

#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "store.h"

namespace rankd {

namespace {

// The file's layout; a file from a later layout is left alone.
constexpr int SCHEMA_VERSION = 1;

// Registration order is the account's seq, which breaks every tie in the
// rankings. Each account has one stage row per stage from the start. Each
// ranking has a partial index in its own order, so a list reads ten index
// entries whatever the number of accounts.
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
    "CREATE INDEX IF NOT EXISTS stage_by_score ON stage (stage, score DESC, account) WHERE score > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_play ON stage (stage, play DESC, account) WHERE play > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_death ON stage (stage, death DESC, account) WHERE play > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_retry ON stage (stage, min_retry, account) WHERE min_retry < 9999",
    "CREATE INDEX IF NOT EXISTS account_by_score ON account (max_score DESC, seq) WHERE max_score > 0",
    "CREATE INDEX IF NOT EXISTS account_by_retry ON account (total_retry, seq) WHERE max_score > 0",
    "CREATE INDEX IF NOT EXISTS account_by_time ON account (play_time DESC, seq) WHERE play_time > 0",
    // The time boards: an account's best run per stage and fingerprint.
    // seq is the upload's order (never reused), which breaks ties.
    "CREATE TABLE IF NOT EXISTS run ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account INTEGER NOT NULL REFERENCES account(seq),"
    " stage INTEGER NOT NULL CHECK (stage >= 0),"
    " fingerprint TEXT NOT NULL,"
    " frames INTEGER NOT NULL,"
    " floats INTEGER NOT NULL,"
    " outfit INTEGER NOT NULL,"
    " uploaded INTEGER NOT NULL,"
    " body TEXT NOT NULL,"
    " UNIQUE (account, stage, fingerprint))",
    "CREATE INDEX IF NOT EXISTS run_board ON run (stage, fingerprint, frames, seq)",
    // The limits' buckets: when each is full again (limiter.h).
    "CREATE TABLE IF NOT EXISTS rate_limit (key TEXT PRIMARY KEY, full_at REAL NOT NULL) WITHOUT ROWID",
};

const char* const RUN_STANDING =
    "SELECT r.frames, (SELECT COUNT(*) FROM run o WHERE o.stage = r.stage AND o.fingerprint = r.fingerprint"
    " AND (o.frames < r.frames OR (o.frames = r.frames AND o.seq < r.seq))) + 1,"
    " (SELECT COUNT(*) FROM run o WHERE o.stage = r.stage AND o.fingerprint = r.fingerprint)"
    " FROM run r WHERE r.account = ?1 AND r.stage = ?2 AND r.fingerprint = ?3";

// The lists, in the orders of the Rankings record; ?1 is the stage, ?2
// the length of a list. Each names its index: without statistics SQLite
// may take another that fits the filter but not the order, and sort.
const char* const STAGE_LISTS[RANKING_STAGE_CATEGORIES] = {
    "SELECT a.name, s.score FROM stage s INDEXED BY stage_by_score JOIN account a ON a.seq = s.account"
    " WHERE s.stage = ?1 AND s.score > 0 ORDER BY s.score DESC, s.account LIMIT ?2",
    "SELECT a.name, s.play FROM stage s INDEXED BY stage_by_play JOIN account a ON a.seq = s.account"
    " WHERE s.stage = ?1 AND s.play > 0 ORDER BY s.play DESC, s.account LIMIT ?2",
    "SELECT a.name, s.death FROM stage s INDEXED BY stage_by_death JOIN account a ON a.seq = s.account"
    " WHERE s.stage = ?1 AND s.play > 0 ORDER BY s.death DESC, s.account LIMIT ?2",
    "SELECT a.name, s.min_retry FROM stage s INDEXED BY stage_by_retry JOIN account a ON a.seq = s.account"
    " WHERE s.stage = ?1 AND s.min_retry < 9999 ORDER BY s.min_retry, s.account LIMIT ?2",
};
const char* const TOTAL_LISTS[RANKING_TOTAL_CATEGORIES] = {
    "SELECT name, max_score FROM account INDEXED BY account_by_score WHERE max_score > 0 ORDER BY max_score DESC, seq LIMIT ?2",
    "SELECT name, total_retry FROM account INDEXED BY account_by_retry WHERE max_score > 0 ORDER BY total_retry, seq LIMIT ?2",
    "SELECT name, play_time FROM account INDEXED BY account_by_time WHERE play_time > 0 ORDER BY play_time DESC, seq LIMIT ?2",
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

class SqliteStore : public Store {
public:
    ~SqliteStore() override;
    bool open(const std::string& path, std::string& error);

    Created createAccount(const std::string& id, const std::string& passwordHash) override;
    Found passwordHash(const std::string& id, std::string& hash) override;
    bool upload(const std::string& id, const Upload& u, Kept& kept) override;
    bool rankings(Rankings& out) override;
    RunKept keepRun(const std::string& id, const RunRecord& run, RunStanding& standing) override;
    bool board(int stage, const std::string& fingerprint, int textsMax, std::vector<BoardEntry>& out,
               std::vector<std::string>& texts) override;
    Found runText(long long seq, std::string& text) override;
    Taken takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) override;
    bool giveTokens(const std::vector<Bucket>& buckets, double now) override;
    bool forgetFullBuckets(double now) override;
    bool healthy(std::string& why) override;
    std::string explainRankings() override;
    const char* kind() const override { return "sqlite"; }

private:
    bool run(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool readList(sqlite3_stmt* st, int stage, RankList& out);
    bool step(sqlite3_stmt* st, const char* what);
    void fail(const char* what);
    BucketRows bucketRows();
    void rollback();

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertAccount_ = nullptr;
    sqlite3_stmt* insertStage_ = nullptr;
    sqlite3_stmt* selectHash_ = nullptr;
    sqlite3_stmt* updateAccount_ = nullptr;
    sqlite3_stmt* updateStage_ = nullptr;
    sqlite3_stmt* selectAccount_ = nullptr;
    sqlite3_stmt* selectStages_ = nullptr;
    sqlite3_stmt* stageList_[RANKING_STAGE_CATEGORIES] = {};
    sqlite3_stmt* totalList_[RANKING_TOTAL_CATEGORIES] = {};
    sqlite3_stmt* countAccounts_ = nullptr;
    sqlite3_stmt* accountSeq_ = nullptr;
    sqlite3_stmt* runOf_ = nullptr;
    sqlite3_stmt* deleteRun_ = nullptr;
    sqlite3_stmt* insertRun_ = nullptr;
    sqlite3_stmt* runStanding_ = nullptr;
    sqlite3_stmt* boardEntries_ = nullptr;
    sqlite3_stmt* boardTexts_ = nullptr;
    sqlite3_stmt* runBody_ = nullptr;
    sqlite3_stmt* readBucket_ = nullptr;
    sqlite3_stmt* writeBucket_ = nullptr;
    sqlite3_stmt* forgetBuckets_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
};

SqliteStore::~SqliteStore() {
    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_,
                             selectAccount_, selectStages_, countAccounts_, begin_, commit_, rollback_, accountSeq_,
                             runOf_, deleteRun_, insertRun_, runStanding_, boardEntries_, boardTexts_, runBody_, readBucket_,
                             writeBucket_, forgetBuckets_})
        sqlite3_finalize(st);
    for (sqlite3_stmt* st : stageList_) sqlite3_finalize(st);
    for (sqlite3_stmt* st : totalList_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
}

void SqliteStore::fail(const char* what) {
    std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no store");
}

sqlite3_stmt* SqliteStore::prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// Runs a fixed statement once (the schema and its pragmas).
bool SqliteStore::run(const char* sql) {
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

bool SqliteStore::step(sqlite3_stmt* st, const char* what) {
    Use u(st);
    if (sqlite3_step(st) == SQLITE_DONE) return true;
    fail(what);
    return false;
}

bool SqliteStore::open(const std::string& path, std::string& error) {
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
    // Every commit reaches the disk before the upload is answered.
    bool ok = run("PRAGMA synchronous = FULL") && run("PRAGMA foreign_keys = ON") && run("BEGIN IMMEDIATE");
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
    for (int c = 0; c < RANKING_STAGE_CATEGORIES; ++c) stageList_[c] = prepare(STAGE_LISTS[c]);
    for (int c = 0; c < RANKING_TOTAL_CATEGORIES; ++c) totalList_[c] = prepare(TOTAL_LISTS[c]);
    countAccounts_ = prepare("SELECT COUNT(*) FROM account");
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    rollback_ = prepare("ROLLBACK");
    accountSeq_ = prepare("SELECT seq FROM account WHERE name = ?1");
    runOf_ = prepare("SELECT seq, frames FROM run WHERE account = ?1 AND stage = ?2 AND fingerprint = ?3");
    deleteRun_ = prepare("DELETE FROM run WHERE seq = ?1");
    insertRun_ = prepare(
        "INSERT INTO run (account, stage, fingerprint, frames, floats, outfit, uploaded, body)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    runStanding_ = prepare(RUN_STANDING);
    boardEntries_ = prepare(
        "SELECT a.name, r.frames, r.floats, r.outfit, r.uploaded, r.seq FROM run r INDEXED BY run_board"
        " JOIN account a ON a.seq = r.account WHERE r.stage = ?1 AND r.fingerprint = ?2 ORDER BY r.frames, r.seq");
    boardTexts_ = prepare(
        "SELECT body FROM run INDEXED BY run_board WHERE stage = ?1 AND fingerprint = ?2 ORDER BY frames, seq LIMIT ?3");
    runBody_ = prepare("SELECT body FROM run WHERE seq = ?1");
    readBucket_ = prepare("SELECT full_at FROM rate_limit WHERE key = ?1");
    writeBucket_ = prepare(
        "INSERT INTO rate_limit (key, full_at) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET full_at = excluded.full_at");
    forgetBuckets_ = prepare("DELETE FROM rate_limit WHERE full_at <= ?1");

    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_, selectAccount_,
                             selectStages_, countAccounts_, begin_, commit_, rollback_, accountSeq_, runOf_, deleteRun_,
                             insertRun_, runStanding_, boardEntries_, boardTexts_, runBody_, readBucket_, writeBucket_,
                             forgetBuckets_}) {
        if (!st) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    for (sqlite3_stmt* st : stageList_)
        if (!st) return error = sqlite3_errmsg(db_), false;
    for (sqlite3_stmt* st : totalList_)
        if (!st) return error = sqlite3_errmsg(db_), false;
    return true;
}

Store::Created SqliteStore::createAccount(const std::string& id, const std::string& passwordHash) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return Created::Failed;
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
    if (!step(commit_, "cannot store an account")) return undo(Created::Failed);
    return Created::Ok;
}

Store::Found SqliteStore::passwordHash(const std::string& id, std::string& hash) {
    std::lock_guard<std::mutex> g(lock_);
    Use u(selectHash_);
    if (!bindText(selectHash_, 1, id)) return Found::Failed;
    int rc = sqlite3_step(selectHash_);
    if (rc == SQLITE_DONE) return Found::No;
    if (rc != SQLITE_ROW) {
        fail("cannot read an account");
        return Found::Failed;
    }
    const unsigned char* text = sqlite3_column_text(selectHash_, 0);
    if (!text) return Found::Failed;
    hash.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(selectHash_, 0)));
    return Found::Yes;
}

bool SqliteStore::upload(const std::string& id, const Upload& up, Kept& kept) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return false;
    auto undo = [&](const char* what) {
        if (what) fail(what);
        Use u(rollback_);
        sqlite3_step(rollback_);
        return false;
    };
    sqlite3_int64 seq;
    {
        Use u(selectAccount_);
        if (!bindText(selectAccount_, 1, id)) return undo("cannot find the account");
        int rc = sqlite3_step(selectAccount_);
        if (rc == SQLITE_DONE) return undo(nullptr);
        if (rc != SQLITE_ROW) return undo("cannot find the account");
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
    // Read back what is kept now.
    {
        Use u(selectStages_);
        if (!bindInts(selectStages_, {seq})) return undo("cannot read an account");
        int s = 0;
        while (s < STAGES && sqlite3_step(selectStages_) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) kept[static_cast<std::size_t>(c * STAGES + s)] = sqlite3_column_int64(selectStages_, c);
            ++s;
        }
        if (s != STAGES) return undo("an account lacks stages");
    }
    {
        Use u(selectAccount_);
        if (!bindText(selectAccount_, 1, id) || sqlite3_step(selectAccount_) != SQLITE_ROW)
            return undo("cannot read an account");
        for (int c = 0; c < 4; ++c) kept[static_cast<std::size_t>(4 * STAGES + c)] = sqlite3_column_int64(selectAccount_, c + 1);
    }
    if (!step(commit_, "cannot store an upload")) return undo(nullptr);
    return true;
}

bool SqliteStore::readList(sqlite3_stmt* st, int stage, RankList& out) {
    Use u(st);
    out.clear();
    if ((stage >= 0 && sqlite3_bind_int(st, 1, stage) != SQLITE_OK) ||
        sqlite3_bind_int(st, 2, RANKING_LIST_MAX) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        RankEntry e;
        if (name) e.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        e.value = sqlite3_column_int64(st, 1);
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read a ranking");
        return false;
    }
    return true;
}

bool SqliteStore::rankings(Rankings& out) {
    std::lock_guard<std::mutex> g(lock_);
    // One read transaction: the lists agree with each other.
    if (!run("BEGIN")) return false;
    bool ok = true;
    for (int c = 0; c < RANKING_STAGE_CATEGORIES && ok; ++c)
        for (int s = 0; s < STAGES && ok; ++s) ok = readList(stageList_[c], s, out.stages[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)]);
    for (int c = 0; c < RANKING_TOTAL_CATEGORIES && ok; ++c) ok = readList(totalList_[c], -1, out.totals[static_cast<std::size_t>(c)]);
    if (ok) {
        Use u(countAccounts_);
        ok = sqlite3_step(countAccounts_) == SQLITE_ROW;
        if (ok) out.accounts = sqlite3_column_int64(countAccounts_, 0);
        else fail("cannot count the accounts");
    }
    run("COMMIT");
    return ok;
}

Store::RunKept SqliteStore::keepRun(const std::string& id, const RunRecord& run, RunStanding& standing) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return RunKept::Failed;
    auto undo = [&](const char* what, RunKept why) {
        if (what) fail(what);
        Use u(rollback_);
        sqlite3_step(rollback_);
        return why;
    };
    sqlite3_int64 account;
    {
        Use u(accountSeq_);
        if (!bindText(accountSeq_, 1, id)) return undo("cannot find the account", RunKept::Failed);
        int rc = sqlite3_step(accountSeq_);
        if (rc == SQLITE_DONE) return undo(nullptr, RunKept::NoAccount);
        if (rc != SQLITE_ROW) return undo("cannot find the account", RunKept::Failed);
        account = sqlite3_column_int64(accountSeq_, 0);
    }
    sqlite3_int64 older = 0;
    bool replace = true;
    {
        Use u(runOf_);
        if (!bindInts(runOf_, {account, run.stage}) || !bindText(runOf_, 3, run.fingerprint))
            return undo("cannot read a run", RunKept::Failed);
        int rc = sqlite3_step(runOf_);
        if (rc == SQLITE_ROW) {
            older = sqlite3_column_int64(runOf_, 0);
            replace = run.frames < sqlite3_column_int64(runOf_, 1);
        } else if (rc != SQLITE_DONE) {
            return undo("cannot read a run", RunKept::Failed);
        }
    }
    if (replace) {
        if (older) {
            Use u(deleteRun_);
            if (!bindInts(deleteRun_, {older}) || sqlite3_step(deleteRun_) != SQLITE_DONE)
                return undo("cannot store a run", RunKept::Failed);
        }
        Use u(insertRun_);
        if (!bindInts(insertRun_, {account, run.stage}) || !bindText(insertRun_, 3, run.fingerprint) ||
            sqlite3_bind_int64(insertRun_, 4, run.frames) != SQLITE_OK ||
            sqlite3_bind_int(insertRun_, 5, run.floats) != SQLITE_OK ||
            sqlite3_bind_int(insertRun_, 6, run.outfit) != SQLITE_OK ||
            sqlite3_bind_int64(insertRun_, 7, run.uploaded) != SQLITE_OK || !bindText(insertRun_, 8, run.text) ||
            sqlite3_step(insertRun_) != SQLITE_DONE)
            return undo("cannot store a run", RunKept::Failed);
    }
    {
        Use u(runStanding_);
        if (!bindInts(runStanding_, {account, run.stage}) || !bindText(runStanding_, 3, run.fingerprint) ||
            sqlite3_step(runStanding_) != SQLITE_ROW)
            return undo("cannot rank a run", RunKept::Failed);
        standing.improved = replace;
        standing.frames = sqlite3_column_int64(runStanding_, 0);
        standing.rank = sqlite3_column_int64(runStanding_, 1);
        standing.entries = sqlite3_column_int64(runStanding_, 2);
    }
    if (!step(commit_, "cannot store a run")) return undo(nullptr, RunKept::Failed);
    return RunKept::Ok;
}

bool SqliteStore::board(int stage, const std::string& fingerprint, int textsMax, std::vector<BoardEntry>& out,
                        std::vector<std::string>& texts) {
    std::lock_guard<std::mutex> g(lock_);
    out.clear();
    texts.clear();
    // One read transaction: the texts belong to the entries.
    if (!run("BEGIN")) return false;
    bool ok = true;
    {
        Use u(boardEntries_);
        ok = sqlite3_bind_int(boardEntries_, 1, stage) == SQLITE_OK && bindText(boardEntries_, 2, fingerprint);
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(boardEntries_)) == SQLITE_ROW) {
            BoardEntry e;
            const unsigned char* name = sqlite3_column_text(boardEntries_, 0);
            if (name)
                e.name.assign(reinterpret_cast<const char*>(name),
                              static_cast<std::size_t>(sqlite3_column_bytes(boardEntries_, 0)));
            e.frames = sqlite3_column_int64(boardEntries_, 1);
            e.floats = sqlite3_column_int(boardEntries_, 2);
            e.outfit = sqlite3_column_int(boardEntries_, 3);
            e.uploaded = sqlite3_column_int64(boardEntries_, 4);
            e.seq = sqlite3_column_int64(boardEntries_, 5);
            out.push_back(std::move(e));
        }
        if (ok && rc != SQLITE_DONE) ok = false;
    }
    if (ok) {
        Use u(boardTexts_);
        ok = sqlite3_bind_int(boardTexts_, 1, stage) == SQLITE_OK && bindText(boardTexts_, 2, fingerprint) &&
             sqlite3_bind_int(boardTexts_, 3, textsMax) == SQLITE_OK;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(boardTexts_)) == SQLITE_ROW) {
            const void* body = sqlite3_column_blob(boardTexts_, 0);
            texts.emplace_back(body ? static_cast<const char*>(body) : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(boardTexts_, 0)));
        }
        if (ok && rc != SQLITE_DONE) ok = false;
    }
    if (!ok) fail("cannot read a board");
    run("COMMIT");
    return ok;
}

Store::Found SqliteStore::runText(long long seq, std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    Use u(runBody_);
    if (!bindInts(runBody_, {seq})) return Found::Failed;
    int rc = sqlite3_step(runBody_);
    if (rc == SQLITE_DONE) return Found::No;
    if (rc != SQLITE_ROW) {
        fail("cannot read a run");
        return Found::Failed;
    }
    const void* body = sqlite3_column_blob(runBody_, 0);
    text.assign(body ? static_cast<const char*>(body) : "", static_cast<std::size_t>(sqlite3_column_bytes(runBody_, 0)));
    return Found::Yes;
}

void SqliteStore::rollback() {
    Use u(rollback_);
    sqlite3_step(rollback_);
}

BucketRows SqliteStore::bucketRows() {
    // Under BEGIN IMMEDIATE: no other writer until the commit.
    return BucketRows{
        [this](const std::string& key, double& fullAt) {
            Use u(readBucket_);
            if (!bindText(readBucket_, 1, key)) return false;
            int rc = sqlite3_step(readBucket_);
            if (rc == SQLITE_ROW) fullAt = sqlite3_column_double(readBucket_, 0);
            else if (rc == SQLITE_DONE) fullAt = 0;
            else return fail("cannot read a limit"), false;
            return true;
        },
        [this](const std::string& key, double fullAt) {
            Use u(writeBucket_);
            if (!bindText(writeBucket_, 1, key) || sqlite3_bind_double(writeBucket_, 2, fullAt) != SQLITE_OK ||
                sqlite3_step(writeBucket_) != SQLITE_DONE)
                return fail("cannot keep a limit"), false;
            return true;
        }};
}

Store::Taken SqliteStore::takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return Taken::Failed;
    Taken taken = takeFromRows(buckets, now, waits, bucketRows());
    if (taken == Taken::Ok && step(commit_, "cannot keep a limit")) return Taken::Ok;
    rollback();
    return taken == Taken::Ok ? Taken::Failed : taken;
}

bool SqliteStore::giveTokens(const std::vector<Bucket>& buckets, double now) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return false;
    if (giveToRows(buckets, now, bucketRows()) && step(commit_, "cannot keep a limit")) return true;
    rollback();
    return false;
}

bool SqliteStore::forgetFullBuckets(double now) {
    std::lock_guard<std::mutex> g(lock_);
    Use u(forgetBuckets_);
    if (sqlite3_bind_double(forgetBuckets_, 1, now) == SQLITE_OK && sqlite3_step(forgetBuckets_) == SQLITE_DONE) return true;
    fail("cannot forget full limits");
    return false;
}

bool SqliteStore::healthy(std::string& why) {
    std::lock_guard<std::mutex> g(lock_);
    if (run("SELECT 1 FROM account LIMIT 1")) return true;
    why = sqlite3_errmsg(db_);
    return false;
}

std::string SqliteStore::explainRankings() {
    std::lock_guard<std::mutex> g(lock_);
    std::string out;
    auto explain = [&](const char* sql) {
        sqlite3_stmt* st = prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
        if (!st) return;
        sqlite3_bind_int(st, 1, 0);
        sqlite3_bind_int(st, 2, RANKING_LIST_MAX);
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* detail = sqlite3_column_text(st, 3);
            plan += std::string(plan.empty() ? "" : "; ") + (detail ? reinterpret_cast<const char*>(detail) : "");
        }
        sqlite3_finalize(st);
        out += plan + "\n";
    };
    for (const char* sql : STAGE_LISTS) explain(sql);
    for (const char* sql : TOTAL_LISTS) explain(sql);
    return out;
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error) {
    auto store = std::make_unique<SqliteStore>();
    if (!store->open(path, error)) return nullptr;
    return store;
}

}  // namespace rankd
