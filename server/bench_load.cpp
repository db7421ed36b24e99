// velmora-rankd-load: fills a ranking store with accounts and measures a
// running velmora-rankd under load, as scripts/bench-rankd.sh drives it.
//
//   velmora-rankd-load seed STORE ACCOUNTS
//       Makes ACCOUNTS accounts (bench1, bench2, ...) with records, all
//       with the password BENCH_PASSWORD, in an empty store (an SQLite file
//       or a postgresql:// address).
//   velmora-rankd-load run PORT ACCOUNTS SECONDS UPLOAD_SECONDS [CLIENTS...]
//       For each number of clients (default 1 8 64 256): downloads for
//       SECONDS, then uploads for UPLOAD_SECONDS; prints answers per second
//       and the 50th and 99th percentiles of the time to an answer. Every
//       client makes a new connection per request, as the game does, from
//       a loopback address of its own, and after a 503 waits as long as
//       Retry-After says.
//   velmora-rankd-load runs PORT ACCOUNTS SECONDS RUN_FILE... [-- CLIENTS...]
//       For each number of clients (default 1 8 64): run uploads for
//       SECONDS, each a run file of the list by a random account; prints
//       verdicts per second and the percentiles of the time to a verdict.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ranking_protocol.h"
#include "store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const BENCH_PASSWORD = "bench-password";

int seed(const std::string& where, int accounts) {
    std::string error;
    // Opening makes the tables.
    if (!rankd::openStore(where, 1, error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", where.c_str(), error.c_str());
        return 1;
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, BENCH_PASSWORD, std::strlen(BENCH_PASSWORD), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return 1;
    // Records spread so that the lists have many candidates and ties.
    const std::string n = std::to_string(accounts);
    const std::string values = "(g * 7919) % 12000000, (g * 104729) % 360000, (g * 31) % 997, 1";
    const std::string stages =
        "(a.seq * 7 + x * 13) % 200000, (a.seq + x) % 50, (a.seq * 3 + x) % 40, (a.seq + x * 5) % 10000";
    bool ok = false;
    if (where.rfind("postgres", 0) == 0) {
        PGconn* c = PQconnectdb(where.c_str());
        const std::string sql[] = {
            "BEGIN",
            "INSERT INTO account (name, hash, max_score, play_time, total_retry, uploads) SELECT 'bench' || g, '" +
                std::string(hash) + "', " + values + " FROM generate_series(1::bigint, " + n + ") g",
            "INSERT INTO stage (account, stage, score, play, death, min_retry) SELECT a.seq, x, " + stages +
                " FROM account a, generate_series(0, 19) x",
            "COMMIT",
            "ANALYZE",
        };
        ok = PQstatus(c) == CONNECTION_OK;
        for (const std::string& s : sql) {
            if (!ok) break;
            PGresult* r = PQexec(c, s.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok) std::fprintf(stderr, "%s\n", PQerrorMessage(c));
            PQclear(r);
        }
        PQfinish(c);
    } else {
        sqlite3* db = nullptr;
        ok = sqlite3_open(where.c_str(), &db) == SQLITE_OK;
        const std::string sql =
            "BEGIN;"
            "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < " + n + ")"
            " INSERT INTO account (name, hash, max_score, play_time, total_retry, uploads) SELECT 'bench' || g, '" +
            std::string(hash) + "', " + values + " FROM n;"
            "WITH RECURSIVE s(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM s WHERE x < 19)"
            " INSERT INTO stage (account, stage, score, play, death, min_retry) SELECT a.seq, x, " + stages +
            " FROM account a, s;"
            "COMMIT;";
        char* message = nullptr;
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (message) std::fprintf(stderr, "%s\n", message);
        sqlite3_free(message);
        sqlite3_close(db);
    }
    return ok ? 0 : 1;
}

// One request on a new connection from the loopback address from; the
// status, 0 when none came; retryAfter gets the header's seconds.
int exchange(int port, const std::string& from, const std::string& request, std::string& body, int& retryAfter) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string reply;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[16384];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) break;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    std::size_t head = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.", 0) != 0 || head == std::string::npos) return 0;
    body = reply.substr(head + 4);
    std::size_t retry = reply.find("\r\nRetry-After: ");
    retryAfter = retry == std::string::npos || retry > head ? 0 : std::atoi(reply.c_str() + retry + 15);
    return std::atoi(reply.c_str() + 9);
}

std::string post(const char* path, const std::string& body) {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string uploadForm(int account, std::mt19937& rng) {
    std::string form = "id=bench" + std::to_string(account) + "&password=" + BENCH_PASSWORD;
    form += "&maxScore=" + std::to_string(rng() % 12000000) + "&playTime=" + std::to_string(rng() % 360000) +
            "&totalRetry=" + std::to_string(rng() % 997);
    for (const char* key : {"stageScore", "stagePlay", "stageDeath", "stageMinRetry"}) {
        form += std::string("&") + key + "=";
        for (int s = 0; s < RANKING_STAGES; ++s) form += (s ? "," : "") + std::to_string(rng() % 1000);
    }
    return form;
}

std::string percentEncode(const std::string& bytes) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

struct Phase {
    std::vector<double> ms;  // answered as asked
    long long busy = 0, other = 0;
    double worstMs = 0;
};

enum class Kind { Download, Upload, Run };

Phase load(int port, int accounts, int clients, double seconds, Kind kind, const std::vector<std::string>& runs = {}) {
    const bool upload = kind != Kind::Download;
    Phase phase;
    std::mutex lock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::string from = "127.0." + std::to_string(10 + c / 250) + "." + std::to_string(1 + c % 250);
            std::mt19937 rng(static_cast<unsigned>(c) * 7919u + 1);
            Phase mine;
            int n = 0;
            while (!stop) {
                const int account = 1 + static_cast<int>(rng() % static_cast<unsigned>(accounts));
                std::string request =
                    kind == Kind::Run ? post("/api/runs", "id=bench" + std::to_string(account) + "&password=" +
                                                              BENCH_PASSWORD + "&run=" + runs[rng() % runs.size()])
                    : upload ? post(RANKING_UPLOAD_PATH, uploadForm(account, rng))
                             : post(n++ % 2 ? RANKING_COMMON_PATH : RANKING_SCORE_PATH, RANKING_DOWNLOAD_FORM);
                std::string body;
                int retryAfter = 0;
                auto start = Clock::now();
                int status = exchange(port, from, request, body, retryAfter);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                mine.worstMs = std::max(mine.worstMs, ms);
                bool good = status == 200 &&
                            (kind == Kind::Run ? body.rfind("accepted ", 0) == 0 || body.rfind("kept ", 0) == 0
                             : !upload || std::count(body.begin(), body.end(), ',') == UPLOAD_REPLY_NUMBERS - 1);
                if (good) {
                    mine.ms.push_back(ms);
                } else if (status == 503) {
                    // A client that does as asked comes back after the
                    // time the server named (the game itself retries at
                    // once, every frame).
                    ++mine.busy;
                    auto until = Clock::now() + std::chrono::seconds(retryAfter);
                    while (!stop && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else {
                    ++mine.other;
                }
            }
            std::lock_guard<std::mutex> g(lock);
            phase.ms.insert(phase.ms.end(), mine.ms.begin(), mine.ms.end());
            phase.busy += mine.busy;
            phase.other += mine.other;
            phase.worstMs = std::max(phase.worstMs, mine.worstMs);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    std::sort(phase.ms.begin(), phase.ms.end());
    return phase;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// What the cores can hash: one check on every core at once, a few times
// over, as the server's workers do; checks a second.
double hashCapacity(bool print) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, BENCH_PASSWORD, std::strlen(BENCH_PASSWORD), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        std::abort();
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int checks = 4;
    auto start = Clock::now();
    std::vector<std::thread> hashers;
    for (unsigned c = 0; c < cores; ++c)
        hashers.emplace_back([&] {
            for (int i = 0; i < checks; ++i)
                if (crypto_pwhash_str_verify(hash, BENCH_PASSWORD, std::strlen(BENCH_PASSWORD)) != 0) std::abort();
        });
    for (auto& t : hashers) t.join();
    double hashSeconds = std::chrono::duration<double>(Clock::now() - start).count() / checks;
    double capacity = cores / hashSeconds;
    if (print)
        std::printf("one hash: %.0f ms with every core hashing; %u cores can hash %.1f a second\n", hashSeconds * 1000,
                    cores, capacity);
    return capacity;
}

void printPhase(const char* kind, int n, double span, const Phase& p, double capacity) {
    std::printf("%-9s %7d %9.1f %9.1f %9.1f %9.1f %7lld %7lld", kind, n, static_cast<double>(p.ms.size()) / span,
                percentile(p.ms, 0.5), percentile(p.ms, 0.99), p.worstMs, p.busy, p.other);
    if (capacity > 0) std::printf("  (%.0f %% of hashing)", 100.0 * static_cast<double>(p.ms.size()) / span / capacity);
    std::printf("\n");
    std::fflush(stdout);
}

int run(int port, int accounts, double seconds, double uploadSeconds, std::vector<int> clients) {
    const double capacity = hashCapacity(true);
    std::printf("%-9s %7s %9s %9s %9s %9s %7s %7s\n", "kind", "clients", "per s", "p50 ms", "p99 ms", "worst ms", "503",
                "failed");
    for (bool upload : {false, true}) {
        for (int n : clients) {
            double span = upload ? uploadSeconds : seconds;
            Phase p = load(port, accounts, n, span, upload ? Kind::Upload : Kind::Download);
            printPhase(upload ? "upload" : "download", n, span, p, upload ? capacity : 0);
        }
    }
    return 0;
}

// Run uploads: each one a hash and a verdict; how many a second, and the
// time from sending the run to its verdict.
int runs(int port, int accounts, double seconds, const std::vector<std::string>& files, std::vector<int> clients) {
    std::vector<std::string> forms;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || text.str().empty()) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        forms.push_back(percentEncode(text.str()));
    }
    const double capacity = hashCapacity(true);
    std::printf("%zu run files\n%-9s %7s %9s %9s %9s %9s %7s %7s\n", forms.size(), "kind", "clients", "per s",
                "p50 ms", "p99 ms", "worst ms", "503", "failed");
    for (int n : clients) printPhase("run", n, seconds, load(port, accounts, n, seconds, Kind::Run, forms), capacity);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: velmora-rankd-load seed STORE ACCOUNTS\n"
                 "       velmora-rankd-load run PORT ACCOUNTS SECONDS UPLOAD_SECONDS [CLIENTS...]\n"
                 "       velmora-rankd-load runs PORT ACCOUNTS SECONDS RUN_FILE... [-- CLIENTS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "seed") return seed(args[1], std::atoi(args[2].c_str()));
    if (args.size() >= 5 && args[0] == "run") {
        std::vector<int> clients;
        for (std::size_t i = 5; i < args.size(); ++i) clients.push_back(std::atoi(args[i].c_str()));
        if (clients.empty()) clients = {1, 8, 64, 256};
        return run(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atof(args[3].c_str()),
                   std::atof(args[4].c_str()), clients);
    }
    if (args.size() >= 5 && args[0] == "runs") {
        std::vector<std::string> files;
        std::vector<int> clients;
        bool counts = false;
        for (std::size_t i = 4; i < args.size(); ++i) {
            if (args[i] == "--") counts = true;
            else if (counts) clients.push_back(std::atoi(args[i].c_str()));
            else files.push_back(args[i]);
        }
        if (files.empty()) return usage();
        if (clients.empty()) clients = {1, 8, 64};
        return runs(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atof(args[3].c_str()), files, clients);
    }
    return usage();
}
