#include "pack_code.h"

#include <cstring>

#include "rules/sha256.h"

namespace rankd {

std::string packCode(const std::string& account, const std::string& name, std::size_t length) {
    if (length < PACK_CODE_MIN) length = PACK_CODE_MIN;
    if (length > PACK_CODE_MAX) length = PACK_CODE_MAX;
    // Account and name apart by a NUL, which neither may hold: "ab"+"c" is not "a"+"bc".
    Sha256 h;
    h.add("velmora pack code");
    h.add(std::string(1, '\0') + account + std::string(1, '\0') + name);
    const auto digest = h.finish();
    const std::size_t letters = std::strlen(PACK_CODE_ALPHABET);
    std::string code;
    // Two bytes a character: the bias of 65536 mod 25 is below one in two thousand.
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned v = static_cast<unsigned>(digest[2 * i]) << 8 | digest[2 * i + 1];
        code += PACK_CODE_ALPHABET[v % letters];
    }
    return code;
}

bool validPackCode(const std::string& text) {
    if (text.size() < PACK_CODE_MIN || text.size() > PACK_CODE_MAX) return false;
    for (char c : text)
        if (c == '\0' || !std::strchr(PACK_CODE_ALPHABET, c)) return false;
    return true;
}

}  // namespace rankd
