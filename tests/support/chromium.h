// Chromium in headless mode, driven over its DevTools pipe as a player's
// browser: the service's pages and the browser build of the game are
// tested in it. Debian's chromium package (install-deps installs it).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// s as a JSON string, quoted.
std::string jsonString(const std::string& s);
// The JSON string that follows key in message, escapes undone, or "".
std::string stringAfter(const std::string& message, const std::string& key);

// Chromium in headless mode with its DevTools protocol on a pipe (fd 3 in,
// fd 4 out), one page attached.
class Chromium {
public:
    explicit Chromium(const std::filesystem::path& profile);
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;
    bool ok() const { return !session_.empty(); }

    // Sends a command (to the page when page is set) and returns its
    // answer, "" when none comes within 30 s.
    std::string call(const std::string& method, const std::string& params, bool page = false);
    // A JavaScript expression's value in the page, as text.
    std::string eval(const std::string& expression);
    // Loads url and waits for the page to be there.
    bool open(const std::string& url);
    // Waits (10 s at most) for a condition in the page to hold.
    bool waitFor(const std::string& condition);
    // Types text into the element with that id, as a keyboard would.
    void type(const std::string& element, const std::string& text);
    // The page's screen: width by height CSS pixels, a phone's or not.
    void screen(int width, int height, bool mobile);
    // The events (messages with a method and no id) that came while
    // waiting for answers: console calls and exceptions once Runtime.enable
    // was sent, and so on.
    const std::vector<std::string>& events() const { return events_; }

private:
    std::vector<std::string> events_;
    pid_t pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    int lastId_ = 0;
    std::string session_;
    std::string buffer_;
};

// True when the page is no wider than the screen (nothing to scroll
// sideways) and has no script of its own.
extern const char* const FITS_A_PHONE;

}  // namespace testing_support
