#include "boards.h"

#include <chrono>

#include "form.h"
#include "log.h"
#include "pages.h"

namespace rankd {

std::string boardLine(long long rank, const BoardEntry& e) {
    return std::to_string(rank) + '\t' + e.name + '\t' + std::to_string(e.frames) + '\t' + std::to_string(e.floats) +
           '\t' + std::to_string(e.outfit) + '\t' + isoDate(e.uploaded) + '\n';
}

std::string boardAround(const Board& b, const std::string& name) {
    auto it = b.indexOf.find(name);
    if (it == b.indexOf.end()) return "";
    const std::size_t at = it->second;
    const std::size_t first = at >= 5 ? at - 5 : 0;
    const std::size_t last = std::min(b.entries.size(), at + 6);
    std::string out;
    for (std::size_t i = first; i < last; ++i) out += boardLine(static_cast<long long>(i + 1), b.entries[i]);
    return out;
}

int timesStage(const std::string& path) {
    const std::string base = TIMES_PATH;
    if (path == base || path == base.substr(0, base.size() - 1)) return -1;
    if (path.compare(0, base.size(), base) != 0) return -2;
    const std::string rest = path.substr(base.size());
    if (rest.empty() || rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos || rest[0] == '0')
        return -2;
    const int n = std::stoi(rest);
    return n >= 1 && n <= RUN_STAGES ? n - 1 : -2;
}

namespace {

std::string nav(Lang lang, const std::vector<int>& stages, int here) {
    std::string out = std::string("<nav><a href=\"") + TIMES_PATH + "\"" + (here < 0 ? " class=\"here\"" : "") + ">" +
                      tr(lang, "All", "全ステージ") + "</a>";
    for (int s : stages)
        out += std::string(" <a href=\"") + TIMES_PATH + std::to_string(s + 1) + "\"" + (s == here ? " class=\"here\"" : "") +
               ">" + std::to_string(s + 1) + "</a>";
    return out + "</nav>\n";
}

}  // namespace

std::string boardPage(Lang lang, const Board& b, const std::vector<int>& stages) {
    const std::string number = std::to_string(b.stage + 1);
    const std::string heading = tr(lang, "Time board", "タイムボード");
    std::string out = pageHead(lang, heading + tr(lang, ": stage ", "：ステージ ") + number) + "<h1>" + heading +
                      "</h1>\n" + nav(lang, stages, b.stage);
    out += "<p>" + std::string(tr(lang, "Stage ", "ステージ ")) + number +
           tr(lang, ", fastest clear first; every run was played again by the server.",
              "、速いクリア順。どの記録もサーバーがもう一度プレイして確かめています。");
    if (b.stage < STAGES)
        out += std::string(" <a href=\"/usercreate/ranking/") + number + "\">" +
               tr(lang, "Scores of stage ", "スコア：ステージ ") + number + "</a>";
    out += "</p>\n";
    if (b.entries.empty()) return out + "<p>" + tr(lang, "Nobody yet.", "まだ誰もいません。") + "</p>\n" + pageFoot(lang);
    out += std::string("<div class=\"wide\"><table><tr><th class=\"n\">#</th><th class=\"n\">") + tr(lang, "Time", "タイム") +
           "</th><th>" + tr(lang, "Name", "名前") + "</th><th class=\"n\">" + tr(lang, "Floats", "浮き") + "</th><th>" +
           tr(lang, "Outfit", "服") + "</th><th class=\"n\">" + tr(lang, "Date", "日付") + "</th><th>" +
           tr(lang, "Run", "記録") + "</th></tr>\n";
    const std::size_t shown = std::min<std::size_t>(b.entries.size(), BOARD_TOP);
    for (std::size_t i = 0; i < shown; ++i) {
        const BoardEntry& e = b.entries[i];
        const std::string rank = std::to_string(i + 1);
        const std::string date = isoDate(e.uploaded);
        out += "<tr><td class=\"n\">" + rank + "</td><td class=\"n\">" + formatFrames(e.frames) + "</td><td>" +
               htmlEscape(e.name) + "</td><td class=\"n\">" + std::to_string(e.floats) + "</td><td>" +
               outfitName(lang, e.outfit) + "</td><td class=\"n\" title=\"" + date + "\">" + date.substr(0, 10) +
               "</td><td><a href=\"/api/run/" + std::to_string(b.stage) + "/" + rank + "\" download=\"stage" +
               std::to_string(b.stage) + "-" + rank + ".txt\">" + tr(lang, "run", "ダウンロード") + "</a></td></tr>\n";
    }
    out += "</table></div>\n";
    if (b.entries.size() > shown)
        out += "<p>" +
               (lang == JA ? "このボードには " + std::to_string(b.entries.size()) + " 人。上位 " + std::to_string(shown) +
                                 " 人を表示しています。"
                           : std::to_string(b.entries.size()) + " players on this board; the first " +
                                 std::to_string(shown) + " are shown.") +
               "</p>\n";
    return out + pageFoot(lang);
}

std::string boardsIndexPage(Lang lang, const std::vector<std::shared_ptr<const Board>>& boards) {
    std::vector<int> stages;
    for (const auto& b : boards) stages.push_back(b->stage);
    const std::string heading = tr(lang, "Time boards", "タイムボード");
    std::string out = pageHead(lang, heading) + "<h1>" + heading + "</h1>\n" + nav(lang, stages, -1);
    if (boards.empty()) return out + "<p>" + tr(lang, "This server has no stages.", "このサーバーにはステージがありません。") + "</p>\n" + pageFoot(lang);
    out += std::string("<p>") + tr(lang, "The fastest clear of every stage.", "各ステージの最速クリア。") +
           "</p>\n<div class=\"wide\"><table><tr><th class=\"n\">" + tr(lang, "Stage", "ステージ") + "</th><th class=\"n\">" +
           tr(lang, "Record", "記録") + "</th><th>" + tr(lang, "Name", "名前") + "</th><th class=\"n\">" +
           tr(lang, "Players", "人数") + "</th></tr>\n";
    for (const auto& b : boards) {
        const std::string number = std::to_string(b->stage + 1);
        out += "<tr><td class=\"n\"><a href=\"" + std::string(TIMES_PATH) + number + "\">" + number + "</a></td>";
        if (b->entries.empty())
            out += "<td class=\"n\">-</td><td></td><td class=\"n\">0</td></tr>\n";
        else
            out += "<td class=\"n\">" + formatFrames(b->entries[0].frames) + "</td><td>" + htmlEscape(b->entries[0].name) +
                   "</td><td class=\"n\">" + std::to_string(b->entries.size()) + "</td></tr>\n";
    }
    return out + "</table></div>\n" + pageFoot(lang);
}

BoardCache::BoardCache(Store& store, Log& log, const StageSet& stages) : store_(store), log_(log), stages_(stages) {
    for (int s = 0; s < RUN_STAGES; ++s)
        if (stages_.has(s)) stageList_.push_back(s);
}

BoardCache::~BoardCache() { stop(); }

std::shared_ptr<Board> BoardCache::build(int stage, std::uint64_t version) {
    auto b = std::make_shared<Board>();
    b->stage = stage;
    b->fingerprint = stages_.fingerprint(stage);
    b->version = version;
    if (!store_.board(stage, b->fingerprint, BOARD_TEXTS, b->entries, b->texts)) return nullptr;
    b->indexOf.reserve(b->entries.size());
    for (std::size_t i = 0; i < b->entries.size(); ++i) {
        b->indexOf.emplace(b->entries[i].name, i);
        if (i < static_cast<std::size_t>(BOARD_TOP)) b->top += boardLine(static_cast<long long>(i + 1), b->entries[i]);
    }
    for (int lang = 0; lang < LANGS; ++lang) b->pages[static_cast<std::size_t>(lang)] = boardPage(static_cast<Lang>(lang), *b, stageList_);
    return b;
}

void BoardCache::publishIndex() {
    std::vector<std::shared_ptr<const Board>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int s : stageList_)
            if (boards_[static_cast<std::size_t>(s)]) all.push_back(boards_[static_cast<std::size_t>(s)]);
    }
    auto page = std::make_shared<std::array<std::string, LANGS>>();
    for (int lang = 0; lang < LANGS; ++lang) (*page)[static_cast<std::size_t>(lang)] = boardsIndexPage(static_cast<Lang>(lang), all);
    std::lock_guard<std::mutex> g(lock_);
    index_ = page;
}

bool BoardCache::start(std::string& error) {
    for (int s : stageList_) {
        auto b = build(s, 0);
        if (!b) {
            error = "cannot read the time board of stage " + std::to_string(s);
            return false;
        }
        std::lock_guard<std::mutex> g(lock_);
        boards_[static_cast<std::size_t>(s)] = b;
    }
    publishIndex();
    builder_ = std::thread([this] { rebuild(); });
    return true;
}

void BoardCache::rebuild() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        dirty_.wait(g, [this] {
            if (stopping_) return true;
            for (bool c : changed_)
                if (c) return true;
            return false;
        });
        if (stopping_) return;
        // Every change committed before this point is in what is read.
        std::vector<std::pair<int, std::uint64_t>> todo;
        for (int s : stageList_) {
            auto i = static_cast<std::size_t>(s);
            if (changed_[i]) todo.emplace_back(s, committed_[i]);
        }
        changed_.fill(false);
        g.unlock();
        bool failed = false;
        for (const auto& [stage, version] : todo) {
            // After one failure the rest wait for the next round: a store
            // that does not answer costs one attempt a round, not sixty.
            std::shared_ptr<const Board> b = failed ? nullptr : build(stage, version);
            const bool bad = !b;
            std::vector<Use> ready;
            g.lock();
            if (bad) {
                // Those waiting get what there is rather than nothing; the
                // stage is read again shortly.
                failed = true;
                changed_[static_cast<std::size_t>(stage)] = true;
                b = boards_[static_cast<std::size_t>(stage)];
            } else {
                boards_[static_cast<std::size_t>(stage)] = b;
            }
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->first == stage && (bad || it->second.first <= version)) {
                    ready.push_back(std::move(it->second.second));
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
            g.unlock();
            for (auto& use : ready) use(b);
        }
        publishIndex();
        if (failed) {
            log_.error("velmora-rankd: cannot read a time board; the last one is served meanwhile");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        g.lock();
    }
}

void BoardCache::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    dirty_.notify_all();
    if (builder_.joinable()) builder_.join();
    // Nobody waits for ever.
    decltype(waiting_) waiting;
    {
        std::lock_guard<std::mutex> g(lock_);
        waiting.swap(waiting_);
    }
    for (auto& w : waiting) w.second.second(current(w.first));
}

void BoardCache::committed(int stage) {
    if (stage < 0 || stage >= RUN_STAGES) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        ++committed_[static_cast<std::size_t>(stage)];
        changed_[static_cast<std::size_t>(stage)] = true;
    }
    dirty_.notify_one();
}

void BoardCache::changedElsewhere(int stage) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stage >= 0 && stage < RUN_STAGES)
            changed_[static_cast<std::size_t>(stage)] = true;
        else
            changed_.fill(true);
    }
    dirty_.notify_one();
}

void BoardCache::whenFresh(int stage, Use use) {
    std::shared_ptr<const Board> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stage >= 0 && stage < RUN_STAGES && stages_.has(stage)) {
            auto i = static_cast<std::size_t>(stage);
            now = boards_[i];
            if (!stopping_ && (!now || now->version < committed_[i])) {
                waiting_.emplace_back(stage, std::make_pair(committed_[i], std::move(use)));
                return;
            }
        }
    }
    use(now);
}

std::shared_ptr<const Board> BoardCache::current(int stage) const {
    if (stage < 0 || stage >= RUN_STAGES) return nullptr;
    std::lock_guard<std::mutex> g(lock_);
    return boards_[static_cast<std::size_t>(stage)];
}

std::shared_ptr<const BoardCache::Pages> BoardCache::indexPage() const {
    std::lock_guard<std::mutex> g(lock_);
    return index_;
}

}  // namespace rankd
