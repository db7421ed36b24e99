/*
 * A loopback HTTP server for tests that gives each accepted connection its own thread, reads one
 * request, records its path and full text, then answers or misbehaves as the last matching
 * HostileReply registered through on() says. The constructor binds a kernel-chosen port and starts
 * the accept thread. The replies, recorded requests and connection threads are shared under
 * mutex_. Every loop polls stop_ in 20 or 50 ms steps, so the destructor can join all threads. A
 * reply registered with on() applies only to requests read after it is added.
 */
#include "hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// The reason phrase is "OK" for 200, the long form for 500, and "Status" for anything else, so 404
// gives "HTTP/1.1 404 Status". Each header in headers must end in CRLF, because the string is
// spliced in just before Connection.
std::string httpReply(int status, const std::string& body, const std::string& headers) {
    std::string reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

HostileServer::HostileServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket fails, listener_ stays negative, no thread starts and port_ is never set from a
    // bound address.
    if (listener_ < 0) return;
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname then reads back which one it chose.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // On any failure the socket is closed and listener_ is set to -1, so the destructor does not
    // close it a second time.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, only after port_ holds the bound port.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// stop_ is set first, so acceptLoop, serve, pause and sendAll each notice it within one poll or
// sleep step. The acceptor is joined before connections_ is swapped out, so no thread can be added
// after the swap and then be missed by the joins.
HostileServer::~HostileServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    // The listener is closed only after every thread has been joined, so acceptLoop never polls a
    // closed descriptor.
    if (listener_ >= 0) ::close(listener_);
}

void HostileServer::on(const HostileReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(reply);
}

std::vector<std::string> HostileServer::paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

std::vector<std::string> HostileServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestTexts_;
}

// The 50 ms poll timeout lets the loop recheck stop_. Each connection thread closes its own fd
// after serve. Threads stay in connections_ until the destructor joins them.
void HostileServer::acceptLoop() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// Waits ms milliseconds, in small steps; false when the server is stopping.
bool HostileServer::pause(int ms) {
    // The wait goes in 20 ms steps, so stopping interrupts it within one step; pause(1000) sleeps
    // up to 50 times.
    for (int waited = 0; waited < ms; waited += 20) {
        if (stop_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stop_;
}

// Returns true only once all n bytes are sent; a poll timeout just retries. MSG_NOSIGNAL turns a
// send to a closed peer into a failed return instead of SIGPIPE.
bool HostileServer::sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        if (stop_) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;  // the client has gone
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reading stops once the blank line and the announced body are in. Only the exact spelling
// "Content-Length:" found before the end of the head is read, and the number starts 15 bytes
// later, past that label. With no such header, want stays 0.
void HostileServer::serve(int fd) {
    // The request: the head, then as much body as it announces.
    std::string in;
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    char buf[4096];
    while (!stop_) {
        if (headEnd == std::string::npos) {
            headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                headEnd += 4;
                std::size_t cl = in.find("Content-Length:");
                if (cl != std::string::npos && cl < headEnd)
                    want = static_cast<std::size_t>(std::strtoul(in.c_str() + cl + 15, nullptr, 10));
            }
        }
        if (headEnd != std::string::npos && in.size() >= headEnd + want) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        // If the client closes or recv fails before the request is complete, nothing is recorded
        // and no reply is chosen.
        if (r <= 0) return;
        in.append(buf, static_cast<std::size_t>(r));
    }
    if (stop_) return;
    // The path is the text between the first two spaces of the request line.
    std::size_t sp1 = in.find(' ');
    std::size_t sp2 = in.find(' ', sp1 + 1);
    std::string path = in.substr(sp1 + 1, sp2 - sp1 - 1);

    HostileReply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
        requestTexts_.push_back(in);
        // Later entries overwrite earlier ones, so the last registered reply whose path is empty
        // or equal to this path wins.
        for (const auto& r : replies_)
            if (r.path.empty() || r.path == path) reply = r;
    }
    requests_ += 1;

    switch (reply.mode) {
        case Misbehaviour::Reply: {
            std::string out = httpReply(reply.status, reply.body, reply.headers);
            sendAll(fd, out.data(), out.size());
            break;
        }
        // The connection is held open without a byte until the server stops.
        case Misbehaviour::NeverAnswer:
            while (pause(1000)) {
            }
            break;
        // One byte a second, with no extra headers, until the whole reply is sent, the client
        // leaves or the server stops.
        case Misbehaviour::Drip: {
            std::string out = httpReply(reply.status, reply.body);
            for (char c : out)
                if (!sendAll(fd, &c, 1) || !pause(1000)) break;
            break;
        }
        // Flood announces floodBytes and sends exactly that many. Endless sends no length and goes
        // on until a send fails or stop_ is set. The block repeats "1234567," 8192 times, which is
        // exactly 65536 bytes.
        case Misbehaviour::Flood:
        case Misbehaviour::Endless: {
            const bool endless = reply.mode == Misbehaviour::Endless;
            std::string head = endless ? std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
                                       : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.floodBytes) +
                                             "\r\nConnection: close\r\n\r\n";
            if (!sendAll(fd, head.data(), head.size())) break;
            // Numbers and commas, so the readers have something to chew on.
            std::string block;
            while (block.size() < 65536) block += "1234567,";
            // Endless: until the client hangs up or the server stops.
            for (std::size_t sent = 0; endless || sent < reply.floodBytes;) {
                // With floodBytes of 100000, the first send is 65536 bytes and the second is
                // 34464.
                std::size_t n = endless ? block.size() : std::min(block.size(), reply.floodBytes - sent);
                if (!sendAll(fd, block.data(), n)) break;
                sent += n;
                floodSent_ += n;
            }
            break;
        }
        // The status line is cut off inside its reason phrase.
        case Misbehaviour::CutHead: {
            const char part[] = "HTTP/1.1 200 O";
            sendAll(fd, part, sizeof part - 1);
            break;
        }
        // The status and a header arrive, but the blank line that ends the head never does.
        case Misbehaviour::CutAfterStatus: {
            const char part[] = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n";
            sendAll(fd, part, sizeof part - 1);
            break;
        }
        // The declared length is five times the body, so a 4-byte body claims 20 bytes and only 4
        // arrive before the shutdown.
        case Misbehaviour::CutBody: {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.body.size() * 5) +
                               "\r\nConnection: close\r\n\r\n";
            std::string out = head + reply.body;
            sendAll(fd, out.data(), out.size());
            break;
        }
        // Nothing is sent; the request is still recorded and counted before the socket is shut
        // down.
        case Misbehaviour::Hangup:
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
}
