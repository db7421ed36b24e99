// velmora-rankd: the ranking server the game talks to.
//
//   velmora-rankd [--port N] [--bind ADDR] [--db FILE]
//
//   --port N     TCP port to listen on (default 8080; 0 picks a free one).
//   --bind ADDR  IPv4 address to listen on (default 127.0.0.1, this machine
//                only; give 0.0.0.0 to serve other machines).
//   --db FILE    where accounts and records are kept (default rankd.db in
//                the working directory). Rewritten whole, through a
//                temporary file, after every change.
//
// Once listening it prints "listening on ADDR:PORT" on standard output.
//
// What it serves (plain HTTP/1.1, one request per connection):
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
// Passwords are kept only as salted PBKDF2-HMAC-SHA-256 hashes. Requests
// are bounded (head and body 8 KiB each, 10 s to arrive) and served one
// connection at a time. The game speaks plain HTTP, so IDs and passwords
// cross the network unencrypted: serve other machines only on a network you
// trust, or behind a TLS-terminating proxy for the registration page.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sha256.h"

namespace {

constexpr int STAGES = 20;
constexpr int LIST_MAX = 10;
constexpr std::size_t HEAD_MAX = 8192;
constexpr std::size_t BODY_MAX = 8192;
// A client has this long to send its whole request; the server answers one
// connection at a time, so a slow sender must not hold it up for long.
constexpr auto REQUEST_DEADLINE = std::chrono::seconds(10);
constexpr unsigned HASH_ITERATIONS = 100000;
constexpr int SCORE_CAP = 200000;
constexpr int NEVER_CLEARED = 9999;

struct Account {
    std::string id;
    std::string salt;  // hex
    std::string hash;  // hex
    unsigned iterations = HASH_ITERATIONS;
    int uploads = 0;
    int maxScore = 0, playTime = 0, totalRetry = 0;
    int score[STAGES] = {}, play[STAGES] = {}, death[STAGES] = {};
    int minRetry[STAGES];
    Account() { std::fill(std::begin(minRetry), std::end(minRetry), NEVER_CLEARED); }
};

std::vector<Account> accounts;  // in order of registration
std::string dbPath = "rankd.db";

// ------------------------------------------------------------------ helpers
std::string toHex(const std::uint8_t* p, std::size_t n) {
    static const char H[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += H[p[i] >> 4];
        s += H[p[i] & 15];
    }
    return s;
}

bool fromHex(const std::string& s, std::vector<std::uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int a = nib(s[i]), b = nib(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return true;
}

std::string hashPassword(const std::string& password, const std::string& saltHex, unsigned iterations) {
    std::vector<std::uint8_t> salt;
    fromHex(saltHex, salt);
    rankd::Digest d = rankd::pbkdf2Sha256(password, salt.data(), salt.size(), iterations);
    return toHex(d.data(), d.size());
}

bool sameText(const std::string& a, const std::string& b) {
    // Compares without stopping early, so timing tells nothing of the hash.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool parseInt(const std::string& s, int& out) {
    if (s.empty() || s.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseList(const std::string& s, int* out) {
    std::stringstream ss(s);
    std::string item;
    int n = 0;
    while (std::getline(ss, item, ',')) {
        if (n >= STAGES || !parseInt(item, out[n])) return false;
        ++n;
    }
    return n == STAGES;
}

std::string urlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> form;
    std::stringstream ss(body);
    std::string pair;
    while (std::getline(ss, pair, '&')) {
        std::size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        form[urlDecode(pair.substr(0, eq))] = urlDecode(pair.substr(eq + 1));
    }
    return form;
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
    if (id.empty() || id.size() > 32) return false;
    for (unsigned char c : id)
        if (c < 0x21 || c > 0x7E || c == ',') return false;
    return true;
}

bool validPassword(const std::string& pw) {
    if (pw.size() < 4 || pw.size() > 32) return false;
    for (unsigned char c : pw)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

Account* findAccount(const std::string& id) {
    for (auto& a : accounts)
        if (a.id == id) return &a;
    return nullptr;
}

// ------------------------------------------------------------------ storage
void writeInts(std::ostream& o, const int* v, int n) {
    for (int i = 0; i < n; ++i) o << ' ' << v[i];
}

bool saveDb() {
    std::string tmp = dbPath + ".tmp";
    {
        std::ofstream o(tmp, std::ios::trunc);
        if (!o) return false;
        o << "velmora-rankd 1\n";
        for (const auto& a : accounts) {
            o << a.id << ' ' << a.salt << ' ' << a.hash << ' ' << a.iterations << ' ' << a.uploads << ' '
              << a.maxScore << ' ' << a.playTime << ' ' << a.totalRetry;
            writeInts(o, a.score, STAGES);
            writeInts(o, a.play, STAGES);
            writeInts(o, a.death, STAGES);
            writeInts(o, a.minRetry, STAGES);
            o << '\n';
        }
        o.flush();
        if (!o) return false;
    }
    return std::rename(tmp.c_str(), dbPath.c_str()) == 0;
}

bool loadDb() {
    std::ifstream in(dbPath);
    if (!in) return true;  // a new server starts empty
    std::string line;
    if (!std::getline(in, line) || line != "velmora-rankd 1") {
        std::fprintf(stderr, "velmora-rankd: %s is not a ranking file\n", dbPath.c_str());
        return false;
    }
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) continue;
        std::istringstream ls(line);
        Account a;
        ls >> a.id >> a.salt >> a.hash >> a.iterations >> a.uploads >> a.maxScore >> a.playTime >> a.totalRetry;
        for (int* arr : {a.score, a.play, a.death, a.minRetry})
            for (int i = 0; i < STAGES; ++i) ls >> arr[i];
        if (!ls || !validId(a.id) || findAccount(a.id)) {
            std::fprintf(stderr, "velmora-rankd: %s line %d skipped\n", dbPath.c_str(), lineNo);
            continue;
        }
        accounts.push_back(a);
    }
    return true;
}

// ---------------------------------------------------------------- the pages
struct Reply {
    int status = 200;
    std::string type = "text/plain; charset=Shift_JIS";
    std::string body;
};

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

Reply registerAccount(const std::map<std::string, std::string>& form) {
    Reply r;
    r.type = "text/html; charset=utf-8";
    auto id = form.count("id") ? form.at("id") : "";
    auto pw = form.count("password") ? form.at("password") : "";
    if (!validId(id)) {
        r.status = 400;
        r.body = page("The ID must be 1 to 32 printable characters without spaces or commas.");
    } else if (!validPassword(pw)) {
        r.status = 400;
        r.body = page("The password must be 4 to 32 printable characters.");
    } else if (findAccount(id)) {
        r.status = 409;
        r.body = page("That ID is taken. Please choose another.");
    } else {
        Account a;
        a.id = id;
        std::uint8_t salt[16];
        if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) {
            r.status = 500;
            r.body = page("The server could not create the account. Please try again.");
            return r;
        }
        a.salt = toHex(salt, sizeof salt);
        a.hash = hashPassword(pw, a.salt, a.iterations);
        accounts.push_back(a);
        if (!saveDb()) {
            accounts.pop_back();
            r.status = 500;
            r.body = page("The server could not store the account. Please try again.");
            return r;
        }
        r.body = page("Account " + id + " created.");
    }
    return r;
}

std::string accountNumbers(const Account& a) {
    std::string out;
    auto add = [&](int v) {
        if (!out.empty()) out += ',';
        out += std::to_string(v);
    };
    for (int* arr : {const_cast<int*>(a.score), const_cast<int*>(a.play), const_cast<int*>(a.death),
                     const_cast<int*>(a.minRetry)})
        for (int i = 0; i < STAGES; ++i) add(arr[i]);
    add(a.maxScore);
    add(a.playTime);
    add(a.totalRetry);
    add(a.uploads);
    return out;
}

Reply uploadScore(const std::map<std::string, std::string>& form) {
    Reply r;
    auto get = [&](const char* k) { return form.count(k) ? form.at(k) : std::string(); };
    Account* a = findAccount(get("id"));
    if (!a || !sameText(hashPassword(get("password"), a->salt, a->iterations), a->hash)) {
        r.body = "N";
        return r;
    }
    int maxScore = 0, playTime = 0, totalRetry = 0;
    int score[STAGES], play[STAGES], death[STAGES], minRetry[STAGES];
    if (!parseInt(get("maxScore"), maxScore) || !parseInt(get("playTime"), playTime) ||
        !parseInt(get("totalRetry"), totalRetry) || !parseList(get("stageScore"), score) ||
        !parseList(get("stagePlay"), play) || !parseList(get("stageDeath"), death) ||
        !parseList(get("stageMinRetry"), minRetry)) {
        r.status = 400;
        r.body = "bad upload form";
        return r;
    }
    // Keep each record at its best; counters only grow. Values outside what
    // the game can produce are brought into range.
    auto nonNeg = [](int v) { return std::max(v, 0); };
    a->maxScore = std::max(a->maxScore, nonNeg(maxScore));
    a->playTime = std::max(a->playTime, nonNeg(playTime));
    a->totalRetry = std::max(a->totalRetry, nonNeg(totalRetry));
    for (int i = 0; i < STAGES; ++i) {
        a->score[i] = std::max(a->score[i], std::clamp(score[i], 0, SCORE_CAP));
        a->play[i] = std::max(a->play[i], nonNeg(play[i]));
        a->death[i] = std::max(a->death[i], nonNeg(death[i]));
        int m = (minRetry[i] < 0 || minRetry[i] > NEVER_CLEARED) ? NEVER_CLEARED : minRetry[i];
        a->minRetry[i] = std::min(a->minRetry[i], m);
    }
    a->uploads += 1;
    if (!saveDb()) {
        r.status = 500;
        r.body = "cannot store";
        return r;
    }
    r.body = accountNumbers(*a);
    return r;
}

struct Entry {
    const Account* who;
    int value;
};

// The best LIST_MAX of the accounts that count, in the category's order;
// the sort is stable, so ties keep the order of registration.
void appendList(std::string& out, bool (*counts)(const Account&, int), int (*value)(const Account&, int),
                bool mostFirst, int stage) {
    std::vector<Entry> list;
    for (const auto& a : accounts)
        if (counts(a, stage)) list.push_back({&a, value(a, stage)});
    std::stable_sort(list.begin(), list.end(), [&](const Entry& x, const Entry& y) {
        return mostFirst ? x.value > y.value : x.value < y.value;
    });
    if (list.size() > LIST_MAX) list.resize(LIST_MAX);
    if (!out.empty()) out += ',';
    out += std::to_string(list.size());
    for (const auto& e : list) out += "," + e.who->id + "," + std::to_string(e.value);
}

Reply stageScores() {
    // The game passes over 0 in the first two categories and -1 in the last
    // two while reading a value, so such values are never listed.
    Reply r;
    for (int s = 0; s < STAGES; ++s)
        appendList(r.body, [](const Account& a, int s) { return a.score[s] > 0; },
                   [](const Account& a, int s) { return a.score[s]; }, true, s);
    for (int s = 0; s < STAGES; ++s)
        appendList(r.body, [](const Account& a, int s) { return a.play[s] > 0; },
                   [](const Account& a, int s) { return a.play[s]; }, true, s);
    for (int s = 0; s < STAGES; ++s)
        appendList(r.body, [](const Account& a, int s) { return a.play[s] > 0; },
                   [](const Account& a, int s) { return a.death[s]; }, true, s);
    for (int s = 0; s < STAGES; ++s)
        appendList(r.body, [](const Account& a, int s) { return a.minRetry[s] < NEVER_CLEARED; },
                   [](const Account& a, int s) { return a.minRetry[s]; }, false, s);
    return r;
}

Reply commonScores() {
    Reply r;
    appendList(r.body, [](const Account& a, int) { return a.maxScore > 0; },
               [](const Account& a, int) { return a.maxScore; }, true, 0);
    appendList(r.body, [](const Account& a, int) { return a.maxScore > 0; },
               [](const Account& a, int) { return a.totalRetry; }, false, 0);
    appendList(r.body, [](const Account& a, int) { return a.playTime > 0; },
               [](const Account& a, int) { return a.playTime; }, true, 0);
    // One trailing token, read and ignored by the game: the number of accounts.
    r.body += "," + std::to_string(accounts.size());
    return r;
}

// ------------------------------------------------------------------- HTTP
struct Request {
    std::string verb, path, body;
};

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        default: return "Error";
    }
}

void sendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void respond(int fd, const Reply& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
                       "\r\nContent-Type: " + r.type + "\r\nContent-Length: " + std::to_string(r.body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    sendAll(fd, head + r.body);
}

Reply errorReply(int status) {
    Reply r;
    r.status = status;
    r.body = std::string(reason(status)) + "\n";
    return r;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads one request; on a fault returns the status to answer with (0: just
// drop the connection).
int readRequest(int fd, Request& req) {
    const auto deadline = std::chrono::steady_clock::now() + REQUEST_DEADLINE;
    auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
    std::string data;
    char buf[2048];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > HEAD_MAX) return 431;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0 || late()) return 0;
        data.append(buf, static_cast<std::size_t>(n));
    }
    if (headEnd > HEAD_MAX) return 431;
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream rl(line);
    std::string version;
    rl >> req.verb >> req.path >> version;
    if (req.verb.empty() || req.path.empty() || version.rfind("HTTP/1.", 0) != 0) return 400;
    long long length = 0;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "content-length") {
            char* end = nullptr;
            length = std::strtoll(value.c_str(), &end, 10);
            if (*end || length < 0) return 400;
        } else if (name == "transfer-encoding") {
            return 501;
        }
    }
    if (length > static_cast<long long>(BODY_MAX)) return 413;
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < static_cast<std::size_t>(length)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0 || late()) return 0;
        req.body.append(buf, static_cast<std::size_t>(n));
    }
    req.body.resize(static_cast<std::size_t>(length));
    std::size_t q = req.path.find('?');
    if (q != std::string::npos) req.path.resize(q);
    return -1;
}

Reply route(const Request& req) {
    const std::string& p = req.path;
    if (p == "/usercreate/" || p == "/usercreate") {
        if (req.verb == "GET") {
            Reply r;
            r.type = "text/html; charset=utf-8";
            r.body = page("");
            return r;
        }
        if (req.verb == "POST") return registerAccount(parseForm(req.body));
        return errorReply(405);
    }
    bool known = p == "/usercreate/setscore_v21.php" || p == "/usercreate/getscore_v21.php" ||
                 p == "/usercreate/getcommonscore_v21.php";
    if (!known) return errorReply(404);
    if (req.verb != "POST") return errorReply(405);
    if (p == "/usercreate/setscore_v21.php") return uploadScore(parseForm(req.body));
    if (p == "/usercreate/getscore_v21.php") return stageScores();
    return commonScores();
}

void serve(int fd) {
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Request req;
    int fault = readRequest(fd, req);
    if (fault > 0) respond(fd, errorReply(fault));
    else if (fault < 0) respond(fd, route(req));
    // Read what the client still sends (a refused body) for a moment, so
    // closing does not reset the connection before it reads the answer.
    shutdown(fd, SHUT_WR);
    timeval brief{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
    char sink[4096];
    std::size_t drained = 0;
    ssize_t n;
    while (drained < 65536 && (n = recv(fd, sink, sizeof sink, 0)) > 0) drained += static_cast<std::size_t>(n);
    close(fd);
}

int usage(const char* message) {
    std::fprintf(stderr, "velmora-rankd: %s\nusage: velmora-rankd [--port N] [--bind ADDR] [--db FILE]\n", message);
    return 2;
}

bool selfTest() {
    rankd::Digest d = rankd::sha256("abc", 3);
    return toHex(d.data(), d.size()) == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string bindAddr = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
    if (!selfTest()) {
        std::fprintf(stderr, "velmora-rankd: hash self-test failed\n");
        return 1;
    }
    if (!loadDb()) return 1;
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return usage("cannot open a socket");
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, bindAddr.c_str(), &addr.sin_addr) != 1) return usage("bad bind address");
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0) {
        std::fprintf(stderr, "velmora-rankd: cannot listen on %s:%d: %s\n", bindAddr.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("listening on %s:%d\n", bindAddr.c_str(), ntohs(addr.sin_port));
    std::fflush(stdout);

    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            std::fprintf(stderr, "velmora-rankd: accept: %s\n", std::strerror(errno));
            return 1;
        }
        serve(fd);
    }
}
