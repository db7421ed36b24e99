// The SQLite store: one file in WAL mode. Changes and logins go through
// one connection, one at a time; the boards are read through a second, so
// that a board read and a login never wait for each other.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "store.h"

namespace rankd {

namespace {

// The file's layout; a file from a later layout is left alone.
constexpr int SCHEMA_VERSION = 2;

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
    // The number of entries of each board, kept by the upload that adds
    // one so that nothing counts a whole board.
    "CREATE TABLE IF NOT EXISTS board_size ("
    " stage INTEGER NOT NULL,"
    " fingerprint TEXT NOT NULL,"
    " entries INTEGER NOT NULL,"
    " PRIMARY KEY (stage, fingerprint)) WITHOUT ROWID",
    // The key that signs session tokens (one row).
    "CREATE TABLE IF NOT EXISTS session_key (id INTEGER PRIMARY KEY CHECK (id = 1), key TEXT NOT NULL)",
    // The limits' buckets: when each is full again (limiter.h).
    "CREATE TABLE IF NOT EXISTS rate_limit (key TEXT PRIMARY KEY, full_at REAL NOT NULL) WITHOUT ROWID",
};

// A file of the first layout has runs but no sizes.
const char* const COUNT_BOARDS =
    "INSERT OR IGNORE INTO board_size (stage, fingerprint, entries)"
    " SELECT stage, fingerprint, COUNT(*) FROM run GROUP BY stage, fingerprint";

// Rank: the entries ahead, counted on the index alone; size: the kept count.
const char* const RUN_STANDING =
    "SELECT r.frames, (SELECT COUNT(*) FROM run o INDEXED BY run_board WHERE o.stage = r.stage"
    " AND o.fingerprint = r.fingerprint AND (o.frames, o.seq) < (r.frames, r.seq)) + 1,"
    " (SELECT entries FROM board_size b WHERE b.stage = r.stage AND b.fingerprint = r.fingerprint)"
    " FROM run r WHERE r.account = ?1 AND r.stage = ?2 AND r.fingerprint = ?3";
// Upserts the board's count: a board seen for the first time gets a row with 1, and a board that
// has a row gains one. keepRun runs it only when an account's first run for that stage and
// fingerprint is stored, so a replaced run leaves the count as it is.
const char* const BOARD_GROWS =
    "INSERT INTO board_size (stage, fingerprint, entries) VALUES (?1, ?2, 1)"
    " ON CONFLICT (stage, fingerprint) DO UPDATE SET entries = entries + 1";

// The board reads, on their own connection; ?1 the stage, ?2 the
// fingerprint. An entry is placed by (frames, seq), the index's order.
#define BOARD_COLUMNS "SELECT a.name, r.frames, r.floats, r.outfit, r.uploaded, r.seq FROM run r INDEXED BY run_board" \
                      " JOIN account a ON a.seq = r.account WHERE r.stage = ?1 AND r.fingerprint = ?2"
// Names the board reads; BOARD_READS is their count and sizes both BOARD_READ_SQL and boardReads_,
// so a new read needs its SQL at the same position. AHEAD walks backwards from the entry so LIMIT
// keeps the nearest entries ahead. FROM uses >=, so its first row is the entry itself. RUN_AT
// skips ?3 rows, so a rank of 1 binds an offset of 0.
enum BoardRead { TOP, TEXTS, SIZE, OWN, AHEAD_COUNT, AHEAD, FROM, RUN_AT, BOARD_READS };
// Each statement repeats the index's order (frames, seq) in its ORDER BY and range tests, so the
// rows come off run_board without a sort; the rank of a row is its position in this order plus
// one.
const char* const BOARD_READ_SQL[BOARD_READS] = {
    BOARD_COLUMNS " ORDER BY r.frames, r.seq LIMIT ?3",
    "SELECT body FROM run INDEXED BY run_board WHERE stage = ?1 AND fingerprint = ?2 ORDER BY frames, seq LIMIT ?3",
    "SELECT entries FROM board_size WHERE stage = ?1 AND fingerprint = ?2",
    "SELECT r.frames, r.seq FROM run r JOIN account a ON a.seq = r.account"
    " WHERE r.stage = ?1 AND r.fingerprint = ?2 AND a.name = ?3",
    "SELECT COUNT(*) FROM run INDEXED BY run_board WHERE stage = ?1 AND fingerprint = ?2 AND (frames, seq) < (?3, ?4)",
    BOARD_COLUMNS " AND (r.frames, r.seq) < (?3, ?4) ORDER BY r.frames DESC, r.seq DESC LIMIT ?5",
    BOARD_COLUMNS " AND (r.frames, r.seq) >= (?3, ?4) ORDER BY r.frames, r.seq LIMIT ?5",
    "SELECT body FROM run WHERE seq = (SELECT seq FROM run INDEXED BY run_board WHERE stage = ?1 AND fingerprint = ?2"
    " ORDER BY frames, seq LIMIT 1 OFFSET ?3)",
};
#undef BOARD_COLUMNS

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
// These have no ?1 in use; readList is called with stage -1 for them and binds only ?2. Each WHERE
// repeats the filter of its partial index, which SQLite needs before it may use that index.
const char* const TOTAL_LISTS[RANKING_TOTAL_CATEGORIES] = {
    "SELECT name, max_score FROM account INDEXED BY account_by_score WHERE max_score > 0 ORDER BY max_score DESC, seq LIMIT ?2",
    "SELECT name, total_retry FROM account INDEXED BY account_by_retry WHERE max_score > 0 ORDER BY total_retry, seq LIMIT ?2",
    "SELECT name, play_time FROM account INDEXED BY account_by_time WHERE play_time > 0 ORDER BY play_time DESC, seq LIMIT ?2",
};

// Resets a statement when a use of it ends, however it ends.
class Use {
public:
    // Wraps a statement for one use: it does not own the statement and never finalizes it.
    explicit Use(sqlite3_stmt* st) : st_(st) {}
    // Reset makes the statement ready to step again, and clearing the bindings keeps a value from
    // one use out of the next, even when a use returns early.
    ~Use() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    // Copying is barred, so one use of a statement means one reset.
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    sqlite3_stmt* st_;
};

// SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away right after the bind.
// The length is passed, so text with embedded zero bytes is bound whole.
bool bindText(sqlite3_stmt* st, int i, const std::string& s) {
    return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Binds the values to ?1, ?2 and so on, in order. For example {seq, s} binds seq to ?1 and s to
// ?2. It stops at the first failing bind.
bool bindInts(sqlite3_stmt* st, std::initializer_list<long long> values) {
    int i = 1;
    for (long long v : values)
        if (sqlite3_bind_int64(st, i++, v) != SQLITE_OK) return false;
    return true;
}

// lock_ serialises every use of db_ and the statements prepared on it. readLock_ does the same for
// reader_, boardReads_, readBegin_ and readEnd_, so a board read waits only for another board
// read.
class SqliteStore : public Store {
public:
    // Finalizes every statement before the connections close, since SQLite will not close a
    // connection with statements still open.
    ~SqliteStore() override;
    // Must succeed before any other method is called; on failure error holds SQLite's message.
    bool open(const std::string& path, std::string& error);

    Created createAccount(const std::string& id, const std::string& passwordHash) override;
    Found passwordHash(const std::string& id, std::string& hash) override;
    bool upload(const std::string& id, const Upload& u, Kept& kept) override;
    bool rankings(Rankings& out) override;
    RunKept keepRun(const std::string& id, const RunRecord& run, RunStanding& standing) override;
    bool boardTop(int stage, const std::string& fingerprint, int limit, int textsMax, std::vector<BoardEntry>& out,
                  std::vector<std::string>& texts, long long& entries) override;
    Found boardAround(int stage, const std::string& fingerprint, const std::string& name, int each,
                      std::vector<BoardEntry>& out, long long& firstRank) override;
    Found boardRun(int stage, const std::string& fingerprint, long long rank, std::string& text) override;
    bool sessionKey(const std::string& fresh, std::string& key) override;
    bool replaceSessionKey(const std::string& key) override;
    bool dropFingerprint(const std::string& fingerprint, long long& removed) override;
    Taken takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) override;
    bool giveTokens(const std::vector<Bucket>& buckets, double now) override;
    bool forgetFullBuckets(double now) override;
    bool healthy(std::string& why) override;
    std::string explainRankings() override;
    const char* kind() const override { return "sqlite"; }

private:
    // For one-off statements. Rows are stepped over and dropped, and only reaching the end counts
    // as success.
    bool run(const char* sql);
    // Prepares a statement on the writer connection to be kept; returns null on failure.
    sqlite3_stmt* prepare(const char* sql);
    bool readList(sqlite3_stmt* st, int stage, RankList& out);
    // For statements that return no rows, such as BEGIN, COMMIT or an update; a row counts as a
    // failure. Logs what on failure.
    bool step(sqlite3_stmt* st, const char* what);
    // Logs to stderr with the last error of db, or of the writer when db is null.
    void fail(const char* what, sqlite3* db = nullptr);
    bool openReader(const std::string& path, std::string& error);
    // Starts a board read of one snapshot on the reader (under readLock_).
    sqlite3_stmt* boardRead(BoardRead which, int stage, const std::string& fingerprint);
    // The read and write callbacks for the limiter's buckets, working on the writer; valid only
    // inside a transaction opened with begin_.
    BucketRows bucketRows();
    void rollback();

    // Held for each use of db_ and its statements, including the rankings read and the limiter.
    std::mutex lock_;
    sqlite3* db_ = nullptr;
    // The board reads' own connection.
    std::mutex readLock_;
    sqlite3* reader_ = nullptr;
    // Prepared on reader_, one per BoardRead, in that enum's order.
    sqlite3_stmt* boardReads_[BOARD_READS] = {};
    // BEGIN and COMMIT on the reader, so several board reads can share one snapshot.
    sqlite3_stmt* readBegin_ = nullptr;
    sqlite3_stmt* readEnd_ = nullptr;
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
    sqlite3_stmt* boardGrows_ = nullptr;
    sqlite3_stmt* readBucket_ = nullptr;
    sqlite3_stmt* writeBucket_ = nullptr;
    sqlite3_stmt* forgetBuckets_ = nullptr;
    // BEGIN IMMEDIATE takes the write lock at the start of a change, so a change never fails
    // halfway for want of it.
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
};

// Finalizing a null pointer does nothing, so a store that failed partway through open is torn down
// the same way. The reader closes before the writer.
SqliteStore::~SqliteStore() {
    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_,
                             selectAccount_, selectStages_, countAccounts_, begin_, commit_, rollback_, accountSeq_,
                             runOf_, deleteRun_, insertRun_, runStanding_, boardGrows_, readBucket_, writeBucket_,
                             forgetBuckets_, readBegin_, readEnd_})
        sqlite3_finalize(st);
    for (sqlite3_stmt* st : stageList_) sqlite3_finalize(st);
    for (sqlite3_stmt* st : totalList_) sqlite3_finalize(st);
    for (sqlite3_stmt* st : boardReads_) sqlite3_finalize(st);
    if (reader_) sqlite3_close(reader_);
    if (db_) sqlite3_close(db_);
}

// The writer is the default, so board reads pass reader_ to report the reader's error.
void SqliteStore::fail(const char* what, sqlite3* db) {
    if (!db) db = db_;
    std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no store");
}

// SQLITE_PREPARE_PERSISTENT tells SQLite the statement lives as long as the store.
// sqlite3_finalize is called even on failure, in case a statement was still handed back.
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
    // Uses prepare_v2 without the persistent flag, because the statement is finalized right after
    // its single run.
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

// Use resets st on every path, so begin_ and commit_ can be stepped again by the next change.
bool SqliteStore::step(sqlite3_stmt* st, const char* what) {
    Use u(st);
    if (sqlite3_step(st) == SQLITE_DONE) return true;
    fail(what);
    return false;
}

// The file is created when it is missing. FULLMUTEX serialises calls on the connection inside
// SQLite as well.
bool SqliteStore::open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    // Extended codes let createAccount tell SQLITE_CONSTRAINT_UNIQUE, a name already taken, apart
    // from other failures. With plain codes the step would only return SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db_, 1);
    // Another program holding the file briefly should not fail a request.
    sqlite3_busy_timeout(db_, 5000);

    // A new, empty file reads as version 0 here.
    sqlite3_stmt* version = prepare("PRAGMA user_version");
    if (!version) {
        // The usual answer for a file that is no SQLite database, such as
        // the text store of earlier versions of this server.
        error = std::string(sqlite3_errmsg(db_)) + " (not a ranking store)";
        return false;
    }
    // -1 stands for no answer: no row, or a step that failed.
    int found = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int(version, 0) : -1;
    sqlite3_finalize(version);
    // Any version from 0 to SCHEMA_VERSION is upgraded below. A larger one is refused before
    // anything is written.
    if (found < 0 || found > SCHEMA_VERSION) {
        error = found < 0 ? sqlite3_errmsg(db_) : "made by a later version of velmora-rankd";
        return false;
    }
    // Every commit reaches the disk before the upload is answered. WAL: a
    // reader sees the last commit and never blocks the writer.
    bool ok = run("PRAGMA journal_mode = WAL") && run("PRAGMA synchronous = FULL") &&
              run("PRAGMA foreign_keys = ON") && run("BEGIN IMMEDIATE");
    // Every CREATE uses IF NOT EXISTS, so running the whole schema on a file that already has it
    // changes nothing.
    for (const char* sql : SCHEMA) ok = ok && run(sql);
    // Runs for version 0 as well; with no runs yet it inserts nothing.
    if (found < 2) ok = ok && run(COUNT_BOARDS);
    // The version written is 2, the value SCHEMA_VERSION holds.
    ok = ok && run("PRAGMA user_version = 2") && run("COMMIT");
    // A failed open rolls back, so a file is never left half upgraded.
    if (!ok) {
        error = sqlite3_errmsg(db_);
        run("ROLLBACK");
        return false;
    }

    insertAccount_ = prepare("INSERT INTO account (name, hash) VALUES (?1, ?2)");
    insertStage_ = prepare("INSERT INTO stage (account, stage) VALUES (?1, ?2)");
    selectHash_ = prepare("SELECT hash FROM account WHERE name = ?1");
    // MAX keeps the best of the stored and uploaded totals; only uploads counts each call.
    updateAccount_ = prepare(
        "UPDATE account SET max_score = MAX(max_score, ?1), play_time = MAX(play_time, ?2),"
        " total_retry = MAX(total_retry, ?3), uploads = uploads + 1 WHERE seq = ?4");
    // min_retry starts at 9999 and falls through MIN, so the first upload with a lower value
    // replaces it. A stage upload at or above 9999 leaves it out of the retry list.
    updateStage_ = prepare(
        "UPDATE stage SET score = MAX(score, ?1), play = MAX(play, ?2), death = MAX(death, ?3),"
        " min_retry = MIN(min_retry, ?4) WHERE account = ?5 AND stage = ?6");
    selectAccount_ = prepare("SELECT seq, max_score, play_time, total_retry, uploads FROM account WHERE name = ?1");
    // ORDER BY stage makes the rows arrive as stage 0, 1, …, which upload relies on when it places
    // them.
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
    boardGrows_ = prepare(BOARD_GROWS);
    readBucket_ = prepare("SELECT full_at FROM rate_limit WHERE key = ?1");
    writeBucket_ = prepare(
        "INSERT INTO rate_limit (key, full_at) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET full_at = excluded.full_at");
    forgetBuckets_ = prepare("DELETE FROM rate_limit WHERE full_at <= ?1");

    // prepare returns null on any failure, so all of them are checked here in one place.
    for (sqlite3_stmt* st : {insertAccount_, insertStage_, selectHash_, updateAccount_, updateStage_, selectAccount_,
                             selectStages_, countAccounts_, begin_, commit_, rollback_, accountSeq_, runOf_, deleteRun_,
                             insertRun_, runStanding_, boardGrows_, readBucket_, writeBucket_, forgetBuckets_}) {
        if (!st) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    for (sqlite3_stmt* st : stageList_)
        if (!st) return error = sqlite3_errmsg(db_), false;
    for (sqlite3_stmt* st : totalList_)
        if (!st) return error = sqlite3_errmsg(db_), false;
    // The pack store gets the writer connection together with lock_. The reader is opened only
    // once it has initialised.
    packs_ = std::make_unique<PackStore>(sqlitePackSessions(db_, lock_), sqlitePackSchema());
    return packs_->init(error) && openReader(path, error);
}

bool SqliteStore::openReader(const std::string& path, std::string& error) {
    // The reader opens read-only. The schema work above is already committed, so it sees the
    // finished layout.
    if (sqlite3_open_v2(path.c_str(), &reader_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        error = reader_ ? sqlite3_errmsg(reader_) : "out of memory";
        return false;
    }
    sqlite3_busy_timeout(reader_, 5000);
    auto prep = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(reader_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return static_cast<sqlite3_stmt*>(nullptr);
        }
        return st;
    };
    readBegin_ = prep("BEGIN");
    readEnd_ = prep("COMMIT");
    bool ok = readBegin_ && readEnd_;
    // prep runs before the && so every slot is filled even after a failure, and the destructor can
    // finalize each of them.
    for (int i = 0; i < BOARD_READS; ++i) ok = (boardReads_[i] = prep(BOARD_READ_SQL[i])) && ok;
    if (!ok) error = sqlite3_errmsg(reader_);
    return ok;
}

// The account row and one stage row per stage commit together, so an account never exists without
// its stages. This is what upload's read-back check depends on.
Store::Created SqliteStore::createAccount(const std::string& id, const std::string& passwordHash) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return Created::Failed;
    // Rolls back and passes why through, so each failing branch is one return.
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
        // The name is UNIQUE, so an existing name fails here and is reported as Taken, not as a
        // failure.
        if (rc == SQLITE_CONSTRAINT_UNIQUE) return undo(Created::Taken);
        if (rc != SQLITE_DONE) {
            fail("cannot store an account");
            return undo(Created::Failed);
        }
        // Read under lock_ on the writer, so it is the seq of the row just inserted.
        seq = sqlite3_last_insert_rowid(db_);
    }
    for (int s = 0; s < STAGES; ++s) {
        Use u(insertStage_);
        // Each stage row takes its defaults from the schema: zeros, and 9999 for min_retry.
        if (!bindInts(insertStage_, {seq, s}) || sqlite3_step(insertStage_) != SQLITE_DONE) {
            fail("cannot store an account's stages");
            return undo(Created::Failed);
        }
    }
    // If the commit fails, the rollback ends the transaction, so the next begin_ can start.
    if (!step(commit_, "cannot store an account")) return undo(Created::Failed);
    return Created::Ok;
}

// Reads outside any transaction. An unknown name gives No, and a NULL text is treated as a
// failure.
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
    // The byte count from SQLite is used, so the hash is copied whole, even with embedded zero
    // bytes.
    hash.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(selectHash_, 0)));
    return Found::Yes;
}

// kept receives the stored values after the merge. The first 4*STAGES slots hold score, play,
// death and min_retry, one block per column and indexed by stage, so stage 3's death sits at
// 2*STAGES+3. The next four slots hold max_score, play_time, total_retry and uploads.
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
        // An unknown account rolls back without a log and returns false, the same result as a
        // failure.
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
        // The six values bind in order to ?1…?6 of updateStage_; the account and stage come last,
        // in the WHERE.
        if (!bindInts(updateStage_, {up.score[s], up.play[s], up.death[s], up.minRetry[s], seq, s}) ||
            sqlite3_step(updateStage_) != SQLITE_DONE)
            return undo("cannot store an upload");
    }
    // Read back what is kept now.
    {
        Use u(selectStages_);
        if (!bindInts(selectStages_, {seq})) return undo("cannot read an account");
        int s = 0;
        // STAGES bounds the loop, so extra rows cannot write past kept. Too few rows are caught
        // just below.
        while (s < STAGES && sqlite3_step(selectStages_) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) kept[static_cast<std::size_t>(c * STAGES + s)] = sqlite3_column_int64(selectStages_, c);
            ++s;
        }
        if (s != STAGES) return undo("an account lacks stages");
    }
    {
        // selectAccount_ is stepped a second time, after the updates, so columns 1 to 4 hold the
        // merged totals, including the new uploads count.
        Use u(selectAccount_);
        if (!bindText(selectAccount_, 1, id) || sqlite3_step(selectAccount_) != SQLITE_ROW)
            return undo("cannot read an account");
        for (int c = 0; c < 4; ++c) kept[static_cast<std::size_t>(4 * STAGES + c)] = sqlite3_column_int64(selectAccount_, c + 1);
    }
    if (!step(commit_, "cannot store an upload")) return undo(nullptr);
    return true;
}

// A negative stage skips ?1 for the lists that have none. RANKING_LIST_MAX always binds to ?2. out
// is cleared first, so a failed read does not leave an old list behind.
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
        // A NULL name leaves the entry's name empty, and the row is still counted.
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
    // Ends the read transaction on every path, so the writer is not left inside one.
    run("COMMIT");
    return ok;
}

// Keeps an account's best run for each stage and fingerprint, then ranks it on its board.
// standing.improved says whether this run was stored.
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
    // 0 means the account has no run here. seq comes from AUTOINCREMENT and the insert never sets
    // it, so a stored seq starts at 1.
    sqlite3_int64 older = 0;
    bool replace = true;
    {
        Use u(runOf_);
        if (!bindInts(runOf_, {account, run.stage}) || !bindText(runOf_, 3, run.fingerprint))
            return undo("cannot read a run", RunKept::Failed);
        int rc = sqlite3_step(runOf_);
        if (rc == SQLITE_ROW) {
            older = sqlite3_column_int64(runOf_, 0);
            // A run is replaced only when it is strictly faster. An equal time keeps the older run
            // and its earlier seq, and with it the place on the board.
            replace = run.frames < sqlite3_column_int64(runOf_, 1);
        } else if (rc != SQLITE_DONE) {
            return undo("cannot read a run", RunKept::Failed);
        }
    }
    if (replace) {
        // Only a first run adds an entry to the board; a replacement leaves the count as it is.
        if (!older) {
            Use u(boardGrows_);
            if (sqlite3_bind_int(boardGrows_, 1, run.stage) != SQLITE_OK || !bindText(boardGrows_, 2, run.fingerprint) ||
                sqlite3_step(boardGrows_) != SQLITE_DONE)
                return undo("cannot count a board", RunKept::Failed);
        }
        // The old row is deleted before the insert, because the UNIQUE (account, stage,
        // fingerprint) constraint would refuse a second row. The new row gets a fresh seq, so
        // among equal frames it ranks after runs uploaded before it.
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
        // Runs even when nothing was stored, so the reply always gives the standing of the kept
        // run. For example, with 4 entries at fewer frames, or at equal frames and lower seq, the
        // rank is 5.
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

// Binds the stage and fingerprint shared by every board read. It returns null when a bind fails,
// and the caller wraps boardReads_[which] in a Use, so a partly bound statement is still reset.
sqlite3_stmt* SqliteStore::boardRead(BoardRead which, int stage, const std::string& fingerprint) {
    sqlite3_stmt* st = boardReads_[which];
    if (sqlite3_bind_int(st, 1, stage) != SQLITE_OK || !bindText(st, 2, fingerprint)) return nullptr;
    return st;
}

namespace {

BoardEntry entryAt(sqlite3_stmt* st) {
    BoardEntry e;
    const unsigned char* name = sqlite3_column_text(st, 0);
    if (name) e.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    e.frames = sqlite3_column_int64(st, 1);
    e.floats = sqlite3_column_int(st, 2);
    e.outfit = sqlite3_column_int(st, 3);
    e.uploaded = sqlite3_column_int64(st, 4);
    e.seq = sqlite3_column_int64(st, 5);
    return e;
}

// Reads the body as bytes with its length, so embedded zero bytes are kept. A NULL or empty column
// gives an empty string.
std::string bodyAt(sqlite3_stmt* st) {
    const void* body = sqlite3_column_blob(st, 0);
    return std::string(body ? static_cast<const char*>(body) : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
}

// Steps a statement to its end, handing each row to take; false on an error.
template <typename Take>
bool eachRow(sqlite3_stmt* st, Take take) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) take(st);
    return rc == SQLITE_DONE;
}

}  // namespace

// Reads up to limit entries and up to textsMax bodies from the head of the board, with the board's
// entry count. entries stays 0 when the board has no row in board_size.
bool SqliteStore::boardTop(int stage, const std::string& fingerprint, int limit, int textsMax,
                           std::vector<BoardEntry>& out, std::vector<std::string>& texts, long long& entries) {
    std::lock_guard<std::mutex> g(readLock_);
    out.clear();
    texts.clear();
    entries = 0;
    // One read transaction: the texts and the size belong to the entries.
    if (!step(readBegin_, "cannot read a board")) return false;
    bool ok;
    {
        sqlite3_stmt* st = boardRead(TOP, stage, fingerprint);
        Use u(boardReads_[TOP]);
        ok = st && sqlite3_bind_int(st, 3, limit) == SQLITE_OK &&
             eachRow(st, [&](sqlite3_stmt* row) { out.push_back(entryAt(row)); });
    }
    if (ok) {
        sqlite3_stmt* st = boardRead(TEXTS, stage, fingerprint);
        Use u(boardReads_[TEXTS]);
        ok = st && sqlite3_bind_int(st, 3, textsMax) == SQLITE_OK &&
             eachRow(st, [&](sqlite3_stmt* row) { texts.push_back(bodyAt(row)); });
    }
    if (ok) {
        sqlite3_stmt* st = boardRead(SIZE, stage, fingerprint);
        Use u(boardReads_[SIZE]);
        ok = st && eachRow(st, [&](sqlite3_stmt* row) { entries = sqlite3_column_int64(row, 0); });
    }
    if (!ok) fail("cannot read a board", reader_);
    // Committing the read ends the snapshot, so the next board read sees later commits. It runs
    // even after a failure.
    step(readEnd_, "cannot read a board");
    return ok;
}

// Finds name's entry on the board and returns up to each entries ahead of it, the entry itself,
// and up to each behind it, in board order. firstRank is the rank of the first entry returned.
Store::Found SqliteStore::boardAround(int stage, const std::string& fingerprint, const std::string& name, int each,
                                      std::vector<BoardEntry>& out, long long& firstRank) {
    std::lock_guard<std::mutex> g(readLock_);
    out.clear();
    if (!step(readBegin_, "cannot read a board")) return Found::Failed;
    Found found = Found::No;
    bool ok;
    long long frames = 0, seq = 0, ahead = 0;
    {
        sqlite3_stmt* st = boardRead(OWN, stage, fingerprint);
        Use u(boardReads_[OWN]);
        // At most one row can match, because each account has one run per stage and fingerprint.
        ok = st && bindText(st, 3, name) && eachRow(st, [&](sqlite3_stmt* row) {
                 found = Found::Yes;
                 frames = sqlite3_column_int64(row, 0);
                 seq = sqlite3_column_int64(row, 1);
             });
    }
    // Both sides by the index from the entry's place: ahead backwards, the
    // entry and those behind forwards.
    for (BoardRead which : {AHEAD_COUNT, AHEAD, FROM}) {
        if (!ok || found != Found::Yes) break;
        sqlite3_stmt* st = boardRead(which, stage, fingerprint);
        Use u(boardReads_[which]);
        ok = st && sqlite3_bind_int64(st, 3, frames) == SQLITE_OK && sqlite3_bind_int64(st, 4, seq) == SQLITE_OK &&
             (which == AHEAD_COUNT || sqlite3_bind_int(st, 5, which == AHEAD ? each : each + 1) == SQLITE_OK) &&
             eachRow(st, [&](sqlite3_stmt* row) {
                 if (which == AHEAD_COUNT)
                     ahead = sqlite3_column_int64(row, 0);
                 else
                     out.push_back(entryAt(row));
             });
        // AHEAD delivers the nearest entry first; reversing puts these rows in board order ahead
        // of the ones FROM adds.
        if (which == AHEAD) std::reverse(out.begin(), out.end());
    }
    // The entries in out that are ahead of the entry are exactly the AHEAD rows. For example, with
    // 7 entries ahead and each = 3, firstRank is 7 + 1 − 3 = 5. When nothing is found, ahead is 0,
    // out is empty and firstRank is 1.
    firstRank = ahead + 1 - static_cast<long long>(std::count_if(out.begin(), out.end(), [&](const BoardEntry& e) {
                    return e.frames < frames || (e.frames == frames && e.seq < seq);
                }));
    if (!ok) fail("cannot read a board", reader_);
    step(readEnd_, "cannot read a board");
    return ok ? found : Found::Failed;
}

// The rank starts at 1. A rank past the end of the board finds no row and returns No.
Store::Found SqliteStore::boardRun(int stage, const std::string& fingerprint, long long rank, std::string& text) {
    std::lock_guard<std::mutex> g(readLock_);
    // Returns before any bind, so a rank below 1 never reaches OFFSET.
    if (rank < 1) return Found::No;
    // A single statement needs no BEGIN on the reader; it already reads one snapshot.
    sqlite3_stmt* st = boardRead(RUN_AT, stage, fingerprint);
    Use u(boardReads_[RUN_AT]);
    if (!st || sqlite3_bind_int64(st, 3, rank - 1) != SQLITE_OK) return Found::Failed;
    Found found = Found::No;
    if (!eachRow(st, [&](sqlite3_stmt* row) {
            found = Found::Yes;
            text = bodyAt(row);
        })) {
        fail("cannot read a run", reader_);
        return Found::Failed;
    }
    return found;
}

// Returns the stored key, storing fresh first when there is none. INSERT OR IGNORE keeps a key
// another process stored meanwhile, and the second pass reads back whichever key won.
bool SqliteStore::sessionKey(const std::string& fresh, std::string& key) {
    std::lock_guard<std::mutex> g(lock_);
    // Read first: this runs every second, and a read costs no commit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Prepared for each call and finalized right away, instead of being kept like the other
        // writer statements.
        sqlite3_stmt* st = prepare("SELECT key FROM session_key WHERE id = 1");
        if (!st) return false;
        bool found = false;
        const bool ok = eachRow(st, [&](sqlite3_stmt* row) {
            found = true;
            key = bodyAt(row);
        });
        sqlite3_finalize(st);
        if (!ok) return false;
        if (found) return true;
        st = prepare("INSERT OR IGNORE INTO session_key (id, key) VALUES (1, ?1)");
        const bool stored = st && bindText(st, 1, fresh) && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (!stored) return false;
    }
    // Reached only when neither pass found a row.
    return false;
}

bool SqliteStore::replaceSessionKey(const std::string& key) {
    std::lock_guard<std::mutex> g(lock_);
    // Runs in autocommit. OR REPLACE overwrites the single row id = 1, or creates it.
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO session_key (id, key) VALUES (1, ?1)");
    const bool ok = st && bindText(st, 1, key) && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok) fail("cannot store the session key");
    return ok;
}

// Removes every run with this fingerprint from all stages, together with their board counts, in
// one transaction.
bool SqliteStore::dropFingerprint(const std::string& fingerprint, long long& removed) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return false;
    bool ok = true;
    removed = 0;
    for (const char* sql : {"DELETE FROM run WHERE fingerprint = ?1", "DELETE FROM board_size WHERE fingerprint = ?1"}) {
        sqlite3_stmt* st = prepare(sql);
        ok = ok && st && bindText(st, 1, fingerprint) && sqlite3_step(st) == SQLITE_DONE;
        // sqlite3_changes is read while removed is still zero, so a non-zero count from the run
        // delete stands.
        if (ok && removed == 0) removed = sqlite3_changes(db_);
        sqlite3_finalize(st);
    }
    if (ok && step(commit_, "cannot drop a fingerprint")) return true;
    fail("cannot drop a fingerprint");
    rollback();
    return false;
}

void SqliteStore::rollback() {
    Use u(rollback_);
    sqlite3_step(rollback_);
}

// The two callbacks share the statements of the writer, which is why they run only under lock_.
BucketRows SqliteStore::bucketRows() {
    // Under BEGIN IMMEDIATE: no other writer until the commit.
    return BucketRows{
        [this](const std::string& key, double& fullAt) {
            Use u(readBucket_);
            if (!bindText(readBucket_, 1, key)) return false;
            int rc = sqlite3_step(readBucket_);
            // A key with no row reads as 0.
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

// Commits only when the limiter returns Ok; any other result rolls back, so no bucket changes. If
// the commit fails, Ok becomes Failed.
Store::Taken SqliteStore::takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return Taken::Failed;
    Taken taken = takeFromRows(buckets, now, waits, bucketRows());
    if (taken == Taken::Ok && step(commit_, "cannot keep a limit")) return Taken::Ok;
    rollback();
    return taken == Taken::Ok ? Taken::Failed : taken;
}

// Gives back the tokens in one transaction; any failure rolls all of them back.
bool SqliteStore::giveTokens(const std::vector<Bucket>& buckets, double now) {
    std::lock_guard<std::mutex> g(lock_);
    if (!step(begin_, "cannot start a change")) return false;
    if (giveToRows(buckets, now, bucketRows()) && step(commit_, "cannot keep a limit")) return true;
    rollback();
    return false;
}

// Deletes every bucket whose full_at is not after now, so the table holds only buckets that are
// still refilling. It runs in autocommit.
bool SqliteStore::forgetFullBuckets(double now) {
    std::lock_guard<std::mutex> g(lock_);
    Use u(forgetBuckets_);
    if (sqlite3_bind_double(forgetBuckets_, 1, now) == SQLITE_OK && sqlite3_step(forgetBuckets_) == SQLITE_DONE) return true;
    fail("cannot forget full limits");
    return false;
}

bool SqliteStore::healthy(std::string& why) {
    std::lock_guard<std::mutex> g(lock_);
    // A read through the writer shows whether the file and its account table can still be reached;
    // on failure why gets SQLite's message.
    if (run("SELECT 1 FROM account LIMIT 1")) return true;
    why = sqlite3_errmsg(db_);
    return false;
}

// Gives one line per list, stage lists first and then totals, in array order, with the plan's
// detail steps joined by "; ". This shows whether each list uses its named index.
std::string SqliteStore::explainRankings() {
    std::lock_guard<std::mutex> g(lock_);
    std::string out;
    auto explain = [&](const char* sql) {
        sqlite3_stmt* st = prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
        if (!st) return;
        // The binds only fill the parameters for planning. A failed bind on a list without ?1 is
        // ignored, because the plan does not depend on the values.
        sqlite3_bind_int(st, 1, 0);
        sqlite3_bind_int(st, 2, RANKING_LIST_MAX);
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Column 3 of EXPLAIN QUERY PLAN is the detail text.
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

// Returns null when open fails, with error set. Dropping the unique_ptr runs the destructor, which
// closes any connections open so far.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error) {
    auto store = std::make_unique<SqliteStore>();
    if (!store->open(path, error)) return nullptr;
    return store;
}

}  // namespace rankd
