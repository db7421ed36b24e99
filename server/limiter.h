// Limits on what costs the server a password hash: failed logins,
// registrations and accepted uploads, each a token bucket. A request takes
// a token from each of its buckets (an upload from its account's and its
// address's, say); an empty bucket answers 429 without a hash, and tokens
// come back slowly over time.
//
// The buckets live in the store (Store::takeTokens), so every process
// sharing it sees one count and a restart forgets nothing. A bucket is held
// as one number, the time at which it is full again: a bucket with no row
// is full, and a row whose time has passed can be forgotten.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rankd {

// burst tokens at once, then one more every seconds. A burst of 0: no limit.
struct Rate {
    double burst = 0;
    double seconds = 1;
    bool limits() const { return burst > 0; }
};

struct Bucket {
    std::string key;
    Rate rate;
};

// Takes a token from a bucket full at fullAt (seconds since 1970; 0 or any
// past time: full): true and its new fullAt, or false and the whole
// seconds until it has a token again.
bool takeToken(double& fullAt, double now, const Rate& rate, int& retryAfter);
// Hands a token back (never above the burst).
void giveToken(double& fullAt, double now, const Rate& rate);

// The seconds since 1970 the buckets are counted in.
double wallSeconds();

// Buckets the store found empty, remembered by this process until they
// have a token again, so that a client hammering an empty bucket is
// answered from memory, without a worker or a store round trip.
class Refusals {
public:
    using Clock = std::chrono::steady_clock;
    explicit Refusals(std::size_t keysMax = 100000) : keysMax_(keysMax) {}
    void refuse(const std::string& key, Clock::time_point now, Clock::time_point until);
    // Seconds until the key's bucket has a token again, 0 when it may.
    int wait(const std::string& key, Clock::time_point now);
    std::size_t keys() const;

private:
    std::size_t keysMax_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Clock::time_point> until_;
};

// The key of an address for limits: an IPv6 address by its /64 network
// (one customer's), an IPv4 address whole.
std::string addressKey(const std::string& numericAddress);

// A short key for any text a client sends (an ID as typed, in any
// encoding): its hash in hex, which any store keeps as text.
std::string textKey(const std::string& text);

}  // namespace rankd
