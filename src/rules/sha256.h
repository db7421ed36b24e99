// SHA-256, for the fingerprints of stages and runs: small, and the same on
// every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t size);
    void add(std::string_view s) { add(s.data(), s.size()); }
    void addU64(std::uint64_t v);
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);
    std::uint32_t h_[8];
    std::uint8_t buf_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

// Lower-case hex of bytes.
std::string toHex(const std::uint8_t* bytes, std::size_t size);
