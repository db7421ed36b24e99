// The time boards, read from the store's index rather than kept whole: the
// first entries of a board (its reply, page and top run files) are cached
// until that board changes, for the boards asked for lately only; the
// entries around a name and the runs further down are read when asked, on
// a few reader threads of their own (never the hashing workers). Another
// process names the stage it changed in its notice, and only that board's
// cache is dropped.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pages.h"
#include "pool.h"
#include "runs.h"
#include "store.h"

namespace rankd {

class Log;

// The path of the pages: ".../times/" the list of stages, ".../times/N"
// the board of stage N - 1, as the ranking pages number stages.
constexpr const char* TIMES_PATH = "/usercreate/times/";
// Run files kept in memory per board: the top ones, asked for most.
constexpr int BOARD_TEXTS = 10;

struct Board {
    int stage = -1;
    std::string fingerprint;
    std::uint64_t version = 0;         // the changes to the stage it includes
    std::vector<BoardEntry> entries;   // the first BOARD_TOP
    long long size = 0;                // entries on the whole board
    std::vector<std::string> texts;    // run files of the first entries
    std::string top;   // the reply of GET /api/board/N
    // The HTML page in each language (of the list of stages for the list).
    std::array<std::string, LANGS> pages;
};

// One line of a board's reply: rank, name, frames, floats, outfit, date.
std::string boardLine(long long rank, const BoardEntry& e);
// Consecutive entries from a rank, as reply lines.
std::string boardLines(long long firstRank, const std::vector<BoardEntry>& entries);
std::string boardPage(Lang lang, const Board& b, const std::vector<int>& stages);
// From each stage's board with its first entry at least.
std::string boardsIndexPage(Lang lang, const std::vector<std::shared_ptr<const Board>>& boards);
// The stage a page path names (-1 for the list, -2 for none of ours).
int timesStage(const std::string& path);

// Where the entries around a name come from: up to so many either side.
constexpr int AROUND = 5;

struct BoardCacheOptions {
    unsigned readers = 2;      // threads reading boards from the store
    double readWaitSeconds = 2;  // a read that would wait longer is refused
    std::size_t boardsKept = 16;  // boards cached at once, the least used dropped
};

class BoardCache {
public:
    using Use = std::function<void(std::shared_ptr<const Board>)>;
    // The slot of the list of stages in whenFresh.
    static constexpr int INDEX = -1;

    BoardCache(Store& store, Log& log, const StageSet& stages, BoardCacheOptions options = {});
    ~BoardCache();
    BoardCache(const BoardCache&) = delete;
    BoardCache& operator=(const BoardCache&) = delete;

    // Starts the readers; no board is read until it is asked for.
    bool start(std::string& error);
    void stop();

    // This process has changed a stage's board (after the commit, before
    // answering).
    void committed(int stage);
    // Another process may have (-1: any stage).
    void changedElsewhere(int stage);

    // Calls use with the board of the stage (INDEX: the list of stages,
    // its page), including every change committed or heard of before the
    // call: at once when the cached one does, else from a reader. When the
    // store cannot be read, the last one read (null when none; and for a
    // stage the server does not have).
    void whenFresh(int stage, Use use);
    // Runs a read of the store on a reader; false, with the seconds to
    // come back after, when too many wait.
    bool read(std::function<void()> job, int& retryAfter);
    // Boards cached now, for the tests and the health figures.
    std::size_t cached() const;

private:
    struct Slot {
        std::shared_ptr<const Board> board;
        std::uint64_t wanted = 0;  // the version a fresh board has
        bool building = false;
        std::vector<std::pair<std::uint64_t, Use>> waiting;
        std::uint64_t used = 0;  // when last asked for, in asks
        std::chrono::steady_clock::time_point failed{};
    };
    Slot& slot(int stage) { return slots_[static_cast<std::size_t>(stage < 0 ? RUN_STAGES : stage)]; }
    std::shared_ptr<Board> build(int stage, std::uint64_t version);
    // With the lock held: has a reader build the slot's board.
    void startBuild(int stage, std::unique_lock<std::mutex>& g);
    void built(int stage, std::uint64_t version, std::shared_ptr<const Board> b);
    void changed(int stage);
    void dropLeastUsed();

    Store& store_;
    Log& log_;
    const StageSet& stages_;
    BoardCacheOptions options_;
    std::vector<int> stageList_;
    std::unique_ptr<WorkPool> readers_;
    mutable std::mutex lock_;
    bool stopping_ = false;
    std::uint64_t asks_ = 0;
    std::array<Slot, RUN_STAGES + 1> slots_;  // the stages, then the list
};

}  // namespace rankd
