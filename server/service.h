// What velmora-rankd answers: the game's three requests, the registration
// page, on top of the HTTP layer, the store and the workers.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "http.h"
#include "log.h"
#include "pool.h"
#include "rankings.h"
#include "store.h"

namespace rankd {

struct ServiceOptions {
    unsigned hashThreads = 0;  // 0: one per core
    double hashWaitSeconds = 3;
};

class Service {
public:
    Service(Store& store, RankingCache& cache, Log& log, ServiceOptions options);
    ~Service();
    // Workers the options ask for.
    static unsigned hashThreads(const ServiceOptions& options);
    // Puts the routes on the server.
    void install(HttpServer& http);
    // Finishes the jobs in hand; no new ones are taken.
    void stop();

private:
    void registration(const std::shared_ptr<Exchange>& ex);
    void upload(const std::shared_ptr<Exchange>& ex);
    void download(const std::shared_ptr<Exchange>& ex, bool common);
    // Runs job on a worker, or answers 503 at once when too many wait.
    void onWorker(const std::shared_ptr<Exchange>& ex, bool page, std::function<void()> job);
    enum class Login { Ok, Wrong, Failed };
    Login login(const std::string& id, const std::string& password);

    Store& store_;
    RankingCache& cache_;
    Log& log_;
    ServiceOptions options_;
    std::unique_ptr<WorkPool> pool_;
};

// Helpers the tests share with the service.
bool validId(const std::string& id);
bool validPassword(const std::string& password);

}  // namespace rankd
