/*
 * Drives the ONLINE part of the packs screen. update turns keys into a cursor over rows, and
 * choose and typeSearch start hub requests through start. pump hands each finished kit::HttpJob to
 * finish, which dispatches on step_ to a taker for lists, downloads, shares, likes or run
 * verdicts. One job is held at a time in job_ and step_, and every start or outcome is reported
 * through say into the single line_ slot that takeLine empties. The cards and the sort live in
 * Lists, which outlives close, so open comes back to the last order and search. installed_ mirrors
 * the hub origins of the installed packs and decides which cards read as installed or newer.
 */
#include "scenes/packs_online.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "frame/key_bindings.h"
#include "frame/play_context.h"
#include "frame/run_file.h"
#include "net/hub.h"
#include "net/world.h"
#include "packs/pack_words.h"
#include "platform/kit.h"

namespace {

constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color GREY = 0xA0A0A0;
constexpr kit::Color GOLD = 0xF2C14E;
constexpr kit::Color GREEN = 0x80E080;
constexpr int TABS_Y = 50;
constexpr int SEARCH_Y = 78;
constexpr int FIRST_CARD_Y = 108;
constexpr int CARD_H = 44;
// The search box takes at most this many bytes of Shift_JIS.
constexpr int SEARCH_BOX_MAX = 40;

// The order the tabs are drawn in and that left and right step through; its first entry matches
// the default sort of Lists.
const hub::Sort SORTS[] = {hub::Sort::NEW, hub::Sort::POPULAR, hub::Sort::LIKED};

// Any sort other than POPULAR or LIKED falls back to the newest-first name.
const language::Text& sortName(hub::Sort s) {
    return s == hub::Sort::POPULAR ? hub::text::SORT_POPULAR : s == hub::Sort::LIKED ? hub::text::SORT_LIKED
                                                                                      : hub::text::SORT_NEW;
}

// Fills the single %s of a language text with value; anything past the 511 bytes the buffer holds
// is cut by snprintf.
std::string printed(const language::Text& t, const std::string& value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, language::shown(t), value.c_str());
    return buf;
}

// The shared highlight: a filled dark blue box, then a gold outline over the same rectangle.
void drawSelection(int x0, int y0, int x1, int y1) {
    kit::drawBox(x0, y0, x1, y1, kit::getColor(16, 24, 56), true);
    kit::drawBox(x0, y0, x1, y1, GOLD, false);
}

}  // namespace

// The header declares hub::Listed and hub::Sort only forward, so these members live here behind
// lists_; packs is refilled by each list reply, while sort survives close.
struct PacksOnline::Lists {
    std::vector<hub::Listed> packs;
    hub::Sort sort = hub::Sort::NEW;
};

// The destructor is defaulted here, where Lists is complete, as std::unique_ptr needs a complete
// type to delete it.
PacksOnline::PacksOnline() : lists_(std::make_unique<Lists>()) {}
PacksOnline::~PacksOnline() = default;

hub::Sort PacksOnline::sort() const { return lists_->sort; }
const std::vector<hub::Listed>& PacksOnline::listed() const { return lists_->packs; }
// True only while a list request is out; a download, share, like or run upload gives false here
// though busy() is true.
bool PacksOnline::loading() const { return job_ != nullptr && step_ == Step::LIST; }

// The previous-page row follows the search row (0) and the cards: with 3 cards on page_ 1 it is
// row 4; on page 0 there is none, so -1.
int PacksOnline::previousRow() const {
    return page_ > 0 ? firstCardRow() + static_cast<int>(lists_->packs.size()) : -1;
}

// A next page is offered only when this page came back with at least hub::PACKS_PER_PAGE cards; it
// comes after the previous row when that exists, so a full page of N cards on page_ 2 puts it at
// row N + 2.
int PacksOnline::nextRow() const {
    if (static_cast<int>(lists_->packs.size()) < hub::PACKS_PER_PAGE) return -1;
    return firstCardRow() + static_cast<int>(lists_->packs.size()) + (page_ > 0 ? 1 : 0);
}

// Search row plus cards plus whichever page rows exist, so never below 1 and the modulo in update
// always has a divisor. Example: page_ 1, 3 cards, not full: 1 + 3 + 1 + 0 = 5 rows.
int PacksOnline::rowCount() const {
    return firstCardRow() + static_cast<int>(lists_->packs.size()) + (previousRow() >= 0 ? 1 : 0) +
           (nextRow() >= 0 ? 1 : 0);
}

// Only the position and the page are reset; the sort and search_ stay from the last visit.
void PacksOnline::open() {
    cursor_ = 0;
    top_ = 0;
    page_ = 0;
    // Read before the list arrives, so the cards can be marked installed or newer from their first
    // draw.
    refreshInstalled();
    reload();
}

// Dropping job_ destroys the request in flight; with step_ NONE and fresh_ false, neither its
// reply nor an unread line reaches the screen afterwards. Queued runs are cleared without being
// marked shared.
void PacksOnline::close() {
    job_.reset();
    runQueue_.clear();
    step_ = Step::NONE;
    fresh_ = false;
}

// Only packs whose hub origin can be read enter the map, keyed by hub code with the installed
// version.
void PacksOnline::refreshInstalled() {
    installed_.clear();
    for (const packs::Pack& p : packs::listPacks()) {
        packs::HubOrigin origin;
        if (packs::readHubOrigin(p, origin)) installed_[origin.code] = origin.version;
    }
}

// One slot: a second say before takeLine replaces the first, so only the latest line is shown.
void PacksOnline::say(const std::string& line) {
    line_ = line;
    fresh_ = true;
}

bool PacksOnline::takeLine(std::string& line) {
    if (!fresh_) return false;
    fresh_ = false;
    line = line_;
    return true;
}

// Clearing the cards makes rowCount small while loading, so the cursor is pulled back to the
// search row or the first card row, and top_ to the start. The LIST job started here replaces any
// job_ in flight.
void PacksOnline::reload() {
    lists_->packs.clear();
    cursor_ = std::min(cursor_, firstCardRow());
    top_ = 0;
    start(Step::LIST, hub::listRequest(lists_->sort, search_, page_), hub::LIST_REPLY_MAX);
    say(language::shown(hub::text::LOADING));
}

// The new job replaces job_, destroying any job still held there.
void PacksOnline::start(Step step, const kit::HttpRequest& request, std::size_t maxBytes) {
    step_ = step;
    job_ = std::make_unique<kit::HttpJob>(request, maxBytes);
}

// Called every frame; nothing happens until the job reports finished, and finish runs once per job
// because it takes job_ away.
void PacksOnline::pump() {
    if (job_ && job_->finished()) finish();
}

// The job is moved out and step_ cleared before the dispatch. A taker may then start the next
// request, as takeRunVerdict does through sendNextRun, without destroying the job it is still
// reading and without its new step being overwritten afterwards.
void PacksOnline::finish() {
    std::unique_ptr<kit::HttpJob> job = std::move(job_);
    const Step step = step_;
    step_ = Step::NONE;
    switch (step) {
        case Step::LIST: takeList(*job); break;
        case Step::DOWNLOAD: takeDownload(*job); break;
        case Step::SHARE: {
            // sharedPack_ was stored by share when the request left, so the mark goes to the pack
            // that was sent even if the screen has moved on since.
            const hub::Published p = hub::readPublished(job->result(), job->body(), job->cut());
            // The maker's own pack now has the hub's boards under its code.
            if (p.kind == hub::Published::PUBLISHED) packs::writeHubMark(sharedPack_, {p.code, p.version});
            // The line is said for every kind of answer, so a refusal or a failed request is
            // reported too.
            say(hub::publishedLine(p));
            break;
        }
        // A like writes nothing locally; the hub's answer only becomes the line.
        case Step::LIKE: say(hub::likedLine(hub::readLiked(job->result(), job->body(), job->cut()))); break;
        case Step::RUN: takeRunVerdict(*job); break;
        case Step::NONE: break;
    }
}

void PacksOnline::takeList(const kit::HttpJob& job) {
    const kit::HttpResult& r = job.result();
    // A failed transport step or status 0 means no answer at all; any other reply that is not a
    // whole, parsable 200 counts as junk below.
    if (r.failedStep != kit::HttpStep::None || r.status == 0) {
        say(language::shown(hub::text::NO_ANSWER));
        return;
    }
    // On junk the list is cleared, so no cards from a rejected reply are shown.
    if (r.status != 200 || job.cut() || !hub::parsePackList(job.body(), lists_->packs)) {
        lists_->packs.clear();
        say(language::shown(hub::text::JUNK));
        return;
    }
    // An empty line still counts as fresh, which clears the LOADING message on the screen once
    // cards arrive.
    say(lists_->packs.empty() ? language::shown(hub::text::EMPTY) : "");
    // With no cards rowCount is 1, so a cursor on row 1 goes back to the search row 0.
    cursor_ = std::clamp(cursor_, 0, rowCount() - 1);
}

// The zip goes through the install's own checks, from a file beside the
// packs, as a zip the player dropped there would.
void PacksOnline::takeDownload(const kit::HttpJob& job) {
    const kit::HttpResult& r = job.result();
    if (r.failedStep != kit::HttpStep::None || r.status == 0) {
        say(language::shown(hub::text::NO_ANSWER));
        return;
    }
    // A 404 gets its own GONE line; other non-200 replies, a cut reply or an empty body are junk.
    if (r.status == 404) {
        say(language::shown(hub::text::GONE));
        return;
    }
    if (r.status != 200 || job.cut() || job.body().empty()) {
        say(language::shown(hub::text::JUNK));
        return;
    }
    // The file is named from the hub code inside the packs folder; the relative path is resolved
    // separately for the installer and for removal.
    const std::string file = std::string(packs::PACKS_FOLDER) + "/.download-" + wantedCode_ + ".zip";
    std::error_code made;
    // A failure to make the folder is not reported here; the write that follows reports the file
    // it could not write.
    std::filesystem::create_directories(kit::resolvePath(packs::PACKS_FOLDER), made);
    if (!kit::writeFileAtomic(file.c_str(), job.body().data(), job.body().size())) {
        say(packs::refusedLine(wantedTitle_, "refused: cannot write " + file));
        return;
    }
    // Taken before the install, since refreshInstalled afterwards finds the code once installed;
    // it chooses between the UPDATED line and the installed line.
    const bool update = installed_.count(wantedCode_) != 0;
    const packs::HubOrigin origin{wantedCode_, wantedVersion_};
    std::string technical, name;
    const std::string path = kit::resolvePath(file.c_str());
    const bool ok = packs::installZip(path, technical, &name, &origin);
    std::error_code ec;
    // The downloaded zip is removed whether or not the install succeeded; an error from remove is
    // ignored.
    std::filesystem::remove(path, ec);
    kit::logAdd(("packs: " + wantedCode_ + ": " + technical).c_str());
    // Refreshed before the outcome is read, so the cards show the new install mark on the next
    // draw.
    refreshInstalled();
    if (!ok) {
        say(packs::refusedLine(wantedTitle_, technical));
        return;
    }
    packs::Pack pack;
    std::string why;
    const bool read = packs::loadPack(name, pack, why);
    // The pack's own title is preferred; if the pack cannot be loaded or has none, the installed
    // name stands in.
    const std::string title = read && !pack.title.empty() ? pack.title : name;
    if (update) {
        char line[512];
        // UPDATED takes the title and the version just installed, so a pack moving from version 2
        // to 3 is reported with 3.
        std::snprintf(line, sizeof line, language::shown(hub::text::UPDATED), title.c_str(), wantedVersion_);
        say(line);
    } else {
        // A pack that cannot be loaded is reported with 0 stages.
        say(packs::installedLine(title, read ? static_cast<int>(packs::stagesOf(pack).size()) : 0));
    }
}

// Returning false tells the scene to leave the online list; close has already dropped any request
// by then.
bool PacksOnline::update(CsceneCommon& scene) {
    pump();
    const ButtonState* in = scene.input;
    // Button 2 is checked before any movement, so it leaves even while a request is out.
    if (in[BTN_2].pressed) {
        close();
        return false;
    }
    const int rows = rowCount();
    // Adding rows - 1 rather than subtracting 1 keeps the modulo non-negative: from row 0 of 5, up
    // gives (0 + 4) % 5 = 4.
    if (in[BTN_UP].pressed) cursor_ = (cursor_ + rows - 1) % rows;
    else if (in[BTN_DOWN].pressed) cursor_ = (cursor_ + 1) % rows;
    // A download, share or like under way is not dropped for another page.
    else if ((in[BTN_LEFT].pressed || in[BTN_RIGHT].pressed) && (!job_ || step_ == Step::LIST)) {
        // Right steps forward; left adds n - 1 to step back, so from NEW (0) left gives (0 + 2) %
        // 3 = 2, LIKED. A list still loading is replaced by the new one.
        const int n = static_cast<int>(std::size(SORTS));
        int i = static_cast<int>(std::find(std::begin(SORTS), std::end(SORTS), lists_->sort) - std::begin(SORTS));
        i = (i + (in[BTN_RIGHT].pressed ? 1 : n - 1)) % n;
        lists_->sort = SORTS[i];
        page_ = 0;
        reload();
    } else if (in[BTN_1].pressed) {
        choose();
    }
    // top_ counts cards, not rows, so the search row (cardRows -1) never scrolls and the page rows
    // scroll as if they were further cards. With VISIBLE_CARDS 7 and the cursor on card row 9,
    // top_ becomes 3.
    const int cardRows = cursor_ - firstCardRow();
    if (cardRows >= 0 && cardRows < top_) top_ = cardRows;
    if (cardRows >= top_ + VISIBLE_CARDS) top_ = cardRows - VISIBLE_CARDS + 1;
    return true;
}

// While a download, share, like or run upload is out, choose does nothing; during a list load the
// search and page rows still act, and their reload replaces that load.
void PacksOnline::choose() {
    if (job_ && step_ != Step::LIST) return;
    if (cursor_ == 0) {
        typeSearch();
        return;
    }
    // Either page row moves one page and lands on the first card row; reload then clears the cards
    // and keeps the cursor at row 1.
    if (cursor_ == previousRow() || cursor_ == nextRow()) {
        page_ += cursor_ == nextRow() ? 1 : -1;
        cursor_ = firstCardRow();
        reload();
        return;
    }
    const std::size_t card = static_cast<std::size_t>(cursor_ - firstCardRow());
    // One request at a time: a press while the list loads waits for it.
    if (card >= lists_->packs.size() || job_) return;
    const hub::Listed& p = lists_->packs[card];
    const auto have = installed_.find(p.code);
    // A listed version no newer than the installed one is not downloaded again; a newer one is, as
    // an update.
    if (have != installed_.end() && have->second >= p.version) {
        say(printed(hub::text::INSTALLED_ALREADY, p.title));
        return;
    }
    // Kept for takeDownload, which runs frames later, when the card list may already have changed.
    wantedCode_ = p.code;
    wantedTitle_ = p.title;
    wantedVersion_ = p.version;
    start(Step::DOWNLOAD, hub::packRequest(p.code), hub::PACK_ZIP_MAX);
    say(printed(hub::text::DOWNLOADING, p.title));
}

// The input box's words are set before the call, so it shows the search's own label, allowed
// characters and key help.
void PacksOnline::typeSearch() {
    kit::TextInputWords words;
    words.label = language::shown(hub::text::SEARCH_LABEL);
    words.allowed = language::shown(hub::text::SEARCH_ALLOWED);
    words.keys = language::shown(hub::text::BOX_KEYS);
    words.refused = language::shown(hub::text::BOX_REFUSED);
    words.gridHelp = language::shown(hub::text::BOX_GRID);
    kit::setTextInputWords(words);
    char typed[SEARCH_BOX_MAX + 1] = {};
    // Any return other than 1 leaves search_ and the list as they were. The box works in
    // Shift_JIS, at most SEARCH_BOX_MAX bytes, and typed keeps a terminating zero in its extra
    // byte.
    if (kit::inputString(-1, 150, SEARCH_BOX_MAX, typed, true) != 1) return;
    // strnlen bounds the length; the text is converted to UTF-8, then cut to hub::SEARCH_MAX
    // bytes.
    std::string text = kit::sjisToUtf8(typed, strnlen(typed, SEARCH_BOX_MAX));
    if (text.size() > hub::SEARCH_MAX) text.resize(hub::SEARCH_MAX);
    search_ = text;
    // A new search starts from page 0, as a new sort does.
    page_ = 0;
    reload();
}

void PacksOnline::share(const packs::Pack& pack) {
    // Returns without saying a line while another request is out.
    if (job_) return;
    if (world::accountName().empty()) {
        say(language::shown(hub::text::NEED_ACCOUNT));
        return;
    }
    // The zip shared is the one the export writes: only a pack whose every
    // stage is proven gets that far.
    const std::string zip = kit::resolvePath(packs::exportPath(pack).c_str());
    std::string why;
    // The log keeps the technical why, while the player's line gets the playerReason wording of
    // it.
    if (!packs::exportPack(pack, zip, why)) {
        kit::logAdd(("packs: " + pack.name + " not shared: " + why).c_str());
        say(printed(hub::text::REFUSED, packs::playerReason(why)));
        return;
    }
    // The exported zip is read whole into memory as the body of the publish request.
    std::ifstream in(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Copied so that finish can mark this pack with the hub's code once the publish answer comes.
    sharedPack_ = pack;
    start(Step::SHARE, hub::publishRequest(bytes, pack.name + ".zip"), hub::VERDICT_REPLY_MAX);
    say(printed(hub::text::SHARING, pack.title.empty() ? pack.name : pack.title));
}

void PacksOnline::like(const std::string& code) {
    // Like share, a like needs an idle hub and an account; code is the hub code of the pack being
    // liked.
    if (job_) return;
    if (world::accountName().empty()) {
        say(language::shown(hub::text::NEED_ACCOUNT));
        return;
    }
    start(Step::LIKE, hub::likeRequest(code), hub::VERDICT_REPLY_MAX);
    say(language::shown(hub::text::LIKING));
}

void PacksOnline::shareRuns(const packs::Pack& pack) {
    // Nothing happens without world::sharing() or while a request is out. The unshared runs are
    // read under the pack's play context, so they are this pack's runs, and only when that context
    // carries a hub code; the main context is restored before sending.
    if (job_ || !world::sharing()) return;
    play::useCustom(packs::playContext(pack, 0, SCENE_PACKS));
    if (!play::current().hubCode.empty()) runQueue_ = world::unsharedRuns();
    play::useMain();
    runPack_ = pack;
    sendNextRun();
}

// Each run is sent, and its answer marked, under its pack's play context:
// the request names the pack, the mark goes beside the pack's runs.
void PacksOnline::sendNextRun() {
    // An empty queue ends the chain quietly, and the line of the last verdict stays as said.
    if (runQueue_.empty()) return;
    play::useCustom(packs::playContext(runPack_, runQueue_.front().stage, SCENE_PACKS));
    start(Step::RUN, world::uploadRequest(runs::formatRun(runQueue_.front())), world::BOARD_REPLY_MAX);
    // The main context is restored as soon as the request is built, so the frame loop goes on
    // under the main context.
    play::useMain();
    say(language::shown(world::text::SHARING));
}

void PacksOnline::takeRunVerdict(const kit::HttpJob& job) {
    // The finished job answers the queue's front run, since runs go up one at a time in queue
    // order.
    if (runQueue_.empty()) return;
    const runs::Run run = runQueue_.front();
    runQueue_.erase(runQueue_.begin());
    const world::Verdict v = world::readVerdict(job.result(), job.body(), job.cut());
    say(world::verdictLine(run.stage, v));
    // line_ here is the verdict line just said, so the log records what the player sees.
    kit::logAdd(("shared run of " + runPack_.name + " stage " + std::to_string(run.stage) + ": " + line_).c_str());
    // Accepted, kept or refused runs are marked through world::markShared under the run's pack and
    // stage context.
    switch (v.kind) {
        case world::Verdict::ACCEPTED:
        case world::Verdict::KEPT:
        case world::Verdict::REFUSED:
            play::useCustom(packs::playContext(runPack_, run.stage, SCENE_PACKS));
            world::markShared(run);
            play::useMain();
            break;
        // The next runs would fare no better now: they wait for the next visit.
        default: runQueue_.clear(); break;
    }
    // After a clear the queue is empty, and this returns at once.
    sendNextRun();
}

// Draws the title and page number, the sort tabs, the search row, then the visible cards and page
// rows; it only reads state.
void PacksOnline::draw(CsceneCommon& scene) const {
    kit::setFontSize(16);
    scene.drawBlackOutlinedText(40, 24, GOLD, language::shown(hub::text::TITLE));
    char pageText[64];
    // page_ counts from 0 but is shown from 1.
    std::snprintf(pageText, sizeof pageText, language::shown(hub::text::PAGE), page_ + 1);
    kit::setFontSize(12);
    scene.drawBlackOutlinedText(600 - kit::getStringWidth(pageText), 28, GREY, pageText);
    // The orders as tabs.
    int x = 52;
    // Each tab starts 24 pixels after the previous tab's text, so the tabs follow the widths of
    // the translated names.
    for (hub::Sort s : SORTS) {
        const char* name = language::shown(sortName(s));
        const int w = kit::getStringWidth(name);
        if (s == lists_->sort) drawSelection(x - 6, TABS_Y - 3, x + w + 6, TABS_Y + 15);
        scene.drawBlackOutlinedText(x, TABS_Y, s == lists_->sort ? GOLD : GREY, name);
        x += w + 24;
    }
    // The search row.
    kit::setFontSize(16);
    if (cursor_ == 0) drawSelection(40, SEARCH_Y - 4, 600, SEARCH_Y + 20);
    const std::string search = std::string(language::shown(hub::text::SEARCH)) + " " +
                               (search_.empty() ? language::shown(hub::text::SEARCH_ALL) : search_);
    scene.drawBlackOutlinedText(52, SEARCH_Y, cursor_ == 0 ? GOLD : WHITE, search.c_str());
    // The cards, then the pages.
    const int cards = static_cast<int>(lists_->packs.size());
    int y = FIRST_CARD_Y;
    // At most VISIBLE_CARDS cards are drawn from top_, each CARD_H pixels below the last.
    for (int i = top_; i < cards && i < top_ + VISIBLE_CARDS; ++i, y += CARD_H) {
        const hub::Listed& p = lists_->packs[static_cast<std::size_t>(i)];
        const bool selected = cursor_ == firstCardRow() + i;
        if (selected) drawSelection(40, y - 4, 600, y + CARD_H - 8);
        kit::setFontSize(16);
        scene.drawBlackOutlinedText(52, y, selected ? GOLD : WHITE, p.title.c_str());
        kit::setFontSize(12);
        char by[320];
        std::snprintf(by, sizeof by, language::shown(hub::text::CARD_BY), p.author.c_str(), p.stages);
        scene.drawBlackOutlinedText(588 - kit::getStringWidth(by), y + 3, WHITE, by);
        char counts[160];
        std::snprintf(counts, sizeof counts, language::shown(hub::text::CARD_COUNTS), p.players, p.clears, p.likes);
        scene.drawBlackOutlinedText(64, y + 20, GREY, counts);
        const auto have = installed_.find(p.code);
        // Cards of packs not installed from the hub get no mark; an installed version older than
        // the listed one shows the listed version in gold, and any other installed version shows a
        // green installed mark.
        if (have != installed_.end()) {
            char mark[96];
            if (have->second < p.version) std::snprintf(mark, sizeof mark, language::shown(hub::text::NEWER), p.version);
            else std::snprintf(mark, sizeof mark, "%s", language::shown(hub::text::INSTALLED));
            scene.drawBlackOutlinedText(588 - kit::getStringWidth(mark), y + 20, have->second < p.version ? GOLD : GREEN,
                                        mark);
        }
    }
    kit::setFontSize(16);
    // The page rows share the card window: each is drawn only if its place, counted as a card
    // after the last card, falls within top_ to top_ + VISIBLE_CARDS - 1, at the y a card there
    // would have.
    for (int row : {previousRow(), nextRow()}) {
        if (row < 0 || row - firstCardRow() < top_ || row - firstCardRow() >= top_ + VISIBLE_CARDS) continue;
        const int ry = FIRST_CARD_Y + (row - firstCardRow() - top_) * CARD_H;
        if (cursor_ == row) drawSelection(40, ry - 4, 600, ry + 20);
        scene.drawBlackOutlinedText(52, ry, cursor_ == row ? GOLD : WHITE,
                                    language::shown(row == nextRow() ? hub::text::NEXT_PAGE : hub::text::PREVIOUS_PAGE));
    }
}

namespace packs_online_text {

// Fills HINT with the decide key's name and the label bound to button 2, which leaves the list.
std::string hint() {
    char line[200];
    std::snprintf(line, sizeof line, language::shown(hub::text::HINT), decideKeyName().c_str(),
                  keyLabel(kit::BIND_BUTTON2).c_str());
    return line;
}

}  // namespace packs_online_text
