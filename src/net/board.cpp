/*
 * Shows a stage's online board and lets the player watch a listed run or take it as a ghost.
 * Entering requests the top list; its reply queues a request for the entries around the player
 * and, per the ghost setting, downloads of runs to keep. Only one HttpJob is out at a time: step_
 * says which reply it carries, finish hands it to the matching take method, and ghostFetches_
 * holds the downloads still waiting. The draw only reads the state these replies leave.
 */
#include "net/board.h"

#include <algorithm>
#include <cstdio>

#include "frame/key_bindings.h"
#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/run_file.h"
#include "frame/stage_source.h"
#include "platform/kit.h"

namespace {
constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color RED = 0xFF4040;
constexpr kit::Color GOLD = 0xFFD040;
constexpr kit::Color GREY = 0xB0B0B0;
// Where the floats column ends: right-aligned under its heading.
constexpr int FLOATS_RIGHT = 560;

// The board of a stage of the hub pack being played, rather than a main stage's.
bool packBoard() { return play::isCustom() && !play::current().hubCode.empty(); }

// A job counts as failed when any step of the request failed or no HTTP status came back (status
// 0), so a dead connection reads as "no answer" rather than as a bad reply.
bool failedOrSilent(const kit::HttpJob& job) {
    return job.result().failedStep != kit::HttpStep::None || job.result().status == 0;
}
}  // namespace

// Also called again on retry, so every per-visit field is reset here before the top request goes
// out. In the hub pack the stage is the pack's own number, else the main stage being played.
void CsceneBoard::enter() {
    stage_ = packBoard() ? play::current().stage : currentStage;
    // Read once a visit: the draw asks every frame.
    me_ = world::accountName();
    frames_ = 0;
    problem_ = nullptr;
    rows_.clear();
    board_.clear();
    topCount_ = 0;
    ownRank_ = 0;
    ownFrames_ = 0;
    cursor_ = 0;
    message_.clear();
    ghostFetches_.clear();
    start(Step::TOP, world::boardRequest(stage_), world::BOARD_REPLY_MAX);
}

void CsceneBoard::leave() {
    // A request still out is let go; its reply is dropped.
    job_.reset();
    step_ = Step::NONE;
}

// Assigning job_ drops any job held before; callers start one only when none is out or just after
// finish moved the last one out.
void CsceneBoard::start(Step step, const kit::HttpRequest& request, std::size_t maxBytes) {
    step_ = step;
    job_ = std::make_unique<kit::HttpJob>(request, maxBytes);
}

// A finished reply is taken before the queue is served, so the next queued download can start in
// the same update.
void CsceneBoard::update() {
    ++frames_;
    updateInput();
    if (job_ && job_->finished()) finish();
    if (!job_ && !ghostFetches_.empty()) fetchGhosts();

    if (input[BTN_2].pressed) {
        changeScene(packBoard() ? play::returnScene(SCENE_STAGE_SELECT) : SCENE_STAGE_SELECT);
        return;
    }
    // Retry is offered only after a failed top request, and only once no job is out.
    if (problem_ && !job_ && input[BTN_1].pressed) {
        enter();
        return;
    }
    if (rows_.empty()) return;
    const int n = static_cast<int>(rows_.size());
    // The cursor wraps: with 3 rows, up from 0 gives (0 + 2) % 3 = 2.
    if (input[BTN_UP].pressed) cursor_ = (cursor_ + n - 1) % n;
    if (input[BTN_DOWN].pressed) cursor_ = (cursor_ + 1) % n;
    const bool watch = input[BTN_1].pressed != 0, ghost = input[BTN_3].pressed != 0;
    // One user request at a time; a ghost being kept in the background
    // ends first (it is quick), so the press waits for no one.
    if ((watch || ghost) && !(job_ && step_ == Step::RUN)) {
        wanted_ = rows_[static_cast<std::size_t>(cursor_)];
        use_ = watch ? Use::WATCH : Use::GHOST;
        message_ = language::shown(world::text::FETCHING_RUN);
        // Put at the front of the queue so the player's request goes before any run still waiting
        // to be kept; if a keep download is out, it starts when that one finishes.
        ghostFetches_.insert(ghostFetches_.begin(), Step::RUN);
        if (!job_) fetchGhosts();
    }
}

// The job is moved out and step_ cleared first, so that the take methods can start the next
// request and the draw stops showing "loading".
void CsceneBoard::finish() {
    std::unique_ptr<kit::HttpJob> job = std::move(job_);
    const Step step = step_;
    step_ = Step::NONE;
    const bool failed = failedOrSilent(*job);
    const int status = job->result().status;
    switch (step) {
        case Step::TOP: takeTop(status, job->body(), failed, job->cut()); break;
        case Step::AROUND: takeAround(status, job->body(), failed, job->cut()); break;
        case Step::RUN:
        case Step::KEEP_RECORD:
        case Step::KEEP_ABOVE: takeRun(step, status, job->body(), failed, job->cut()); break;
        case Step::NONE: break;
    }
}

// Checks run in order: no answer, then 404 as not found, then any other status, a cut body or an
// unreadable board as junk.
void CsceneBoard::takeTop(int status, const std::string& body, bool failed, bool cut) {
    if (failed) {
        problem_ = &world::text::NO_ANSWER;
        return;
    }
    if (status == 404) {
        problem_ = &world::text::NOT_FOUND;
        return;
    }
    if (status != 200 || cut || !world::parseBoard(body, board_)) {
        board_.clear();
        problem_ = &world::text::JUNK;
        return;
    }
    // The top rows are at most TOP_ROWS: a board of 7 entries gives 7 rows and topCount_ 7.
    topCount_ = std::min<int>(TOP_ROWS, static_cast<int>(board_.size()));
    rows_.assign(board_.begin(), board_.begin() + topCount_);
    for (const world::Entry& e : board_)
        if (!me_.empty() && e.name == me_) {
            ownRank_ = e.rank;
            ownFrames_ = e.frames;
        }
    // Below the hundred shown, only the server knows where the player is.
    if (!me_.empty()) start(Step::AROUND, world::aroundRequest(stage_, me_), world::BOARD_REPLY_MAX);
    const runs::GhostChoice choice = runs::ghostChoice();
    if (choice == runs::GhostChoice::RECORD) ghostFetches_.push_back(Step::KEEP_RECORD);
    if (choice == runs::GhostChoice::ABOVE) ghostFetches_.push_back(Step::KEEP_ABOVE);
}

void CsceneBoard::takeAround(int status, const std::string& body, bool failed, bool cut) {
    std::vector<world::Entry> around;
    // Not on the board (404), or a reply that is no board: the top ten stand.
    if (failed || status != 200 || cut || !world::parseBoard(body, around)) return;
    for (const world::Entry& e : around) {
        if (e.name == me_) {
            ownRank_ = e.rank;
            ownFrames_ = e.frames;
        }
    }
    // Three above and three below the player's own, beyond the top ten.
    std::vector<world::Entry> near;
    for (const world::Entry& e : around)
        if (e.rank > topCount_ && (ownRank_ == 0 || std::abs(e.rank - ownRank_) <= AROUND_ROWS / 2)) near.push_back(e);
    if (static_cast<int>(near.size()) > AROUND_ROWS) near.resize(AROUND_ROWS);
    rows_.insert(rows_.end(), near.begin(), near.end());
    // Entries are added to board_ only under a rank not already there, so fetchGhosts can find a
    // kept run's entry by rank without duplicates.
    for (const world::Entry& e : near)
        if (std::none_of(board_.begin(), board_.end(), [&](const world::Entry& b) { return b.rank == e.rank; }))
            board_.push_back(e);
}

// The next run to download: the one the player asked for first, then the
// ghosts the setting wants kept.
void CsceneBoard::fetchGhosts() {
    // Each loop turn takes one queued step and either starts its request and stops, or drops it
    // when no rank can be found for it.
    while (!ghostFetches_.empty() && !job_) {
        const Step step = ghostFetches_.front();
        ghostFetches_.erase(ghostFetches_.begin());
        if (step == Step::RUN) {
            start(step, world::runRequest(stage_, wanted_.rank), world::RUN_REPLY_MAX);
            return;
        }
        int rank = 0;
        // The record is the board's first entry.
        if (step == Step::KEEP_RECORD && !board_.empty()) rank = board_.front().rank;
        if (step == Step::KEEP_ABOVE) {
            // The entry just above the player's own; off the board, the
            // slowest one shown.
            if (ownRank_ > 1) rank = ownRank_ - 1;
            else if (ownRank_ == 0 && !board_.empty()) rank = board_[static_cast<std::size_t>(topCount_ - 1)].rank;
        }
        if (rank <= 0) continue;
        for (const world::Entry& e : board_)
            if (e.rank == rank) keeping_ = e;
        // keeping_ may still hold an older entry, so the download starts only if this pass found
        // the rank.
        if (keeping_.rank != rank) continue;
        start(step, world::runRequest(stage_, rank), world::RUN_REPLY_MAX);
    }
}

void CsceneBoard::takeRun(Step step, int status, const std::string& body, bool failed, bool cut) {
    // Only the run the player asked for shows a message; a failed keep download leaves no trace on
    // screen.
    const bool asked = step == Step::RUN;
    if (failed) {
        if (asked) message_ = language::shown(world::text::NO_ANSWER);
        return;
    }
    // A run is believed only once the rules have played it here.
    runs::Run run;
    std::string why;
    const StageBytes bytes = packBoard() ? play::loadStage(stage_) : loadGameStage(stage_);
    // The reason from checkRun goes into the log line; when it gives none, the HTTP status does.
    if (status != 200 || cut || runs::checkRun(body, stage_, bytes, run, why) != runs::Load::OK) {
        kit::logAdd(("world run " + std::to_string(stage_) + "/" + std::to_string(asked ? wanted_.rank : keeping_.rank) + " not used (" +
                     (why.empty() ? "HTTP " + std::to_string(status) : why) + ")")
                        .c_str());
        if (asked) message_ = language::shown(world::text::RUN_BAD);
        return;
    }
    // A kept run is stored under "record" or "above" with its player's name, and keeping goes no
    // further.
    if (step == Step::KEEP_RECORD) runs::keepWorldRun(run, "record", keeping_.name, bytes);
    if (step == Step::KEEP_ABOVE) runs::keepWorldRun(run, "above", keeping_.name, bytes);
    if (!asked) return;
    // Watching leaves the board for the game scene at once; taking it as a ghost stays here and
    // names the player in the message.
    if (use_ == Use::WATCH) {
        message_.clear();
        runs::beginWorldWatch(run, wanted_.name);
        changeScene(SCENE_GAME_ACTION);
        return;
    }
    runs::chooseGhost(run, wanted_.name);
    char line[160];
    std::snprintf(line, sizeof line, language::shown(world::text::GHOST_SET), wanted_.name.c_str());
    message_ = line;
}

void CsceneBoard::drawRow(int y, const world::Entry& e, bool selected, bool own) {
    // The cursor's red wins over the gold of the player's own row.
    const kit::Color colour = selected ? RED : own ? GOLD : WHITE;
    char rank[16];
    std::snprintf(rank, sizeof rank, "%d", e.rank);
    // The rank is right-aligned to x 70, the name starts at 90, the time is right-aligned to 470
    // and the floats to FLOATS_RIGHT.
    drawBlackOutlinedText(70 - kit::getStringWidth(rank), y, colour, rank);
    drawBlackOutlinedText(90, y, colour, e.name.c_str());
    const std::string time = runs::formatTime(e.frames);
    drawBlackOutlinedText(470 - kit::getStringWidth(time.c_str()), y, colour, time.c_str());
    const std::string floats = std::to_string(e.floats);
    drawBlackOutlinedText(FLOATS_RIGHT - kit::getStringWidth(floats.c_str()), y, colour, floats.c_str());
}

// Above the rows, each heading aligned as its column is.
void CsceneBoard::drawHeadings(int y) {
    // The headings use the small font; 16 is set back for the rows after.
    kit::setFontSize(12);
    const char* rank = language::shown(world::text::HEAD_RANK);
    const char* time = language::shown(world::text::HEAD_TIME);
    const char* floats = language::shown(world::text::HEAD_FLOATS);
    drawBlackOutlinedText(70 - kit::getStringWidth(rank), y, GREY, rank);
    drawBlackOutlinedText(90, y, GREY, language::shown(world::text::HEAD_NAME));
    drawBlackOutlinedText(470 - kit::getStringWidth(time), y, GREY, time);
    drawBlackOutlinedText(FLOATS_RIGHT - kit::getStringWidth(floats), y, GREY, floats);
    kit::setFontSize(16);
}

void CsceneBoard::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    char line[200];
    std::snprintf(line, sizeof line, language::shown(world::text::TITLE), stage_ + 1);
    drawBlackOutlinedText(320 - kit::getStringWidth(line) / 2, 14, WHITE, line);

    kit::setFontSize(16);
    // Only one status line shows: a problem before loading, loading before an empty board.
    if (problem_) {
        const char* p = language::shown(*problem_);
        drawBlackOutlinedText(320 - kit::getStringWidth(p) / 2, 200, RED, p);
        std::snprintf(line, sizeof line, language::shown(world::text::RETRY), decideKeyName().c_str());
        drawBlackOutlinedText(320 - kit::getStringWidth(line) / 2, 230, WHITE, line);
    } else if (step_ == Step::TOP) {
        const char* p = language::shown(world::text::LOADING);
        drawBlackOutlinedText(320 - kit::getStringWidth(p) / 2, 200, GREY, p);
    } else if (rows_.empty()) {
        const char* p = language::shown(world::text::EMPTY);
        drawBlackOutlinedText(320 - kit::getStringWidth(p) / 2, 120, GREY, p);
    }
    if (topCount_ > 0) drawHeadings(30);
    // Top rows start at y 44, 20 pixels apart; the player's own rank marks its row gold.
    for (int i = 0; i < topCount_; ++i)
        drawRow(44 + 20 * i, rows_[static_cast<std::size_t>(i)], i == cursor_, rows_[i].rank == ownRank_);

    // "Not on the board" waits until the around request has ended, since it may still find the
    // player's rank.
    if (!problem_ && step_ != Step::TOP) {
        const char* you = nullptr;
        if (me_.empty()) {
            you = language::shown(world::text::NO_ACCOUNT);
        } else if (ownRank_ > 0) {
            std::snprintf(line, sizeof line, language::shown(world::text::YOU), ownRank_,
                          runs::formatTime(ownFrames_).c_str());
            you = line;
        } else if (step_ != Step::AROUND) {
            you = language::shown(world::text::YOU_NONE);
        }
        if (you) drawBlackOutlinedText(40, 252, GOLD, you);
    }
    // Rows past topCount_ came from the around reply; the cursor index runs on into them, so one
    // cursor moves through both lists.
    const int aroundRows = static_cast<int>(rows_.size()) - topCount_;
    if (aroundRows > 0) {
        kit::setFontSize(12);
        drawBlackOutlinedText(40, 278, GREY, language::shown(world::text::AROUND));
        kit::setFontSize(16);
        for (int i = 0; i < aroundRows; ++i) {
            const int row = topCount_ + i;
            drawRow(296 + 19 * i, rows_[static_cast<std::size_t>(row)], row == cursor_,
                    rows_[static_cast<std::size_t>(row)].rank == ownRank_);
        }
    }

    kit::setFontSize(12);
    // The message and the key hint use the small font, and 16 is restored last so the next frame's
    // title starts from it.
    if (!message_.empty()) drawBlackOutlinedText(320 - kit::getStringWidth(message_.c_str()) / 2, 432, WHITE, message_.c_str());
    std::snprintf(line, sizeof line, language::shown(world::text::HINT), keyLabel(kit::BIND_BUTTON1).c_str(),
                  keyLabel(kit::BIND_BUTTON3).c_str(), keyLabel(kit::BIND_BUTTON2).c_str());
    drawBlackOutlinedText(320 - kit::getStringWidth(line) / 2, 454, GREY, line);
    kit::setFontSize(16);
}
