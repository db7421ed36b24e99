// Kit lifecycle, frame, input word, clock and random numbers.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/headless.h"
#include "platform/http.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {

std::unique_ptr<Backend> makeHeadlessBackend(const HeadlessOptions& options);

namespace detail {
KitState& state() {
    static KitState s;
    return s;
}
}  // namespace detail

using detail::state;

void selectWindowBackend() {
    state().backend = makeWindowBackend();
    setHttpJobsWait(false);
}

void selectHeadlessBackend(const HeadlessOptions& options) {
    state().backend = makeHeadlessBackend(options);
    // A run of the same script meets each reply on the same frame.
    setHttpJobsWait(true);
}

void setWindowTitle(const char* title) { state().title = title ? title : ""; }

void setWindowMode(int windowed) {
    auto& s = state();
    s.windowed = windowed != 0;
    if (!s.initialised) return;
    s.backend->setWindowed(s.windowed);
    // The game reloads every picture after a switch (its handles are not
    // kept across one), so the old ones go now and the reload never piles
    // up copies.
    detail::releaseAllImages();
}

void setGraphMode(int, int, int, int) {
    // The logical screen is always 640x480 in 32-bit colour; refresh is
    // paced by the kit at 60 updates a second whatever the monitor does.
}

int init() {
    auto& s = state();
    if (!s.backend) selectWindowBackend();
    if (!s.backend->open(s.title, s.windowed)) return -1;
    s.heldThroughBox = 0;
    detail::initText();
    s.initialised = true;
    clearScreen();
    return 0;
}

void end() {
    auto& s = state();
    if (!s.initialised) return;
    endHttpJobs();
    detail::shutdownSound();
    detail::releaseAllImages();
    detail::shutdownText();
    s.backend->close();
    s.initialised = false;
}

int processMessage() {
    auto& s = state();
    if (!s.initialised) return -1;
    if (!s.backend->pumpEvents()) return 0;
    return s.backend->budgetUsed() ? 1 : -1;
}

void clearScreen() {
    if (!state().drawing) return;
    detail::beginFrame();
}

void flip() {
    auto& s = state();
    detail::finishDrawing();
    if (!s.initialised) return;
    s.backend->present(s.canvas.px.data());
}

const std::uint32_t* screenPixels() {
    detail::finishDrawing();
    return state().canvas.px.data();
}

std::uint32_t getJoypadInputState(int) {
    auto& s = state();
    if (!s.initialised) return 0;
    const std::uint32_t word = s.backend->inputWord();
    s.heldThroughBox &= word;
    return word & ~s.heldThroughBox;
}

int takePressedInput() {
    auto& s = state();
    return s.initialised ? s.backend->takePressed() : NO_INPUT;
}

bool isInputDown(int code) {
    auto& s = state();
    return s.initialised && code != NO_INPUT && s.backend->inputDown(code);
}

PointerState getPointerState() {
    auto& s = state();
    if (!s.initialised) return {};
    return s.backend->pointer();
}

bool isF1Down() {
    auto& s = state();
    return s.initialised && s.backend->f1Down();
}

int inputString(int x, int y, int maxChars, char* out, bool cancelAllowed, bool masked) {
    auto& s = state();
    if (!s.initialised || !out || maxChars < 0) return -1;
    std::string text;
    // The box is drawn over the picture so far, at once, outside the
    // frame's list; asked before this frame drew anything, over the
    // picture last shown rather than the frame's bare clear.
    if (s.recording && s.ops.size() <= 1) {
        s.recording = false;
        s.ops.clear();
    }
    detail::forgetShown();
    int r = s.backend->textInput(x, y, maxChars, text, cancelAllowed, s.canvas.px.data(), masked);
    s.dirtyValid = false;
    s.heldThroughBox = s.backend->inputWord();
    if (r == 1) {
        std::string sjis = utf8ToSjis(text);
        // Never more bytes than the caller's buffer holds; do not cut a
        // double-byte character in half.
        const std::size_t n = sjisWholePrefix(sjis.c_str(), std::min(sjis.size(), static_cast<std::size_t>(maxChars)));
        sjis.resize(n);
        std::copy(sjis.begin(), sjis.end(), out);
        out[n] = 0;
    }
    return r;
}

int getNowCount() {
    auto& s = state();
    if (s.backend) return s.backend->clockMs();
    return 0;
}

namespace {
// xorshift128+: small, fast and the same on every machine, so seeded
// headless runs repeat exactly.
std::uint64_t rngState[2] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
std::uint64_t nextRandom() {
    std::uint64_t s1 = rngState[0];
    const std::uint64_t s0 = rngState[1];
    rngState[0] = s0;
    s1 ^= s1 << 23;
    rngState[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
    return rngState[1] + s0;
}
}  // namespace

void seedRandom(std::uint32_t seed) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    for (auto& part : rngState) {
        z += 0x9E3779B97F4A7C15ull;
        std::uint64_t v = z;
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
        part = v ^ (v >> 31);
    }
}

int getRand(int max) {
    if (max <= 0) return 0;
    return static_cast<int>(nextRandom() % (static_cast<std::uint64_t>(max) + 1));
}

void openUrl(const char* url) {
    auto& s = state();
    if (!url) return;
    if (!s.backend) selectWindowBackend();
    s.backend->openUrl(url);
}

void showFatalError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    if (state().backend) state().backend->showError(message);
}

namespace {
void sleepFor(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

void Backend::pause(int ms) { sleepFor(ms); }

void sleepMs(int ms) {
    // Before a backend is chosen (a tool, a test of the HTTP client) the
    // machine's time is the only time there is.
    if (state().backend) state().backend->pause(ms);
    else sleepFor(ms);
}

}  // namespace kit
