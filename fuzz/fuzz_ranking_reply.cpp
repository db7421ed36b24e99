// The ranking download's two replies: the same bytes read as a score reply
// and as a common reply, into tables that must stay within their room.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "net/ranking_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    // The reply as the client hands it over: the bytes, then zeros.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;

    auto stages = std::make_unique<StageRankTable[]>(RANK_STAGE_CATEGORIES);
    const int category = parseScoreReply(text.get(), size, stages.get());
    FUZZ_CHECK(category >= 0 && category < RANK_STAGE_CATEGORIES);
    for (int c = 0; c < RANK_STAGE_CATEGORIES; ++c) {
        for (int s = 0; s < RANK_STAGE_COUNT; ++s) {
            const int n = stages[c].count[s];
            FUZZ_CHECK(n >= 0 && n <= RANK_ENTRY_MAX);
            FUZZ_CHECK(s < RANK_STAGES_SENT || n == 0);
            for (int j = 0; j < n; ++j) FUZZ_CHECK(stages[c].name[s * RANK_ENTRY_MAX + j].size() <= RANK_NAME_MAX);
        }
    }

    auto lists = std::make_unique<RankList[]>(RANK_TOTAL_CATEGORIES);
    const int started = parseCommonReply(text.get(), size, lists.get());
    FUZZ_CHECK(started >= 0 && started <= RANK_TOTAL_CATEGORIES);
    for (int l = 0; l < RANK_TOTAL_CATEGORIES; ++l) {
        FUZZ_CHECK(lists[l].count >= 0 && lists[l].count <= RANK_ENTRY_MAX);
        for (int i = 0; i < lists[l].count; ++i) FUZZ_CHECK(lists[l].name[i].size() <= RANK_NAME_MAX);
        // Shown as the scene shows them: through the 256-byte name buffer.
        for (int i = 0; i < lists[l].count; ++i) (void)kit::sjisToUtf8(lists[l].name[i]);
    }
    return 0;
}
