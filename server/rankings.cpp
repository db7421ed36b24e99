#include "rankings.h"

#include <chrono>

#include "log.h"
#include "pages.h"
#include "text.h"

namespace rankd {

namespace {

void addList(std::string& out, const RankList& list) {
    if (!out.empty()) out += ',';
    out += std::to_string(list.size());
    for (const RankEntry& e : list) {
        std::string name;
        // Every stored name has a CP932 form (IDs are checked for it when
        // made); one that had none would show as '?' rather than break
        // the reply.
        if (!utf8ToCp932(e.name, name)) name = "?";
        out += ',' + name + ',' + std::to_string(e.value);
    }
}

}  // namespace

std::string scoreReply(const Rankings& r) {
    std::string out;
    for (const auto& category : r.stages)
        for (const RankList& list : category) addList(out, list);
    return out;
}

std::string commonReply(const Rankings& r) {
    std::string out;
    for (const RankList& list : r.totals) addList(out, list);
    // One trailing token, read and ignored by the game.
    out += ',' + std::to_string(r.accounts);
    return out;
}

RankingCache::RankingCache(Store& store, Log& log) : store_(store), log_(log) {}

RankingCache::~RankingCache() { stop(); }

bool RankingCache::build(std::uint64_t version) {
    auto s = std::make_shared<Snapshot>();
    s->version = version;
    if (!store_.rankings(s->rankings)) return false;
    s->scoreReply = scoreReply(s->rankings);
    s->commonReply = commonReply(s->rankings);
    for (int lang = 0; lang < LANGS; ++lang)
        for (int stage = -1; stage < STAGES; ++stage)
            s->pages[static_cast<std::size_t>(lang)].push_back(leaderboardPage(static_cast<Lang>(lang), s->rankings, stage));
    std::vector<std::function<void(std::shared_ptr<const Snapshot>)>> ready;
    {
        std::lock_guard<std::mutex> g(lock_);
        current_ = s;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->first <= version) {
                ready.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& use : ready) use(s);
    return true;
}

bool RankingCache::start(std::string& error) {
    (void)error;
    // The first snapshot is read by the builder like any other: at many
    // accounts it takes a while, and the server answers meanwhile (the
    // requests for the rankings wait for it, as after a change).
    {
        std::lock_guard<std::mutex> g(lock_);
        changed_ = true;
    }
    builder_ = std::thread([this] { rebuild(); });
    return true;
}

void RankingCache::rebuild() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        dirty_.wait(g, [this] { return stopping_ || changed_; });
        if (stopping_) return;
        changed_ = false;
        // Every change committed before this point is in what is read.
        std::uint64_t version = committed_;
        g.unlock();
        bool ok = build(version);
        g.lock();
        if (!ok) {
            log_.error("velmora-rankd: cannot read the rankings; the last ones are served meanwhile");
            // Those waiting get what there is rather than nothing.
            auto waiting = std::move(waiting_);
            waiting_.clear();
            auto s = current_;
            g.unlock();
            for (auto& w : waiting) w.second(s);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            g.lock();
            changed_ = true;
        }
    }
}

void RankingCache::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    dirty_.notify_all();
    if (builder_.joinable()) builder_.join();
    // Nobody waits for ever.
    std::vector<std::pair<std::uint64_t, std::function<void(std::shared_ptr<const Snapshot>)>>> waiting;
    std::shared_ptr<const Snapshot> s;
    {
        std::lock_guard<std::mutex> g(lock_);
        waiting.swap(waiting_);
        s = current_;
    }
    for (auto& w : waiting) w.second(s);
}

void RankingCache::committed() {
    {
        std::lock_guard<std::mutex> g(lock_);
        ++committed_;
        changed_ = true;
    }
    dirty_.notify_one();
}

void RankingCache::changedElsewhere() {
    {
        std::lock_guard<std::mutex> g(lock_);
        changed_ = true;
    }
    dirty_.notify_one();
}

void RankingCache::whenFresh(std::function<void(std::shared_ptr<const Snapshot>)> use) {
    std::shared_ptr<const Snapshot> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (current_ && current_->version >= committed_) {
            now = current_;
        } else if (stopping_) {
            now = current_;
        } else {
            waiting_.emplace_back(committed_, std::move(use));
            return;
        }
    }
    use(now);
}

std::shared_ptr<const Snapshot> RankingCache::current() const {
    std::lock_guard<std::mutex> g(lock_);
    return current_;
}

}  // namespace rankd
