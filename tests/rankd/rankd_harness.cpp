/*
 * Runs a velmora-rankd process and the headless game for the tests. Rankd forks the server on port
 * 0 with the limit options, learns its port from the "listening on" line in access.log, and on
 * destruction stops it with SIGTERM and requires a clean exit. Conn is a raw TCP connection from a
 * chosen local address. request builds HTTP/1.1 text, roundTrip sends it over a new Conn, and
 * parseReply splits the reply into status, lower-cased headers and body. GameFolder builds a game
 * folder of symlinks to the built data, writes a save through the progress state, and runs the
 * headless binary on a scripted input. The remaining helpers build urlencoded forms and split
 * comma-separated reply numbers.
 */
#include "rankd_harness.h"

#include <gtest/gtest.h>

#include "frame/progress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace rankd_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Returns the milliseconds left until end, clamped to 0. Once the deadline has passed, poll
// therefore returns at once; a negative timeout would make it wait without end.
int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Rankd::Rankd(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    std::string bin = std::string(GAME_DIR) + "/velmora-rankd";
    fs::path out = dir / "access.log", err = dir / "error.log";
    // Logs of an earlier server in the same folder must not be read as ours.
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    // The child sends stdout to access.log and stderr to error.log and works in dir. Any failure
    // before exec ends it with status 127.
    pid_ = fork();
    if (pid_ == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        // "--port 0" lets the server pick a free port, which it then reports in its log.
        std::vector<std::string> all = {bin, "--port", "0"};
        // A test plays many players from one address: registrations and
        // uploads are not limited unless the test sets their limits.
        for (const char* option : {"--registrations", "--uploads-per-account", "--uploads-per-address",
                                   "--packs-per-account", "--packs-per-address"})
            if (std::find(args.begin(), args.end(), option) == args.end()) all.insert(all.end(), {option, "0,1"});
        // The test's own options follow the defaults. A limit option the test passes itself is not
        // given its default as well.
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of all, which live until execv replaces the process.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    // "listening on 127.0.0.1:PORT", or the process ends.
    auto end = Clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms for up to 30 seconds.
    while (Clock::now() < end) {
        std::string log = readFile(out);
        std::size_t at = log.find("listening on ");
        // Only a line that is complete through its newline is parsed, so a half-written line is
        // never read as the port.
        std::size_t eol = at == std::string::npos ? at : log.find('\n', at);
        if (eol != std::string::npos) {
            std::size_t colon = log.rfind(':', eol);
            port_ = std::atoi(log.c_str() + colon + 1);
            return;
        }
        int status = 0;
        // A server that exits before it listens is reaped here. pid_ becomes -1, so stop and the
        // destructor then do nothing.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Rankd::~Rankd() {
    if (pid_ <= 0) return;
    // Stopped as an operator would: it must end cleanly (in the sanitizer
    // build, with no report either).
    int status = stop(SIGTERM);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "velmora-rankd did not end cleanly (status " << status << "):\n" << errorLog();
}

// Sends sig, waits for the process and returns the raw wait status. When no process is running, it
// returns -1.
int Rankd::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

std::string Rankd::accessLog() const { return readFile(dir_ / "access.log"); }
std::string Rankd::errorLog() const { return readFile(dir_ / "error.log"); }

// Writes to the server's /proc clear_refs file and returns whether the write went through.
bool Rankd::resetPeak() const {
    std::ofstream out("/proc/" + std::to_string(pid_) + "/clear_refs");
    out << "5\n";
    out.flush();
    return out.good();
}

// Finds the first line of the server's /proc status file that starts with key and returns the
// number after it, since atol skips the spaces. "VmRSS:   1234 kB" with key "VmRSS:" gives 1234.
// No such line gives -1.
long Rankd::statusKb(const char* key) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Binding to from before connecting makes the server see that source address. On any failure fd_
// stays -1.
Conn::Conn(int port, const char* from) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    int one = 1;
    // Small requests leave at once rather than waiting to be merged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A server that neither reads nor closes fails a send instead of
    // hanging the test.
    timeval limit{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Conn::~Conn() {
    if (fd_ >= 0) close(fd_);
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE. An error, a zero-byte send or the 20-second send timeout gives false.
bool Conn::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Starts with the bytes readReply kept over and reads until the peer closes, an error, or the
// single overall deadline.
std::string Conn::readAll(int timeoutMs) {
    std::string out = std::move(pending_);
    pending_.clear();
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) break;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Returns exactly one reply: the head through the blank line plus Content-Length bytes of body, or
// no body when that header is absent. Bytes beyond the reply wait in pending_ for the next read.
// With a 100-byte head, a length of 20 and 150 bytes received, it returns 120 and keeps 30. On
// timeout or close it returns what it has.
std::string Conn::readReply(int timeoutMs) {
    std::string got = std::move(pending_);
    pending_.clear();
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        std::size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos) {
            Reply r = parseReply(got.substr(0, head + 4));
            std::size_t length = 0;
            if (r.headers.count("content-length")) length = std::strtoul(r.headers["content-length"].c_str(), nullptr, 10);
            if (got.size() >= head + 4 + length) {
                pending_ = got.substr(head + 4 + length);
                got.resize(head + 4 + length);
                return got;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) return got;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// Bytes that arrive are read and dropped. It returns true when the peer closes or errors within
// the time, and false when the time runs out with the connection still open.
bool Conn::closedWithin(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) return false;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

// Without an "HTTP/1." start and a blank line, it returns an empty Reply. The status is read after
// the nine bytes of "HTTP/1.x ". Header names are lower-cased, a repeated name keeps its last
// value, and leading spaces of a value are dropped.
Reply parseReply(const std::string& raw, std::string* rest) {
    Reply r;
    std::size_t head = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || head == std::string::npos) return r;
    r.status = std::atoi(raw.c_str() + 9);
    std::istringstream lines(raw.substr(0, head));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    std::size_t length = raw.size() - head - 4;
    // The body is cut to Content-Length when more bytes are present, and rest receives the bytes
    // after it.
    if (r.headers.count("content-length")) length = std::min<std::size_t>(length, std::strtoul(r.headers["content-length"].c_str(), nullptr, 10));
    r.body = raw.substr(head + 4, length);
    if (rest) *rest = raw.substr(head + 4 + length);
    return r;
}

std::string request(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& extraHeaders) {
    // Connection: close makes the server end the connection after its reply. extraHeaders must end
    // each line with "\r\n".
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders;
    // Only a POST gets a content type and a length; a GET goes with neither.
    if (method == "POST") r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// Uses a new connection each time and returns an empty Reply when connecting or sending fails.
Reply roundTrip(int port, const std::string& raw, const char* from, int timeoutMs) {
    Conn c(port, from);
    if (!c.ok() || !c.send(raw)) return {};
    return parseReply(c.readReply(timeoutMs));
}

Reply post(int port, const std::string& path, const std::string& body, const char* from) {
    return roundTrip(port, request("POST", path, body), from);
}

GameFolder::GameFolder(const fs::path& dir) : game_(dir / "game") {
    fs::create_directories(game_ / "data");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(GAME_DIR) / "data"))
        if (e.path().filename() != "txt") fs::create_symlink(e.path(), game_ / "data" / e.path().filename(), ec);
    fs::create_directory_symlink(fs::path(GAME_DIR) / "data2", game_ / "data2", ec);
}

// Builds the save through the process-wide progress state: cleared, reset, then stage 0's score
// and plays and the max score are set before the state is serialised into HiScore.dat.
void GameFolder::writeSave(int score, int plays) const {
    clearProgress();
    resetProgress();
    stageScore[0] = score;
    stagePlay[0] = plays;
    maxScore = score;
    auto bytes = progressToBytes();
    std::ofstream(game_ / "HiScore.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string GameFolder::save() const { return readFile(game_ / "HiScore.dat"); }

GameFolder::Outcome GameFolder::run(const std::string& inputScript, const std::vector<std::string>& args) const {
    // The script goes to input.txt, and the binary runs from the folder through the shell with
    // each argument single-quoted. Only stdout is collected. A run that ends without a normal exit
    // gives -1.
    std::ofstream(game_ / "input.txt") << inputScript;
    std::string cmd = "cd '" + game_.string() + "' && '" + std::string(HEADLESS_BIN) + "' --input input.txt";
    for (const std::string& a : args) cmd += " '" + a + "'";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string GameFolder::accountAndUpload() {
    // The logo hands over to the title in frame 119; the sixth title item
    // is the account scene.
    const std::pair<long long, const char*> presses[] = {
        {130, "down"}, {138, "down"}, {146, "down"}, {154, "down"}, {162, "down"}, {170, "z"}, {180, "down"},
        {182, "z"},    {184, "down"}, {186, "z"},    {188, "down"}, {190, "z"},    {200, "z"},  {202, "down"},
        {204, "z"},
    };
    std::ostringstream s;
    // Each press lasts one frame and is followed by a release: {130, "down"} writes "130 down\n131
    // -\n".
    for (const auto& [f, keys] : presses) s << f << ' ' << keys << '\n' << f + 1 << " -\n";
    return s.str();
}

// Retries a 503 for up to 60 seconds, sleeping for Retry-After seconds, or 1 when that header is
// missing, and never less than 1.
Reply postPatiently(int port, const std::string& path, const std::string& body, const char* from) {
    auto until = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        Reply r = post(port, path, body, from);
        if (r.status != 503 || Clock::now() >= until) return r;
        int wait = r.headers.count("retry-after") ? std::atoi(r.headers["retry-after"].c_str()) : 1;
        std::this_thread::sleep_for(std::chrono::seconds(std::max(1, wait)));
    }
}

// Letters, digits and "-_.~" stay as they are, and every other byte becomes %XX in uppercase hex,
// so "a b" gives "a%20b" and each UTF-8 byte is encoded on its own.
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

std::string registration(const std::string& id, const std::string& password) {
    return "id=" + percentEncode(id) + "&password=" + percentEncode(password);
}

std::string uploadForm(const std::string& id, const std::string& password, int score, int plays, int playTime,
                       int totalRetry) {
    // Builds 20 values: first, then 19 copies of rest. list(900, 0) gives "900,0,...,0", and
    // stageMinRetry is 0 followed by 9999s.
    auto list = [](int first, int rest) {
        std::string s = std::to_string(first);
        for (int i = 1; i < 20; ++i) s += "," + std::to_string(rest);
        return s;
    };
    return registration(id, password) + "&maxScore=" + std::to_string(score) + "&playTime=" +
           std::to_string(playTime) + "&totalRetry=" + std::to_string(totalRetry) + "&stageScore=" + list(score, 0) +
           "&stagePlay=" + list(plays, 0) + "&stageDeath=" + list(plays, 0) + "&stageMinRetry=" + list(0, 9999);
}

// Splits comma-separated integers. Any empty piece, or one holding anything but digits and "-",
// gives an empty vector for the whole reply. "3,-1,20" gives {3, -1, 20}, while "" and "3,4\n"
// give {}.
std::vector<long long> numbers(const std::string& reply) {
    std::vector<long long> out;
    std::size_t at = 0;
    while (at <= reply.size()) {
        std::size_t comma = reply.find(',', at);
        std::string piece = reply.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (piece.empty() || piece.find_first_not_of("-0123456789") != std::string::npos) return {};
        out.push_back(std::atoll(piece.c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

}  // namespace rankd_test
