// Where velmora-rankd keeps accounts and records: one interface, two
// stores. SQLite (a file, nothing to set up) for one machine; PostgreSQL
// for a service that several velmora-rankd processes share. Both answer
// the same, keep an upload whole (one transaction) and list from indexes.
// Every statement takes its values as parameters; no text from a request
// is ever pasted into SQL.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "limiter.h"
#include "pack_store.h"
#include "protocol/ranking_protocol.h"

namespace rankd {

constexpr int STAGES = RANKING_STAGES;
constexpr int NEVER_CLEARED = RANKING_NEVER_CLEARED;

// What one upload carries, already brought into range.
struct Upload {
    int maxScore = 0, playTime = 0, totalRetry = 0;
    std::array<int, STAGES> score{}, play{}, death{}, minRetry{};
};

// What the store keeps for an account after an upload, in the order of
// the game's reply: scores, plays, deaths and fewest retries of the twenty
// stages, best score, play time, retries and the number of uploads.
using Kept = std::array<long long, UPLOAD_REPLY_NUMBERS>;

struct RankEntry {
    std::string name;  // UTF-8, as registered
    long long value = 0;
    bool operator==(const RankEntry&) const = default;
};
using RankList = std::vector<RankEntry>;  // best first, at most RANKING_LIST_MAX

// Every list the game and the leaderboard show. Orders: stage score, most
// first (cleared stages only); stage plays, most first; stage deaths, most
// first (stages played at least once); fewest retries of a cleared run,
// fewest first; overall score, most first; lives lost (total retries),
// fewest first, among players with a score; play time, most first. Equal
// values keep the order of registration.
struct Rankings {
    std::array<std::array<RankList, STAGES>, RANKING_STAGE_CATEGORIES> stages;
    std::array<RankList, RANKING_TOTAL_CATEGORIES> totals;
    long long accounts = 0;
    bool operator==(const Rankings&) const = default;
};

// A verified run to keep on the board of its stage and fingerprint.
struct RunRecord {
    int stage = 0;
    std::string fingerprint;
    long long frames = 0;  // of play, as the rules counted them
    int floats = 0, outfit = 0;
    long long uploaded = 0;  // seconds since 1970
    std::string text;        // the run file as uploaded
};

// Where an account stands on a board after an upload of a run.
struct RunStanding {
    bool improved = false;  // the upload became the account's entry
    long long frames = 0;   // of the account's entry
    long long rank = 0;     // 1 for the best
    long long entries = 0;  // on the board
};

// An entry of a board. seq orders the uploads (a replaced run takes a new
// one) and names the run for its download.
struct BoardEntry {
    std::string name;  // UTF-8, as registered
    long long frames = 0;
    int floats = 0, outfit = 0;
    long long uploaded = 0;
    long long seq = 0;
    bool operator==(const BoardEntry&) const = default;
};

class Store {
public:
    virtual ~Store() = default;

    enum class Created { Ok, Taken, Failed };
    virtual Created createAccount(const std::string& id, const std::string& passwordHash) = 0;

    enum class Found { Yes, No, Failed };
    // The stored password hash of an account.
    virtual Found passwordHash(const std::string& id, std::string& hash) = 0;

    // Keeps each record of the account at its best (scores, plays, deaths,
    // play time and retries only grow, fewest retries only shrink) and
    // counts the upload, all or nothing. False when there is no such
    // account or the store failed.
    virtual bool upload(const std::string& id, const Upload& u, Kept& kept) = 0;

    // Reads every list.
    virtual bool rankings(Rankings& out) = 0;

    // Keeps the run as the account's entry on its board when the account
    // has none there or a slower one (ties keep the older), all or nothing,
    // and says where the account stands. No such account: NoAccount.
    enum class RunKept { Ok, NoAccount, Failed };
    virtual RunKept keepRun(const std::string& id, const RunRecord& run, RunStanding& standing) = 0;

    // A board is read from its index (stage, fingerprint, frames, upload
    // order), never whole: its first entries, the entries around one, the
    // run at a rank. Fastest first; equal times, the earlier upload.
    //
    // The first limit entries, the run files of the first textsMax and the
    // number of entries (kept beside the board, not counted), all from one
    // snapshot.
    virtual bool boardTop(int stage, const std::string& fingerprint, int limit, int textsMax,
                          std::vector<BoardEntry>& out, std::vector<std::string>& texts, long long& entries) = 0;
    // The account's entry with up to each entries ahead of it and each
    // behind, and the rank of the first of them.
    virtual Found boardAround(int stage, const std::string& fingerprint, const std::string& name, int each,
                              std::vector<BoardEntry>& out, long long& firstRank) = 0;
    // The run file of the entry at a rank (1: the best).
    virtual Found boardRun(int stage, const std::string& fingerprint, long long rank, std::string& text) = 0;

    // The key that signs session tokens, one for every process on the
    // store: fresh becomes it when there is none yet.
    virtual bool sessionKey(const std::string& fresh, std::string& key) = 0;
    // Replaces it: every token signed so far stops being valid.
    virtual bool replaceSessionKey(const std::string& key) = 0;

    // Deletes every entry kept under an old stage version's fingerprint,
    // all or nothing; how many there were.
    virtual bool dropFingerprint(const std::string& fingerprint, long long& removed) = 0;

    // Calls changed with the stage whenever another process may have
    // changed a board (-1: any board; after a lost connection, say).
    virtual void watchRuns(std::function<void(int stage)> changed) { (void)changed; }

    // Calls changed whenever another process may have changed the
    // rankings (a store that only this process writes never calls it).
    virtual void watch(std::function<void()> changed) { (void)changed; }

    // The limits' buckets (limiter.h), in a table of their own. Takes a
    // token from each bucket, or from none when any is empty, in one
    // transaction; waits gets, for each bucket, the seconds until it has a
    // token (0: it had one).
    enum class Taken { Ok, Refused, Failed };
    virtual Taken takeTokens(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits) = 0;
    // Hands a token back to each bucket.
    virtual bool giveTokens(const std::vector<Bucket>& buckets, double now) = 0;
    // Forgets the buckets that are full again by now.
    virtual bool forgetFullBuckets(double now) = 0;

    // A cheap round trip to the store; false with the reason when it fails.
    virtual bool healthy(std::string& why) = 0;

    // How the store reads each list (its query plans, one per line), for
    // the tests and for an operator wondering about speed.
    virtual std::string explainRankings() = 0;

    // The same store, for the tests: SQLite or PostgreSQL.
    virtual const char* kind() const = 0;

    // The pack hub's lists and pages (the packs up, as of now); an empty
    // list when the store cannot be read.
    virtual std::vector<PackSummary> listPacks(const PackQuery& query);
    virtual std::optional<PackDetail> packDetail(const std::string& code);
    // Everything else the pack hub keeps, in tables of its own.
    PackStore& packs() { return *packs_; }

protected:
    // Made by each store when it opens, on its own connections.
    std::unique_ptr<PackStore> packs_;
};

// Opens the store named by where: a postgresql:// or postgres:// address
// (libpq's connection URI; connections are opened at most at once), or else
// the path of an SQLite file, made when absent. On failure says why.
std::unique_ptr<Store> openStore(const std::string& where, unsigned connections, std::string& error);

// The buckets' arithmetic both stores share. read gives a bucket's time
// (0 when it has no row) and holds it against other writers until the
// store's transaction ends; write keeps a new one. Buckets are visited in
// the order of their keys, so two processes never wait for each other's.
struct BucketRows {
    std::function<bool(const std::string& key, double& fullAt)> read;
    std::function<bool(const std::string& key, double fullAt)> write;
};
Store::Taken takeFromRows(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits, const BucketRows& rows);
bool giveToRows(const std::vector<Bucket>& buckets, double now, const BucketRows& rows);

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<Store> openPostgresStore(const std::string& uri, unsigned connections, std::string& error);

}  // namespace rankd
