// velmora-rankd's whole judgement of a run upload (POST /api/runs): the
// service on its HTTP server on a loopback port, a store in a temporary
// SQLite file, and each input sent as the form of one request on a kept
// connection. The form goes after "id=alice&token=<alice's token>&", so
// that an upload is signed in unless the input says otherwise (a later
// field wins): a token of its own, another ID, or an empty token for a
// login. Accounts hash their passwords at the lowest cost; an unknown ID
// logging in would cost the server's stand-in hash at full strength, so
// such inputs are left out.
//
// Each reply is checked against what the route must answer: 400 for a
// form it cannot read, 413 for a run too large, 401 for a token not
// issued to that account or a wrong password, 422 with the rules' reason
// for a run refused, and for a run accepted its frames, standing and rank.
// An accepted run replays with the rules to its frames; the boards keep
// each account's fastest accepted run and nothing else, so every run on a
// board judges again to its entry's time; nothing refused changes a board.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "boards.h"
#include "editor/stage_doc.h"
#include "form.h"
#include "fuzz_stages.h"
#include "fuzz_support.h"
#include "http.h"
#include "log.h"
#include "rankings.h"
#include "runs.h"
#include "service.h"
#include "session.h"
#include "store.h"
#include "text.h"

namespace {

constexpr std::size_t RUN_FORM_MAX = 3 * rankd::RUN_TEXT_MAX + 1024;
const char* const ACCOUNTS[] = {"alice", "bob"};
const char* const PASSWORD = "secret";
constexpr int STAGES = 2;

struct Reply {
    int status = 0;
    std::string body;
};

struct Server {
    rankd::StageSet stages;
    std::unique_ptr<rankd::Store> store;
    rankd::Log log;
    std::unique_ptr<rankd::RankingCache> cache;
    std::unique_ptr<rankd::BoardCache> boards;
    std::unique_ptr<rankd::Service> service;
    std::unique_ptr<rankd::HttpServer> http;
    int port = 0;
    int fd = -1;  // the kept connection
    std::map<std::string, std::string> tokens;  // issued, by account
    // The fastest accepted run of each account on each stage.
    std::map<std::pair<std::string, int>, long long> best;
};

Server& server() {
    static Server* s = [] {
        FUZZ_CHECK(sodium_init() >= 0);
        auto* made = new Server;
        const std::string content = fuzz::gameDir() + "/rankd";
        std::string why;
        // Stages 0 and 1: the goal near, then further.
        for (int n = 0; n < STAGES; ++n)
            FUZZ_CHECK(editor::writeStage(content + "/data2", n, fuzz::walkStage(8 + 6 * n), why));
        FUZZ_CHECK(made->stages.load(content) == STAGES);
        made->store = rankd::openStore(content + "/runs.sqlite", 8, why);
        FUZZ_CHECK(made->store != nullptr);
        char hash[crypto_pwhash_STRBYTES];
        FUZZ_CHECK(crypto_pwhash_str(hash, PASSWORD, std::strlen(PASSWORD), crypto_pwhash_OPSLIMIT_MIN,
                                     crypto_pwhash_MEMLIMIT_MIN) == 0);
        for (const char* id : ACCOUNTS) FUZZ_CHECK(made->store->createAccount(id, hash) == rankd::Store::Created::Ok);

        made->cache = std::make_unique<rankd::RankingCache>(*made->store, made->log);
        FUZZ_CHECK(made->cache->start(why));
        made->boards = std::make_unique<rankd::BoardCache>(*made->store, made->log, made->stages);
        FUZZ_CHECK(made->boards->start(why));
        // No limits: the fuzzer uploads far faster than any player.
        rankd::ServiceOptions options;
        options.hashThreads = 1;
        options.loginsPerAccount = options.loginsPerAddress = options.registrations = rankd::Rate{};
        options.uploadsPerAccount = options.uploadsPerAddress = rankd::Rate{};
        made->service = std::make_unique<rankd::Service>(*made->store, *made->cache, made->log, options);
        made->service->enableRuns(made->stages, *made->boards);
        made->http = std::make_unique<rankd::HttpServer>(rankd::HttpLimits{});
        made->service->install(*made->http);
        made->port = made->http->start("127.0.0.1", 0, why);
        FUZZ_CHECK(made->port > 0);

        // The service's key, as it signs a login's token.
        std::string key;
        FUZZ_CHECK(made->store->sessionKey(rankd::newSessionKey(), key));
        for (const char* id : ACCOUNTS) made->tokens[id] = rankd::makeToken(key, id, 4102444800LL);  // 2100
        return made;
    }();
    return *s;
}

bool connectTo(Server& s) {
    if (s.fd >= 0) close(s.fd);
    s.fd = socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(s.fd >= 0);
    timeval wait{10, 0};
    setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// One reply on the kept connection; status 0 when the connection closed
// before any of it came.
Reply readReply(Server& s, bool& closeAfter) {
    std::string in;
    char buf[4096];
    std::size_t head = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        if (head == std::string::npos) {
            head = in.find("\r\n\r\n");
            if (head != std::string::npos) {
                const std::string headers = in.substr(0, head + 2);
                std::string lower;
                for (char c : headers) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t cl = lower.find("\r\ncontent-length:");
                FUZZ_CHECK(cl != std::string::npos);
                length = std::strtoul(headers.c_str() + cl + 17, nullptr, 10);
                closeAfter = lower.find("\r\nconnection: close") != std::string::npos;
            }
        }
        if (head != std::string::npos && in.size() >= head + 4 + length) break;
        const ssize_t n = recv(s.fd, buf, sizeof buf, 0);
        if (n <= 0) {
            FUZZ_CHECK(in.empty());  // a reply cut short, or none within the wait
            return {};
        }
        in.append(buf, static_cast<std::size_t>(n));
    }
    Reply r;
    FUZZ_CHECK(std::sscanf(in.c_str(), "HTTP/1.1 %d", &r.status) == 1);
    r.body = in.substr(head + 4, length);
    return r;
}

Reply post(Server& s, const std::string& body) {
    const std::string request = "POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // A kept connection the server has closed meanwhile is opened again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.fd < 0 && !connectTo(s)) continue;
        bool closeAfter = false;
        Reply r;
        if (sendAll(s.fd, request)) r = readReply(s, closeAfter);
        if (r.status == 0 || closeAfter) {
            close(s.fd);
            s.fd = -1;
        }
        if (r.status != 0) return r;
    }
    FUZZ_CHECK(!"no reply from the server");
    return {};
}

using Boards = std::vector<std::pair<std::vector<rankd::BoardEntry>, std::vector<std::string>>>;

Boards boards(Server& s) {
    Boards out(STAGES);
    for (int n = 0; n < STAGES; ++n) {
        // The whole board and every run file of it: a handful of accounts.
        constexpr int WHOLE = 1000;
        long long entries = 0;
        FUZZ_CHECK(s.store->boardTop(n, s.stages.fingerprint(n), WHOLE, WHOLE, out[n].first, out[n].second, entries));
        FUZZ_CHECK(entries == static_cast<long long>(out[n].first.size()));
    }
    return out;
}

// Every entry is an account's fastest accepted run, and its text judges
// again to its time.
void boardsHoldOnlyAccepted(Server& s, const Boards& b) {
    for (int n = 0; n < STAGES; ++n) {
        const auto& [entries, texts] = b[static_cast<std::size_t>(n)];
        FUZZ_CHECK(texts.size() == entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) FUZZ_CHECK(entries[i].frames >= entries[i - 1].frames);
            const auto it = s.best.find({entries[i].name, n});
            FUZZ_CHECK(it != s.best.end() && it->second == entries[i].frames);
            const rankd::RunJudgement j = rankd::judgeRun(texts[i], s.stages);
            FUZZ_CHECK(j.accepted && j.stage == n && j.frames == entries[i].frames);
        }
    }
}

bool isAccount(const std::string& id) { return id == ACCOUNTS[0] || id == ACCOUNTS[1]; }

// A refusal: exactly the reply expected, and no board changed.
void refused(Server& s, const Boards& before, const Reply& r, int status, const std::string& line) {
    FUZZ_CHECK(r.status == status);
    FUZZ_CHECK(r.body == line + "\n");
    FUZZ_CHECK(boards(s) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Server& s = server();
    const std::string body = "id=" + std::string(ACCOUNTS[0]) + "&token=" + s.tokens[ACCOUNTS[0]] + "&" +
                             std::string(reinterpret_cast<const char*>(data), size);

    // What the route must answer, from the form as it reads it.
    rankd::Form form;
    const bool readable = rankd::parseForm(body, form, RUN_FORM_MAX);
    const std::string text = rankd::field(form, "run");
    std::string id = rankd::field(form, "id"), converted;
    if (!rankd::validUtf8(id) && rankd::cp932ToUtf8(id, converted)) id = converted;
    const std::string token = rankd::field(form, "token");
    if (readable && text.size() <= rankd::RUN_TEXT_MAX && token.empty() && !isAccount(id)) return 0;

    const Boards before = boards(s);
    const Reply r = post(s, body);
    if (!readable) return refused(s, before, r, 400, "bad run form"), 0;
    if (text.size() > rankd::RUN_TEXT_MAX) return refused(s, before, r, 413, "the run is over 64 KB"), 0;
    if (!token.empty()) {
        const auto issued = s.tokens.find(id);
        if (issued == s.tokens.end() || issued->second != token)
            return refused(s, before, r, 401, "wrong or expired token"), 0;
    } else if (rankd::field(form, "password") != PASSWORD) {
        return refused(s, before, r, 401, "wrong ID or password"), 0;
    }

    const rankd::RunJudgement j = rankd::judgeRun(text, s.stages);
    if (!j.accepted) {
        FUZZ_CHECK(!j.reason.empty());
        return refused(s, before, r, 422, "refused: " + j.reason), 0;
    }

    // Accepted: the rules clear the stage in the judged frames.
    const StageBytes* stage = s.stages.find(j.stage);
    FUZZ_CHECK(stage != nullptr && j.fingerprint == stage->fingerprint());
    runs::Run run;
    std::string why;
    FUZZ_CHECK(runs::parseRun(text, run, why));
    FUZZ_CHECK(run.stage == j.stage && run.frames() <= runs::MAX_RUN_FRAMES);
    const runs::Verdict v = runs::playRun(run, *stage);
    FUZZ_CHECK(v.result == runs::Verdict::CLEAR && v.frames == j.frames);

    const auto key = std::make_pair(id, j.stage);
    const auto older = s.best.find(key);
    const bool improves = older == s.best.end() || j.frames < older->second;
    if (improves) s.best[key] = j.frames;
    FUZZ_CHECK(r.status == 200);
    char verdict[16] = {};
    int stageN = -1;
    long long frames = -1, rank = -1, bestFrames = -1, entries = -1;
    FUZZ_CHECK(std::sscanf(r.body.c_str(), "%15s stage=%d frames=%lld rank=%lld\nbest=%lld entries=%lld", verdict, &stageN,
                           &frames, &rank, &bestFrames, &entries) == 6);
    FUZZ_CHECK(std::string(verdict) == (improves ? "accepted" : "kept"));
    FUZZ_CHECK(stageN == j.stage && frames == j.frames && bestFrames == s.best[key]);
    FUZZ_CHECK(rank >= 1 && rank <= entries && entries <= 2);

    const Boards after = boards(s);
    boardsHoldOnlyAccepted(s, after);
    // Only the board of the run's stage changed.
    for (int n = 0; n < STAGES; ++n)
        if (n != j.stage) FUZZ_CHECK(after[static_cast<std::size_t>(n)] == before[static_cast<std::size_t>(n)]);
    return 0;
}
