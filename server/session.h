// Session tokens: a login once, then uploads signed by the server instead
// of a password hash each. A token names the account and when it ends,
// signed with HMAC-SHA-256 under a key every process on the store shares;
// replacing the key ends every token at once.
#pragma once

#include <string>

namespace rankd {

// A new random key, as the store keeps it (hex).
std::string newSessionKey();

// The token for the account, valid until expires (seconds since 1970);
// "" when the key is not one.
std::string makeToken(const std::string& key, const std::string& id, long long expires);

enum class TokenCheck { Ok, Wrong, Expired };
// Ok with the account's ID when the token is whole, signed with the key and
// not expired at now.
TokenCheck checkToken(const std::string& key, const std::string& token, long long now, std::string& id);

}  // namespace rankd
