// The time boards as the stores read them from their index: boards of
// every size up to a thousand entries, full of equal times, replaced and
// kept-out runs, and neighbours on other stages and fingerprints. The
// first entries, the entries around each name, the run at every rank and
// each upload's standing must agree with the board built by sorting every
// entry, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pg_server.h"
#include "store.h"
#include "support/work_dir.h"

using rankd::BoardEntry;
using rankd::RunRecord;
using rankd::RunStanding;
using rankd::Store;

namespace {

const std::string FINGERPRINT = "00112233aabbccdd";
const std::string OLD_FINGERPRINT = "ffeeddcc99887766";
constexpr int STAGE = 3;

// The board as it should be: every account's best, by time, then by the
// order of the upload that set it.
struct Expected {
    BoardEntry entry;  // seq unused
    long long order = 0;
    std::string text;
};

class Reference {
public:
    // Whether the run becomes the account's entry.
    bool upload(const std::string& name, const RunRecord& run) {
        auto it = best_.find(name);
        if (it != best_.end() && it->second.entry.frames <= run.frames) return false;
        Expected e{BoardEntry{name, run.frames, run.floats, run.outfit, run.uploaded, 0}, ++order_, run.text};
        best_[name] = e;
        return true;
    }
    std::vector<Expected> sorted() const {
        std::vector<Expected> out;
        for (const auto& [name, e] : best_) out.push_back(e);
        std::sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) {
            return a.entry.frames != b.entry.frames ? a.entry.frames < b.entry.frames : a.order < b.order;
        });
        return out;
    }

private:
    std::map<std::string, Expected> best_;
    long long order_ = 0;
};

std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    rankd_test::PgServer& pg = rankd_test::PgServer::shared();
    return pg.ok() ? pg.newDatabase() : "";
}

// An entry as the reference has it (seq is the store's own).
BoardEntry seen(BoardEntry e) {
    e.seq = 0;
    return e;
}

struct BoardCase {
    const char* name;
    int entries;
    // The times uploaded, drawn at random: few, so that most entries tie.
    std::vector<long long> times;
};

// Ten times a few frames apart; ten spread over a minute; ten either side
// of multiples of 256 frames and at them, where a store that groups times
// by ranges would first count wrong.
const std::vector<long long> CLOSE = {600, 610, 620, 630, 640, 650, 660, 670, 680, 690};
const std::vector<long long> SPREAD = {1, 97, 600, 601, 1800, 2047, 2900, 3001, 3599, 3600};
const std::vector<long long> EDGES = {255, 256, 257, 511, 512, 767, 768, 1023, 1024, 65536};

class BoardIndex : public ::testing::TestWithParam<std::tuple<std::string, BoardCase>> {
protected:
    void SetUp() override {
        const std::string where = storeAddress(std::get<0>(GetParam()), dir.path());
        ASSERT_FALSE(where.empty()) << rankd_test::PgServer::shared().error();
        std::string error;
        store = rankd::openStore(where, 2, error);
        ASSERT_TRUE(store) << error;
    }

    RunRecord run(const std::string& name, long long frames, int upload, int stage = STAGE,
                  const std::string& fingerprint = FINGERPRINT) {
        RunRecord r;
        r.stage = stage;
        r.fingerprint = fingerprint;
        r.frames = frames;
        r.floats = upload % 7;
        r.outfit = upload % 3;
        r.uploaded = 1800000000LL + upload;
        r.text = "# run of " + name + ", upload " + std::to_string(upload) + "\n";
        return r;
    }

    testing_support::WorkDir dir{"velmora-board-index"};
    std::unique_ptr<Store> store;
};

TEST_P(BoardIndex, EveryReadAgreesWithTheSortedBoard) {
    const int n = std::get<1>(GetParam()).entries;
    std::mt19937 random(static_cast<unsigned>(n) * 7919u + 1u);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back("runner" + std::to_string(i));
        ASSERT_EQ(store->createAccount(names.back(), "h"), Store::Created::Ok);
    }
    ASSERT_EQ(store->createAccount("outsider", "h"), Store::Created::Ok);

    // About a third of the accounts upload again, faster or not.
    const std::vector<long long>& times = std::get<1>(GetParam()).times;
    std::uniform_int_distribution<std::size_t> pick(0, times.size() - 1);
    auto time = [&](std::mt19937& r) { return times[pick(r)]; };
    Reference ref;
    int uploads = 0;
    auto keep = [&](const std::string& name, long long frames) {
        const RunRecord r = run(name, frames, ++uploads);
        const bool improves = ref.upload(name, r);
        RunStanding standing;
        ASSERT_EQ(store->keepRun(name, r, standing), Store::RunKept::Ok) << name;
        const std::vector<Expected> board = ref.sorted();
        const auto at = std::find_if(board.begin(), board.end(), [&](const Expected& e) { return e.entry.name == name; });
        EXPECT_EQ(standing.improved, improves) << name;
        EXPECT_EQ(standing.frames, at->entry.frames) << name;
        EXPECT_EQ(standing.rank, at - board.begin() + 1) << name;
        EXPECT_EQ(standing.entries, static_cast<long long>(board.size())) << name;
    };
    for (int i = 0; i < n; ++i) keep(names[static_cast<std::size_t>(i)], time(random));
    for (int i = 0; i < n; i += 3) keep(names[static_cast<std::size_t>(i)], time(random));
    // Entries of the same stage under an older fingerprint, and of another
    // stage: out of sight of this board.
    RunStanding elsewhere;
    ASSERT_EQ(store->keepRun("outsider", run("outsider", 1, ++uploads, STAGE, OLD_FINGERPRINT), elsewhere),
              Store::RunKept::Ok);
    ASSERT_EQ(store->keepRun("outsider", run("outsider", 1, ++uploads, STAGE + 1), elsewhere), Store::RunKept::Ok);
    EXPECT_EQ(elsewhere.entries, 1);

    const std::vector<Expected> board = ref.sorted();
    ASSERT_EQ(board.size(), static_cast<std::size_t>(n));

    // The first hundred, the first ten run files, the size.
    std::vector<BoardEntry> top;
    std::vector<std::string> texts;
    long long size = -1;
    ASSERT_TRUE(store->boardTop(STAGE, FINGERPRINT, 100, 10, top, texts, size));
    EXPECT_EQ(size, n);
    ASSERT_EQ(top.size(), std::min<std::size_t>(100, board.size()));
    ASSERT_EQ(texts.size(), std::min<std::size_t>(10, board.size()));
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(seen(top[i]), board[i].entry) << "rank " << i + 1;
        if (i < texts.size()) {
            EXPECT_EQ(texts[i], board[i].text) << "rank " << i + 1;
        }
        if (i > 0 && top[i].frames == top[i - 1].frames) {
            EXPECT_LT(top[i - 1].seq, top[i].seq) << "ties by upload";
        }
    }

    // Around every name: five ahead, the entry, five behind.
    for (std::size_t i = 0; i < board.size(); ++i) {
        const std::string& name = board[i].entry.name;
        std::vector<BoardEntry> near;
        long long first = 0;
        ASSERT_EQ(store->boardAround(STAGE, FINGERPRINT, name, 5, near, first), Store::Found::Yes) << name;
        const std::size_t from = i >= 5 ? i - 5 : 0, to = std::min(board.size(), i + 6);
        EXPECT_EQ(first, static_cast<long long>(from + 1)) << name;
        ASSERT_EQ(near.size(), to - from) << name;
        for (std::size_t k = 0; k < near.size(); ++k) EXPECT_EQ(seen(near[k]), board[from + k].entry) << name;
    }
    std::vector<BoardEntry> none;
    long long first = 0;
    for (const char* stranger : {"outsider", "nobody", "runner"}) {
        EXPECT_EQ(store->boardAround(STAGE, FINGERPRINT, stranger, 5, none, first), Store::Found::No) << stranger;
        EXPECT_TRUE(none.empty());
    }

    // The run at every rank, and none past the last.
    for (std::size_t i = 0; i < board.size(); ++i) {
        std::string text;
        ASSERT_EQ(store->boardRun(STAGE, FINGERPRINT, static_cast<long long>(i + 1), text), Store::Found::Yes) << i + 1;
        EXPECT_EQ(text, board[i].text) << "rank " << i + 1;
    }
    std::string text;
    EXPECT_EQ(store->boardRun(STAGE, FINGERPRINT, n + 1, text), Store::Found::No);
    EXPECT_EQ(store->boardRun(STAGE, FINGERPRINT, 0, text), Store::Found::No);
}

class OldVersions : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << rankd_test::PgServer::shared().error();
        std::string error;
        store = rankd::openStore(where, 2, error);
        ASSERT_TRUE(store) << error;
    }
    // velmora-rankd admin ..., as an operator runs it beside the servers.
    int admin(const std::string& args) {
        return std::system((std::string(GAME_DIR) + "/velmora-rankd admin " + args + " --db '" + where +
                            "' >/dev/null 2>&1")
                               .c_str());
    }
    long long size(int stage, const std::string& fingerprint) {
        std::vector<BoardEntry> top;
        std::vector<std::string> texts;
        long long n = -1;
        EXPECT_TRUE(store->boardTop(stage, fingerprint, 100, 10, top, texts, n));
        EXPECT_EQ(static_cast<long long>(top.size()), n);
        return n;
    }
    testing_support::WorkDir dir{"velmora-old-versions"};
    std::string where;
    std::unique_ptr<Store> store;
};

TEST_P(OldVersions, AnOperatorDropsAnOldFingerprintAndNothingElse) {
    int uploads = 0;
    for (const char* name : {"ann", "bob", "cy"}) {
        ASSERT_EQ(store->createAccount(name, "h"), Store::Created::Ok);
        for (int stage : {STAGE, STAGE + 1})
            for (const std::string& fp : {FINGERPRINT, OLD_FINGERPRINT}) {
                RunRecord r;
                r.stage = stage;
                r.fingerprint = fp;
                r.frames = 500 + ++uploads;
                r.text = "run";
                RunStanding standing;
                ASSERT_EQ(store->keepRun(name, r, standing), Store::RunKept::Ok);
            }
    }
    EXPECT_EQ(size(STAGE, OLD_FINGERPRINT), 3);
    EXPECT_NE(admin("drop-fingerprint NOT-HEX"), 0);
    EXPECT_NE(admin("drop-fingerprint"), 0);
    EXPECT_EQ(size(STAGE, OLD_FINGERPRINT), 3) << "a refused command changes nothing";
    ASSERT_EQ(admin("drop-fingerprint " + OLD_FINGERPRINT), 0);
    for (int stage : {STAGE, STAGE + 1}) {
        EXPECT_EQ(size(stage, OLD_FINGERPRINT), 0) << stage;
        EXPECT_EQ(size(stage, FINGERPRINT), 3) << stage;
    }
    // The old version's board starts again from nothing if it comes back.
    RunRecord again;
    again.stage = STAGE;
    again.fingerprint = OLD_FINGERPRINT;
    again.frames = 9;
    again.text = "again";
    RunStanding standing;
    ASSERT_EQ(store->keepRun("bob", again, standing), Store::RunKept::Ok);
    EXPECT_EQ(standing.entries, 1);
    EXPECT_EQ(standing.rank, 1);
    long long removed = -1;
    ASSERT_TRUE(store->dropFingerprint(OLD_FINGERPRINT, removed));
    EXPECT_EQ(removed, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, OldVersions, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

const BoardCase SIZES[] = {{"Empty", 0, CLOSE},         {"One", 1, CLOSE},
                           {"Eleven", 11, CLOSE},        {"HundredAndOne", 101, CLOSE},
                           {"Thousand", 1000, CLOSE},    {"HundredAndOneSpread", 101, SPREAD},
                           {"ThousandSpread", 1000, SPREAD}, {"ThousandOnEdges", 1000, EDGES}};

INSTANTIATE_TEST_SUITE_P(Stores, BoardIndex,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"), ::testing::ValuesIn(SIZES)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
