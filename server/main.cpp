// velmora-rankd: the ranking server the game talks to.
//
//   velmora-rankd [--port N] [--bind ADDR] [--db FILE] [--content DIR] [limits...]
//   velmora-rankd admin rotate-key|drop-fingerprint HEX [--db FILE|URI]
//   velmora-rankd admin take-down|put-back|remove-entry|rename|block|unblock|log ... [--db FILE|URI]
//   velmora-rankd --help
//
// See packaging/velmora-rankd.6 for the options, what it serves and its
// limits. Once listening it prints "listening on ADDR:PORT" on standard
// output; the access log follows there, messages go to standard error.
#include <arpa/inet.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "form.h"
#include "http.h"
#include "log.h"
#include "pack_code.h"
#include "runs.h"
#include "service.h"
#include "session.h"
#include "store.h"

namespace {

// One line an option, as the man page lists them.
const char* const USAGE =
    "usage: velmora-rankd [OPTION VALUE]...\n"
    "       velmora-rankd admin rotate-key [--db FILE|URI]              new session key; earlier tokens are refused\n"
    "       velmora-rankd admin drop-fingerprint HEX [--db FILE|URI]    drops the board entries of that stage version\n"
    "       velmora-rankd admin take-down|put-back CODE [VERSION]      hides a published pack (or one version) or shows it again\n"
    "       velmora-rankd admin remove-entry [CODE] STAGE ID           removes ID's entry on a stage's board (of pack CODE)\n"
    "       velmora-rankd admin rename ID NEW-ID | block ID | unblock ID   an account renamed, or its logins refused\n"
    "       velmora-rankd admin log                                     every change made by these commands\n"
    "  The pack hub: POST /api/packs (id, password, file pack; curl -F id=ME -F password=PW -F pack=@castle.zip\n"
    "  http://HOST/api/packs), GET /api/packs?sort=new|popular|liked&q=TEXT&page=N, GET /api/pack/CODE[/V],\n"
    "  POST /api/pack/CODE/like, GET /api/board/pack/CODE/N, GET /api/run/pack/CODE/N/R; runs with pack=CODE.\n"
    "  --port N            TCP port to listen on (default 8080; 0 picks a free one)\n"
    "  --bind ADDR         numeric address to listen on (default 127.0.0.1)\n"
    "  --db FILE|URI       SQLite file (default rankd.db) or postgresql:// URI of the store\n"
    "  --content DIR       game folder whose stages runs are judged against (default: found as the game finds it)\n"
    "  --proxy ADDR        address of a reverse proxy whose X-Forwarded-For is believed\n"
    "  --connections N     connections open at once, at most (default 1000)\n"
    "  --per-address N     connections from one address at once, at most (default 32; 0 for no limit)\n"
    "  --hash-threads N    password hashes computed at once (default one per core)\n"
    "  --hash-wait MS      longest wait for a hashing thread before 503 (default 2000)\n"
    "  --http-threads N    event loops serving connections (default 1)\n"
    "  --logins-per-account N,S   failed logins of one account from one address: N, then one every S seconds (default 10,30)\n"
    "  --logins-per-address N,S   failed logins from one address: N, then one every S seconds (default 30,10)\n"
    "  --registrations N,S        registrations from one address (IPv6: its /64): N, then one every S seconds (default 10,360)\n"
    "  --uploads-per-account N,S  accepted uploads of one account: N, then one every S seconds (default 100,10)\n"
    "  --uploads-per-address N,S  accepted uploads from one address: N, then one every S seconds (default 200,5)\n"
    "  --packs-per-account N,S    packs published by one account: N, then one every S seconds (default 10,360)\n"
    "  --packs-per-address N,S    packs published from one address: N, then one every S seconds (default 20,180)\n"
    "  --access-log off|errors|all  requests written to the log: none, those answered 4xx/5xx, or all (default all)\n"
    "  --token-seconds N   how long a session token lasts, at most 7 days (default 14400)\n"
    "  --help, -h          print this and exit\n";

// Exit status 2 marks a command line that could not be used, apart from 1 for a failure while
// running.
int usage(const char* message) {
    std::fprintf(stderr, "velmora-rankd: %s\n%s", message, USAGE);
    return 2;
}

// Parses with rankd::parseInt and accepts low to high inclusive; out is left as it was on any
// failure.
bool parseCount(const std::string& s, unsigned& out, int low, int high) {
    int v = 0;
    if (!rankd::parseInt(s, v) || v < low || v > high) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// A limit as N,S: N at once, then one every S seconds (N 0: no limit).
bool parseRate(const std::string& s, rankd::Rate& out) {
    // Example: "10,30" gives a burst of 10 and a token every 30 seconds, and "0,5" a Rate whose
    // limits() is false. No comma, a burst above 1000000 or seconds outside 1 to 86400 fail and
    // leave out as it was.
    const std::size_t comma = s.find(',');
    int burst = 0, seconds = 0;
    if (comma == std::string::npos || !rankd::parseInt(s.substr(0, comma), burst) ||
        !rankd::parseInt(s.substr(comma + 1), seconds) || burst < 0 || burst > 1000000 || seconds < 1 ||
        seconds > 86400)
        return false;
    out = rankd::Rate{static_cast<double>(burst), static_cast<double>(seconds)};
    return true;
}

// As many descriptors as the system lets us have: each connection takes one.
unsigned raiseDescriptorLimit() {
    rlimit r{};
    // 1024 is assumed when the limit cannot be read at all.
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    // The soft limit is raised to the hard one; setrlimit's result is not checked, so the limit is
    // read again and what is returned is what actually holds.
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        getrlimit(RLIMIT_NOFILE, &r);
    }
    // Capped at 1000000, so an unlimited hard limit still yields a usable count.
    return r.rlim_cur > 1000000 ? 1000000u : static_cast<unsigned>(r.rlim_cur);
}

// One access line: the UTC time, the peer, the quoted method and path, then status, bytes and
// milliseconds to one decimal, e.g. a tail of " 404 57 3.3ms". Each client-given field goes
// through Log::clean, which escapes any double quote, so the quoted part cannot be closed early.
std::string accessLine(const rankd::AccessRecord& r) {
    char when[32];
    time_t now = time(nullptr);
    tm t{};
    gmtime_r(&now, &t);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d %zu %.1fms", r.status, r.bytes, r.milliseconds);
    return std::string(when) + " " + rankd::Log::clean(r.peer) + " \"" + rankd::Log::clean(r.method) + " " +
           rankd::Log::clean(r.path) + "\"" + tail;
}

// Lower-case hex of 1 to 64 digits: "abcd" is taken, "ABCD" refused.
bool hexFingerprint(const std::string& s) {
    return !s.empty() && s.size() <= 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The operator's changes to the pack hub and the accounts, each printed
// and kept in the store's admin log. args: what follows the command.
int hubAdmin(rankd::Store& store, const std::string& command, const std::vector<std::string>& args) {
    using Found = rankd::PackStore::Found;
    // One timestamp in seconds, handed to whichever store call runs; said is filled by that call
    // and printed on success.
    const long long at = static_cast<long long>(time(nullptr));
    std::string said;
    // 0 when argument i is absent, -1 when it is present but not a positive integer, which the
    // callers reject.
    auto version = [&](std::size_t i) {
        int v = 0;
        return args.size() > i ? (rankd::parseInt(args[i], v) && v > 0 ? v : -1) : 0;
    };
    // A stage number from 0 to 999, or -1 for anything else.
    auto stage = [&](const std::string& s) {
        int n = 0;
        return rankd::parseInt(s, n) && n >= 0 && n <= 999 ? n : -1;
    };
    // Stays Failed when the store call reports failure, which ends in status 1 below.
    Found found = Found::Failed;
    if (command == "take-down" || command == "put-back") {
        if (args.empty() || args.size() > 2 || !rankd::validPackCode(args[0]) || version(1) < 0)
            return usage(("admin " + command + ": CODE [VERSION]").c_str());
        // take-down and put-back share one call, told apart by its boolean.
        found = store.packs().setDown(args[0], version(1), command == "take-down", at, said);
    } else if (command == "remove-entry") {
        // Three arguments name a pack; two are STAGE ID with an empty code. The stage is the first
        // argument after any code and the ID always the last, so "remove-entry 12 ID" removes ID's
        // entry on stage 12.
        const bool pack = args.size() == 3;
        if ((args.size() != 2 && !pack) || (pack && !rankd::validPackCode(args[0])) || stage(args[pack ? 1 : 0]) < 0)
            return usage("admin remove-entry: [CODE] STAGE ID");
        found = store.packs().removeEntries(pack ? args[0] : "", stage(args[pack ? 1 : 0]), args.back(), at, said);
    } else if (command == "rename") {
        // Only the new ID is checked with validId; the old one is left to the store to look up.
        if (args.size() != 2 || !rankd::validId(args[1])) return usage("admin rename: ID NEW-ID (a valid ID)");
        // Each Renamed outcome maps onto the Found handling below, except Taken, which prints its
        // own message and returns 1.
        switch (store.packs().renameAccount(args[0], args[1], at, said)) {
            case rankd::PackStore::Renamed::Ok: found = Found::Yes; break;
            case rankd::PackStore::Renamed::NoAccount: found = Found::No; break;
            case rankd::PackStore::Renamed::Taken:
                std::fprintf(stderr, "velmora-rankd: %s is taken\n", args[1].c_str());
                return 1;
            case rankd::PackStore::Renamed::Failed: break;
        }
    } else if (command == "block" || command == "unblock") {
        if (args.size() != 1) return usage(("admin " + command + ": ID").c_str());
        found = store.packs().blockAccount(args[0], command == "block", at, said);
    } else if (command == "log") {
        std::vector<std::pair<long long, std::string>> lines;
        // Arguments given: a usage error (2); the store failing to read its log: status 1 with
        // nothing printed.
        if (!args.empty() || !store.packs().adminLog(lines)) return args.empty() ? 1 : usage("admin log: no arguments");
        // Each change is printed with its time as rankd::isoDate renders it.
        for (const auto& [when, line] : lines) std::printf("%s %s\n", rankd::isoDate(when).c_str(), line.c_str());
        return 0;
    }
    // Exit status 1 when nothing matched or the store failed, 0 after printing the store's account
    // of the change.
    if (found == Found::No) {
        std::fprintf(stderr, "velmora-rankd: nothing of that name\n");
        return 1;
    }
    if (found == Found::Failed) return 1;
    std::printf("%s\n", said.c_str());
    return 0;
}

// An operator's change to the store, while servers may be running on it.
int admin(int argc, char** argv) {
    // --db with a value may appear anywhere; the first other word is the command and the rest its
    // arguments, so "admin --db x.db block ID" and "admin block ID --db x.db" do the same.
    std::string dbPath = "rankd.db", command;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc) dbPath = argv[++i];
        else if (command.empty()) command = arg;
        else args.push_back(arg);
    }
    const bool hub = command == "take-down" || command == "put-back" || command == "remove-entry" ||
                     command == "rename" || command == "block" || command == "unblock" || command == "log";
    // Every check of the arguments comes before libsodium and the store are touched, so a bad
    // command line never opens the store.
    if (command != "rotate-key" && command != "drop-fingerprint" && !hub) return usage("admin: unknown command");
    if (command == "rotate-key" && !args.empty()) return usage(("unexpected " + args[0]).c_str());
    if (command == "drop-fingerprint" && (args.size() != 1 || !hexFingerprint(args[0])))
        return usage("admin drop-fingerprint: a fingerprint in lower-case hex");
    if (sodium_init() < 0) {
        std::fprintf(stderr, "velmora-rankd: libsodium cannot start\n");
        return 1;
    }
    std::string error;
    std::unique_ptr<rankd::Store> store = rankd::openStore(dbPath, 1, error);
    if (!store) {
        std::fprintf(stderr, "velmora-rankd: cannot use %s: %s\n", dbPath.c_str(), error.c_str());
        return 1;
    }
    if (hub) return hubAdmin(*store, command, args);
    if (command == "rotate-key") {
        // A failed replacement exits with 1 and no message of its own here.
        if (!store->replaceSessionKey(rankd::newSessionKey())) return 1;
        std::printf("a new session key: every token signed before is no longer taken\n");
        return 0;
    }
    // Past the checks above, the only command left is drop-fingerprint, whose single argument is
    // the hex fingerprint.
    long long removed = 0;
    if (!store->dropFingerprint(args[0], removed)) return 1;
    std::printf("%lld entries of fingerprint %s dropped\n", removed, args[0].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // admin is recognized only as the first argument; anywhere else it is an option without a
    // known name.
    if (argc > 1 && std::string(argv[1]) == "admin") return admin(argc, argv);
    int port = 8080;
    std::string bindAddr = "127.0.0.1";
    std::string dbPath = "rankd.db";
    std::string content;
    rankd::HttpLimits limits;
    rankd::ServiceOptions service;
    // 0 means --connections was not given; the default of 1000 is applied below, once the
    // descriptor limit is known.
    unsigned connections = 0;
    std::string accessLog = "all";
    // Every option but --help takes the next argument as its value, whatever it looks like: "--db
    // --port" uses "--port" as the file name.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", USAGE);
            return 0;
        }
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        std::string v = argv[++i];
        if (arg == "--port") {
            // Port 0 is allowed; the port actually bound is the one printed once listening.
            if (!rankd::parseInt(v, port) || port < 0 || port > 65535) return usage("bad port");
        } else if (arg == "--bind") {
            bindAddr = v;
        } else if (arg == "--db") {
            dbPath = v;
        } else if (arg == "--content") {
            content = v;
        } else if (arg == "--connections") {
            if (!parseCount(v, connections, 1, 1000000)) return usage("bad --connections");
        } else if (arg == "--per-address") {
            if (!parseCount(v, limits.perAddressMax, 0, 1000000)) return usage("bad --per-address");
        } else if (arg == "--hash-threads") {
            if (!parseCount(v, service.hashThreads, 1, 256)) return usage("bad --hash-threads");
        } else if (arg == "--hash-wait") {
            int ms = 0;
            if (!rankd::parseInt(v, ms) || ms < 1 || ms > 60000) return usage("bad --hash-wait");
            // Milliseconds to seconds: 2500 becomes 2.5.
            service.hashWaitSeconds = ms / 1000.0;
        } else if (arg == "--proxy") {
            // probe only receives the parsed bytes; 16 is the size of an IPv6 address, enough for
            // either family. Only numeric addresses pass, never a host name.
            unsigned char probe[16];
            if (inet_pton(AF_INET, v.c_str(), probe) != 1 && inet_pton(AF_INET6, v.c_str(), probe) != 1)
                return usage("bad --proxy address");
            limits.trustedProxy = v;
        } else if (arg == "--access-log") {
            if (v != "off" && v != "errors" && v != "all") return usage("bad --access-log");
            accessLog = v;
        } else if (arg == "--token-seconds") {
            int seconds = 0;
            // At most 7 * 24 * 3600 = 604800 seconds, one week.
            if (!rankd::parseInt(v, seconds) || seconds < 1 || seconds > 7 * 24 * 3600) return usage("bad --token-seconds");
            service.tokenSeconds = seconds;
        } else if (arg == "--http-threads") {
            if (!parseCount(v, limits.threads, 1, 64)) return usage("bad --http-threads");
        } else if (rankd::Rate* rate = arg == "--logins-per-account"    ? &service.loginsPerAccount
                                       : arg == "--logins-per-address"  ? &service.loginsPerAddress
                                       : arg == "--registrations"       ? &service.registrations
                                       : arg == "--uploads-per-account" ? &service.uploadsPerAccount
                                       : arg == "--uploads-per-address" ? &service.uploadsPerAddress
                                       : arg == "--packs-per-account"   ? &service.packsPerAccount
                                       : arg == "--packs-per-address"   ? &service.packsPerAddress
                                                                        : nullptr) {
            // The declaration in the condition picks the Rate field an option names; nullptr for
            // any other option falls to the unknown-option branch, and parseRate writes straight
            // into the chosen field.
            if (!parseRate(v, *rate)) return usage(("bad " + arg + " (N,SECONDS)").c_str());
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    // Signals are taken by the main thread alone, below; every thread
    // started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Were a thread started before this, SIGTERM could be delivered to it and end the process at
    // once instead of reaching sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write to a closed socket or to a log reader that has gone returns an
    // error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // Room for every connection and a reserve for the store and the log.
    unsigned descriptors = raiseDescriptorLimit();
    // Keeps 64 descriptors in reserve, or half when there are 128 or fewer: 1024 descriptors allow
    // 960 connections, so the default 1000 becomes 960; 100 descriptors allow 50.
    unsigned most = descriptors > 128 ? descriptors - 64 : descriptors / 2;
    limits.connectionsMax = std::min(connections ? connections : 1000u, most);

    if (sodium_init() < 0) {
        std::fprintf(stderr, "velmora-rankd: libsodium cannot start\n");
        return 1;
    }
    std::string error;
    // A connection for each worker and each board reader, one for the
    // rankings, one spare.
    rankd::BoardCacheOptions boardOptions;
    std::unique_ptr<rankd::Store> store =
        rankd::openStore(dbPath, rankd::Service::hashThreads(service) + boardOptions.readers + 2, error);
    if (!store) {
        std::fprintf(stderr, "velmora-rankd: cannot use %s: %s\n", dbPath.c_str(), error.c_str());
        return 1;
    }

    // The stages runs are judged against: the game's own content unless
    // told otherwise. Without any, the score ranking still serves.
    if (content.empty()) content = rankd::findContent();
    rankd::StageSet stages;
    // A folder in which stages.load finds nothing counts the same as no folder; the server still
    // starts.
    if (content.empty() || stages.load(content) == 0)
        std::fprintf(stderr, "velmora-rankd: no stages found%s%s; every run upload is refused (give --content DIR)\n",
                     content.empty() ? "" : " in ", content.c_str());

    // Constructed after the signal mask, so its writer thread inherits it; declared before the
    // caches and the server, which are therefore destroyed before it.
    rankd::Log log;
    rankd::RankingCache cache(*store, log);
    // A cache that cannot start ends the process with status 1 before anything listens.
    if (!cache.start(error)) {
        std::fprintf(stderr, "velmora-rankd: %s\n", error.c_str());
        return 1;
    }
    rankd::BoardCache boards(*store, log, stages, boardOptions);
    if (!boards.start(error)) {
        std::fprintf(stderr, "velmora-rankd: %s\n", error.c_str());
        return 1;
    }
    // Both before watch(), which starts hearing the other processes.
    store->watchRuns([&boards](int stage) { boards.changedElsewhere(stage); });
    store->watch([&cache] { cache.changedElsewhere(); });
    rankd::Service svc(*store, cache, log, service);
    svc.enableRuns(stages, boards);
    rankd::HttpServer http(limits);
    svc.install(http);
    // Errors: the requests answered 4xx or 5xx, which say what goes wrong
    // at a fraction of the lines.
    if (accessLog != "off") {
        const bool errorsOnly = accessLog == "errors";
        // The filter runs in the server's callback: with errors, only status 400 and above reaches
        // the log queue, so a 404 is logged and a 200 is not.
        http.onAccess([&log, errorsOnly](const rankd::AccessRecord& r) {
            if (!errorsOnly || r.status >= 400) log.access(accessLine(r));
        });
    }
    // Server messages go to standard error with the program's prefix.
    http.onError([&log](const std::string& line) { log.error("velmora-rankd: " + line); });
    // bound is the port actually listened on, which differs from port when port is 0; a negative
    // value is a failure with error set.
    int bound = http.start(bindAddr, port, error);
    if (bound < 0) {
        std::fprintf(stderr, "velmora-rankd: cannot listen on %s:%d: %s\n", bindAddr.c_str(), port, error.c_str());
        return 1;
    }
    // Written through the log to standard output, where the access lines follow it.
    log.access("listening on " + bindAddr + ":" + std::to_string(bound));

    int sig = 0;
    // sigwait returns 0 once SIGTERM or SIGINT arrives; any other return is retried, so the loop
    // ends only on one of those two.
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    // Take no new connections, finish the requests in hand, then close.
    http.quiesce();
    // The service and both caches stop while the HTTP server object still exists, and the server
    // is fully stopped only after them.
    svc.stop();
    boards.stop();
    cache.stop();
    http.stop();
    // The store's listener calls into both caches: it ends while they are
    // still there, not after them.
    store.reset();
    // Last, so messages from the shutdown above still get written; the destructor's own stop then
    // returns at once.
    log.stop();
    return 0;
}
