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
