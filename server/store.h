// The ranking server's store: accounts and their records in one SQLite
// file. Every statement is prepared once with placeholders; no text from a
// request is ever pasted into SQL.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace rankd {

constexpr int STAGES = 20;
constexpr int LIST_MAX = 10;
constexpr int NEVER_CLEARED = 9999;

// What one upload carries, already brought into range.
struct Upload {
    int maxScore = 0, playTime = 0, totalRetry = 0;
    std::array<int, STAGES> score{}, play{}, death{}, minRetry{};
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (or creates) the file; on failure says why in error.
    bool open(const std::string& path, std::string& error);

    enum class Created { Ok, Taken, Failed };
    Created createAccount(const std::string& id, const std::string& passwordHash);

    // The stored password hash of an account; false if there is none.
    bool passwordHash(const std::string& id, std::string& hash);

    // Keeps each record of the account at its best and counts the upload;
    // reply gets the 84 numbers the game expects. False on a store fault.
    bool upload(const std::string& id, const Upload& u, std::string& reply);

    // The per-stage reply: four categories of twenty lists.
    bool stageLists(std::string& reply);
    // The overall reply: three lists and the number of accounts.
    bool commonLists(std::string& reply);

private:
    bool run(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool appendList(sqlite3_stmt* st, int stage, std::string& out);
    void fail(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertAccount_ = nullptr;
    sqlite3_stmt* insertStage_ = nullptr;
    sqlite3_stmt* selectHash_ = nullptr;
    sqlite3_stmt* updateAccount_ = nullptr;
    sqlite3_stmt* updateStage_ = nullptr;
    sqlite3_stmt* selectAccount_ = nullptr;
    sqlite3_stmt* selectStages_ = nullptr;
    sqlite3_stmt* stageList_[4] = {};
    sqlite3_stmt* commonList_[3] = {};
    sqlite3_stmt* countAccounts_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
};

}  // namespace rankd
