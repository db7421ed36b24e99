/*
 * Computes SHA-256 digests and derives password keys with PBKDF2-HMAC-SHA-256. A Sha256 object
 * takes bytes through update, which gathers them into 64-byte blocks and compresses each full
 * block into the eight-word state in h_. finish sends the padding and the bit length through
 * update, then reads the state out as the digest. sha256 wraps one such pass. pbkdf2Sha256 keys
 * two Sha256 objects once and copies them for every HMAC it computes.
 */
#include "sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rankd {
namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Every call here passes n between 2 and 25, so neither shift reaches 32.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// The first 16 words are read big-endian from the block and the other 48 are built from earlier
// words. After 64 rounds, the working values are added back into the state word by word, and all
// sums wrap modulo 2^32.
void Sha256::block(const std::uint8_t* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
               (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        std::uint32_t ch = (e & f) ^ (~e & g);
        std::uint32_t t1 = h + s1 + ch + K[i] + w[i];
        std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
    h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += size;
    while (size > 0) {
        // take tops the buffer up to 64 bytes. For example, with bufLen_ at 60 and 10 bytes given,
        // 4 bytes complete a block that is compressed at once, and the remaining 6 start the next
        // block.
        std::size_t take = std::min<std::size_t>(64 - bufLen_, size);
        std::memcpy(buf_ + bufLen_, p, take);
        bufLen_ += take;
        p += take;
        size -= take;
        if (bufLen_ == 64) {
            block(buf_);
            bufLen_ = 0;
        }
    }
}

Digest Sha256::finish() {
    // The bit count is read before any padding, because the padding also goes through update and
    // raises total_.
    std::uint64_t bits = total_ * 8;
    std::uint8_t pad = 0x80;
    update(&pad, 1);
    // Zeros follow until 56 bytes are buffered, leaving 8 for the length. For "abc", the 0x80 byte
    // brings bufLen_ to 4, so 52 zeros follow. If bufLen_ passes 56, the zeros fill the block,
    // update compresses it, and the count starts again from 0.
    std::uint8_t zero = 0;
    while (bufLen_ != 56) update(&zero, 1);
    std::uint8_t len[8];
    // The length is written most significant byte first.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(len, 8);
    Digest out;
    // Each state word becomes four digest bytes, most significant first.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return out;
}

Digest sha256(const void* data, std::size_t size) {
    Sha256 s;
    s.update(data, size);
    return s.finish();
}

Digest pbkdf2Sha256(const std::string& password, const void* salt, std::size_t saltSize, unsigned iterations) {
    // The HMAC key pads are hashed once; every round then copies the two
    // keyed states, which keeps many rounds affordable.
    std::uint8_t k[64] = {};
    // A password longer than 64 bytes is replaced by its 32-byte digest. A shorter key keeps zeros
    // in the rest of k.
    if (password.size() > 64) {
        Digest d = sha256(password.data(), password.size());
        std::memcpy(k, d.data(), d.size());
    } else {
        std::memcpy(k, password.data(), password.size());
    }
    std::uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = k[i] ^ 0x36;
        opad[i] = k[i] ^ 0x5c;
    }
    Sha256 innerKeyed, outerKeyed;
    innerKeyed.update(ipad, 64);
    outerKeyed.update(opad, 64);
    auto hmac = [&](const void* data, std::size_t size) {
        // Working on copies leaves innerKeyed and outerKeyed in their keyed state for the next
        // call.
        Sha256 inner = innerKeyed;
        inner.update(data, size);
        Digest d = inner.finish();
        Sha256 outer = outerKeyed;
        outer.update(d.data(), d.size());
        return outer.finish();
    };
    // One block is enough for a 32-byte key: U1 = HMAC(P, S || INT(1)).
    std::vector<std::uint8_t> first(static_cast<const std::uint8_t*>(salt),
                                    static_cast<const std::uint8_t*>(salt) + saltSize);
    // The block index 1 is appended as four big-endian bytes.
    first.insert(first.end(), {0, 0, 0, 1});
    Digest u = hmac(first.data(), first.size());
    Digest out = u;
    // With iterations of 0 or 1, the loop does not run and U1 alone is returned.
    for (unsigned i = 1; i < iterations; ++i) {
        u = hmac(u.data(), u.size());
        for (std::size_t j = 0; j < out.size(); ++j) out[j] ^= u[j];
    }
    return out;
}

}  // namespace rankd
