#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

// Returns "" when the header is absent. When found is given, it also reports presence, so a
// missing header can be told from an empty one.
std::string ReceivedRequest::header(const std::string& name, bool* found) const {
    // httplib's header map compares names without case.
    const auto it = headers.find(name);
    if (found) *found = it != headers.end();
    return it != headers.end() ? it->second : "";
}

LoopbackServer::LoopbackServer() {
    // The handler is registered under ".*" for each verb, so every path reaches answer().
    const httplib::Server::Handler handler = [this](const httplib::Request& req, httplib::Response& res) {
        answer(req, res);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Options(".*", handler);
    server_.set_tcp_nodelay(true);
    // One request per connection, as the game's client makes them.
    server_.set_keep_alive_max_count(1);
    // The system picks a free port. On failure port_ stays at zero or below, no thread starts, and
    // the fixture's check stops the test.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is running.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    // joinable() covers the failed-bind case, where no thread was started.
    if (thread_.joinable()) thread_.join();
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
    // Returns a copy taken under the lock, since the server thread may append while a test reads.
    return received_;
}

int LoopbackServer::requestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(received_.size());
}

void LoopbackServer::answer(const httplib::Request& req, httplib::Response& res) {
    // Used when no scripted reply matches the request.
    ScriptedReply reply{500, "no scripted reply", {}, ""};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({req.method, req.path, req.body, req.headers, req.target, req.files});
        // A reply with an empty path matches any request.
        auto match = [&](const ScriptedReply& r) { return r.path.empty() || r.path == req.path; };
        // Queued replies come first, in push order, and are erased when used; replies from
        // always() stay for later requests.
        auto q = std::find_if(queue_.begin(), queue_.end(), match);
        if (q != queue_.end()) {
            reply = *q;
            queue_.erase(q);
        } else {
            auto a = std::find_if(always_.begin(), always_.end(), match);
            if (a != always_.end()) reply = *a;
        }
    }
    res.status = reply.status;
    if (reply.pieces.empty()) {
        res.set_content(reply.body, "text/html");
        return;
    }
    // Piece sizes as sent: each one asked for, then the rest at once. The
    // length is announced, so the pieces go out as they are, unchunked.
    std::vector<std::size_t> sizes;
    std::size_t pos = 0;
    for (std::size_t piece : reply.pieces) {
        if (pos >= reply.body.size()) break;
        sizes.push_back(std::min(piece, reply.body.size() - pos));
        pos += sizes.back();
    }
    if (pos < reply.body.size()) sizes.push_back(reply.body.size() - pos);
    res.set_content_provider(reply.body.size(), "text/html",
                             [body = reply.body, sizes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Each call writes one whole piece, so the offset always falls on
                                 // a piece boundary and the walk ends with i at the next piece.
                                 // Every piece but the first waits 30 ms.
                                 std::size_t at = 0, i = 0;
                                 while (at < offset) at += sizes[i++];
                                 if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                 return sink.write(body.data() + offset, sizes[i]);
                             });
}

// Binds a loopback socket to port 0 so the system picks a port, reads that port back, and closes
// the socket without listening. It returns 0 if any step fails.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
