/*
 * Fetches world ghosts one at a time in the background. A board request comes first, then in some
 * cases a request for the entries around the player, then the chosen entry's run, which is checked
 * against the game's own stage bytes and kept. Each wantGhost call polls the single fetch in
 * flight and, once its job has finished, takes the next step. A stage enters done when its fetch
 * is kept or given up, and it is not fetched again until resetGhosts.
 */
#include "net/world_ghosts.h"

#include <memory>
#include <set>

#include "frame/run_file.h"
#include "frame/stage_source.h"
#include "net/world.h"
#include "platform/kit.h"

namespace world {

namespace {

// The request that current.job is waiting on: the top of the board, the entries around the player,
// or the chosen run.
enum class Step { BOARD, AROUND, RUN };

struct Fetch {
    // -1 while no fetch has been started.
    int stage = -1;
    Step step = Step::BOARD;
    std::unique_ptr<kit::HttpJob> job;
    std::vector<Entry> board;
    // The entry whose run is fetched; its name is kept with the run.
    Entry wanted;
};

// Stages whose fetch is over, kept or given up; wantGhost starts no new fetch for these.
std::set<int> done;
// The single fetch in flight, where a null job means none; a request for another stage waits until
// this fetch is finished.
Fetch current;

// The label kept with the run, one per setting.
const char* kindOf(runs::GhostChoice c) { return c == runs::GhostChoice::RECORD ? "record" : "above"; }

bool good(const kit::HttpJob& job) {
    return job.result().failedStep == kit::HttpStep::None && job.result().status == 200 && !job.cut();
}

// The entry the setting races, from what is known of the board; false when
// there is none yet (or none at all).
bool pick(runs::GhostChoice choice, const std::vector<Entry>& board, Entry& out) {
    if (board.empty()) return false;
    if (choice == runs::GhostChoice::RECORD) {
        out = board.front();
        return true;
    }
    const std::string me = accountName();
    // With the player at index 2 of a board [a, b, me], b at index 1 is raced; a player missing
    // from the board gives false.
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (board[i].name != me) continue;
        if (i == 0) return false;  // the player holds the record: nobody above
        out = board[i - 1];
        return true;
    }
    return false;
}

void finish(int stage) {
    done.insert(stage);
    current = Fetch{};
}

void step(runs::GhostChoice choice) {
    Fetch& f = current;
    if (!f.job->finished()) return;
    // The finished job is taken out first, so every path below either sets a new job or calls
    // finish, which clears current.
    std::unique_ptr<kit::HttpJob> job = std::move(f.job);
    if (!good(*job)) return finish(f.stage);
    switch (f.step) {
        case Step::BOARD: {
            if (!parseBoard(job->body(), f.board)) return finish(f.stage);
            Entry e;
            if (pick(choice, f.board, e)) {
                f.wanted = e;
                f.step = Step::RUN;
                f.job = std::make_unique<kit::HttpJob>(runRequest(f.stage, e.rank), RUN_REPLY_MAX);
                return;
            }
            // Above the player beyond the hundred shown: the entries around.
            if (choice != runs::GhostChoice::ABOVE || accountName().empty()) return finish(f.stage);
            f.step = Step::AROUND;
            f.job = std::make_unique<kit::HttpJob>(aroundRequest(f.stage, accountName()), BOARD_REPLY_MAX);
            return;
        }
        case Step::AROUND: {
            std::vector<Entry> around;
            Entry e;
            // The around list is searched the same way, so a player still first or missing there
            // ends the fetch with nothing kept.
            if (!parseBoard(job->body(), around) || !pick(choice, around, e)) return finish(f.stage);
            f.wanted = e;
            f.step = Step::RUN;
            f.job = std::make_unique<kit::HttpJob>(runRequest(f.stage, e.rank), RUN_REPLY_MAX);
            return;
        }
        case Step::RUN: {
            runs::Run run;
            std::string why;
            // The run is judged against the game's own bytes of the stage, and those same bytes
            // are kept with it.
            const StageBytes bytes = loadGameStage(f.stage);
            if (runs::checkRun(job->body(), f.stage, bytes, run, why) == runs::Load::OK)
                runs::keepWorldRun(run, kindOf(choice), f.wanted.name, bytes);
            else
                kit::logAdd(("world ghost of stage " + std::to_string(f.stage) + " not used (" + why + ")").c_str());
            return finish(f.stage);
        }
    }
}

}  // namespace

void wantGhost(int stage) {
    const runs::GhostChoice choice = runs::ghostChoice();
    if (choice != runs::GhostChoice::RECORD && choice != runs::GhostChoice::ABOVE) return;
    // Any fetch in flight is advanced, whatever stage is asked for now; the new stage starts on a
    // later call, once current has no job.
    if (current.job) {
        step(choice);
        return;
    }
    if (done.count(stage)) return;
    current = Fetch{};
    current.stage = stage;
    current.job = std::make_unique<kit::HttpJob>(boardRequest(stage), BOARD_REPLY_MAX);
}

bool ghostFetched(int stage) { return done.count(stage) != 0; }

void resetGhosts() {
    done.clear();
    current = Fetch{};
}

}  // namespace world
