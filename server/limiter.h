// Failed logins, limited per account and per address with token buckets:
// each attempt takes a token, a successful one gives it back, and tokens
// come back slowly over time. An empty bucket refuses attempts (429)
// without a hash, so guessing costs the guesser time and the server
// nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rankd {

class TokenBuckets {
public:
    using Clock = std::chrono::steady_clock;
    // capacity tokens per key, one more every refillSeconds; at most
    // keysMax keys are remembered (full buckets are forgotten first).
    TokenBuckets(double capacity, double refillSeconds, std::size_t keysMax = 100000);

    // Takes a token; false (and the seconds until one is back) when the
    // bucket is empty.
    bool take(const std::string& key, Clock::time_point now, int& retryAfter);
    void giveBack(const std::string& key, Clock::time_point now);
    std::size_t keys() const;

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    void refill(Bucket& b, Clock::time_point now) const;
    void forgetFull(Clock::time_point now);

    double capacity_, refillSeconds_;
    std::size_t keysMax_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The key of an address for limits: an IPv6 address by its /64 network
// (one customer's), an IPv4 address whole.
std::string addressKey(const std::string& numericAddress);

}  // namespace rankd
