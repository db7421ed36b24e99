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
#include <string>
#include <vector>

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

    // Calls changed whenever another process may have changed the
    // rankings (a store that only this process writes never calls it).
    virtual void watch(std::function<void()> changed) { (void)changed; }

    // A cheap round trip to the store; false with the reason when it fails.
    virtual bool healthy(std::string& why) = 0;

    // How the store reads each list (its query plans, one per line), for
    // the tests and for an operator wondering about speed.
    virtual std::string explainRankings() = 0;

    // The same store, for the tests: SQLite or PostgreSQL.
    virtual const char* kind() const = 0;
};

// Opens the store named by where: a postgresql:// or postgres:// address
// (libpq's connection URI; connections are opened at most at once), or else
// the path of an SQLite file, made when absent. On failure says why.
std::unique_ptr<Store> openStore(const std::string& where, unsigned connections, std::string& error);

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<Store> openPostgresStore(const std::string& uri, unsigned connections, std::string& error);

}  // namespace rankd
