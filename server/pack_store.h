// The pack hub's part of the store: published packs, their versions (the
// zip as uploaded, each stage's fingerprint, the floats its stages give),
// downloads counted once per address and day, likes, and the verified
// clears its counts come from. Written once over a small SQL session that
// each store provides (store_packs_sqlite.cpp, store_packs_pg.cpp), in
// tables of its own beside the store's. Every value travels as a
// parameter; nothing a client sends is ever pasted into SQL.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pack_hub.h"

struct sqlite3;
struct pg_conn;

namespace rankd {

// One parameter of a statement; a blob travels as bytes, never as text.
struct SqlParam {
    std::string value;
    bool blob = false;
    bool integer = false;
    SqlParam(std::string v, bool b = false) : value(std::move(v)), blob(b) {}
    SqlParam(const char* v) : value(v) {}
    SqlParam(long long v) : value(std::to_string(v)), integer(true) {}
    SqlParam(int v) : value(std::to_string(v)), integer(true) {}
};
using SqlRow = std::vector<std::string>;  // NULL reads as ""

// A connection held for a few statements. The statements are written in
// the SQL both stores speak: $1.. for parameters, INTEGER counts.
class SqlSession {
public:
    virtual ~SqlSession() = default;
    // Runs one statement; rows (when given) gets what it returns. A blob
    // statement returns its one column as bytes.
    virtual bool run(const std::string& sql, const std::vector<SqlParam>& params, std::vector<SqlRow>* rows = nullptr,
                     bool blob = false) = 0;
    // A change of several statements, all or nothing, one at a time
    // against every other process's changes to packs.
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // Says what failed, on standard error.
    virtual void fail(const char* what) = 0;
    // Tells every other process sharing the store that rankings and boards
    // may have changed (when the change commits); a store only one process
    // writes has no one to tell.
    virtual bool notifyChanged() { return true; }
};
using SqlConnect = std::function<std::unique_ptr<SqlSession>()>;

// A pack version to publish, judged already.
struct PackRelease {
    std::string account;  // the uploader's ID
    std::string name, title, author;
    int floats = 0;
    std::vector<std::pair<int, std::string>> stages;  // number, fingerprint
    std::string zip;
    long long published = 0;
};

// A stage of a published version, to judge a run against.
struct PackStageRef {
    int version = 0;
    int floats = 0;
    std::string fingerprint;
    std::string zip;
};

// What a board of a pack stage is kept under among the run boards: the
// pack's code and the stage version's fingerprint, so that versions of a
// stage that did not change share one board.
std::string packBoardKey(const std::string& code, const std::string& fingerprint);

// Text as searches compare it: lower case for the scripts that have case
// (Latin, Greek, Cyrillic, full-width Latin), the rest as it is.
std::string foldForSearch(const std::string& text);

// The sessions and the tables of each store.
SqlConnect sqlitePackSessions(::sqlite3* db, std::mutex& lock);
std::vector<std::string> sqlitePackSchema();
SqlConnect postgresPackSessions(std::function<::pg_conn*()> take, std::function<void(::pg_conn*)> give);
std::vector<std::string> postgresPackSchema();

class PackStore {
public:
    // Makes its tables when absent (at the store's opening).
    PackStore(SqlConnect connect, std::vector<std::string> schema);
    bool init(std::string& error);

    enum class Published { Ok, NoAccount, TakenDown, Failed };
    // Publishes a version in one transaction: the pack's code (the
    // shortest of its codes not already another pack's) and version
    // (1, or one more than the pack's last).
    Published publish(const PackRelease& release, std::string& code, int& version);

    // A page of the list; false when the store cannot be read.
    bool listPacks(const PackQuery& query, long long now, std::vector<PackSummary>& out);
    std::optional<PackDetail> packDetail(const std::string& code, long long now);

    enum class Found { Yes, No, Failed };
    // A version's zip (version 0: the latest up); No when the pack or
    // the version is unknown or taken down.
    Found packZip(const std::string& code, int version, std::string& zip, int& versionOut);
    // Counts a download unless this address already had one today.
    bool countDownload(const std::string& code, const std::string& addressKey, long long day);

    // The version of a stage a run is judged against: the latest up
    // whose stage has the run's fingerprint, else the latest up. The zip
    // only when asked for (a board needs the fingerprint alone).
    Found packStage(const std::string& code, int stage, const std::string& fingerprint, PackStageRef& out,
                    bool withZip = true);
    // A verified clear of a pack's stage by an account (after its run is kept).
    bool recordClear(const std::string& code, const std::string& account, int stage, long long at);

    enum class Liked { Ok, NoClear, NoPack, Failed };
    Liked like(const std::string& code, const std::string& account, long long& likes);

    // The operator's changes; each keeps the line said (what it did) in
    // the admin log, in the same transaction.
    // A pack (version 0) or one version taken down or put back.
    Found setDown(const std::string& code, int version, bool down, long long at, std::string& said);
    // An account's entries on a stage's boards: the main stage's (code
    // "") or a pack's, every version.
    Found removeEntries(const std::string& code, int stage, const std::string& account, long long at, std::string& said);
    enum class Renamed { Ok, NoAccount, Taken, Failed };
    Renamed renameAccount(const std::string& from, const std::string& to, long long at, std::string& said);
    // A blocked account's password never matches; unblocking restores it.
    Found blockAccount(const std::string& account, bool block, long long at, std::string& said);
    // The admin log, oldest first: time, line.
    bool adminLog(std::vector<std::pair<long long, std::string>>& out);

private:
    bool logAdmin(SqlSession& s, long long at, const std::string& line);
    SqlConnect connect_;
    std::vector<std::string> schema_;
};

}  // namespace rankd
