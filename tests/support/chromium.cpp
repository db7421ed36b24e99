/*
 * Starts headless Chromium as a child process and drives it with the DevTools protocol over two
 * pipes, each message ending in a NUL byte. The constructor forks and runs the browser, then
 * creates a blank page and attaches to it; the session id it gets back is what ok() checks. call()
 * numbers each command, writes it, and reads until the answer with that number arrives, keeping
 * the events it passes on the way. eval, open, waitFor, type and screen are all built on call.
 * jsonString and stringAfter build and pick apart JSON as plain text, without a parser.
 */
#include "support/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace testing_support {

namespace {

// One byte below 0x80, two below 0x800, three below 0x10000, else four; 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string stringAfter(const std::string& message, const std::string& key) {
    // Takes the first "key":" at any depth of nesting; a key whose value is not a string is not
    // matched.
    std::size_t at = message.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    std::string out;
    // The value starts four characters past the key (two quotes, the colon, the opening quote) and
    // ends at the first unescaped quote.
    for (std::size_t i = at + key.size() + 4; i < message.size() && message[i] != '"'; ++i) {
        if (message[i] != '\\') {
            out += message[i];
            continue;
        }
        char e = message[++i];
        if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == 'u') {
            unsigned cp = static_cast<unsigned>(std::stoul(message.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && message.compare(i + 1, 2, "\\u") == 0) {
                unsigned low = static_cast<unsigned>(std::stoul(message.substr(i + 3, 4), nullptr, 16));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(out, cp);
        } else out += e;
    }
    return out;
}

Chromium::Chromium(const std::filesystem::path& profile) {
    int in[2], out[2];
    // On failure pid_ stays -1 and session_ stays empty, so ok() is false and the destructor kills
    // nothing.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // --remote-debugging-pipe reads commands on fd 3 and writes on fd 4; the originals above 4
        // are closed so the browser does not hold extra ends open.
        dup2(in[0], 3);
        dup2(out[1], 4);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd > 4) close(fd);
        // Its own chatter goes beside the profile.
        std::string log = profile.string() + ".log";
        int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
            if (logFd > 4) close(logFd);
        }
        std::string dataDir = "--user-data-dir=" + profile.string();
        execlp("chromium", "chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
               "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--password-store=basic", "--mute-audio",
               "--remote-debugging-pipe", dataDir.c_str(), "about:blank", static_cast<char*>(nullptr));
        // Reached only when exec fails.
        _exit(127);
    }
    // With the child's ends closed here, a browser that exits shows up as end of file or a failed
    // write.
    close(in[0]);
    close(out[1]);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    // flatten lets later page commands name the session inside the message itself (see call).
    std::string target = stringAfter(call("Target.createTarget", "{\"url\":\"about:blank\"}"), "targetId");
    if (target.empty()) return;
    session_ = stringAfter(call("Target.attachToTarget", "{\"targetId\":" + jsonString(target) + ",\"flatten\":true}"),
                           "sessionId");
}

Chromium::~Chromium() {
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    if (pid_ > 0) {
        // waitpid reaps the killed child so no zombie stays.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Chromium::call(const std::string& method, const std::string& params, bool page) {
    int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
    if (page) message += ",\"sessionId\":" + jsonString(session_);
    message += "}";
    // The NUL is what frames each message on the pipe.
    message.push_back('\0');
    if (write(toBrowser_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) return "";
    const std::string mark = "{\"id\":" + std::to_string(id) + ",";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::size_t end;
        // Bytes after the last NUL stay in buffer_ for the next call; answers with other ids are
        // dropped.
        while ((end = buffer_.find('\0')) != std::string::npos) {
            std::string one = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (one.rfind(mark, 0) == 0) return one;
            if (one.rfind("{\"method\":", 0) == 0) events_.push_back(one);
        }
        // One 30-second deadline covers all reads; a poll timeout, an error or end of file returns
        // "".
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        pollfd p{fromBrowser_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return "";
        char buf[65536];
        ssize_t n = read(fromBrowser_, buf, sizeof buf);
        if (n <= 0) return "";
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Chromium::eval(const std::string& expression) {
    std::string answer = call(
        "Runtime.evaluate", "{\"expression\":" + jsonString("String(" + expression + ")") + ",\"returnByValue\":true}", true);
    return stringAfter(answer, "value");
}

bool Chromium::open(const std::string& url) {
    call("Page.navigate", "{\"url\":" + jsonString(url) + "}", true);
    // The href check keeps the previous page's finished load from counting; url must equal
    // location.href exactly.
    return waitFor("document.readyState === 'complete' && location.href === " + jsonString(url));
}

bool Chromium::waitFor(const std::string& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (eval(condition) == "true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Chromium::type(const std::string& element, const std::string& text) {
    // insertText goes to whatever has focus.
    eval("document.getElementById(" + jsonString(element) + ").focus()");
    call("Input.insertText", "{\"text\":" + jsonString(text) + "}", true);
}

void Chromium::screen(int width, int height, bool mobile) {
    call("Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":" + (mobile ? "2" : "1") + ",\"mobile\":" + (mobile ? "true" : "false") + "}",
         true);
}

// Meant for eval or waitFor, which turn it into "true" or "false".
const char* const FITS_A_PHONE =
    "document.documentElement.scrollWidth <= window.innerWidth && document.scripts.length === 0 && "
    "document.querySelector('meta[name=viewport]') !== null";

}  // namespace testing_support
