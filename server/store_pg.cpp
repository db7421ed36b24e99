// The PostgreSQL store: a few connections shared by the workers, one
// statement per change (so each change is one transaction), and a listener
// that hears the changes other velmora-rankd processes make.
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "store.h"

namespace rankd {

namespace {

constexpr int SCHEMA_VERSION = 2;
const char* const CHANNEL = "velmora_rankings";
// Boards changed: the stage in the payload.
const char* const RUN_CHANNEL = "velmora_runs";

// Made once by the first process, under a lock every process takes.
const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS velmora_rankd (schema INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS account ("
    " seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " hash TEXT NOT NULL,"
    " uploads BIGINT NOT NULL DEFAULT 0,"
    " max_score INTEGER NOT NULL DEFAULT 0,"
    " play_time INTEGER NOT NULL DEFAULT 0,"
    " total_retry INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS stage ("
    " account BIGINT NOT NULL REFERENCES account(seq),"
    " stage INTEGER NOT NULL CHECK (stage BETWEEN 0 AND 19),"
    " score INTEGER NOT NULL DEFAULT 0,"
    " play INTEGER NOT NULL DEFAULT 0,"
    " death INTEGER NOT NULL DEFAULT 0,"
    " min_retry INTEGER NOT NULL DEFAULT 9999,"
    " PRIMARY KEY (account, stage))",
    "CREATE INDEX IF NOT EXISTS stage_by_score ON stage (stage, score DESC, account) WHERE score > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_play ON stage (stage, play DESC, account) WHERE play > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_death ON stage (stage, death DESC, account) WHERE play > 0",
    "CREATE INDEX IF NOT EXISTS stage_by_retry ON stage (stage, min_retry, account) WHERE min_retry < 9999",
    "CREATE INDEX IF NOT EXISTS account_by_score ON account (max_score DESC, seq) WHERE max_score > 0",
    "CREATE INDEX IF NOT EXISTS account_by_retry ON account (total_retry, seq) WHERE max_score > 0",
    "CREATE INDEX IF NOT EXISTS account_by_time ON account (play_time DESC, seq) WHERE play_time > 0",
    // The time boards: an account's best run per stage and fingerprint.
    // seq is the upload's order (a replaced run takes a new one), which
    // breaks ties.
    "CREATE SEQUENCE IF NOT EXISTS run_seq",
    "CREATE TABLE IF NOT EXISTS run ("
    " seq BIGINT PRIMARY KEY DEFAULT nextval('run_seq'),"
    " account BIGINT NOT NULL REFERENCES account(seq),"
    " stage INTEGER NOT NULL CHECK (stage >= 0),"
    " fingerprint TEXT NOT NULL,"
    " frames BIGINT NOT NULL,"
    " floats INTEGER NOT NULL,"
    " outfit INTEGER NOT NULL,"
    " uploaded BIGINT NOT NULL,"
    " body TEXT NOT NULL,"
    " UNIQUE (account, stage, fingerprint))",
    "CREATE INDEX IF NOT EXISTS run_board ON run (stage, fingerprint, frames, seq)",
    // The number of entries of each board, kept by the statement that adds
    // one so that nothing counts a whole board.
    "CREATE TABLE IF NOT EXISTS board_size ("
    " stage INTEGER NOT NULL,"
    " fingerprint TEXT NOT NULL,"
    " entries BIGINT NOT NULL,"
    " PRIMARY KEY (stage, fingerprint))",
    // The key that signs session tokens (one row).
    "CREATE TABLE IF NOT EXISTS session_key (id INTEGER PRIMARY KEY CHECK (id = 1), key TEXT NOT NULL)",
    // The limits' buckets: when each is full again (limiter.h).
    "CREATE TABLE IF NOT EXISTS rate_limit (key TEXT PRIMARY KEY, full_at DOUBLE PRECISION NOT NULL)",
};

// A database of the first layout has runs but no sizes.
const char* const COUNT_BOARDS =
    "INSERT INTO board_size (stage, fingerprint, entries)"
    " SELECT stage, fingerprint, count(*) FROM run GROUP BY stage, fingerprint ON CONFLICT DO NOTHING";

// A bucket's time, its row made when absent (a full bucket, 0) and locked
// until the transaction ends, so that processes taking from one bucket
// take turns.
const char* const READ_BUCKET =
    "INSERT INTO rate_limit (key, full_at) VALUES ($1, 0) ON CONFLICT (key)"
    " DO UPDATE SET full_at = rate_limit.full_at RETURNING full_at";

// A run kept when the account has none on the board or a slower one, in
// one statement (so two processes cannot both keep one), with the notice.
// One row back: the account exists; its first column, whether the run was
// kept.
const char* const KEEP_RUN =
    "WITH a AS (SELECT seq FROM account WHERE name = $1),"
    " k AS (INSERT INTO run (account, stage, fingerprint, frames, floats, outfit, uploaded, body)"
    " SELECT a.seq, $2::int, $3::text, $4::bigint, $5::int, $6::int, $7::bigint, $8::text FROM a"
    " ON CONFLICT (account, stage, fingerprint) DO UPDATE SET frames = EXCLUDED.frames, floats = EXCLUDED.floats,"
    " outfit = EXCLUDED.outfit, uploaded = EXCLUDED.uploaded, body = EXCLUDED.body, seq = nextval('run_seq')"
    " WHERE run.frames > EXCLUDED.frames RETURNING (xmax = 0) AS fresh),"
    // A new entry (not a replaced one) grows the board's count.
    " b AS (INSERT INTO board_size (stage, fingerprint, entries) SELECT $2::int, $3::text, 1 FROM k WHERE k.fresh"
    " ON CONFLICT (stage, fingerprint) DO UPDATE SET entries = board_size.entries + 1 RETURNING 1),"
    " n AS (SELECT pg_notify('velmora_runs', ($2::int)::text) FROM k)"
    " SELECT (SELECT count(*) FROM k), (SELECT count(*) FROM n), (SELECT count(*) FROM b) FROM a";

// Rank: the entries ahead, counted on the index; size: the kept count.
const char* const RUN_STANDING =
    "SELECT r.frames, (SELECT count(*) FROM run o WHERE o.stage = r.stage AND o.fingerprint = r.fingerprint"
    " AND (o.frames, o.seq) < (r.frames, r.seq)) + 1,"
    " (SELECT entries FROM board_size b WHERE b.stage = r.stage AND b.fingerprint = r.fingerprint)"
    " FROM run r JOIN account a ON a.seq = r.account WHERE a.name = $1 AND r.stage = $2 AND r.fingerprint = $3";

// The board reads; $1 the stage, $2 the fingerprint. An entry is placed by
// (frames, seq), the index's order.
#define BOARD_COLUMNS "SELECT a.name, r.frames, r.floats, r.outfit, r.uploaded, r.seq FROM run r" \
                      " JOIN account a ON a.seq = r.account WHERE r.stage = $1 AND r.fingerprint = $2"
const char* const BOARD_TOP = BOARD_COLUMNS " ORDER BY r.frames, r.seq LIMIT $3";
const char* const BOARD_TEXTS =
    "SELECT body FROM run WHERE stage = $1 AND fingerprint = $2 ORDER BY frames, seq LIMIT $3";
const char* const BOARD_SIZE = "SELECT entries FROM board_size WHERE stage = $1 AND fingerprint = $2";
// Around a name, in one statement (one snapshot, one round trip): the
// entry's place, then from it the index backwards for those ahead and
// forwards for the entry and those behind, and the count of those ahead.
// No row: the name has no entry.
const char* const BOARD_AROUND =
    "WITH me AS (SELECT r.frames, r.seq FROM run r JOIN account a ON a.seq = r.account"
    " WHERE r.stage = $1 AND r.fingerprint = $2 AND a.name = $3),"
    " near AS ((" BOARD_COLUMNS " AND (r.frames, r.seq) < ((SELECT frames FROM me), (SELECT seq FROM me))"
    " ORDER BY r.frames DESC, r.seq DESC LIMIT $4) UNION ALL"
    " (" BOARD_COLUMNS " AND (r.frames, r.seq) >= ((SELECT frames FROM me), (SELECT seq FROM me))"
    " ORDER BY r.frames, r.seq LIMIT $4::int + 1))"
    " SELECT n.*, (SELECT count(*) FROM run o WHERE o.stage = $1 AND o.fingerprint = $2"
    " AND (o.frames, o.seq) < ((SELECT frames FROM me), (SELECT seq FROM me)))"
    " FROM near n ORDER BY n.frames, n.seq";
// The entry at a rank: skipped over on the index alone, then read.
const char* const BOARD_RUN_AT =
    "SELECT body FROM run WHERE seq = (SELECT seq FROM run WHERE stage = $1 AND fingerprint = $2"
    " ORDER BY frames, seq LIMIT 1 OFFSET $3)";
#undef BOARD_COLUMNS

// A new account with its twenty stage rows, and the notice to the other
// processes, in one statement. No row back means the name is taken.
const char* const CREATE_ACCOUNT =
    "WITH a AS (INSERT INTO account (name, hash) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING RETURNING seq),"
    " s AS (INSERT INTO stage (account, stage) SELECT a.seq, g FROM a, generate_series(0, 19) g RETURNING 1),"
    " n AS (SELECT pg_notify('velmora_rankings', '') FROM a)"
    " SELECT (SELECT count(*) FROM s), (SELECT count(*) FROM n) FROM a";

// An upload in one statement: the account's totals, its twenty stages,
// what is kept afterwards, and the notice.
const char* const UPLOAD =
    "WITH a AS (UPDATE account SET max_score = GREATEST(max_score, $2), play_time = GREATEST(play_time, $3),"
    " total_retry = GREATEST(total_retry, $4), uploads = uploads + 1 WHERE name = $1"
    " RETURNING seq, max_score, play_time, total_retry, uploads),"
    " s AS (UPDATE stage SET score = GREATEST(stage.score, v.score), play = GREATEST(stage.play, v.play),"
    " death = GREATEST(stage.death, v.death), min_retry = LEAST(stage.min_retry, v.min_retry)"
    " FROM a, unnest($5::int[], $6::int[], $7::int[], $8::int[]) WITH ORDINALITY AS v(score, play, death, min_retry, n)"
    " WHERE stage.account = a.seq AND stage.stage = v.n - 1"
    " RETURNING stage.stage, stage.score, stage.play, stage.death, stage.min_retry),"
    " n AS (SELECT pg_notify('velmora_rankings', '') FROM a)"
    " SELECT s.stage, s.score, s.play, s.death, s.min_retry, a.max_score, a.play_time, a.total_retry, a.uploads,"
    " (SELECT count(*) FROM n) FROM a, s ORDER BY s.stage";

// The per-stage lists of one category for all stages at once, each read
// from its index: stage, name, value.
std::string stageLists(const char* column, const char* where, const char* order) {
    return std::string("SELECT g.stage, t.name, t.v FROM generate_series(0, 19) g(stage) CROSS JOIN LATERAL (") +
           "SELECT a.name, s." + column + " AS v, s.account FROM stage s JOIN account a ON a.seq = s.account" +
           " WHERE s.stage = g.stage AND " + where + " ORDER BY s." + column + " " + order + ", s.account LIMIT $1) t" +
           " ORDER BY g.stage, t.v " + order + ", t.account";
}

const std::string STAGE_LISTS[RANKING_STAGE_CATEGORIES] = {
    stageLists("score", "s.score > 0", "DESC"),
    stageLists("play", "s.play > 0", "DESC"),
    stageLists("death", "s.play > 0", "DESC"),
    stageLists("min_retry", "s.min_retry < 9999", "ASC"),
};
const char* const TOTAL_LISTS[RANKING_TOTAL_CATEGORIES] = {
    "SELECT 0, name, max_score FROM account WHERE max_score > 0 ORDER BY max_score DESC, seq LIMIT $1",
    "SELECT 0, name, total_retry FROM account WHERE max_score > 0 ORDER BY total_retry, seq LIMIT $1",
    "SELECT 0, name, play_time FROM account WHERE play_time > 0 ORDER BY play_time DESC, seq LIMIT $1",
};

// Owns one result.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    bool ok() const {
        ExecStatusType s = PQresultStatus(r_);
        return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
    }
    int rows() const { return PQntuples(r_); }
    long long number(int row, int col) const { return std::atoll(PQgetvalue(r_, row, col)); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }

private:
    PGresult* r_;
};

std::string intArray(const std::array<int, STAGES>& v) {
    std::string s = "{";
    for (int i = 0; i < STAGES; ++i) s += (i ? "," : "") + std::to_string(v[static_cast<std::size_t>(i)]);
    return s + "}";
}

class PostgresStore : public Store {
public:
    ~PostgresStore() override;
    bool open(const std::string& uri, unsigned connections, std::string& error);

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
    void watchRuns(std::function<void(int stage)> changed) override { runsChanged_ = std::move(changed); }
    void watch(std::function<void()> changed) override;
    bool healthy(std::string& why) override;
    std::string explainRankings() override;
    const char* kind() const override { return "postgresql"; }

private:
    PGconn* connect(std::string& error);
    // A connection of the pool, waiting for one if all are in use; a
    // broken one is opened again.
    PGconn* take();
    void give(PGconn* c);
    Result exec(PGconn* c, const char* sql, std::initializer_list<std::string> params);
    void fail(PGconn* c, const char* what);
    void listen();
    BucketRows bucketRows(PGconn* c);

    std::string uri_;
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<PGconn*> idle_;
    std::vector<PGconn*> all_;

    std::function<void()> changed_;
    std::function<void(int)> runsChanged_;
    std::thread listener_;
    std::mutex stopLock_;
    bool stopping_ = false;
};

// Hands a connection back when a use of it ends.
class Lease {
public:
    Lease(PGconn* c, std::function<void(PGconn*)> give) : c_(c), give_(std::move(give)) {}
    ~Lease() {
        if (c_) give_(c_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return c_; }

private:
    PGconn* c_;
    std::function<void(PGconn*)> give_;
};

PostgresStore::~PostgresStore() {
    {
        std::lock_guard<std::mutex> g(stopLock_);
        stopping_ = true;
    }
    if (listener_.joinable()) listener_.join();
    for (PGconn* c : all_) PQfinish(c);
}

void PostgresStore::fail(PGconn* c, const char* what) {
    std::string message = c ? PQerrorMessage(c) : "no connection";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::fprintf(stderr, "velmora-rankd: %s: %s\n", what, message.c_str());
}

PGconn* PostgresStore::connect(std::string& error) {
    // Bounds of our own, which the address may override: a database that
    // does not answer fails a request rather than holding a worker.
    const char* keys[] = {"connect_timeout", "options", "dbname", nullptr};
    const char* values[] = {"5", "-c statement_timeout=10000", uri_.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        error = c ? PQerrorMessage(c) : "out of memory";
        while (!error.empty() && error.back() == '\n') error.pop_back();
        PQfinish(c);
        return nullptr;
    }
    // Names travel as UTF-8 both ways.
    if (PQsetClientEncoding(c, "UTF8") != 0) {
        error = "the server cannot speak UTF-8";
        PQfinish(c);
        return nullptr;
    }
    return c;
}

Result PostgresStore::exec(PGconn* c, const char* sql, std::initializer_list<std::string> params) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    auto once = [&] {
        return PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    };
    PGresult* r = once();
    // A connection lost since its last use (the server restarted, say) is
    // opened again and the statement sent once more.
    if (PQresultStatus(r) == PGRES_FATAL_ERROR && PQstatus(c) == CONNECTION_BAD) {
        PQclear(r);
        PQreset(c);
        if (PQstatus(c) == CONNECTION_OK) PQsetClientEncoding(c, "UTF8");
        r = once();
    }
    return Result(r);
}

bool PostgresStore::open(const std::string& uri, unsigned connections, std::string& error) {
    uri_ = uri;
    PGconn* first = connect(error);
    if (!first) return false;
    all_.push_back(first);
    const char* encoding = PQparameterStatus(first, "server_encoding");
    if (!encoding || std::string(encoding) != "UTF8") {
        error = std::string("the database's encoding is ") + (encoding ? encoding : "unknown") + ", not UTF8";
        return false;
    }
    {
        // The schema, made by one process at a time.
        Result begin(PQexec(first, "BEGIN"));
        Result lock(PQexec(first, "SELECT pg_advisory_xact_lock(7665)"));
        bool ok = begin.ok() && lock.ok();
        for (const char* sql : SCHEMA) {
            if (!ok) break;
            Result r(PQexec(first, sql));
            ok = r.ok();
        }
        Result version(PQexec(first, "SELECT max(schema) FROM velmora_rankd"));
        int found = ok && version.ok() && version.rows() == 1 && !PQgetisnull(version.get(), 0, 0)
                        ? static_cast<int>(version.number(0, 0))
                        : 0;
        if (ok && found > SCHEMA_VERSION) {
            error = "made by a later version of velmora-rankd";
            Result r(PQexec(first, "ROLLBACK"));
            return false;
        }
        if (ok && found < SCHEMA_VERSION) {
            Result count(PQexec(first, COUNT_BOARDS));
            Result r(PQexec(first, found == 0 ? "INSERT INTO velmora_rankd (schema) VALUES (2)"
                                              : "UPDATE velmora_rankd SET schema = 2"));
            ok = count.ok() && r.ok();
        }
        Result commit(PQexec(first, ok ? "COMMIT" : "ROLLBACK"));
        if (!ok || !commit.ok()) {
            error = PQerrorMessage(first);
            return false;
        }
    }
    for (unsigned i = 1; i < connections; ++i) {
        PGconn* c = connect(error);
        if (!c) return false;
        all_.push_back(c);
    }
    idle_ = all_;
    packs_ = std::make_unique<PackStore>(postgresPackSessions([this] { return take(); }, [this](PGconn* c) { give(c); }),
                                         postgresPackSchema());
    return packs_->init(error);
}

PGconn* PostgresStore::take() {
    std::unique_lock<std::mutex> g(lock_);
    freed_.wait(g, [this] { return !idle_.empty(); });
    PGconn* c = idle_.back();
    idle_.pop_back();
    g.unlock();
    if (PQstatus(c) != CONNECTION_OK) {
        PQreset(c);
        if (PQstatus(c) == CONNECTION_OK) PQsetClientEncoding(c, "UTF8");
    }
    return c;
}

void PostgresStore::give(PGconn* c) {
    {
        std::lock_guard<std::mutex> g(lock_);
        idle_.push_back(c);
    }
    freed_.notify_one();
}

Store::Created PostgresStore::createAccount(const std::string& id, const std::string& passwordHash) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(), CREATE_ACCOUNT, {id, passwordHash});
    if (!r.ok()) {
        fail(c.get(), "cannot store an account");
        return Created::Failed;
    }
    if (r.rows() == 0) return Created::Taken;
    return r.number(0, 0) == STAGES ? Created::Ok : Created::Failed;
}

Store::Found PostgresStore::passwordHash(const std::string& id, std::string& hash) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(), "SELECT hash FROM account WHERE name = $1", {id});
    if (!r.ok()) {
        fail(c.get(), "cannot read an account");
        return Found::Failed;
    }
    if (r.rows() == 0) return Found::No;
    hash = r.text(0, 0);
    return Found::Yes;
}

bool PostgresStore::upload(const std::string& id, const Upload& u, Kept& kept) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(), UPLOAD,
                    {id, std::to_string(u.maxScore), std::to_string(u.playTime), std::to_string(u.totalRetry),
                     intArray(u.score), intArray(u.play), intArray(u.death), intArray(u.minRetry)});
    if (!r.ok()) {
        fail(c.get(), "cannot store an upload");
        return false;
    }
    if (r.rows() == 0) return false;  // no such account
    if (r.rows() != STAGES) {
        std::fprintf(stderr, "velmora-rankd: an account lacks stages\n");
        return false;
    }
    for (int s = 0; s < STAGES; ++s)
        for (int col = 0; col < 4; ++col) kept[static_cast<std::size_t>(col * STAGES + s)] = r.number(s, col + 1);
    for (int col = 0; col < 4; ++col) kept[static_cast<std::size_t>(4 * STAGES + col)] = r.number(0, col + 5);
    return true;
}

bool PostgresStore::rankings(Rankings& out) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    // One snapshot for all lists.
    Result begin = exec(c.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    bool ok = begin.ok();
    const std::string limit = std::to_string(RANKING_LIST_MAX);
    auto read = [&](const char* sql, auto&& listOf) {
        if (!ok) return;
        Result r = exec(c.get(), sql, {limit});
        if (!(ok = r.ok())) return;
        for (int i = 0; i < r.rows(); ++i) {
            int stage = static_cast<int>(r.number(i, 0));
            if (stage < 0 || stage >= STAGES) continue;
            listOf(stage).push_back(RankEntry{r.text(i, 1), r.number(i, 2)});
        }
    };
    for (int cat = 0; cat < RANKING_STAGE_CATEGORIES; ++cat) {
        auto& lists = out.stages[static_cast<std::size_t>(cat)];
        for (RankList& l : lists) l.clear();
        read(STAGE_LISTS[cat].c_str(), [&](int s) -> RankList& { return lists[static_cast<std::size_t>(s)]; });
    }
    for (int cat = 0; cat < RANKING_TOTAL_CATEGORIES; ++cat) {
        RankList& list = out.totals[static_cast<std::size_t>(cat)];
        list.clear();
        read(TOTAL_LISTS[cat], [&](int) -> RankList& { return list; });
    }
    if (ok) {
        Result count(PQexec(c.get(), "SELECT count(*) FROM account"));
        ok = count.ok() && count.rows() == 1;
        if (ok) out.accounts = count.number(0, 0);
    }
    if (!ok) fail(c.get(), "cannot read the rankings");
    Result end(PQexec(c.get(), "COMMIT"));
    return ok;
}

Store::RunKept PostgresStore::keepRun(const std::string& id, const RunRecord& run, RunStanding& standing) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    const std::string stage = std::to_string(run.stage);
    Result r = exec(c.get(), KEEP_RUN,
                    {id, stage, run.fingerprint, std::to_string(run.frames), std::to_string(run.floats),
                     std::to_string(run.outfit), std::to_string(run.uploaded), run.text});
    if (!r.ok()) {
        fail(c.get(), "cannot store a run");
        return RunKept::Failed;
    }
    if (r.rows() == 0) return RunKept::NoAccount;
    standing.improved = r.number(0, 0) > 0;
    // Read after the commit: a faster run of the same account stored
    // meanwhile by another process is what stands.
    Result s = exec(c.get(), RUN_STANDING, {id, stage, run.fingerprint});
    if (!s.ok() || s.rows() != 1) {
        fail(c.get(), "cannot rank a run");
        return RunKept::Failed;
    }
    standing.frames = s.number(0, 0);
    standing.rank = s.number(0, 1);
    standing.entries = s.number(0, 2);
    return RunKept::Ok;
}

namespace {

BoardEntry entryAt(const Result& r, int i) {
    return BoardEntry{r.text(i, 0), r.number(i, 1), static_cast<int>(r.number(i, 2)), static_cast<int>(r.number(i, 3)),
                      r.number(i, 4), r.number(i, 5)};
}

}  // namespace

bool PostgresStore::boardTop(int stage, const std::string& fingerprint, int limit, int textsMax,
                             std::vector<BoardEntry>& out, std::vector<std::string>& texts, long long& entries) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    out.clear();
    texts.clear();
    entries = 0;
    // One snapshot: the texts and the size belong to the entries.
    Result begin = exec(c.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    bool ok = begin.ok();
    const std::string s = std::to_string(stage);
    if (ok) {
        Result r = exec(c.get(), BOARD_TOP, {s, fingerprint, std::to_string(limit)});
        ok = r.ok();
        for (int i = 0; ok && i < r.rows(); ++i) out.push_back(entryAt(r, i));
    }
    if (ok) {
        Result r = exec(c.get(), BOARD_TEXTS, {s, fingerprint, std::to_string(textsMax)});
        ok = r.ok();
        for (int i = 0; ok && i < r.rows(); ++i) texts.push_back(r.text(i, 0));
    }
    if (ok) {
        Result r = exec(c.get(), BOARD_SIZE, {s, fingerprint});
        ok = r.ok();
        if (ok && r.rows() == 1) entries = r.number(0, 0);
    }
    if (!ok) fail(c.get(), "cannot read a board");
    Result end(PQexec(c.get(), "COMMIT"));
    return ok;
}

Store::Found PostgresStore::boardAround(int stage, const std::string& fingerprint, const std::string& name, int each,
                                        std::vector<BoardEntry>& out, long long& firstRank) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    out.clear();
    Result r = exec(c.get(), BOARD_AROUND, {std::to_string(stage), fingerprint, name, std::to_string(each)});
    if (!r.ok()) {
        fail(c.get(), "cannot read a board");
        return Found::Failed;
    }
    if (r.rows() == 0) return Found::No;
    for (int i = 0; i < r.rows(); ++i) out.push_back(entryAt(r, i));
    // The entry's rank is the count ahead plus one; the rows before it are
    // those ahead that were read.
    const long long ahead = r.number(0, 6);
    int before = 0;
    while (before < r.rows() && out[static_cast<std::size_t>(before)].name != name) ++before;
    firstRank = ahead + 1 - before;
    return Found::Yes;
}

Store::Found PostgresStore::boardRun(int stage, const std::string& fingerprint, long long rank, std::string& text) {
    if (rank < 1) return Found::No;
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(), BOARD_RUN_AT, {std::to_string(stage), fingerprint, std::to_string(rank - 1)});
    if (!r.ok()) {
        fail(c.get(), "cannot read a run");
        return Found::Failed;
    }
    if (r.rows() == 0) return Found::No;
    text = r.text(0, 0);
    return Found::Yes;
}

bool PostgresStore::sessionKey(const std::string& fresh, std::string& key) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    // Read first: this runs every second, and a read writes nothing.
    Result r = exec(c.get(), "SELECT key FROM session_key WHERE id = 1", {});
    if (r.ok() && r.rows() == 1) {
        key = r.text(0, 0);
        return true;
    }
    // The first process to get here stores its key; every other one reads it.
    Result made = exec(c.get(),
                       "WITH i AS (INSERT INTO session_key (id, key) VALUES (1, $1) ON CONFLICT DO NOTHING RETURNING key)"
                       " SELECT key FROM i UNION ALL SELECT key FROM session_key WHERE id = 1",
                       {fresh});
    if (!made.ok() || made.rows() < 1) {
        fail(c.get(), "cannot read the session key");
        return false;
    }
    key = made.text(0, 0);
    return true;
}

bool PostgresStore::replaceSessionKey(const std::string& key) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(),
                    "INSERT INTO session_key (id, key) VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET key = EXCLUDED.key",
                    {key});
    if (!r.ok()) fail(c.get(), "cannot store the session key");
    return r.ok();
}

// The board index leads with (stage, fingerprint): an old version's
// entries sit in ranges of their own that no board read of the current
// stages visits, and go in one statement, with their counts and a notice.
bool PostgresStore::dropFingerprint(const std::string& fingerprint, long long& removed) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(),
                    "WITH d AS (DELETE FROM run WHERE fingerprint = $1 RETURNING stage),"
                    " b AS (DELETE FROM board_size WHERE fingerprint = $1 RETURNING 1),"
                    " n AS (SELECT pg_notify('velmora_runs', '') FROM (SELECT 1 FROM d LIMIT 1) x)"
                    " SELECT (SELECT count(*) FROM d), (SELECT count(*) FROM b), (SELECT count(*) FROM n)",
                    {fingerprint});
    if (!r.ok() || r.rows() != 1) {
        fail(c.get(), "cannot drop a fingerprint");
        return false;
    }
    removed = r.number(0, 0);
    return true;
}

BucketRows PostgresStore::bucketRows(PGconn* c) {
    return BucketRows{
        [this, c](const std::string& key, double& fullAt) {
            Result r = exec(c, READ_BUCKET, {key});
            if (!r.ok() || r.rows() != 1) return fail(c, "cannot read a limit"), false;
            fullAt = std::strtod(PQgetvalue(r.get(), 0, 0), nullptr);
            return true;
        },
        [this, c](const std::string& key, double fullAt) {
            char value[64];
            std::snprintf(value, sizeof value, "%.6f", fullAt);
            Result r = exec(c, "UPDATE rate_limit SET full_at = $2 WHERE key = $1", {key, value});
            if (!r.ok()) return fail(c, "cannot keep a limit"), false;
            return true;
        }};
}

Store::Taken PostgresStore::takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result begin = exec(c.get(), "BEGIN", {});
    if (!begin.ok()) {
        fail(c.get(), "cannot start a change");
        return Taken::Failed;
    }
    Taken taken = takeFromRows(buckets, now, waits, bucketRows(c.get()));
    if (taken == Taken::Ok) {
        Result commit(PQexec(c.get(), "COMMIT"));
        if (commit.ok()) return Taken::Ok;
        fail(c.get(), "cannot keep a limit");
        taken = Taken::Failed;
    }
    Result rollback(PQexec(c.get(), "ROLLBACK"));
    return taken;
}

bool PostgresStore::giveTokens(const std::vector<Bucket>& buckets, double now) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result begin = exec(c.get(), "BEGIN", {});
    bool ok = begin.ok() && giveToRows(buckets, now, bucketRows(c.get()));
    Result end(PQexec(c.get(), ok ? "COMMIT" : "ROLLBACK"));
    if (ok && !end.ok()) fail(c.get(), "cannot keep a limit");
    return ok && end.ok();
}

bool PostgresStore::forgetFullBuckets(double now) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    char value[64];
    std::snprintf(value, sizeof value, "%.6f", now);
    Result r = exec(c.get(), "DELETE FROM rate_limit WHERE full_at <= $1", {value});
    if (!r.ok()) fail(c.get(), "cannot forget full limits");
    return r.ok();
}

void PostgresStore::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
    listener_ = std::thread([this] { listen(); });
}

// Hears the notices of every process's changes on a connection of its own;
// after a lost connection it connects again and reports a change, since
// notices may have been missed meanwhile.
void PostgresStore::listen() {
    PGconn* c = nullptr;
    auto stopping = [this] {
        std::lock_guard<std::mutex> g(stopLock_);
        return stopping_;
    };
    while (!stopping()) {
        if (!c || PQstatus(c) != CONNECTION_OK) {
            if (c) PQfinish(c);
            std::string error;
            c = connect(error);
            if (c) {
                Result r(PQexec(c, (std::string("LISTEN ") + CHANNEL + "; LISTEN " + RUN_CHANNEL).c_str()));
                if (!r.ok()) {
                    PQfinish(c);
                    c = nullptr;
                }
            }
            if (!c) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                changed_();
                if (runsChanged_) runsChanged_(-1);
                continue;
            }
            changed_();
            if (runsChanged_) runsChanged_(-1);
        }
        pollfd p{PQsocket(c), POLLIN, 0};
        if (poll(&p, 1, 200) < 0) continue;
        if (!PQconsumeInput(c)) continue;  // broken: connect again above
        bool any = false;
        while (PGnotify* n = PQnotifies(c)) {
            if (std::string(n->relname) == RUN_CHANNEL) {
                if (runsChanged_) runsChanged_(n->extra && *n->extra ? std::atoi(n->extra) : -1);
            } else {
                any = true;
            }
            PQfreemem(n);
        }
        if (any) changed_();
    }
    if (c) PQfinish(c);
}

bool PostgresStore::healthy(std::string& why) {
    Lease c(take(), [this](PGconn* p) { give(p); });
    Result r = exec(c.get(), "SELECT 1", {});
    if (r.ok()) return true;
    why = PQerrorMessage(c.get());
    return false;
}

std::string PostgresStore::explainRankings() {
    Lease c(take(), [this](PGconn* p) { give(p); });
    std::string out;
    const std::string limit = std::to_string(RANKING_LIST_MAX);
    auto explain = [&](const std::string& sql) {
        Result r = exec(c.get(), ("EXPLAIN (COSTS OFF) " + sql).c_str(), {limit});
        std::string plan;
        for (int i = 0; r.ok() && i < r.rows(); ++i) plan += (i ? "; " : "") + r.text(i, 0);
        out += plan + "\n";
    };
    for (const std::string& sql : STAGE_LISTS) explain(sql);
    for (const char* sql : TOTAL_LISTS) explain(sql);
    return out;
}

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& uri, unsigned connections, std::string& error) {
    auto store = std::make_unique<PostgresStore>();
    if (!store->open(uri, connections < 1 ? 1 : connections, error)) return nullptr;
    return store;
}

}  // namespace rankd
