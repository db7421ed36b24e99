// The short code a published pack is known by (in lists, pages, URLs and
// the game): 6 to 9 characters from an alphabet without look-alikes, read
// aloud or typed from a screen without doubt.
#pragma once

#include <cstddef>
#include <string>

namespace rankd {

// Of each set of look-alikes (0 O Q, 1 I l, 2 Z, 5 S, 8 B, U V) at most one
// stays, and there is no lower case.
constexpr const char PACK_CODE_ALPHABET[] = "346789ACDEFGHJKLMNPRTUWXY";
constexpr std::size_t PACK_CODE_MIN = 6, PACK_CODE_MAX = 9;

// The code of an account's pack of that name, length characters long
// (PACK_CODE_MIN..PACK_CODE_MAX). The same account and name always give the
// same code, so every version of a pack keeps it; a longer code begins with
// the shorter one, and the store takes the shortest not already another
// pack's.
std::string packCode(const std::string& account, const std::string& name, std::size_t length);

// Whether text can be a pack's code (looked at before any store is asked).
bool validPackCode(const std::string& text);

}  // namespace rankd
