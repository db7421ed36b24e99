// SHA-256 and PBKDF2-HMAC-SHA-256 for the ranking server's
// password hashes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rankd {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    Digest finish();

private:
    void block(const std::uint8_t* p);
    std::uint32_t h_[8];
    std::uint8_t buf_[64];
    std::size_t bufLen_ = 0;
    std::uint64_t total_ = 0;
};

Digest sha256(const void* data, std::size_t size);
// One 32-byte derived key.
Digest pbkdf2Sha256(const std::string& password, const void* salt, std::size_t saltSize, unsigned iterations);

}  // namespace rankd
