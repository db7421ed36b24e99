// The time boards, built once from the store after each change and kept in
// memory: a board of a stage is the entries of the fingerprint of this
// server's own copy of that stage. Only the board that changed is built
// again (another process names the stage in its notice).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages.h"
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
    std::uint64_t version = 0;  // this process's changes to the stage it includes
    std::vector<BoardEntry> entries;
    std::unordered_map<std::string, std::size_t> indexOf;  // name -> entry
    std::vector<std::string> texts;                        // of the first entries
    std::string top;   // the reply of GET /api/board/N
    std::array<std::string, LANGS> pages;  // the HTML page in each language
};

// One line of a board's reply: rank, name, frames, floats, outfit, date.
std::string boardLine(long long rank, const BoardEntry& e);
// The reply for the entries around one (five above, five below), "" when
// the name has no entry.
std::string boardAround(const Board& b, const std::string& name);
std::string boardPage(Lang lang, const Board& b, const std::vector<int>& stages);
std::string boardsIndexPage(Lang lang, const std::vector<std::shared_ptr<const Board>>& boards);
// The stage a page path names (-1 for the list, -2 for none of ours).
int timesStage(const std::string& path);

class BoardCache {
public:
    BoardCache(Store& store, Log& log, const StageSet& stages);
    ~BoardCache();
    BoardCache(const BoardCache&) = delete;
    BoardCache& operator=(const BoardCache&) = delete;

    // Builds every board, then keeps them coming. False when the store
    // cannot be read.
    bool start(std::string& error);
    void stop();

    // This process has changed a stage's board (after the commit, before
    // answering).
    void committed(int stage);
    // Another process may have (-1: any stage).
    void changedElsewhere(int stage);

    // Calls use with the board of the stage, including every change this
    // process committed to it before the call; null for a stage the server
    // does not have.
    void whenFresh(int stage, std::function<void(std::shared_ptr<const Board>)> use);
    std::shared_ptr<const Board> current(int stage) const;
    using Pages = std::array<std::string, LANGS>;
    std::shared_ptr<const Pages> indexPage() const;

private:
    using Use = std::function<void(std::shared_ptr<const Board>)>;
    std::shared_ptr<Board> build(int stage, std::uint64_t version);
    void rebuild();
    void publishIndex();

    Store& store_;
    Log& log_;
    const StageSet& stages_;
    std::vector<int> stageList_;
    mutable std::mutex lock_;
    std::condition_variable dirty_;
    bool stopping_ = false;
    std::array<bool, RUN_STAGES> changed_{};
    std::array<std::uint64_t, RUN_STAGES> committed_{};
    std::array<std::shared_ptr<const Board>, RUN_STAGES> boards_;
    std::shared_ptr<const Pages> index_;
    std::vector<std::pair<int, std::pair<std::uint64_t, Use>>> waiting_;
    std::thread builder_;
};

}  // namespace rankd
