// The browser's machine: the picture to the page's canvas, the keyboard
// and mouse through html5.h's callbacks, game controllers through the
// Gamepad API, sound through WebAudio, the player's folder kept in IndexedDB.
// Built by the web build only (web/CMakeLists.txt), in place of the
// window's SDL backend; the page's side is web/velmora_library.js.
//
// The game's loop blocks as it does natively: each frame's present() yields
// to the browser (ASYNCIFY turns the wait into a return to the event loop),
// which delivers the keys pressed meanwhile.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dom_keys.h"
#include "platform/frame_pacer.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/text_input.h"
#include "platform/web.h"

extern "C" {
// web/velmora_library.js
void velmora_web_present(const std::uint32_t* pixels, int frame);
int velmora_web_hidden();
void velmora_web_open_url(const char* url);
void velmora_web_show_error(const char* message);
void velmora_web_fullscreen(int on);
char* velmora_web_script();
void velmora_web_sync_files();
int velmora_audio_load(const char* path);
void velmora_audio_free(int sound);
int velmora_audio_play(int sound, int loop);
void velmora_audio_stop(int channel);
void velmora_audio_volume(int channel, double volume);
int velmora_audio_playing(int channel);
void velmora_audio_music(const char* path, int loop);
void velmora_audio_stop_music();
void velmora_audio_music_volume(double volume);
void velmora_audio_suspend(int suspended);
}

namespace kit {

// A script of the page's is played by the headless machine's input.
std::unique_ptr<Backend> makeHeadlessBackend(const HeadlessOptions& options);

namespace {

// The sounds are decoded by the browser (decodeAudioData) from the files
// the game ships; a sound still being decoded when asked for stays silent.
class WebAudio final : public AudioDevice {
public:
    void* loadChunk(const std::string& path) override {
        const int id = velmora_audio_load(path.c_str());
        return id > 0 ? reinterpret_cast<void*>(static_cast<std::intptr_t>(id)) : nullptr;
    }
    void freeChunk(void* chunk) override {
        if (chunk) velmora_audio_free(idOf(chunk));
    }
    int play(void* chunk, bool loop) override { return chunk ? velmora_audio_play(idOf(chunk), loop) : -1; }
    void stop(int channel) override {
        if (channel >= 0) velmora_audio_stop(channel);
    }
    void setVolume(int channel, int volume255) override {
        if (channel >= 0) velmora_audio_volume(channel, volume255 / 255.0);
    }
    bool playing(int channel) override { return channel >= 0 && velmora_audio_playing(channel); }
    void playMusic(const std::string& path, bool loop) override { velmora_audio_music(path.c_str(), loop); }
    void stopMusic() override { velmora_audio_stop_music(); }
    void setMusicVolume(int volume255) override { velmora_audio_music_volume(volume255 / 255.0); }

private:
    static int idOf(void* chunk) { return static_cast<int>(reinterpret_cast<std::intptr_t>(chunk)); }
};

// The page's clock in microseconds; a sleep gives the browser its turn.
class PageClock final : public FramePacer::Clock {
public:
    std::uint64_t now() override { return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0); }
    void sleep(std::uint64_t ticks) override { emscripten_sleep(static_cast<unsigned>(ticks / 1000)); }
};
constexpr std::uint64_t PAGE_TICKS_PER_SECOND = 1'000'000;

// The page's input script, read once.
struct PageScript {
    bool read = false;
    bool given = false;
    HeadlessOptions options;
};

PageScript& pageScript() {
    static PageScript s;
    if (s.read) return s;
    s.read = true;
    char* text = velmora_web_script();
    if (!text) return s;
    std::string error;
    s.given = parseInputScript(text, s.options.input, s.options.pointer, error);
    if (!s.given) std::fprintf(stderr, "velmora: the page's input script: %s\n", error.c_str());
    std::free(text);
    s.options.drawAll = true;
    s.options.printUrls = false;
    return s;
}

class WebBackend final : public Backend {
public:
    bool open(const std::string&, bool windowed) override {
        if (pageScript().given) script_ = makeHeadlessBackend(pageScript().options);
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::onKeyDown);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::onKeyUp);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::onBlur);
        emscripten_set_mousemove_callback(CANVAS, this, true, &WebBackend::onMouse);
        emscripten_set_mousedown_callback(CANVAS, this, true, &WebBackend::onMouse);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::onMouse);
        emscripten_set_mouseleave_callback(CANVAS, this, true, &WebBackend::onMouse);
        emscripten_set_wheel_callback(CANVAS, this, true, &WebBackend::onWheel);
        if (!windowed) velmora_web_fullscreen(1);
        pacer_.start(PAGE_TICKS_PER_SECOND);
        return true;
    }
    void close() override {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        emscripten_set_mousemove_callback(CANVAS, nullptr, true, nullptr);
        emscripten_set_mousedown_callback(CANVAS, nullptr, true, nullptr);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        emscripten_set_mouseleave_callback(CANVAS, nullptr, true, nullptr);
        emscripten_set_wheel_callback(CANVAS, nullptr, true, nullptr);
        audio_.stopMusic();
    }
    void setWindowed(bool windowed) override { velmora_web_fullscreen(windowed ? 0 : 1); }
    bool pumpEvents() override {
        // The keys came between frames; only a script's end stops the loop.
        if (script_) return script_->pumpEvents();
        pollPad();
        // The clicks and the wheel of this frame are those since the last.
        clicked_ = pendingClicks_;
        wheel_ = pendingWheel_;
        pendingClicks_ = 0;
        pendingWheel_ = 0;
        return false;
    }
    bool budgetUsed() const override { return script_ && script_->budgetUsed(); }

    void present(const std::uint32_t* pixels) override {
        velmora_web_present(pixels, frame_);
        ++frame_;
        // What the frame wrote goes to IndexedDB now, not at some later
        // moment the tab may never see.
        if (detail::state().filesWritten) {
            detail::state().filesWritten = false;
            velmora_web_sync_files();
        }
        if (script_) {
            // A script counts frames, not time: as fast as the page lets it.
            script_->present(pixels);
            emscripten_sleep(0);
            return;
        }
        // A hidden tab holds the game where it is, sound and all, as a
        // player who looked away would want; it carries on from the same
        // frame, without running the missed ones.
        if (velmora_web_hidden()) {
            velmora_audio_suspend(1);
            while (velmora_web_hidden()) emscripten_sleep(100);
            velmora_audio_suspend(0);
            pacer_.start(PAGE_TICKS_PER_SECOND);
            return;
        }
        pacer_.wait();
    }

    std::uint32_t inputWord() override {
        if (script_) return script_->inputWord();
        // A tap shorter than a frame still counts once, as in the window.
        std::vector<int> latched;
        latched.swap(latched_);
        std::uint32_t w = boundWord(inputBindings(), [&](int code) {
            return std::find(latched.begin(), latched.end(), code) != latched.end() || keyDown(code);
        });
        // The first controller's left stick, as in the window.
        constexpr double DEAD = 0.5;
        if (stickX_ < -DEAD) w |= IN_LEFT;
        if (stickX_ > DEAD) w |= IN_RIGHT;
        if (stickY_ < -DEAD) w |= IN_UP;
        if (stickY_ > DEAD) w |= IN_DOWN;
        return w;
    }
    int takePressed() override {
        if (script_) return script_->takePressed();
        const int code = pressed_;
        pressed_ = NO_INPUT;
        return code;
    }
    bool inputDown(int code) override { return script_ ? script_->inputDown(code) : keyDown(code); }
    bool f1Down() override {
        if (script_) return script_->f1Down();
        const bool down = f1Latched_ || keys_[F1_KEY];
        f1Latched_ = false;
        return down;
    }
    PointerState pointer() override {
        if (script_) return script_->pointer();
        PointerState p;
        p.x = pointerX_;
        p.y = pointerY_;
        p.inside = pointerInside_;
        p.buttons = held_ | clicked_;
        p.wheel = wheel_;
        return p;
    }
    int clockMs() override {
        if (script_) return script_->clockMs();
        return static_cast<int>(static_cast<long long>(emscripten_get_now()) & 0x7FFFFFFF);
    }

    int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed, const std::uint32_t* screen,
                  bool masked) override {
        if (script_) return script_->textInput(x, y, maxChars, out, cancelAllowed, screen, masked);
        std::vector<std::uint32_t> behind(screen, screen + SCREEN_W * SCREEN_H);
        TextInputBox box(maxChars, masked);
        box_ = &box;
        boxResult_ = 0;
        boxCancel_ = cancelAllowed;
        int blink = 0;
        while (boxResult_ == 0) {
            auto& canvas = detail::state().canvas.px;
            std::copy(behind.begin(), behind.end(), canvas.begin());
            box.draw(x, y, (blink++ / 30) % 2 == 0);
            present(canvas.data());
        }
        box_ = nullptr;
        std::copy(behind.begin(), behind.end(), detail::state().canvas.px.begin());
        // The keys that closed the box must not act again in the game.
        latched_.clear();
        pressed_ = NO_INPUT;
        if (boxResult_ == 1) out = box.text();
        return boxResult_;
    }

    void openUrl(const std::string& url) override {
        if (!script_) velmora_web_open_url(url.c_str());
    }
    void pause(int ms) override {
        if (!script_ && ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
    }
    void showError(const std::string& message) override { velmora_web_show_error(message.c_str()); }
    AudioDevice& audio() override {
        if (script_) return silent_;
        return audio_;
    }

private:
    bool keyDown(int code) const {
        if (isPadInput(code)) return code - PAD_INPUT_BASE < PAD_BUTTONS && pad_[code - PAD_INPUT_BASE];
        return code >= 0 && code < KEY_COUNT && keys_[code];
    }

    // The first controller in the standard layout, read once a frame (the
    // Gamepad API has no events for buttons): a button that went down
    // since counts as pressed, as a key does.
    void pollPad() {
        bool now[PAD_BUTTONS] = {};
        stickX_ = stickY_ = 0;
        EmscriptenGamepadEvent g{};
        bool found = false;
        if (emscripten_sample_gamepad_data() == EMSCRIPTEN_RESULT_SUCCESS)
            for (int i = 0; i < emscripten_get_num_gamepads() && !found; ++i)
                found = emscripten_get_gamepad_status(i, &g) == EMSCRIPTEN_RESULT_SUCCESS && g.connected &&
                        std::strcmp(g.mapping, "standard") == 0;
        if (found) {
            for (int b = 0; b < g.numButtons; ++b) {
                const int code = padInputOfStandardButton(b);
                if (code != NO_INPUT && g.digitalButton[b]) now[code - PAD_INPUT_BASE] = true;
            }
            if (g.numAxes >= 2) {
                stickX_ = g.axis[0];
                stickY_ = g.axis[1];
            }
        }
        for (int i = 0; i < PAD_BUTTONS; ++i) {
            if (now[i] && !pad_[i]) {
                latched_.push_back(PAD_INPUT_BASE + i);
                if (!inputName(PAD_INPUT_BASE + i).empty()) pressed_ = PAD_INPUT_BASE + i;
            }
            pad_[i] = now[i];
        }
    }

    // A key of the box: Return and Escape close it, Backspace takes a
    // character back, the keys of buttons 1 and 2 close it unless they type;
    // any other key's character is typed.
    void boxKey(int code, const EmscriptenKeyboardEvent& e) {
        auto boundTo = [&](int button) {
            const auto& keys = bindings()[button].keys;
            return code != NO_INPUT && !inputTypesText(code) && std::find(keys.begin(), keys.end(), code) != keys.end();
        };
        const std::string name = e.code;
        if (name == "Enter" || name == "NumpadEnter") boxResult_ = 1;
        else if (name == "Escape" && boxCancel_) boxResult_ = 2;
        else if (name == "Backspace") box_->backspace();
        else if (boundTo(BIND_BUTTON1)) boxResult_ = 1;
        else if (boundTo(BIND_BUTTON2) && boxCancel_) boxResult_ = 2;
        else if (!e.ctrlKey && !e.metaKey && isOneCharacter(e.key)) box_->insert(e.key);
    }

    // Whether a KeyboardEvent.key is a character rather than a key's name
    // ("a", "ä", "あ" but not "Shift" or "ArrowLeft").
    static bool isOneCharacter(const char* key) {
        const auto* p = reinterpret_cast<const unsigned char*>(key);
        if (!*p) return false;
        const int length = *p < 0x80 ? 1 : *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
        return std::strlen(key) == static_cast<std::size_t>(length) && *p >= 0x20;
    }

    static EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        if (b->script_) return EM_FALSE;
        const int code = keyOfDomCode(e->code);
        if (b->box_) {
            b->boxKey(code, *e);
            return EM_TRUE;
        }
        if (code == NO_INPUT) return EM_FALSE;
        if (!e->repeat) {
            if (code == F1_KEY) {
                b->f1Latched_ = true;
            } else {
                b->latched_.push_back(code);
                if (!inputName(code).empty()) b->pressed_ = code;
            }
        }
        b->keys_[code] = true;
        // The page does not scroll or search on the game's keys.
        return EM_TRUE;
    }
    // The mouse over the canvas, in the picture's pixels (the canvas is
    // shown scaled by whole multiples).
    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        if (b->script_) return EM_FALSE;
        if (type == EMSCRIPTEN_EVENT_MOUSELEAVE) {
            b->pointerInside_ = false;
            return EM_FALSE;
        }
        double w = 0, h = 0;
        emscripten_get_element_css_size(CANVAS, &w, &h);
        if (w > 0 && h > 0 && type != EMSCRIPTEN_EVENT_MOUSEUP) {
            b->pointerX_ = std::clamp(static_cast<int>(e->targetX * SCREEN_W / w), 0, SCREEN_W - 1);
            b->pointerY_ = std::clamp(static_cast<int>(e->targetY * SCREEN_H / h), 0, SCREEN_H - 1);
            b->pointerInside_ = true;
        }
        const std::uint32_t bit = e->button == 0 ? POINTER_LEFT : e->button == 1 ? POINTER_MIDDLE
                                  : e->button == 2                 ? POINTER_RIGHT
                                                                   : std::uint32_t{0};
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
            b->held_ |= bit;
            b->pendingClicks_ |= bit;
        } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
            b->held_ &= ~bit;
        }
        return type == EMSCRIPTEN_EVENT_MOUSEDOWN ? EM_TRUE : EM_FALSE;
    }
    static EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        if (b->script_) return EM_FALSE;
        // A notch a turn, up positive, as the window counts them.
        if (e->deltaY < 0) ++b->pendingWheel_;
        if (e->deltaY > 0) --b->pendingWheel_;
        return EM_TRUE;
    }
    static EM_BOOL onKeyUp(int, const EmscriptenKeyboardEvent* e, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        const int code = keyOfDomCode(e->code);
        if (code == NO_INPUT) return EM_FALSE;
        b->keys_[code] = false;
        return EM_TRUE;
    }
    // Keys let go while the page had no focus never report their release.
    static EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void* self) {
        auto* b = static_cast<WebBackend*>(self);
        std::fill(std::begin(b->keys_), std::end(b->keys_), false);
        return EM_FALSE;
    }

    static constexpr const char* CANVAS = "#canvas";
    static constexpr int KEY_COUNT = 256;
    static constexpr int PAD_BUTTONS = 16;
    std::unique_ptr<Backend> script_;
    bool keys_[KEY_COUNT] = {};
    bool pad_[PAD_BUTTONS] = {};
    double stickX_ = 0, stickY_ = 0;
    int pointerX_ = 0, pointerY_ = 0;
    bool pointerInside_ = false;
    std::uint32_t held_ = 0, clicked_ = 0, pendingClicks_ = 0;
    int wheel_ = 0, pendingWheel_ = 0;
    std::vector<int> latched_;
    int pressed_ = NO_INPUT;
    bool f1Latched_ = false;
    int frame_ = 0;
    TextInputBox* box_ = nullptr;
    int boxResult_ = 0;
    bool boxCancel_ = false;
    WebAudio audio_;
    NullAudio silent_;
    PageClock clock_;
    FramePacer pacer_{clock_, 60};
};

}  // namespace

std::unique_ptr<Backend> makeWindowBackend() { return std::make_unique<WebBackend>(); }

bool webPageScripted() { return pageScript().given; }

}  // namespace kit
