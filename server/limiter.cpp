#include "limiter.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>

namespace rankd {

bool takeToken(double& fullAt, double now, const Rate& rate, int& retryAfter) {
    // The bucket lacks (fullAt - now) / seconds tokens; it may give one
    // while it lacks at most burst - 1. Times since 1970 in a double are
    // good to a microsecond, the slack allowed.
    const double from = std::max(fullAt, now);
    const double over = from - now - (rate.burst - 1) * rate.seconds;
    if (over <= 1e-6) {
        fullAt = from + rate.seconds;
        return true;
    }
    retryAfter = std::max(1, static_cast<int>(std::ceil(over - 1e-6)));
    return false;
}

void giveToken(double& fullAt, double now, const Rate& rate) { fullAt = std::max(fullAt - rate.seconds, now); }

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Refusals::refuse(const std::string& key, Clock::time_point now, Clock::time_point until) {
    std::lock_guard<std::mutex> g(lock_);
    if (until_.size() >= keysMax_ && !until_.count(key)) {
        std::erase_if(until_, [now](const auto& kv) { return kv.second <= now; });
        // Still full (someone empties very many buckets): forgetting them
        // costs a store round trip each, no more.
        if (until_.size() >= keysMax_) until_.clear();
    }
    auto& at = until_[key];
    at = std::max(at, until);
}

int Refusals::wait(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = until_.find(key);
    if (it == until_.end()) return 0;
    if (it->second <= now) {
        until_.erase(it);
        return 0;
    }
    return std::max(1, static_cast<int>(std::ceil(std::chrono::duration<double>(it->second - now).count())));
}

std::size_t Refusals::keys() const {
    std::lock_guard<std::mutex> g(lock_);
    return until_.size();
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

std::string textKey(const std::string& text) {
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

}  // namespace rankd
