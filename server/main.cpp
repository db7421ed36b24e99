// velmora-rankd: the ranking server the game talks to.
//
//   velmora-rankd [--port N] [--bind ADDR] [--db FILE]
//
//   --port N     TCP port to listen on (default 8080; 0 picks a free one).
//   --bind ADDR  numeric IPv4 or IPv6 address to listen on (default
//                127.0.0.1, this machine only; give 0.0.0.0 to serve other
//                machines).
//   --db FILE    the SQLite file where accounts and records are kept
//                (default rankd.db in the working directory; made if absent).
//
// Once listening it prints "listening on ADDR:PORT" on standard output.
//
// What it serves (plain HTTP/1.1):
//   GET  /usercreate/                      the registration page
//   POST /usercreate/                      form id, password: creates the account
//   POST /usercreate/setscore_v21.php      the game's upload form; answers "N"
//                                          for an unknown ID or a wrong password,
//                                          else the account's 84 numbers
//   POST /usercreate/getscore_v21.php      best ten per stage 0..19, four categories
//   POST /usercreate/getcommonscore_v21.php best ten overall, three categories
//
// Orders: stage score, most first (cleared stages only); stage plays, most
// first; stage deaths, most first (stages played at least once); fewest
// retries of a cleared run, fewest first; overall score, most first; overall
// lives lost (total retries), fewest first, among players with a score;
// play time, most first. Equal values keep the order of registration.
//
// An upload keeps each record at its best: scores, plays, deaths, play time
// and retries only grow, fewest retries only shrink.
//
// Passwords are kept only as libsodium Argon2id hashes. Requests are bounded
// (8 KiB of body, 16 form fields of at most 256 bytes, 5 s between reads).
// The game speaks plain HTTP, so IDs and passwords cross the network
// unencrypted: serve other machines only on a network you trust, or behind
// a TLS-terminating proxy for the registration page.
#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "store.h"

namespace {

constexpr std::size_t BODY_MAX = 8192;
constexpr std::size_t FIELDS_MAX = 16;
constexpr std::size_t FIELD_MAX = 256;
constexpr std::size_t ID_MAX = 32;
constexpr std::size_t PASSWORD_MIN = 4;
constexpr std::size_t PASSWORD_MAX = 32;
constexpr int SCORE_CAP = 200000;
const char* const GAME_TYPE = "text/plain; charset=Shift_JIS";
const char* const PAGE_TYPE = "text/html; charset=utf-8";

rankd::Store store;
// The store is one connection; requests come from several threads.
std::mutex storeLock;
// Each hash takes 64 MiB for a moment: one at a time keeps the server's
// memory bounded however many requests arrive together.
std::mutex hashLock;

bool parseInt(const std::string& s, int& out) {
    if (s.empty() || s.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseList(const std::string& s, std::array<int, rankd::STAGES>& out) {
    std::size_t start = 0;
    for (int n = 0; n < rankd::STAGES; ++n) {
        std::size_t comma = s.find(',', start);
        bool last = n == rankd::STAGES - 1;
        if (last != (comma == std::string::npos)) return false;
        if (!parseInt(s.substr(start, last ? std::string::npos : comma - start), out[n])) return false;
        start = comma + 1;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string urlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

using Form = std::map<std::string, std::string>;

// Reads an urlencoded body whatever its declared type (the game sends the
// type, a hand-made request may not). A later field of the same name wins.
// False when it holds more fields, or longer ones, than any of our forms.
bool parseForm(const std::string& body, Form& form) {
    std::size_t start = 0, fields = 0;
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        start = amp == std::string::npos ? body.size() + 1 : amp + 1;
        std::size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        if (++fields > FIELDS_MAX) return false;
        std::string name = urlDecode(pair.substr(0, eq));
        std::string value = urlDecode(pair.substr(eq + 1));
        if (name.size() > FIELD_MAX || value.size() > FIELD_MAX) return false;
        form[name] = value;
    }
    return true;
}

std::string field(const Form& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// An ID is a name in the rankings: printable, no spaces, no commas (the
// replies are comma-separated).
bool validId(const std::string& id) {
    if (id.empty() || id.size() > ID_MAX) return false;
    for (unsigned char c : id)
        if (c < 0x21 || c > 0x7E || c == ',') return false;
    return true;
}

bool validPassword(const std::string& pw) {
    if (pw.size() < PASSWORD_MIN || pw.size() > PASSWORD_MAX) return false;
    for (unsigned char c : pw)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string page(const std::string& message) {
    std::string m = message.empty() ? "" : "<p><strong>" + htmlEscape(message) + "</strong></p>\n";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velmora ranking</title></head><body>\n"
           "<h1>Velmora ranking: new account</h1>\n" +
           m +
           "<form method=\"post\" action=\"/usercreate/\">\n"
           "<p><label>ID (1 to 32 letters, digits or signs; no spaces or commas)<br>"
           "<input name=\"id\" maxlength=\"32\" required></label></p>\n"
           "<p><label>Password (4 to 32 characters)<br>"
           "<input name=\"password\" type=\"password\" maxlength=\"32\" required></label></p>\n"
           "<p><button type=\"submit\">Create account</button></p>\n"
           "</form>\n<p>Then enter the same ID and password on the game's account screen.</p>\n</body></html>\n";
}

void answerPage(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(page(message), PAGE_TYPE);
}

void answerGame(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, GAME_TYPE);
}

void registerAccount(const httplib::Request& req, httplib::Response& res) {
    Form form;
    if (!parseForm(req.body, form)) return answerPage(res, 400, "The form is too large.");
    std::string id = field(form, "id");
    std::string pw = field(form, "password");
    if (!validId(id)) return answerPage(res, 400, "The ID must be 1 to 32 printable characters without spaces or commas.");
    if (!validPassword(pw)) return answerPage(res, 400, "The password must be 4 to 32 printable characters.");

    char hash[crypto_pwhash_STRBYTES];
    int hashed;
    {
        std::lock_guard<std::mutex> g(hashLock);
        hashed = crypto_pwhash_str(hash, pw.c_str(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_MEMLIMIT_INTERACTIVE);
    }
    if (hashed != 0) return answerPage(res, 500, "The server could not create the account. Please try again.");

    rankd::Store::Created created;
    {
        std::lock_guard<std::mutex> g(storeLock);
        created = store.createAccount(id, hash);
    }
    switch (created) {
        case rankd::Store::Created::Ok: return answerPage(res, 200, "Account " + id + " created.");
        case rankd::Store::Created::Taken: return answerPage(res, 409, "That ID is taken. Please choose another.");
        case rankd::Store::Created::Failed:
            return answerPage(res, 500, "The server could not store the account. Please try again.");
    }
}

bool passwordMatches(const std::string& id, const std::string& pw) {
    // Neither can belong to an account when out of range; no need to look.
    if (!validId(id) || pw.size() > PASSWORD_MAX) return false;
    std::string hash;
    {
        std::lock_guard<std::mutex> g(storeLock);
        if (!store.passwordHash(id, hash)) return false;
    }
    std::lock_guard<std::mutex> g(hashLock);
    return crypto_pwhash_str_verify(hash.c_str(), pw.c_str(), pw.size()) == 0;
}

void uploadScore(const httplib::Request& req, httplib::Response& res) {
    Form form;
    if (!parseForm(req.body, form)) return answerGame(res, 400, "bad upload form");
    if (!passwordMatches(field(form, "id"), field(form, "password"))) return answerGame(res, 200, "N");

    rankd::Upload u;
    if (!parseInt(field(form, "maxScore"), u.maxScore) || !parseInt(field(form, "playTime"), u.playTime) ||
        !parseInt(field(form, "totalRetry"), u.totalRetry) || !parseList(field(form, "stageScore"), u.score) ||
        !parseList(field(form, "stagePlay"), u.play) || !parseList(field(form, "stageDeath"), u.death) ||
        !parseList(field(form, "stageMinRetry"), u.minRetry))
        return answerGame(res, 400, "bad upload form");
    // Values outside what the game can produce are brought into range.
    u.maxScore = std::max(u.maxScore, 0);
    u.playTime = std::max(u.playTime, 0);
    u.totalRetry = std::max(u.totalRetry, 0);
    for (int s = 0; s < rankd::STAGES; ++s) {
        u.score[s] = std::clamp(u.score[s], 0, SCORE_CAP);
        u.play[s] = std::max(u.play[s], 0);
        u.death[s] = std::max(u.death[s], 0);
        if (u.minRetry[s] < 0 || u.minRetry[s] > rankd::NEVER_CLEARED) u.minRetry[s] = rankd::NEVER_CLEARED;
    }
    std::string reply;
    std::lock_guard<std::mutex> g(storeLock);
    if (!store.upload(field(form, "id"), u, reply)) return answerGame(res, 500, "cannot store");
    answerGame(res, 200, reply);
}

void stageScores(const httplib::Request&, httplib::Response& res) {
    std::string reply;
    std::lock_guard<std::mutex> g(storeLock);
    if (!store.stageLists(reply)) return answerGame(res, 500, "cannot read");
    answerGame(res, 200, reply);
}

void commonScores(const httplib::Request&, httplib::Response& res) {
    std::string reply;
    std::lock_guard<std::mutex> g(storeLock);
    if (!store.commonLists(reply)) return answerGame(res, 500, "cannot read");
    answerGame(res, 200, reply);
}

const char* reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 500: return "Internal Server Error";
        default: return "Error";
    }
}

void notAllowed(const httplib::Request&, httplib::Response& res) { res.status = 405; }

int usage(const char* message) {
    std::fprintf(stderr, "velmora-rankd: %s\nusage: velmora-rankd [--port N] [--bind ADDR] [--db FILE]\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string bindAddr = "127.0.0.1";
    std::string dbPath = "rankd.db";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: velmora-rankd [--port N] [--bind ADDR] [--db FILE]\n");
            return 0;
        }
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        std::string v = argv[++i];
        if (arg == "--port") {
            if (!parseInt(v, port) || port < 0 || port > 65535) return usage("bad port");
        } else if (arg == "--bind") {
            bindAddr = v;
        } else if (arg == "--db") {
            dbPath = v;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    // Only a numeric address: a name would be looked up and might listen
    // somewhere other than the one asked for.
    unsigned char probe[16];
    if (inet_pton(AF_INET, bindAddr.c_str(), probe) != 1 && inet_pton(AF_INET6, bindAddr.c_str(), probe) != 1)
        return usage("bad bind address");

    if (sodium_init() < 0) {
        std::fprintf(stderr, "velmora-rankd: libsodium cannot start\n");
        return 1;
    }
    std::string error;
    if (!store.open(dbPath, error)) {
        std::fprintf(stderr, "velmora-rankd: cannot use %s: %s\n", dbPath.c_str(), error.c_str());
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    server.set_payload_max_length(BODY_MAX);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(2);
    // A short plain text for every error the handlers leave without one.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content(std::string(reason(res.status)) + "\n", GAME_TYPE);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Internal Server Error\n", GAME_TYPE);
    });

    const char* const registration = R"(/usercreate/?)";
    server.Get(registration, [](const httplib::Request&, httplib::Response& res) { answerPage(res, 200, ""); });
    server.Post(registration, registerAccount);
    server.Post("/usercreate/setscore_v21.php", uploadScore);
    server.Post("/usercreate/getscore_v21.php", stageScores);
    server.Post("/usercreate/getcommonscore_v21.php", commonScores);
    // The game's paths take POST only, the page GET and POST.
    const char* const gamePaths = R"(/usercreate/(setscore|getscore|getcommonscore)_v21\.php)";
    server.Get(gamePaths, notAllowed);
    for (const char* p : {registration, gamePaths}) {
        server.Put(p, notAllowed);
        server.Patch(p, notAllowed);
        server.Delete(p, notAllowed);
        server.Options(p, notAllowed);
    }

    int bound = port == 0 ? server.bind_to_any_port(bindAddr) : (server.bind_to_port(bindAddr, port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "velmora-rankd: cannot listen on %s:%d: %s\n", bindAddr.c_str(), port, std::strerror(errno));
        return 1;
    }
    std::printf("listening on %s:%d\n", bindAddr.c_str(), bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
