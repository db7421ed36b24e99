/*
 * Turns time boards into tab-separated reply lines and HTML pages, maps page paths to stages, and
 * keeps one cached board per stage plus one for the list of stages. Each slot's wanted counts the
 * changes heard of, and committed and changedElsewhere raise it for a stage and for the list.
 * whenFresh serves the cached board when its version has reached wanted; otherwise it queues the
 * caller, and startBuild hands a build to the reader pool. built stores the result, serves the
 * waiters it covers, builds again for the rest and trims the cache. lock_ guards all slot state,
 * and every callback is run with it released.
 */
#include "boards.h"

#include "form.h"
#include "log.h"
#include "pages.h"

namespace rankd {

// Fields are joined by tabs and the line ends in a newline, so a reply of several lines splits on
// both.
std::string boardLine(long long rank, const BoardEntry& e) {
    return std::to_string(rank) + '\t' + e.name + '\t' + std::to_string(e.frames) + '\t' + std::to_string(e.floats) +
           '\t' + std::to_string(e.outfit) + '\t' + isoDate(e.uploaded) + '\n';
}

// Ranks count up from firstRank, one per entry: firstRank 1 with three entries gives ranks 1, 2
// and 3.
std::string boardLines(long long firstRank, const std::vector<BoardEntry>& entries) {
    std::string out;
    for (const BoardEntry& e : entries) out += boardLine(firstRank++, e);
    return out;
}

// The base path, with or without its slash, names the list. The rest must be one or two digits
// with no leading zero, and at most RUN_STAGES: "/usercreate/times/7" gives 6, while
// "/usercreate/times/07", "/usercreate/times/0" and any three-digit number give -2.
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

// Stages are numbered from 1 in the links; the stage equal to here gets the class here, and a
// negative here marks the list link instead.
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
    // Only stages below STAGES link to a score ranking page.
    if (b.stage < STAGES)
        out += std::string(" <a href=\"/usercreate/ranking/") + number + "\">" +
               tr(lang, "Scores of stage ", "スコア：ステージ ") + number + "</a>";
    out += "</p>\n";
    // An empty board still gets its heading and nav, with one line in place of the table.
    if (b.entries.empty()) return out + "<p>" + tr(lang, "Nobody yet.", "まだ誰もいません。") + "</p>\n" + pageFoot(lang);
    out += std::string("<div class=\"wide\"><table><tr><th class=\"n\">#</th><th class=\"n\">") + tr(lang, "Time", "タイム") +
           "</th><th>" + tr(lang, "Name", "名前") + "</th><th class=\"n\">" + tr(lang, "Floats", "浮き") + "</th><th>" +
           tr(lang, "Outfit", "服") + "</th><th class=\"n\">" + tr(lang, "Date", "日付") + "</th><th>" +
           tr(lang, "Run", "記録") + "</th></tr>\n";
    // Rows stop at BOARD_TOP even when more entries are passed.
    const std::size_t shown = std::min<std::size_t>(b.entries.size(), BOARD_TOP);
    for (std::size_t i = 0; i < shown; ++i) {
        const BoardEntry& e = b.entries[i];
        const std::string rank = std::to_string(i + 1);
        const std::string date = isoDate(e.uploaded);
        // The cell shows the first ten characters of the date and the whole date in its title. The
        // run link names the zero-based stage and the one-based rank, so the first row on the page
        // of stage 3 links /api/run/2/1.
        out += "<tr><td class=\"n\">" + rank + "</td><td class=\"n\">" + formatFrames(e.frames) + "</td><td>" +
               htmlEscape(e.name) + "</td><td class=\"n\">" + std::to_string(e.floats) + "</td><td>" +
               outfitName(lang, e.outfit) + "</td><td class=\"n\" title=\"" + date + "\">" + date.substr(0, 10) +
               "</td><td><a href=\"/api/run/" + std::to_string(b.stage) + "/" + rank + "\" download=\"stage" +
               std::to_string(b.stage) + "-" + rank + ".txt\">" + tr(lang, "run", "ダウンロード") + "</a></td></tr>\n";
    }
    out += "</table></div>\n";
    // size counts the whole board, so this note appears whenever the board holds more players than
    // the rows listed.
    if (b.size > static_cast<long long>(shown))
        out += "<p>" +
               (lang == JA ? "このボードには " + std::to_string(b.size) + " 人。上位 " + std::to_string(shown) +
                                 " 人を表示しています。"
                           : std::to_string(b.size) + " players on this board; the first " +
                                 std::to_string(shown) + " are shown.") +
               "</p>\n";
    return out + pageFoot(lang);
}

std::string boardsIndexPage(Lang lang, const std::vector<std::shared_ptr<const Board>>& boards) {
    std::vector<int> stages;
    // The nav lists the stages of the boards passed, in their order, with none marked.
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
        // A stage with no entries still gets a row, with a dash for the record and 0 players.
        if (b->entries.empty())
            out += "<td class=\"n\">-</td><td></td><td class=\"n\">0</td></tr>\n";
        else
            out += "<td class=\"n\">" + formatFrames(b->entries[0].frames) + "</td><td>" + htmlEscape(b->entries[0].name) +
                   "</td><td class=\"n\">" + std::to_string(b->size) + "</td></tr>\n";
    }
    return out + "</table></div>\n" + pageFoot(lang);
}

BoardCache::BoardCache(Store& store, Log& log, const StageSet& stages, BoardCacheOptions options)
    : store_(store), log_(log), stages_(stages), options_(options) {
    // Only the stages the set has get a board, in ascending order; this list drives the nav, the
    // list page and the trimming.
    for (int s = 0; s < RUN_STAGES; ++s)
        if (stages_.has(s)) stageList_.push_back(s);
}

// Stopping here releases every caller still waiting before the members are destroyed.
BoardCache::~BoardCache() { stop(); }

std::shared_ptr<Board> BoardCache::build(int stage, std::uint64_t version) {
    auto b = std::make_shared<Board>();
    b->stage = stage;
    b->version = version;
    // The list is built from a one-entry read of each stage, with no run files. A single failed
    // read fails the whole list, so built serves the previous one.
    if (stage == INDEX) {
        // The record and the size of each board.
        std::vector<std::shared_ptr<const Board>> heads;
        for (int s : stageList_) {
            auto h = std::make_shared<Board>();
            h->stage = s;
            std::vector<std::string> none;
            if (!store_.boardTop(s, stages_.fingerprint(s), 1, 0, h->entries, none, h->size)) return nullptr;
            heads.push_back(std::move(h));
        }
        for (int lang = 0; lang < LANGS; ++lang)
            b->pages[static_cast<std::size_t>(lang)] = boardsIndexPage(static_cast<Lang>(lang), heads);
        return b;
    }
    b->fingerprint = stages_.fingerprint(stage);
    // Read by stage number and fingerprint, up to BOARD_TOP entries and BOARD_TEXTS run files. A
    // null return makes built keep serving the previous board.
    if (!store_.boardTop(stage, b->fingerprint, BOARD_TOP, BOARD_TEXTS, b->entries, b->texts, b->size)) return nullptr;
    b->top = boardLines(1, b->entries);
    for (int lang = 0; lang < LANGS; ++lang)
        b->pages[static_cast<std::size_t>(lang)] = boardPage(static_cast<Lang>(lang), *b, stageList_);
    return b;
}

bool BoardCache::start(std::string& error) {
    (void)error;
    // A read is a few index lookups: a millisecond is the first estimate.
    readers_ = std::make_unique<WorkPool>(options_.readers, options_.readWaitSeconds, 0.001);
    return true;
}

void BoardCache::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set first, so from now on whenFresh serves whatever is cached and built starts no new
        // read.
        stopping_ = true;
    }
    if (readers_) readers_->stop();
    // Nobody waits for ever.
    std::vector<std::pair<std::shared_ptr<const Board>, Use>> waiting;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (Slot& s : slots_) {
            // The callbacks are taken out under the lock and called after it is released, so a
            // callback that reaches back into the cache does not lock the mutex a second time.
            for (auto& w : s.waiting) waiting.emplace_back(s.board, std::move(w.second));
            s.waiting.clear();
        }
    }
    for (auto& [b, use] : waiting) use(b);
}

bool BoardCache::read(std::function<void()> job, int& retryAfter) {
    // One second unless submit sets another value; the call is refused when start has not run.
    retryAfter = 1;
    return readers_ && readers_->submit(std::move(job), retryAfter);
}

void BoardCache::changed(int stage) {
    // Called with the lock held. Any stage change also counts for the list, whose page shows each
    // stage's record and size.
    ++slot(stage).wanted;
    ++slot(INDEX).wanted;
}

void BoardCache::committed(int stage) {
    // Out-of-range stages, INDEX included, are ignored.
    if (stage < 0 || stage >= RUN_STAGES) return;
    std::lock_guard<std::mutex> g(lock_);
    changed(stage);
}

void BoardCache::changedElsewhere(int stage) {
    std::lock_guard<std::mutex> g(lock_);
    if (stage >= 0 && stage < RUN_STAGES) return changed(stage);
    // Any stage outside the range counts as a change to every stage the server has.
    for (int s : stageList_) changed(s);
}

void BoardCache::whenFresh(int stage, Use use) {
    // A stage the server lacks is answered with null at once, without taking the lock.
    if (stage != INDEX && (stage < 0 || stage >= RUN_STAGES || !stages_.has(stage))) return use(nullptr);
    std::unique_lock<std::mutex> g(lock_);
    Slot& s = slot(stage);
    // The rising count of asks is what dropLeastUsed compares.
    s.used = ++asks_;
    std::shared_ptr<const Board> now = s.board;
    // Fresh; or the store failed a moment ago, and the last one read is
    // served meanwhile rather than asking it again at every request.
    const bool resting = now && std::chrono::steady_clock::now() - s.failed < std::chrono::seconds(1);
    // Example: with wanted 3 and a cached version 2, the caller waits for 3, unless a read failed
    // less than a second ago, in which case version 2 is served.
    if (stopping_ || (now && (now->version >= s.wanted || resting))) {
        g.unlock();
        return use(std::move(now));
    }
    // The caller waits for the version wanted now. If a build of an older version is already
    // running, built starts another one for this caller.
    s.waiting.emplace_back(s.wanted, std::move(use));
    if (!s.building) startBuild(stage, g);
}

void BoardCache::startBuild(int stage, std::unique_lock<std::mutex>& g) {
    Slot& s = slot(stage);
    s.building = true;
    const std::uint64_t version = s.wanted;
    int retryAfter = 0;
    // Every change counted before this point is in what is read.
    if (readers_->submit([this, stage, version] { built(stage, version, build(stage, version)); }, retryAfter)) return;
    // The readers are swamped: those waiting get what there is.
    s.building = false;
    std::vector<std::pair<std::uint64_t, Use>> waiting;
    // The slot is left with no waiters. Each caller gets the cached board (null when there is
    // none) without the lock, and the lock is retaken because the caller still owns g.
    waiting.swap(s.waiting);
    std::shared_ptr<const Board> now = s.board;
    g.unlock();
    for (auto& w : waiting) w.second(now);
    g.lock();
}

void BoardCache::built(int stage, std::uint64_t version, std::shared_ptr<const Board> b) {
    std::vector<Use> ready;
    std::unique_lock<std::mutex> g(lock_);
    Slot& s = slot(stage);
    s.building = false;
    // A failed read records its time for whenFresh's one-second rest, and the waiters get the
    // previous board.
    const bool failed = !b;
    if (failed) {
        s.failed = std::chrono::steady_clock::now();
        b = s.board;
    } else {
        s.board = b;
    }
    for (auto it = s.waiting.begin(); it != s.waiting.end();) {
        // A waiter is served when the version read covers the one it asked for; after a failure
        // every waiter is served. Example: a read of version 3 serves a waiter of 3 but keeps a
        // waiter of 4 who asked after a later change.
        if (failed || it->first <= version) {
            ready.push_back(std::move(it->second));
            it = s.waiting.erase(it);
        } else {
            ++it;
        }
    }
    // Changed again while it was read: once more for those who saw that.
    if (!s.waiting.empty() && !stopping_) startBuild(stage, g);
    // The cache is trimmed only after a stage board is stored, never after the list.
    if (!failed && stage != INDEX) dropLeastUsed();
    g.unlock();
    // The error is logged and the callbacks are called after unlocking.
    if (failed) log_.error("velmora-rankd: cannot read a time board; the last one is served meanwhile");
    for (Use& use : ready) use(b);
}

void BoardCache::dropLeastUsed() {
    // Counts the cached stage boards and picks the one asked for longest ago, skipping any slot
    // that is being built or waited on. At most one board is dropped per call, and only when more
    // than boardsKept are cached.
    std::size_t kept = 0;
    Slot* oldest = nullptr;
    for (int st : stageList_) {
        Slot& s = slot(st);
        if (!s.board) continue;
        ++kept;
        if (!s.building && s.waiting.empty() && (!oldest || s.used < oldest->used)) oldest = &s;
    }
    if (kept > options_.boardsKept && oldest) oldest->board.reset();
}

// Counts stage boards only; the list's slot is left out.
std::size_t BoardCache::cached() const {
    std::lock_guard<std::mutex> g(lock_);
    std::size_t n = 0;
    for (int st : stageList_)
        if (slots_[static_cast<std::size_t>(st)].board) ++n;
    return n;
}

}  // namespace rankd
