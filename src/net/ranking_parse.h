// Reading the ranking server's replies. Every reader stays inside the text
// it is given and inside its tables, whatever the server sends.
#pragma once

#include <cstddef>
#include <string>

#include "protocol/ranking_protocol.h"

constexpr int RANK_ENTRY_MAX = RANKING_LIST_MAX;
constexpr int RANK_STAGE_COUNT = 60;    // stages with a list
constexpr int RANK_STAGES_SENT = RANKING_STAGES;
constexpr int RANK_STAGE_CATEGORIES = RANKING_STAGE_CATEGORIES;
constexpr int RANK_TOTAL_CATEGORIES = RANKING_TOTAL_CATEGORIES;
constexpr int RANK_NAME_MAX = 255;      // bytes of a name kept (a 256-byte text with its zero)
constexpr int UPLOAD_REPLY_MAX = 100;   // numbers of an upload reply kept
constexpr int UPLOAD_REPLY_COUNT = UPLOAD_REPLY_NUMBERS;

struct RankList {
    int count = 0;
    std::string name[RANK_ENTRY_MAX];  // Shift_JIS, as the server sent them
    int value[RANK_ENTRY_MAX] = {};
};

struct StageRankTable {
    int count[RANK_STAGE_COUNT] = {};
    std::string name[RANK_STAGE_COUNT * RANK_ENTRY_MAX];
    int value[RANK_STAGE_COUNT * RANK_ENTRY_MAX] = {};
};

// The value a per-stage category passes over while reading a value.
int skippedValue(int category);

// A decimal number as the replies write it: leading white space, an
// optional sign, digits; the first other character ends it; no digits give
// 0. Out-of-range values are clamped to the int range.
int replyNumber(const char* text, std::size_t length);

// Comma-separated tokens; runs of commas are one separator and a token is
// never empty.
class ReplyTokens {
public:
    ReplyTokens(const char* text, std::size_t length) : text_(text), length_(length) {}
    // The next token, false at the end.
    bool next(const char*& token, std::size_t& tokenLength);

private:
    const char* text_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// A name cut to RANK_NAME_MAX bytes without splitting a double-byte
// character.
std::string cutName(const char* token, std::size_t length);

// The upload reply: the numbers it holds (all of them are counted; the
// first UPLOAD_REPLY_MAX go to numbers). The first number ends at the
// first comma, the others at any run of spaces and commas.
int parseUploadReply(const char* text, std::size_t length, int numbers[UPLOAD_REPLY_MAX]);

// The score reply into the four per-stage tables (stages 0..19). Returns
// the category the reading was in when it ended (3 after a complete
// reply). Counts above the room of a list keep the first entries; the
// others are read past.
int parseScoreReply(const char* text, std::size_t length, StageRankTable tables[RANK_STAGE_CATEGORIES]);

// The common reply into the three overall lists. Returns how many lists
// were started.
int parseCommonReply(const char* text, std::size_t length, RankList lists[RANK_TOTAL_CATEGORIES]);
