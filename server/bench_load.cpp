// velmora-rankd-load: fills a ranking store with accounts and measures a
// running velmora-rankd under load, as scripts/bench-rankd.sh drives it.
//
//   velmora-rankd-load seed STORE ACCOUNTS [ENTRIES CONTENT]
//       Makes ACCOUNTS accounts (bench1, bench2, ...) with records, all
//       with the password BENCH_PASSWORD, in an empty store (an SQLite file
//       or a postgresql:// address); with ENTRIES, that many time-board
//       entries too, spread over the first ten stages of the game folder
//       CONTENT (under their fingerprints), at most one an account a board.
//   velmora-rankd-load boards PORT ACCOUNTS SECONDS CONTENT [RUN_FILE...]
//       Board reads (the top 100 and ?around= a seeded name, in turn) from
//       64 clients for SECONDS; with run files, again while 64 more clients
//       upload runs with session tokens. Then the run uploads with tokens
//       alone. Prints reads and uploads a second and the percentiles of
//       each kind, beside what the cores can hash and judge (the runs
//       against the stages of the game folder CONTENT), and a summary.
//   velmora-rankd-load shows PORT_A PORT_B RUN_FILE ACCOUNT
//       Uploads the run through A as the account, then asks B for the
//       entries around the account until it shows the new time; prints the
//       milliseconds from A's answer to B's.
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
//   velmora-rankd-load seed-packs STORE ACCOUNTS PACKS ZIP
//       Publishes PACKS packs in a store seeded with ACCOUNTS accounts:
//       the zip under a name of its own for each, by the accounts in turn,
//       with clears and likes spread over them.
//   velmora-rankd-load packs PORT ACCOUNTS SECONDS SMALL_ZIP BIG_ZIP [CLIENTS...]
//       The time the rules take to judge BIG_ZIP (every proof played);
//       pack uploads of SMALL_ZIP (each a hash and a judgement) for SECONDS
//       from each number of clients (default 1 8 64) beside the hashing
//       capacity; then the lists (newest, popular, liked, a search) and
//       downloads from 64 clients for SECONDS each, and a summary.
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
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pack_code.h"
#include "pack_store.h"
#include "packs.h"
#include "protocol/ranking_protocol.h"
#include "runs.h"
#include "store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const BENCH_PASSWORD = "bench-password";

int seed(const std::string& where, int accounts, int entries, const std::string& content) {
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
    // Board entries: the accounts from 1 in turn, one run each a board.
    std::string entrySql;
    if (entries > 0) {
        rankd::StageSet stages;
        stages.load(content);
        std::vector<int> boards;
        for (int st = 0; st < rankd::RUN_STAGES && boards.size() < 10; ++st)
            if (stages.has(st)) boards.push_back(st);
        if (boards.empty()) {
            std::fprintf(stderr, "no stages in %s\n", content.c_str());
            return 1;
        }
        const int per = std::min(accounts, entries / static_cast<int>(boards.size()));
        for (int st : boards) {
            const std::string stage = std::to_string(st), fp = "'" + stages.fingerprint(st) + "'";
            const bool pg = where.rfind("postgres", 0) == 0;
            entrySql += std::string(pg ? "" : "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < " +
                                                  std::to_string(per) + ") ") +
                        "INSERT INTO run (account, stage, fingerprint, frames, floats, outfit, uploaded, body)"
                        " SELECT g, " + stage + ", " + fp + ", 600 + (g * 7919) % 3000, 0, 0, 1800000000 + g,"
                        " '# bench entry ' || g FROM " +
                        (pg ? "generate_series(1, " + std::to_string(per) + ") g" : std::string("n")) + ";" +
                        "INSERT INTO board_size (stage, fingerprint, entries) VALUES (" + stage + ", " + fp + ", " +
                        std::to_string(per) + ") ON CONFLICT (stage, fingerprint) DO UPDATE SET entries = " +
                        std::to_string(per) + ";";
        }
    }
    if (where.rfind("postgres", 0) == 0) {
        PGconn* c = PQconnectdb(where.c_str());
        const std::string sql[] = {
            "BEGIN",
            "INSERT INTO account (name, hash, max_score, play_time, total_retry, uploads) SELECT 'bench' || g, '" +
                std::string(hash) + "', " + values + " FROM generate_series(1::bigint, " + n + ") g",
            "INSERT INTO stage (account, stage, score, play, death, min_retry) SELECT a.seq, x, " + stages +
                " FROM account a, generate_series(0, 19) x",
            entrySql.empty() ? "SELECT 1" : entrySql,
            "COMMIT",
            // As autovacuum would: the visibility map lets counts read the index alone.
            "VACUUM ANALYZE",
        };
        ok = PQstatus(c) == CONNECTION_OK;
        for (const std::string& s : sql) {
            if (!ok) break;
            PGresult* r = PQexec(c, s.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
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
            " FROM account a, s;" +
            entrySql + "COMMIT;";
        char* message = nullptr;
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (message) std::fprintf(stderr, "%s\n", message);
        sqlite3_free(message);
        sqlite3_close(db);
    }
    return ok ? 0 : 1;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The packs' rows, written as a publish writes them (the zip judged once
// for its stages), with downloads, clears and likes spread over them; some
// clears older than the popular list's 30 days.
bool seedPackRows(rankd::SqlSession& s, int accounts, int count, const std::string& zip,
                  const std::vector<std::pair<int, std::string>>& stages, int floats) {
    const long long now = static_cast<long long>(std::time(nullptr));
    const char* const SEQ = "(SELECT seq FROM account WHERE name = $2)";
    std::set<std::string> codes;
    bool ok = s.begin();
    for (int i = 1; ok && i <= count; ++i) {
        const std::string owner = "bench" + std::to_string(1 + (i - 1) % accounts), name = "pack" + std::to_string(i);
        std::string code;
        for (std::size_t length = rankd::PACK_CODE_MIN; length <= rankd::PACK_CODE_MAX && (code.empty() || codes.count(code));
             ++length)
            code = rankd::packCode(owner, name, length);
        if (!codes.insert(code).second) {
            std::fprintf(stderr, "no free code for %s\n", name.c_str());
            ok = false;
            break;
        }
        const std::string title = "Bench pack " + std::to_string(i), author = "Maker " + std::to_string(i % 500);
        const long long likers = i % 4;
        std::vector<rankd::SqlRow> id;
        ok = s.run(std::string("INSERT INTO pack (code, account, name, down, downloads, likes) VALUES ($1, ") + SEQ +
                       ", $3, 0, $4, $5) RETURNING id",
                   {code, owner, name, static_cast<long long>(i % 97), likers}, &id) &&
             id.size() == 1;
        if (!ok) break;
        const std::string pack = id[0][0];
        ok = s.run("INSERT INTO pack_version (pack, version, title, author, search, stages, floats, zip, published, down)"
                   " VALUES ($1, 1, $2, $3, $4, $5, $6, $7, $8, 0)",
                   {rankd::SqlParam(std::stoll(pack)), title, author,
                    rankd::foldForSearch(title + "\n" + author + "\n" + name + "\n" + code),
                    static_cast<int>(stages.size()), floats, rankd::SqlParam(zip, true),
                    now - static_cast<long long>(count - i) * 60});
        for (const auto& [stage, fingerprint] : stages)
            ok = ok && s.run("INSERT INTO pack_stage (pack, version, stage, fingerprint) VALUES ($1, 1, $2, $3)",
                             {rankd::SqlParam(std::stoll(pack)), stage, fingerprint});
        for (long long k = 0; ok && k < likers; ++k) {
            const std::string player = "bench" + std::to_string(1 + (i + k * 7919) % accounts);
            ok = s.run(std::string("INSERT INTO pack_clear (pack, account, stage, at) VALUES ($1, ") + SEQ + ", $3, $4)",
                       {rankd::SqlParam(std::stoll(pack)), player, stages.front().first, now - (i % 40) * 86400LL}) &&
                 s.run(std::string("INSERT INTO pack_like (pack, account) VALUES ($1, ") + SEQ + ")",
                       {rankd::SqlParam(std::stoll(pack)), player});
        }
    }
    if (!ok) {
        s.fail("cannot seed the packs");
        s.rollback();
        return false;
    }
    return s.commit() && s.run("ANALYZE", {});
}

int seedPacks(const std::string& where, int accounts, int count, const std::string& zipFile) {
    const std::string zip = slurp(zipFile);
    packcheck::ZipPack pack;
    packcheck::CheckedPack checked;
    std::string why;
    if (!rankd::judgePack(zip, pack, checked, why)) {
        std::fprintf(stderr, "%s: %s\n", zipFile.c_str(), why.c_str());
        return 1;
    }
    std::vector<std::pair<int, std::string>> stages;
    for (int st : checked.stages) stages.emplace_back(st, packcheck::zipStage(pack, st).fingerprint());
    std::string error;
    // Opening makes the tables.
    if (!rankd::openStore(where, 1, error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", where.c_str(), error.c_str());
        return 1;
    }
    bool ok = false;
    if (where.rfind("postgres", 0) == 0) {
        PGconn* c = PQconnectdb(where.c_str());
        ok = PQstatus(c) == CONNECTION_OK &&
             seedPackRows(*rankd::postgresPackSessions([c] { return c; }, [](PGconn*) {})(), accounts, count, zip,
                          stages, checked.ini.floats);
        PQfinish(c);
    } else {
        sqlite3* db = nullptr;
        std::mutex lock;
        ok = sqlite3_open(where.c_str(), &db) == SQLITE_OK &&
             seedPackRows(*rankd::sqlitePackSessions(db, lock)(), accounts, count, zip, stages, checked.ini.floats);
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
    std::vector<double> around;  // of those, the board reads of ?around= a name
    long long busy = 0, other = 0;
    double worstMs = 0;
};

// Pack: a pack upload (the zip, the first of the list); Get: a GET of a
// path of the list.
enum class Kind { Download, Upload, Run, Board, TokenRun, Pack, Get };

std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// POST /api/packs as curl -F sends it.
std::string packUpload(int account, const std::string& zip) {
    const std::string b = "velmora-bench-4f2a9c", id = "bench" + std::to_string(account);
    std::string body;
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"id", id}, {"password", BENCH_PASSWORD}})
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + key + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"pack\"; filename=\"pack.zip\"\r\n"
            "Content-Type: application/zip\r\n\r\n" + zip + "\r\n--" + b + "--\r\n";
    return "POST /api/packs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" + b + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The stages the server has boards for, from GET /api/stages (the first ten).
std::vector<int> boardStages(int port) {
    std::string body;
    int retryAfter = 0;
    std::vector<int> out;
    if (exchange(port, "127.0.0.1", get("/api/stages"), body, retryAfter) != 200) return out;
    std::istringstream in(body);
    std::string line;
    while (out.size() < 10 && std::getline(in, line)) out.push_back(std::atoi(line.c_str()));
    return out;
}

// A session token for the account, "" when the login fails.
std::string tokenFor(int port, const std::string& from, int account) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string body;
        int retryAfter = 0;
        const int status = exchange(port, from, post("/api/session", "id=bench" + std::to_string(account) +
                                                                          "&password=" + BENCH_PASSWORD),
                                    body, retryAfter);
        if (status == 200 && body.rfind("token=", 0) == 0) return body.substr(6, body.find(' ') - 6);
        std::this_thread::sleep_for(std::chrono::seconds(std::max(1, retryAfter)));
    }
    return "";
}

Phase load(int port, int accounts, int clients, double seconds, Kind kind, const std::vector<std::string>& runs = {},
           const std::vector<int>& boards = {}) {
    const bool upload = kind == Kind::Upload || kind == Kind::Run || kind == Kind::TokenRun || kind == Kind::Pack;
    Phase phase;
    std::mutex lock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto address = [](int c) { return "127.0." + std::to_string(10 + c / 250) + "." + std::to_string(1 + c % 250); };
    // With tokens: one account a client, each logged in before the clock.
    std::vector<std::string> tokens(static_cast<std::size_t>(clients));
    if (kind == Kind::TokenRun) {
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] { tokens[static_cast<std::size_t>(c)] = tokenFor(port, address(c), c + 1); });
        for (auto& t : threads) t.join();
        threads.clear();
    }
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::string from = address(c);
            std::mt19937 rng(static_cast<unsigned>(c) * 7919u + 1);
            Phase mine;
            int n = 0;
            bool around = false;
            const int own = c + 1;
            const std::string& token = tokens[static_cast<std::size_t>(c)];
            while (!stop) {
                const int account = 1 + static_cast<int>(rng() % static_cast<unsigned>(accounts));
                const std::string board = boards.empty() ? "0" : std::to_string(boards[rng() % boards.size()]);
                std::string request =
                    kind == Kind::Run ? post("/api/runs", "id=bench" + std::to_string(account) + "&password=" +
                                                              BENCH_PASSWORD + "&run=" + runs[rng() % runs.size()])
                    : kind == Kind::TokenRun
                        ? post("/api/runs", "id=bench" + std::to_string(own) + "&token=" + token + "&run=" +
                                                runs[rng() % runs.size()])
                    : kind == Kind::Pack ? packUpload(account, runs[0])
                    : kind == Kind::Get  ? get(runs[rng() % runs.size()])
                    : kind == Kind::Board
                        ? get("/api/board/" + board + ((around = n++ % 2) ? "?around=bench" + std::to_string(account) : ""))
                    : upload ? post(RANKING_UPLOAD_PATH, uploadForm(account, rng))
                             : post(n++ % 2 ? RANKING_COMMON_PATH : RANKING_SCORE_PATH, RANKING_DOWNLOAD_FORM);
                std::string body;
                int retryAfter = 0;
                auto start = Clock::now();
                int status = exchange(port, from, request, body, retryAfter);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                mine.worstMs = std::max(mine.worstMs, ms);
                const bool run = kind == Kind::Run || kind == Kind::TokenRun;
                // An around of a name without an entry on that board is a
                // 404, an answer as good as any.
                bool good = (status == 200 || (kind == Kind::Board && status == 404)) &&
                            (run                 ? body.rfind("accepted ", 0) == 0 || body.rfind("kept ", 0) == 0
                             : kind == Kind::Pack ? body.rfind("published ", 0) == 0
                             : kind == Kind::Board || kind == Kind::Get || !upload ||
                                   std::count(body.begin(), body.end(), ',') == UPLOAD_REPLY_NUMBERS - 1);
                if (good) {
                    (kind == Kind::Board && around ? mine.around : mine.ms).push_back(ms);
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
            phase.around.insert(phase.around.end(), mine.around.begin(), mine.around.end());
            phase.busy += mine.busy;
            phase.other += mine.other;
            phase.worstMs = std::max(phase.worstMs, mine.worstMs);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    std::sort(phase.ms.begin(), phase.ms.end());
    std::sort(phase.around.begin(), phase.around.end());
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

std::vector<std::string> runForms(const std::vector<std::string>& files) {
    std::vector<std::string> forms;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (in && !text.str().empty()) forms.push_back(percentEncode(text.str()));
    }
    return forms;
}

// Run uploads: each one a hash and a verdict; how many a second, and the
// time from sending the run to its verdict.
int runUploads(int port, int accounts, double seconds, const std::vector<std::string>& files, std::vector<int> clients) {
    const std::vector<std::string> forms = runForms(files);
    if (forms.size() != files.size()) {
        std::fprintf(stderr, "cannot read every run file\n");
        return 1;
    }
    const double capacity = hashCapacity(true);
    std::printf("%zu run files\n%-9s %7s %9s %9s %9s %9s %7s %7s\n", forms.size(), "kind", "clients", "per s",
                "p50 ms", "p99 ms", "worst ms", "503", "failed");
    for (int n : clients) printPhase("run", n, seconds, load(port, accounts, n, seconds, Kind::Run, forms), capacity);
    return 0;
}

// What the cores can judge: every core playing the run files again, in
// turn, as the server's workers do with an upload that costs no hash;
// verdicts a second.
double verdictCapacity(const std::vector<std::string>& files, const std::string& content) {
    rankd::StageSet stages;
    stages.load(content);
    std::vector<std::string> texts;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    if (texts.empty()) return 0;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<long long> judged{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> judges;
    const auto start = Clock::now();
    for (unsigned c = 0; c < cores; ++c)
        judges.emplace_back([&, c] {
            for (std::size_t i = c; !stop; ++i) {
                if (!rankd::judgeRun(texts[i % texts.size()], stages).accepted) std::abort();
                ++judged;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& t : judges) t.join();
    const double capacity = static_cast<double>(judged) / std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%u cores can judge %.1f runs a second\n", cores, capacity);
    return capacity;
}

// Board reads alone, then beside 64 clients uploading runs with tokens,
// then those uploads alone; the last line sums it up for the table of
// scripts/bench-rankd.sh.
int boardLoad(int port, int accounts, double seconds, const std::string& content,
              const std::vector<std::string>& files) {
    const std::vector<int> boards = boardStages(port);
    const std::vector<std::string> forms = runForms(files);
    const double capacity = hashCapacity(true);
    const double verdicts = verdictCapacity(files, content);
    std::printf("%-14s %7s %9s %9s %9s %9s %7s %7s\n", "kind", "clients", "per s", "p50 ms", "p99 ms", "worst ms",
                "503", "failed");
    auto printBoard = [&](const char* kind, const Phase& p) {
        Phase around = p;
        around.ms = p.around;
        printPhase(kind, 64, seconds, p, 0);
        printPhase((std::string(kind) + " around").c_str(), 64, seconds, around, 0);
    };
    Phase alone = load(port, accounts, 64, seconds, Kind::Board, {}, boards);
    printBoard("board", alone);
    if (forms.empty()) return 0;
    Phase uploads;
    std::thread uploaders([&] { uploads = load(port, accounts, 64, seconds, Kind::TokenRun, forms, boards); });
    Phase busy = load(port, accounts, 64, seconds, Kind::Board, {}, boards);
    uploaders.join();
    printBoard("board+uploads", busy);
    printPhase("token run", 64, seconds, uploads, capacity);
    Phase tokens = load(port, accounts, 64, seconds, Kind::TokenRun, forms, boards);
    printPhase("token run", 64, seconds, tokens, capacity);
    auto rate = [&](const std::vector<double>& ms) { return static_cast<double>(ms.size()) / seconds; };
    std::printf("summary board %.1f/%.1f around %.1f/%.1f reads %.0f | busy board %.1f/%.1f around %.1f/%.1f reads %.0f"
                " | uploads %.1f beside %.1f | hashing %.1f verdicts %.1f\n",
                percentile(alone.ms, 0.5), percentile(alone.ms, 0.99), percentile(alone.around, 0.5),
                percentile(alone.around, 0.99), rate(alone.ms) + rate(alone.around), percentile(busy.ms, 0.5),
                percentile(busy.ms, 0.99), percentile(busy.around, 0.5), percentile(busy.around, 0.99),
                rate(busy.ms) + rate(busy.around), rate(tokens.ms), rate(uploads.ms), capacity, verdicts);
    return 0;
}

// From an upload's answer on A to its showing on B.
int shows(int portA, int portB, const std::string& file, int account) {
    const std::vector<std::string> forms = runForms({file});
    const std::vector<int> boards = boardStages(portA);
    if (forms.empty() || boards.empty()) return 1;
    const std::string token = tokenFor(portA, "127.0.0.1", account);
    std::string body;
    int retryAfter = 0;
    const int status = exchange(portA, "127.0.0.1",
                                post("/api/runs", "id=bench" + std::to_string(account) + "&token=" + token +
                                                      "&run=" + forms[0]),
                                body, retryAfter);
    const auto answered = Clock::now();
    // "accepted stage=N frames=F rank=R": B shows it when its line for the
    // account carries F.
    const std::size_t at = body.find(" frames=");
    const std::size_t stageAt = body.find("stage=");
    if (status != 200 || body.rfind("accepted ", 0) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "the upload was not accepted: %d %s\n", status, body.c_str());
        return 1;
    }
    const std::string frames = body.substr(at + 8, body.find(' ', at + 8) - at - 8);
    const std::string stage = body.substr(stageAt + 6, body.find(' ', stageAt) - stageAt - 6);
    const std::string line = "\tbench" + std::to_string(account) + "\t" + frames + "\t";
    while (Clock::now() - answered < std::chrono::seconds(10)) {
        std::string seen;
        exchange(portB, "127.0.0.1", get("/api/board/" + stage + "?around=bench" + std::to_string(account)), seen,
                 retryAfter);
        if (seen.find(line) != std::string::npos) {
            std::printf("shown on the other process %.1f ms after the answer\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - answered).count());
            return 0;
        }
    }
    std::printf("not shown on the other process within 10 s\n");
    return 1;
}

// The codes of the packs the newest pages list, to download.
std::vector<std::string> listedCodes(int port, int pages) {
    std::vector<std::string> codes;
    for (int page = 0; page < pages; ++page) {
        std::string body;
        int retryAfter = 0;
        if (exchange(port, "127.0.0.1", get("/api/packs?sort=new&page=" + std::to_string(page)), body, retryAfter) != 200)
            break;
        std::istringstream in(body);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) codes.push_back(line.substr(0, line.find('\t')));
    }
    return codes;
}

// The pack hub: a big pack judged alone, pack uploads, then list and
// download reads; the last line sums it up for scripts/bench-rankd.sh.
int packLoad(int port, int accounts, double seconds, const std::string& smallFile, const std::string& bigFile,
             std::vector<int> clients) {
    const std::string small = slurp(smallFile), big = slurp(bigFile);
    if (small.empty() || big.empty()) {
        std::fprintf(stderr, "cannot read the packs\n");
        return 1;
    }
    const double capacity = hashCapacity(true);
    // The judgement alone, as an upload's worker does it after the hash:
    // the zip read and checked, every proof played against its stage.
    std::vector<double> judged;
    std::size_t stages = 0;
    for (int i = 0; i < 9; ++i) {
        packcheck::ZipPack pack;
        packcheck::CheckedPack checked;
        std::string why;
        const auto start = Clock::now();
        if (!rankd::judgePack(big, pack, checked, why)) {
            std::fprintf(stderr, "%s: %s\n", bigFile.c_str(), why.c_str());
            return 1;
        }
        judged.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        stages = checked.stages.size();
    }
    std::sort(judged.begin(), judged.end());
    std::printf("judging a %zu-stage pack of %zu bytes: %.1f ms (median of 9), %.1f ms at best\n", stages, big.size(),
                percentile(judged, 0.5), judged.front());
    std::printf("%-14s %7s %9s %9s %9s %9s %7s %7s\n", "kind", "clients", "per s", "p50 ms", "p99 ms", "worst ms", "503",
                "failed");
    double uploads = 0;
    for (int n : clients) {
        const Phase p = load(port, accounts, n, seconds, Kind::Pack, {small});
        printPhase("pack", n, seconds, p, capacity);
        uploads = std::max(uploads, static_cast<double>(p.ms.size()) / seconds);
    }
    const std::vector<std::string> codes = listedCodes(port, 50);
    if (codes.empty()) {
        std::fprintf(stderr, "no pack listed\n");
        return 1;
    }
    auto pages = [](const std::string& query) {
        std::vector<std::string> paths;
        for (int page = 0; page < 10; ++page) paths.push_back("/api/packs?" + query + "&page=" + std::to_string(page));
        return paths;
    };
    std::vector<std::string> downloads;
    for (const std::string& code : codes) downloads.push_back("/api/pack/" + code);
    const std::pair<const char*, std::vector<std::string>> reads[] = {
        {"new", pages("sort=new")},
        {"popular", pages("sort=popular")},
        {"liked", pages("sort=liked")},
        // At 10 000 packs: about 100, 200 and 1 100 packs match; the last none.
        {"search", {"/api/packs?q=pack%2012", "/api/packs?q=MAKER%2042&sort=liked", "/api/packs?q=bench%20pack%209",
                    "/api/packs?q=no%20such%20pack"}},
        {"download", downloads},
    };
    std::string summary = "summary judge " + std::to_string(stages) + " " + std::to_string(percentile(judged, 0.5)) +
                          " | uploads " + std::to_string(uploads) + " hashing " + std::to_string(capacity);
    for (const auto& [kind, paths] : reads) {
        const Phase p = load(port, accounts, 64, seconds, Kind::Get, paths);
        printPhase(kind, 64, seconds, p, 0);
        char part[128];
        std::snprintf(part, sizeof part, " | %s %.1f %.1f %.0f", kind, percentile(p.ms, 0.5), percentile(p.ms, 0.99),
                      static_cast<double>(p.ms.size()) / seconds);
        summary += part;
    }
    std::printf("%s\n", summary.c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: velmora-rankd-load seed STORE ACCOUNTS [ENTRIES CONTENT]\n"
                 "       velmora-rankd-load boards PORT ACCOUNTS SECONDS CONTENT [RUN_FILE...]\n"
                 "       velmora-rankd-load shows PORT_A PORT_B RUN_FILE ACCOUNT\n"
                 "       velmora-rankd-load run PORT ACCOUNTS SECONDS UPLOAD_SECONDS [CLIENTS...]\n"
                 "       velmora-rankd-load runs PORT ACCOUNTS SECONDS RUN_FILE... [-- CLIENTS...]\n"
                 "       velmora-rankd-load seed-packs STORE ACCOUNTS PACKS ZIP\n"
                 "       velmora-rankd-load packs PORT ACCOUNTS SECONDS SMALL_ZIP BIG_ZIP [CLIENTS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "seed") return seed(args[1], std::atoi(args[2].c_str()), 0, "");
    if (args.size() == 5 && args[0] == "seed")
        return seed(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), args[4]);
    if (args.size() == 5 && args[0] == "seed-packs")
        return seedPacks(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), args[4]);
    if (args.size() >= 6 && args[0] == "packs") {
        std::vector<int> clients;
        for (std::size_t i = 6; i < args.size(); ++i) clients.push_back(std::atoi(args[i].c_str()));
        if (clients.empty()) clients = {1, 8, 64};
        return packLoad(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atof(args[3].c_str()), args[4],
                        args[5], clients);
    }
    if (args.size() >= 5 && args[0] == "boards")
        return boardLoad(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atof(args[3].c_str()), args[4],
                         std::vector<std::string>(args.begin() + 5, args.end()));
    if (args.size() == 5 && args[0] == "shows")
        return shows(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), args[3], std::atoi(args[4].c_str()));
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
        return runUploads(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()), std::atof(args[3].c_str()), files, clients);
    }
    return usage();
}
