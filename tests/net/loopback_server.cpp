#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace {
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int listenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}
}  // namespace

std::string ReceivedRequest::header(const std::string& name, bool* found) const {
    std::istringstream in(head);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (lower(line.substr(0, colon)) == lower(name)) {
            if (found) *found = true;
            std::string v = line.substr(colon + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        }
    }
    if (found) *found = false;
    return "";
}

LoopbackServer::LoopbackServer() {
    listener_ = listenLoopback(port_);
    if (listener_ >= 0) thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void LoopbackServer::push(const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(reply);
}

void LoopbackServer::always(const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    always_.push_back(reply);
}

std::vector<ReceivedRequest> LoopbackServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int LoopbackServer::requestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(received_.size());
}

void LoopbackServer::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd >= 0) serve(fd);
    }
}

void LoopbackServer::serve(int fd) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string data;
    char buf[4096];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ReceivedRequest req;
    req.head = data.substr(0, headEnd + 2);
    std::istringstream rl(req.head);
    rl >> req.verb >> req.path;
    std::size_t length = std::strtoul(req.header("Content-Length").c_str(), nullptr, 10);
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < length) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.body.append(buf, static_cast<std::size_t>(n));
    }

    ScriptedReply reply;
    reply.status = 500;
    reply.body = "no scripted reply";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(req);
        auto match = [&](const ScriptedReply& r) { return r.path.empty() || r.path == req.path; };
        auto q = std::find_if(queue_.begin(), queue_.end(), match);
        if (q != queue_.end()) {
            reply = *q;
            queue_.erase(q);
        } else {
            auto a = std::find_if(always_.begin(), always_.end(), match);
            if (a != always_.end()) reply = *a;
        }
    }
    if (!reply.silent) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nContent-Length: " +
                          std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::size_t pos = 0;
        for (std::size_t piece : reply.pieces) {
            if (pos >= reply.body.size()) break;
            std::size_t n = std::min(piece, reply.body.size() - pos);
            send(fd, reply.body.data() + pos, n, MSG_NOSIGNAL);
            pos += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (pos < reply.body.size()) send(fd, reply.body.data() + pos, reply.body.size() - pos, MSG_NOSIGNAL);
    }
    shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
}

int closedPort() {
    int port = 0;
    int fd = listenLoopback(port);
    if (fd >= 0) close(fd);
    return port;
}
