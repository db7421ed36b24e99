// velmora-rankd's readers of request text: the urlencoded form, its ints
// and lists, the IDs converted from the game's character set. An accepted
// form keeps within its caps and reads back the same when encoded again;
// a number reads back as the digits it came from; converted text is
// well-formed and converts back; escaped text holds no markup.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "form.h"
#include "fuzz_check.h"
#include "runs.h"
#include "text.h"

namespace {

// Every byte but letters and digits as %XX, apart from the server's decoder.
std::string encode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

void form(const std::string& body, std::size_t cap) {
    rankd::Form f;
    if (!rankd::parseForm(body, f, cap)) return;
    FUZZ_CHECK(f.size() <= rankd::FORM_FIELDS_MAX);
    std::string again;
    for (const auto& [name, value] : f) {
        FUZZ_CHECK(name.size() <= cap && value.size() <= cap);
        FUZZ_CHECK(rankd::field(f, name.c_str()) == value || name.find('\0') != std::string::npos);
        again += (again.empty() ? "" : "&") + encode(name) + "=" + encode(value);
    }
    rankd::Form back;
    FUZZ_CHECK(rankd::parseForm(again, back, cap));
    FUZZ_CHECK(back == f);
}

// An int as a person writes it: a sign, then digits, within the range;
// read back as the same digits, leading zeros apart.
void number(const std::string& s) {
    int n = 0;
    const bool ok = rankd::parseInt(s, n);
    std::string body = s;
    const bool negative = !body.empty() && body[0] == '-';
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.erase(0, 1);
    const bool plain = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok) {
        // Nine digits always fit; only a longer number may be out of range.
        FUZZ_CHECK(!plain || body.size() > 9);
        return;
    }
    FUZZ_CHECK(plain);
    const std::size_t lead = body.find_first_not_of('0');
    const std::string digits = lead == std::string::npos ? "0" : body.substr(lead);
    FUZZ_CHECK(std::to_string(n) == (negative && digits != "0" ? "-" : "") + digits);
}

void list(const std::string& s) {
    std::array<int, RANKING_STAGES> values{};
    if (!rankd::parseList(s, values)) return;
    std::string again;
    for (int v : values) again += (again.empty() ? "" : ",") + std::to_string(v);
    std::array<int, RANKING_STAGES> back{};
    FUZZ_CHECK(rankd::parseList(again, back) && back == values);
}

void text(const std::string& s) {
    FUZZ_CHECK(rankd::urlDecode(s).size() <= s.size());
    const std::string escaped = rankd::htmlEscape(s);
    FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
    std::string utf8, cp932;
    if (rankd::cp932ToUtf8(s, utf8)) {
        FUZZ_CHECK(rankd::validUtf8(utf8));
        FUZZ_CHECK(rankd::utf8ToCp932(utf8, cp932));
        std::string again;
        FUZZ_CHECK(rankd::cp932ToUtf8(cp932, again) && again == utf8);
    }
    if (rankd::validUtf8(s)) rankd::idProblem(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    form(s, rankd::FORM_FIELD_MAX);
    form(s, 16);
    number(s);
    list(s);
    text(s);
    // Each field of a form, as the handlers read them.
    rankd::Form f;
    if (rankd::parseForm(s, f))
        for (const auto& [name, value] : f) {
            number(value);
            list(value);
            text(value);
        }
    return 0;
}
