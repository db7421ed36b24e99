// velmora-rankd's judgement of a run upload (POST /api/runs) on a store in
// a temporary SQLite file, in the handler's order: the form read within its
// cap, the run's size, the run judged by the rules, then kept for the
// account. The login before the judgement is left out: it is the score
// upload's, and one password hash per input would leave the fuzzer a few
// inputs a second. Properties: an accepted run replays with the rules to
// its judged frames on the stage whose board it goes to; the store keeps
// each account's fastest accepted run and nothing else, so every run on a
// board judges again to its entry's time; a refusal says why and changes
// no board.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "editor/stage_doc.h"
#include "form.h"
#include "fuzz_stages.h"
#include "fuzz_support.h"
#include "runs.h"
#include "store.h"

namespace {

// As the route takes it: every byte of a run percent-encoded, and room
// for the ID and the password.
constexpr std::size_t RUN_FORM_MAX = 3 * rankd::RUN_TEXT_MAX + 1024;
const char* const ACCOUNTS[] = {"alice", "bob"};
constexpr int STAGES = 2;

struct Server {
    rankd::StageSet stages;
    std::unique_ptr<rankd::Store> store;
    // The fastest accepted run of each account on each stage.
    std::map<std::pair<std::string, int>, long long> best;
};

Server& server() {
    static Server* s = [] {
        auto* made = new Server;
        const std::string content = fuzz::gameDir() + "/rankd";
        std::string why;
        // Stages 0 and 1: the goal near, then further.
        for (int n = 0; n < STAGES; ++n)
            FUZZ_CHECK(editor::writeStage(content + "/data2", n, fuzz::walkStage(8 + 6 * n), why));
        FUZZ_CHECK(made->stages.load(content) == STAGES);
        made->store = rankd::openSqliteStore(content + "/runs.sqlite", why);
        FUZZ_CHECK(made->store != nullptr);
        for (const char* id : ACCOUNTS)
            FUZZ_CHECK(made->store->createAccount(id, "not a hash: no login here") == rankd::Store::Created::Ok);
        return made;
    }();
    return *s;
}

using Boards = std::vector<std::pair<std::vector<rankd::BoardEntry>, std::vector<std::string>>>;

Boards boards(Server& s) {
    Boards out(STAGES);
    for (int n = 0; n < STAGES; ++n) {
        // The whole board and every run file of it: a handful of accounts.
        constexpr int WHOLE = 1000;
        long long entries = 0;
        FUZZ_CHECK(s.store->boardTop(n, s.stages.fingerprint(n), WHOLE, WHOLE, out[n].first, out[n].second, entries));
        FUZZ_CHECK(entries == static_cast<long long>(out[n].first.size()));
    }
    return out;
}

// Every entry is an account's fastest accepted run, and its text judges
// again to its time.
void boardsHoldOnlyAccepted(Server& s, const Boards& b) {
    for (int n = 0; n < STAGES; ++n) {
        const auto& [entries, texts] = b[static_cast<std::size_t>(n)];
        FUZZ_CHECK(texts.size() == entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) FUZZ_CHECK(entries[i].frames >= entries[i - 1].frames);
            const auto it = s.best.find({entries[i].name, n});
            FUZZ_CHECK(it != s.best.end() && it->second == entries[i].frames);
            const rankd::RunJudgement j = rankd::judgeRun(texts[i], s.stages);
            FUZZ_CHECK(j.accepted && j.stage == n && j.frames == entries[i].frames);
        }
    }
}

void refused(Server& s, const Boards& before) { FUZZ_CHECK(boards(s) == before); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Server& s = server();
    const Boards before = boards(s);
    const std::string body(reinterpret_cast<const char*>(data), size);

    rankd::Form form;
    if (!rankd::parseForm(body, form, RUN_FORM_MAX)) return refused(s, before), 0;
    const std::string text = rankd::field(form, "run");
    if (text.size() > rankd::RUN_TEXT_MAX) return refused(s, before), 0;
    const std::string id = rankd::field(form, "id") == ACCOUNTS[1] ? ACCOUNTS[1] : ACCOUNTS[0];

    const rankd::RunJudgement j = rankd::judgeRun(text, s.stages);
    if (!j.accepted) {
        FUZZ_CHECK(!j.reason.empty());
        return refused(s, before), 0;
    }

    // Accepted: the rules clear the stage in the judged frames.
    const StageBytes* stage = s.stages.find(j.stage);
    FUZZ_CHECK(stage != nullptr && j.fingerprint == stage->fingerprint());
    runs::Run run;
    std::string why;
    FUZZ_CHECK(runs::parseRun(text, run, why));
    FUZZ_CHECK(run.stage == j.stage && run.frames() <= runs::MAX_RUN_FRAMES);
    const runs::Verdict v = runs::playRun(run, *stage);
    FUZZ_CHECK(v.result == runs::Verdict::CLEAR && v.frames == j.frames);

    rankd::RunRecord record;
    record.stage = j.stage;
    record.fingerprint = j.fingerprint;
    record.frames = j.frames;
    record.floats = j.floats;
    record.outfit = j.outfit;
    record.text = text;
    rankd::RunStanding standing;
    FUZZ_CHECK(s.store->keepRun(id, record, standing) == rankd::Store::RunKept::Ok);
    const auto key = std::make_pair(std::string(id), j.stage);
    const auto older = s.best.find(key);
    const bool improves = older == s.best.end() || j.frames < older->second;
    if (improves) s.best[key] = j.frames;
    FUZZ_CHECK(standing.improved == improves && standing.frames == s.best[key]);
    FUZZ_CHECK(standing.rank >= 1 && standing.rank <= standing.entries && standing.entries <= 2);

    const Boards after = boards(s);
    boardsHoldOnlyAccepted(s, after);
    // Only the board of the run's stage changed.
    for (int n = 0; n < STAGES; ++n)
        if (n != j.stage) FUZZ_CHECK(after[static_cast<std::size_t>(n)] == before[static_cast<std::size_t>(n)]);
    return 0;
}
