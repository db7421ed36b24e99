/*
 * Session tokens built and checked with libsodium's HMAC-SHA-256 under a hex key. makeToken signs
 * a labelled message of the ID and the expiry time and returns
 * "base64url(ID).expiry.base64url(MAC)". checkToken splits a token, rebuilds the same message and
 * verifies the MAC before it looks at the time. Raw key bytes are wiped after each use.
 */
#include "session.h"

#include <sodium.h>

#include <vector>

namespace rankd {

namespace {

// The signed bytes: a label, so that the key signs nothing else by
// accident, then the ID and the end, each closed by a NUL (an ID holds
// none), so that no two tokens sign the same bytes.
std::string signedBytes(const std::string& id, long long expires) {
    // The count of 16 takes the label's own closing NUL as well as its 15 characters.
    return std::string("velmora-session", 16) + id + '\0' + std::to_string(expires) + '\0';
}

bool keyBytes(const std::string& hex, unsigned char (&key)[crypto_auth_hmacsha256_KEYBYTES]) {
    std::size_t len = 0;
    // The hex must be exactly twice the key size, and all of it must decode.
    return hex.size() == 2 * sizeof key &&
           sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 && len == sizeof key;
}

std::string base64(const unsigned char* bytes, std::size_t n) {
    std::vector<char> out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out.data();
}

bool unbase64(const std::string& text, std::string& out) {
    // Decoded Base64 is never longer than its text, so text.size() + 1 bytes is always room
    // enough.
    std::vector<unsigned char> bytes(text.size() + 1);
    std::size_t n = 0;
    const char* end = nullptr;
    // With no ignored characters, end must reach the very end of the text; trailing junk fails the
    // whole token.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &n, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return false;
    out.assign(reinterpret_cast<const char*>(bytes.data()), n);
    return true;
}

// Seconds since 1970: digits only, no more than a long long holds easily.
bool parseSeconds(const std::string& s, long long& out) {
    // Fifteen digits stay below 10^15, far inside a long long.
    if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(s);
    return true;
}

}  // namespace

std::string newSessionKey() {
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    crypto_auth_hmacsha256_keygen(key);
    char hex[2 * sizeof key + 1];
    sodium_bin2hex(hex, sizeof hex, key, sizeof key);
    sodium_memzero(key, sizeof key);
    return hex;
}

std::string makeToken(const std::string& key, const std::string& id, long long expires) {
    unsigned char k[crypto_auth_hmacsha256_KEYBYTES];
    if (!keyBytes(key, k)) return "";
    const std::string message = signedBytes(id, expires);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), k);
    sodium_memzero(k, sizeof k);
    return base64(reinterpret_cast<const unsigned char*>(id.data()), id.size()) + "." + std::to_string(expires) + "." +
           base64(mac, sizeof mac);
}

TokenCheck checkToken(const std::string& key, const std::string& token, long long now, std::string& id) {
    const std::size_t first = token.find('.');
    const std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.size() > 512) return TokenCheck::Wrong;
    std::string who, mac;
    long long expires = 0;
    if (!unbase64(token.substr(0, first), who) || !parseSeconds(token.substr(first + 1, second - first - 1), expires) ||
        !unbase64(token.substr(second + 1), mac) || mac.size() != crypto_auth_hmacsha256_BYTES ||
        who.find('\0') != std::string::npos)
        return TokenCheck::Wrong;
    unsigned char k[crypto_auth_hmacsha256_KEYBYTES];
    if (!keyBytes(key, k)) return TokenCheck::Wrong;
    const std::string message = signedBytes(who, expires);
    const bool signedHere = crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char*>(mac.data()),
                                                          reinterpret_cast<const unsigned char*>(message.data()),
                                                          message.size(), k) == 0;
    sodium_memzero(k, sizeof k);
    if (!signedHere) return TokenCheck::Wrong;
    // Expiry is judged only after the signature passes, so Expired is never reported for a forged
    // token. An expiry equal to now already counts as expired.
    if (expires <= now) return TokenCheck::Expired;
    id = who;
    return TokenCheck::Ok;
}

}  // namespace rankd
