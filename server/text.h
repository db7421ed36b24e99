// The game's character set and ours: the game speaks CP932 (Shift_JIS with
// the Windows extensions), the server keeps and shows UTF-8.
#pragma once

#include <string>

namespace rankd {

// Exact conversions: false when any character has no form in the other
// set (out is then unspecified).
bool cp932ToUtf8(const std::string& cp932, std::string& out);
bool utf8ToCp932(const std::string& utf8, std::string& out);

}  // namespace rankd

namespace rankd {

// Why a UTF-8 text cannot be a ranking ID (see RANKING_ID_REFUSED), in a
// sentence for the registration page; "" when it can.
std::string idProblem(const std::string& utf8);

}  // namespace rankd
