#include "limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

namespace rankd {

TokenBuckets::TokenBuckets(double capacity, double refillSeconds, std::size_t keysMax)
    : capacity_(capacity), refillSeconds_(refillSeconds), keysMax_(keysMax) {}

void TokenBuckets::refill(Bucket& b, Clock::time_point now) const {
    double elapsed = std::chrono::duration<double>(now - b.at).count();
    if (elapsed > 0) {
        b.tokens = std::min(capacity_, b.tokens + elapsed / refillSeconds_);
        b.at = now;
    }
}

void TokenBuckets::forgetFull(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        refill(it->second, now);
        it = it->second.tokens >= capacity_ ? buckets_.erase(it) : std::next(it);
    }
    // Still full of half-empty buckets (someone tries very many keys):
    // forgetting them all is better than refusing every new key.
    if (buckets_.size() >= keysMax_) buckets_.clear();
}

bool TokenBuckets::take(const std::string& key, Clock::time_point now, int& retryAfter) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= keysMax_) forgetFull(now);
        it = buckets_.emplace(key, Bucket{capacity_, now}).first;
    }
    Bucket& b = it->second;
    refill(b, now);
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return true;
    }
    retryAfter = std::max(1, static_cast<int>(std::ceil((1 - b.tokens) * refillSeconds_)));
    return false;
}

void TokenBuckets::giveBack(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) return;
    refill(it->second, now);
    it->second.tokens = std::min(capacity_, it->second.tokens + 1);
}

std::size_t TokenBuckets::keys() const {
    std::lock_guard<std::mutex> g(lock_);
    return buckets_.size();
}

std::string addressKey(const std::string& address) {
    unsigned char v6[16];
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), v6) != 1) return address;
    // An IPv4 client on a dual-stack socket keeps its own address.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped, mapped + 12, v6)) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, v6 + 12, text, sizeof text);
        return text;
    }
    std::fill(v6 + 8, v6 + 16, 0);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace rankd
