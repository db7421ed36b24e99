// The ranking replies, built once from the store and kept in memory: a
// download costs the same whatever the number of accounts and never
// touches the store. They are built again after every change this process
// makes and whenever the store reports a change by another process.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pages.h"
#include "store.h"

namespace rankd {

class Log;

struct Snapshot {
    std::uint64_t version = 0;  // this process's changes it includes
    Rankings rankings;
    std::string scoreReply;   // the game's per-stage reply, CP932
    std::string commonReply;  // the game's overall reply, CP932
    // The leaderboard in each language: the overall page, then the pages
    // of stages 0..19.
    std::array<std::vector<std::string>, LANGS> pages;
};

// The game's two replies from a set of lists: "count,name,value,..." per
// list, names in CP932; the overall reply ends with the number of accounts.
std::string scoreReply(const Rankings& r);
std::string commonReply(const Rankings& r);

class RankingCache {
public:
    RankingCache(Store& store, Log& log);
    ~RankingCache();
    RankingCache(const RankingCache&) = delete;
    RankingCache& operator=(const RankingCache&) = delete;

    // Starts the thread that builds the snapshots, the first one at once;
    // until it is built, whenFresh waits for it.
    bool start(std::string& error);
    void stop();

    // This process has changed the store (call after the commit, before
    // answering).
    void committed();
    // Another process may have changed the store.
    void changedElsewhere();

    // Calls use with a snapshot that includes every change this process
    // committed before the call: at once when the present one does, else
    // from the rebuilding thread.
    void whenFresh(std::function<void(std::shared_ptr<const Snapshot>)> use);
    std::shared_ptr<const Snapshot> current() const;

private:
    bool build(std::uint64_t version);
    void rebuild();

    Store& store_;
    Log& log_;
    mutable std::mutex lock_;
    std::condition_variable dirty_;
    bool changed_ = false;
    bool stopping_ = false;
    std::uint64_t committed_ = 0;
    std::shared_ptr<const Snapshot> current_;
    std::vector<std::pair<std::uint64_t, std::function<void(std::shared_ptr<const Snapshot>)>>> waiting_;
    std::thread builder_;
};

}  // namespace rankd
