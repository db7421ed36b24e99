/*
 * Gives the Store interface its shared parts. The pack hub's list and page go through the store's
 * PackStore with the current time. The address's scheme picks SQLite or PostgreSQL. The token
 * buckets' read-then-write passes run through each store's own BucketRows. Buckets are visited in
 * ascending key order, and a take writes nothing unless every bucket had a token.
 */
#include "store.h"

#include <algorithm>
#include <ctime>
#include <numeric>

namespace rankd {

std::vector<PackSummary> Store::listPacks(const PackQuery& query) {
    std::vector<PackSummary> out;
    packs_->listPacks(query, static_cast<long long>(std::time(nullptr)), out);
    return out;
}

std::optional<PackDetail> Store::packDetail(const std::string& code) {
    return packs_->packDetail(code, static_cast<long long>(std::time(nullptr)));
}

std::unique_ptr<Store> openStore(const std::string& where, unsigned connections, std::string& error) {
    // rfind at position 0 only matches at the start, so this is a prefix test; any other text, an
    // empty one included, is taken as an SQLite path.
    if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
        return openPostgresStore(where, connections, error);
    return openSqliteStore(where, error);
}

namespace {

std::vector<std::size_t> byKey(const std::vector<Bucket>& buckets) {
    std::vector<std::size_t> order(buckets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return buckets[a].key < buckets[b].key; });
    return order;
}

}  // namespace

// Reads and tests every bucket before writing any. A failed read or write returns Failed at once,
// part way through the buckets.
Store::Taken takeFromRows(const std::vector<Bucket>& buckets, double now, std::vector<int>& waits, const BucketRows& rows) {
    waits.assign(buckets.size(), 0);
    std::vector<double> fullAt(buckets.size(), 0);
    bool all = true;
    // Every bucket is read, so that a refusal tells the longest wait.
    for (std::size_t i : byKey(buckets)) {
        if (!rows.read(buckets[i].key, fullAt[i])) return Store::Taken::Failed;
        if (!takeToken(fullAt[i], now, buckets[i].rate, waits[i])) all = false;
    }
    if (!all) return Store::Taken::Refused;
    for (std::size_t i : byKey(buckets))
        if (!rows.write(buckets[i].key, fullAt[i])) return Store::Taken::Failed;
    return Store::Taken::Ok;
}

bool giveToRows(const std::vector<Bucket>& buckets, double now, const BucketRows& rows) {
    for (std::size_t i : byKey(buckets)) {
        double fullAt = 0;
        if (!rows.read(buckets[i].key, fullAt)) return false;
        giveToken(fullAt, now, buckets[i].rate);
        if (!rows.write(buckets[i].key, fullAt)) return false;
    }
    return true;
}

}  // namespace rankd
