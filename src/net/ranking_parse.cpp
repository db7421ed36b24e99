/*
 * Turns the ranking server's comma-separated replies into fixed-size tables. ReplyTokens yields
 * the tokens, replyNumber reads each number, and cutName trims each name before it is stored. The
 * score reply is read category by category and, within each category, stage by stage: each stage
 * is a count followed by name and value pairs. The common reply is three such lists in turn. Each
 * reader returns where it stopped, so the tables keep whatever was read before the text ran out.
 */
#include "net/ranking_parse.h"

#include <algorithm>
#include <climits>

#include "platform/kit.h"

// Categories 0 and 1 pass over values of 0; every other category passes over -1.
int skippedValue(int category) { return category < 2 ? 0 : -1; }

int replyNumber(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                          text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        // Once v passes INT_MAX + 1, later digits are still consumed but not added, so v stays far
        // below the long long limit and the clamp still gives INT_MAX or INT_MIN. For example,
        // "-2147483648" reaches exactly INT_MAX + 1 and negates to INT_MIN.
        if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (negative) v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool ReplyTokens::next(const char*& token, std::size_t& tokenLength) {
    while (pos_ < length_ && text_[pos_] == ',') ++pos_;
    // A zero byte ends the text just as its length does. pos_ is moved to length_ so that later
    // calls keep returning false.
    if (pos_ >= length_ || text_[pos_] == 0) {
        pos_ = length_;
        return false;
    }
    std::size_t start = pos_;
    while (pos_ < length_ && text_[pos_] != ',' && text_[pos_] != 0) ++pos_;
    token = text_ + start;
    tokenLength = pos_ - start;
    return true;
}

std::string cutName(const char* token, std::size_t length) {
    return std::string(token, kit::sjisWholePrefix(token, std::min(length, static_cast<std::size_t>(RANK_NAME_MAX))));
}

int parseUploadReply(const char* text, std::size_t length, int numbers[UPLOAD_REPLY_MAX]) {
    // The text ends at its first zero byte.
    length = std::find(text, text + length, '\0') - text;
    std::size_t pos = 0;
    int count = 0;
    bool first = true;
    for (;;) {
        // Before the first number only a comma separates. So "7,1 2" yields 7, 1 and 2 (count 3),
        // while "7 8,1" reads "7 8" as one token whose number is 7.
        auto isSep = [&](char c) { return c == ',' || (!first && c == ' '); };
        while (pos < length && isSep(text[pos])) ++pos;
        if (pos >= length) break;
        std::size_t start = pos;
        while (pos < length && !isSep(text[pos])) ++pos;
        // Numbers past UPLOAD_REPLY_MAX are counted but not stored, so the return value may exceed
        // the array's size.
        if (count < UPLOAD_REPLY_MAX) numbers[count] = replyNumber(text + start, pos - start);
        ++count;
        first = false;
    }
    return count;
}

namespace {
void storeName(std::string& slot, const char* token, std::size_t length) { slot = cutName(token, length); }
}  // namespace

int parseScoreReply(const char* text, std::size_t length, StageRankTable tables[RANK_STAGE_CATEGORIES]) {
    ReplyTokens tokens(text, length);
    const char* t = nullptr;
    std::size_t n = 0;
    int category = 0;
    int stage = 0;
    if (!tokens.next(t, n)) return category;
    for (;;) {
        kit::sleepMs(1);
        StageRankTable& table = tables[category];
        int count = replyNumber(t, n);
        // Only the clamped count is stored, but the loop runs for the count that was sent. Entries
        // beyond the room are read past, and a negative count reads no entries.
        table.count[stage] = std::clamp(count, 0, RANK_ENTRY_MAX);
        for (int j = 0; j < count; ++j) {
            // Stage s keeps its entries at s * RANK_ENTRY_MAX onward in the flat name and value
            // arrays.
            int slot = stage * RANK_ENTRY_MAX + j;
            bool kept = j < RANK_ENTRY_MAX;
            if (!tokens.next(t, n)) return category;
            if (kept) storeName(table.name[slot], t, n);
            int value = 0;
            // Tokens equal to the category's skipped value are read past, and the next token is
            // taken instead. So a 0 (categories 0 and 1) or a -1 (the others) is never stored as a
            // value.
            do {
                if (!tokens.next(t, n)) return category;
                value = replyNumber(t, n);
            } while (value == skippedValue(category));
            if (kept) table.value[slot] = value;
        }
        // After RANK_STAGES_SENT stages the next category starts at stage 0. The last category
        // returns here without reading a further token.
        if (++stage == RANK_STAGES_SENT) {
            if (category == RANK_STAGE_CATEGORIES - 1) return category;
            ++category;
            stage = 0;
        }
        if (!tokens.next(t, n)) return category;
    }
}

namespace {
// One overall list from its count token on; false when the reply ran out.
bool parseRankList(const char* countToken, std::size_t countLength, ReplyTokens& tokens, RankList& list) {
    int count = replyNumber(countToken, countLength);
    // As in the score reply, the sent count drives the reading and only the clamped count is kept.
    list.count = std::clamp(count, 0, RANK_ENTRY_MAX);
    const char* t = nullptr;
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        bool kept = i < RANK_ENTRY_MAX;
        if (!tokens.next(t, n)) return false;
        if (kept) storeName(list.name[i], t, n);
        if (!tokens.next(t, n)) return false;
        if (kept) list.value[i] = replyNumber(t, n);
    }
    return true;
}
}  // namespace

int parseCommonReply(const char* text, std::size_t length, RankList lists[RANK_TOTAL_CATEGORIES]) {
    ReplyTokens tokens(text, length);
    const char* t = nullptr;
    std::size_t n = 0;
    int started = 0;
    if (!tokens.next(t, n)) return started;
    for (;;) {
        // Each list starts from the token just read. started counts a list even when the reply ran
        // out part way through it.
        if (started < RANK_TOTAL_CATEGORIES) {
            if (!parseRankList(t, n, tokens, lists[started++])) return started;
        } else {
            tokens.next(t, n);  // one trailing token is read and ignored
            return started;
        }
        if (!tokens.next(t, n)) return started;
    }
}
