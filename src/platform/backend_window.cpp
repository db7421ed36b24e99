// The real machine: an SDL window showing the back buffer scaled by whole
// multiples, the keyboard and game controllers, SDL_mixer for sound.
#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/frame_pacer.h"
#include "platform/input_names.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/process.h"
#include "platform/text_input.h"
#include "platform/window_fit.h"

namespace kit {
namespace {

// Every call checks open_, so after a failed start() or after shutdown() the device plays nothing
// and loadChunk gives nullptr.
class MixerAudio final : public AudioDevice {
public:
    bool start() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        // The result of Mix_Init is ignored: sound still opens when MP3 support does not load.
        Mix_Init(MIX_INIT_MP3);
        // Opens 44100 Hz stereo output in the default sample format with a 1024-sample buffer. On
        // failure the audio subsystem is shut down again, so nothing is left half open.
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // Starts with 32 channels; play() adds more when all of them are busy.
        Mix_AllocateChannels(32);
        open_ = true;
        return true;
    }
    void shutdown() {
        if (!open_) return;
        // Music is stopped while open_ is still true, because stopMusic() does nothing once it is
        // false. The open_ check above also makes a second shutdown harmless.
        stopMusic();
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open_ = false;
    }
    void* loadChunk(const std::string& path) override {
        return open_ ? static_cast<void*>(Mix_LoadWAV(path.c_str())) : nullptr;
    }
    void freeChunk(void* chunk) override {
        if (!chunk || !open_) return;
        // Every channel still playing this chunk is halted before the chunk is freed, so the mixer
        // never reads a freed chunk. Mix_AllocateChannels(-1) only reports the current count.
        for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
            if (Mix_GetChunk(ch) == chunk) Mix_HaltChannel(ch);
        Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk));
    }
    int play(void* chunk, bool loop) override {
        if (!open_ || !chunk) return -1;
        // A loop count of -1 repeats forever; 0 plays the chunk once.
        int ch = Mix_PlayChannel(-1, static_cast<Mix_Chunk*>(chunk), loop ? -1 : 0);
        if (ch < 0) {  // every channel busy: make room
            // The pool grows by 16 (32 busy channels become 48), then the sound is played again.
            // If that also fails, -1 goes back to the caller.
            Mix_AllocateChannels(Mix_AllocateChannels(-1) + 16);
            ch = Mix_PlayChannel(-1, static_cast<Mix_Chunk*>(chunk), loop ? -1 : 0);
        }
        return ch;
    }
    void stop(int channel) override {
        if (open_ && channel >= 0) Mix_HaltChannel(channel);
    }
    void setVolume(int channel, int volume255) override {
        // Scales 0..255 to 0..MIX_MAX_VOLUME (128). For example, 255 gives 128 and 128 gives
        // 128*128/255 = 64.
        if (open_ && channel >= 0) Mix_Volume(channel, volume255 * MIX_MAX_VOLUME / 255);
    }
    bool playing(int channel) override { return open_ && channel >= 0 && Mix_Playing(channel); }
    void playMusic(const std::string& path, bool loop) override {
        if (!open_) return;
        // Only one music plays at a time: the previous one is halted and freed first.
        stopMusic();
        music_ = Mix_LoadMUS(path.c_str());
        // If the file cannot be loaded, music_ stays null and nothing plays.
        if (music_) Mix_PlayMusic(music_, loop ? -1 : 0);
    }
    void stopMusic() override {
        if (!open_) return;
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    void setMusicVolume(int volume255) override {
        if (open_) Mix_VolumeMusic(volume255 * MIX_MAX_VOLUME / 255);
    }

private:
    bool open_ = false;
    Mix_Music* music_ = nullptr;
};

// The key set's codes are SDL's scancodes and controller buttons.
static_assert(PAD_INPUT_BASE >= SDL_NUM_SCANCODES);
static_assert(detail::INPUT_NAMES[0].code == SDL_SCANCODE_A);
// Exact string match over the name table, usable at compile time; it gives NO_INPUT for an unknown
// name. The asserts below check that the table's codes agree with SDL's scancodes and controller
// buttons, so a change on either side fails the build.
constexpr int codeOf(const char* name) {
    for (const auto& n : detail::INPUT_NAMES) {
        const char* a = n.name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return n.code;
    }
    return NO_INPUT;
}
static_assert(codeOf("z") == SDL_SCANCODE_Z && codeOf("0") == SDL_SCANCODE_0);
static_assert(codeOf("return") == SDL_SCANCODE_RETURN && codeOf("escape") == SDL_SCANCODE_ESCAPE);
static_assert(codeOf("space") == SDL_SCANCODE_SPACE && codeOf("slash") == SDL_SCANCODE_SLASH);
static_assert(codeOf("f12") == SDL_SCANCODE_F12 && codeOf("up") == SDL_SCANCODE_UP);
static_assert(codeOf("kp_enter") == SDL_SCANCODE_KP_ENTER && codeOf("kp_period") == SDL_SCANCODE_KP_PERIOD);
static_assert(codeOf("lctrl") == SDL_SCANCODE_LCTRL && codeOf("rgui") == SDL_SCANCODE_RGUI);
static_assert(codeOf("pad_a") == PAD_INPUT_BASE + SDL_CONTROLLER_BUTTON_A);
static_assert(codeOf("pad_start") == PAD_INPUT_BASE + SDL_CONTROLLER_BUTTON_START);
static_assert(codeOf("pad_dpad_right") == PAD_INPUT_BASE + SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

class WindowBackend final : public Backend {
public:
    bool open(const std::string& title, bool windowed) override {
        // Nearest-pixel sampling keeps the scaled picture's pixels sharp.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "velmora: cannot start SDL: %s\n", SDL_GetError());
            return false;
        }
        // Where no display is reachable (over SSH, say) SDL falls back to a
        // driver that draws nowhere: the game would run unseen. Only a player
        // who asked for a driver gets one of those.
        const char* driver = SDL_GetCurrentVideoDriver();
        // The check only applies when SDL_VIDEODRIVER is unset, so a driver chosen on purpose is
        // kept.
        if (!std::getenv("SDL_VIDEODRIVER") && driver &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            std::fprintf(stderr,
                         "velmora: no display: no screen to open the window on (SDL's video driver is \"%s\"); "
                         "start it in a desktop session, or set DISPLAY or WAYLAND_DISPLAY\n",
                         driver);
            SDL_Quit();
            return false;
        }
        // The window can be resized whether it starts windowed or fullscreen on the desktop.
        Uint32 flags = SDL_WINDOW_RESIZABLE | (windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_W,
                                   SCREEN_H, flags);
        if (!window_) {
            std::fprintf(stderr, "velmora: cannot open a window: %s\n", SDL_GetError());
            SDL_Quit();
            return false;
        }
        // Never smaller than the picture: a smaller window would have to
        // shrink it past reading (and SDL's whole-multiple scaling cropped it).
        SDL_SetWindowMinimumSize(window_, MIN_WINDOW_W, MIN_WINDOW_H);
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        // A software renderer is the fallback when no accelerated one can be made.
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            std::fprintf(stderr, "velmora: cannot draw into the window: %s\n", SDL_GetError());
            SDL_DestroyWindow(window_);
            SDL_Quit();
            return false;
        }
        // The back buffer is opaque: a texture without alpha is copied to the
        // window as it is, where one with alpha is converted pixel by pixel.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, SCREEN_W,
                                     SCREEN_H);
        // Sound is optional: without a mixer, audio() hands out the silent device.
        if (!mixer_.start()) useSilent_ = true;
        // Controllers present at start are opened here; later ones arrive through
        // SDL_CONTROLLERDEVICEADDED.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) addController(i);
        pacer_.start(MonotonicClock::TICKS_PER_SECOND);
        return true;
    }

    void close() override {
        // The mixer goes first because its shutdown quits the audio subsystem, which must happen
        // before SDL_Quit. The pointers are nulled below so a second close destroys nothing twice.
        mixer_.shutdown();
        for (auto& [id, c] : controllers_) SDL_GameControllerClose(c);
        controllers_.clear();
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

    void setWindowed(bool windowed) override {
        if (window_) SDL_SetWindowFullscreen(window_, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    bool pumpEvents() override {
        reapChildren();
        // The wheel and the clicks counted are this frame's own.
        wheel_ = 0;
        clicked_ = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        // quit_ is never cleared, so once set every later call returns true.
        return quit_;
    }

    void present(const std::uint32_t* pixels) override {
        // The pitch is SCREEN_W * 4 bytes, one 32-bit pixel per column.
        SDL_UpdateTexture(texture_, nullptr, pixels, SCREEN_W * 4);
        // Placed by hand, not by SDL's logical size: its whole-multiple
        // scaling never goes below 1 and crops a window smaller than the picture.
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const PictureRect r = fitPicture(w, h);
        // Black bars only where the picture leaves some: a picture over the
        // whole window overwrites every pixel anyway.
        if (r.x > 0 || r.y > 0 || r.w < w || r.h < h) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
        }
        const SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
        // The pacer waits after the picture is shown, which keeps the loop at 60 updates a second.
        pacer_.wait();
    }

    std::uint32_t inputWord() override {
        const Uint8* k = SDL_GetKeyboardState(nullptr);
        // A tap shorter than a frame still counts once: inputs pressed since
        // the last frame are held until this frame has read them (as inputs,
        // read through the table of this frame's screen).
        std::vector<int> latched;
        // The swap empties latched_, so each tap counts for one frame only. A key pressed and
        // released within one frame is already gone from the keyboard state, but is still found
        // here.
        latched.swap(latched_);
        // The first game controller joins the keyboard, like the kit's
        // combined keyboard-and-first-pad word.
        SDL_GameController* c = controllers_.empty() ? nullptr : first();
        std::uint32_t w = boundWord(inputBindings(), [&](int code) {
            // Negative codes are never held.
            if (code < 0) return false;
            if (std::find(latched.begin(), latched.end(), code) != latched.end()) return true;
            // Keyboard codes index SDL's key state array directly and must stay below
            // SDL_NUM_SCANCODES.
            if (!isPadInput(code)) return code < SDL_NUM_SCANCODES && k[code] != 0;
            // A pad code minus PAD_INPUT_BASE is the SDL controller button.
            return c && SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(code - PAD_INPUT_BASE));
        });
        if (c) {
            // SDL axes run from -32768 to 32767, so the stick must be pushed about halfway. For
            // example, ax = -20000 sets IN_LEFT, and -10000 sets nothing.
            constexpr int DEAD = 16000;
            int ax = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
            int ay = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
            if (ax < -DEAD) w |= IN_LEFT;
            if (ax > DEAD) w |= IN_RIGHT;
            if (ay < -DEAD) w |= IN_UP;
            if (ay > DEAD) w |= IN_DOWN;
        }
        return w;
    }

    int takePressed() override {
        // Gives the last named input pressed since the previous call, then clears it. When several
        // are pressed in one frame, the later ones overwrite the earlier.
        int code = pressed_;
        pressed_ = NO_INPUT;
        return code;
    }

    bool inputDown(int code) override {
        if (code < 0) return false;
        // SDL's key state reflects the events pumped so far.
        if (!isPadInput(code)) return code < SDL_NUM_SCANCODES && SDL_GetKeyboardState(nullptr)[code] != 0;
        return !controllers_.empty() &&
               SDL_GameControllerGetButton(first(), static_cast<SDL_GameControllerButton>(code - PAD_INPUT_BASE));
    }

    bool f1Down() override {
        // F1 is latched on its own and never enters latched_, so it does not reach the bound input
        // word.
        bool down = f1Latched_ || SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_F1] != 0;
        f1Latched_ = false;
        return down;
    }

    // Masking to 31 bits keeps the value a non-negative int. It wraps back to 0 after 2^31 ms,
    // about 24.8 days.
    int clockMs() override { return static_cast<int>(SDL_GetTicks64() & 0x7FFFFFFF); }

    PointerState pointer() override {
        PointerState p;
        p.x = pointerX_;
        p.y = pointerY_;
        p.inside = pointerInside_;
        p.buttons = held_ | clicked_;
        p.wheel = wheel_;
        return p;
    }

    int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed,
                  const std::uint32_t* screen, bool masked) override {
        // A copy of the screen lets each frame redraw the box over the same frozen picture.
        std::vector<std::uint32_t> behind(screen, screen + SCREEN_W * SCREEN_H);
        TextInputBox box(maxChars, masked);
        // When a controller is present, the character grid is shown at once so the box can be used
        // with a pad alone.
        if (!controllers_.empty()) box.showGrid();
        // SDL only sends SDL_TEXTINPUT events between SDL_StartTextInput and SDL_StopTextInput.
        SDL_StartTextInput();
        int result = 0;
        int blink = 0;
        while (result == 0) {
            SDL_Event e;
            // Checking result here stops reading once the box closes, so events after the closing
            // one stay queued for pumpEvents.
            while (result == 0 && SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) {
                    quit_ = true;
                    // Closing the window ends the box: as a cancel when allowed, otherwise -1.
                    // quit_ then also ends the game's loop.
                    result = cancelAllowed ? 2 : -1;
                } else if (e.type == SDL_TEXTINPUT) {
                    box.insert(e.text.text);
                } else if (e.type == SDL_KEYDOWN) {
                    SDL_Keycode k = e.key.keysym.sym;
                    // Return and Escape always close the box, so a bad
                    // binding cannot trap the player in it; the keys of
                    // buttons 1 and 2 do too, unless they type a character.
                    const int code = e.key.keysym.scancode;
                    auto boundTo = [&](int button) {
                        const auto& keys = bindings()[button].keys;
                        return !inputTypesText(code) && std::find(keys.begin(), keys.end(), code) != keys.end();
                    };
                    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) result = 1;
                    else if (k == SDLK_ESCAPE && cancelAllowed) result = 2;
                    else if (k == SDLK_BACKSPACE) box.backspace();
                    else if (boundTo(BIND_BUTTON1)) result = 1;
                    else if (boundTo(BIND_BUTTON2) && cancelAllowed) result = 2;
                } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                    box.showGrid();
                    switch (e.cbutton.button) {
                    case SDL_CONTROLLER_BUTTON_DPAD_UP: box.move(0, -1); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: box.move(0, 1); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: box.move(-1, 0); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: box.move(1, 0); break;
                    case SDL_CONTROLLER_BUTTON_A: box.typeGridChar(); break;
                    case SDL_CONTROLLER_BUTTON_B: box.backspace(); break;
                    case SDL_CONTROLLER_BUTTON_START: result = 1; break;
                    case SDL_CONTROLLER_BUTTON_BACK:
                        if (cancelAllowed) result = 2;
                        break;
                    default: break;
                    }
                } else {
                    // Other events go to handle(), so mouse movement, controller hot-plugging and
                    // the pointer's state keep being tracked while the box is open.
                    handle(e);
                }
            }
            // The box over the frozen screen, with a blinking caret.
            auto& canvas = detail::state().canvas.px;
            std::copy(behind.begin(), behind.end(), canvas.begin());
            // blink 0..29 shows the caret and 30..59 hides it, so at 60 frames a second it is on
            // and off for half a second each.
            box.draw(x, y, (blink++ / 30) % 2 == 0);
            // present() also paces the box's loop to 60 frames a second.
            present(canvas.data());
        }
        SDL_StopTextInput();
        std::copy(behind.begin(), behind.end(), detail::state().canvas.px.begin());
        // The keys that closed the box must not act again in the game.
        latched_.clear();
        pressed_ = NO_INPUT;
        if (result == 1) out = box.text();
        return result;
    }

    // The page is opened by xdg-open, started detached.
    void openUrl(const std::string& url) override { spawnDetached({"xdg-open", url}); }

    WindowSize windowSize() override {
        WindowSize s;
        if (!window_) return s;
        SDL_GetWindowSize(window_, &s.w, &s.h);
        SDL_GetWindowMinimumSize(window_, &s.minW, &s.minH);
        return s;
    }

    void resizeWindow(int w, int h) override {
        if (window_) SDL_SetWindowSize(window_, w, h);
        // Pumping queues the window events the resize causes, ready for the next pumpEvents.
        SDL_PumpEvents();
    }

    void queueMouseEvent(const MouseEvent& m) override {
        SDL_Event e{};
        // Any button other than right or middle is sent as the left button.
        const Uint8 button = m.button == POINTER_RIGHT ? SDL_BUTTON_RIGHT
                             : m.button == POINTER_MIDDLE ? SDL_BUTTON_MIDDLE
                                                          : SDL_BUTTON_LEFT;
        switch (m.kind) {
        case MouseEvent::MOVE:
            e.type = SDL_MOUSEMOTION;
            e.motion.x = m.x;
            e.motion.y = m.y;
            break;
        case MouseEvent::DOWN:
        case MouseEvent::UP:
            e.type = m.kind == MouseEvent::DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = button;
            e.button.state = m.kind == MouseEvent::DOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = m.x;
            e.button.y = m.y;
            break;
        case MouseEvent::WHEEL:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = m.wheel;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            break;
        }
        // The event joins SDL's queue and is read by the next pumpEvents (or by an open text box).
        // Its coordinates are window units, converted in movePointer.
        SDL_PushEvent(&e);
    }

    void showError(const std::string& message) override {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Velmora", message.c_str(), window_);
    }

    AudioDevice& audio() override { return useSilent_ ? static_cast<AudioDevice&>(silent_) : mixer_; }

private:
    // The pad plugged in first stays the first pad while it is there.
    SDL_GameController* first() {
        // If the remembered first pad is gone, any other pad stands in. Callers check that
        // controllers_ is not empty before calling.
        auto it = controllers_.find(firstId_);
        return it != controllers_.end() ? it->second : controllers_.begin()->second;
    }

    // index is a device index. Controllers are stored under their instance id, which is what
    // button and removal events carry.
    void addController(int index) {
        if (!SDL_IsGameController(index)) return;
        if (SDL_GameController* c = SDL_GameControllerOpen(index)) {
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // The pad opened when none are open becomes the first pad.
            if (controllers_.empty()) firstId_ = id;
            controllers_[id] = c;
        }
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_KEYDOWN:
            // Key repeats are ignored, so a key held down latches only once.
            if (!e.key.repeat) {
                const int code = e.key.keysym.scancode;
                if (code == SDL_SCANCODE_F1) {
                    f1Latched_ = true;
                } else {
                    latched_.push_back(code);
                    if (!inputName(code).empty()) pressed_ = code;
                }
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            // Only the first pad's buttons are latched; presses on other pads are dropped here.
            if (!controllers_.empty() && e.cbutton.which == firstId_) {
                const int code = PAD_INPUT_BASE + e.cbutton.button;
                latched_.push_back(code);
                if (!inputName(code).empty()) pressed_ = code;
            }
            break;
        case SDL_MOUSEMOTION:
            movePointer(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            movePointer(e.button.x, e.button.y);
            // Buttons other than left, right and middle give bit 0 and change nothing.
            std::uint32_t bit = e.button.button == SDL_BUTTON_LEFT     ? POINTER_LEFT
                                : e.button.button == SDL_BUTTON_RIGHT  ? POINTER_RIGHT
                                : e.button.button == SDL_BUTTON_MIDDLE ? POINTER_MIDDLE
                                                                       : std::uint32_t{0};
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                held_ |= bit;
                // clicked_ keeps a press whose release comes within the same frame.
                clicked_ |= bit;
            } else {
                held_ &= ~bit;
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            // A flipped wheel's delta is negated, so turning it up always counts as positive.
            wheel_ += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            break;
        case SDL_WINDOWEVENT:
            // Leaving the window clears inside; the next mouse event inside sets it again through
            // movePointer.
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointerInside_ = false;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            addController(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = controllers_.find(e.cdevice.which);
            if (it != controllers_.end()) {
                SDL_GameControllerClose(it->second);
                controllers_.erase(it);
                // When the first pad is removed, whichever pad the map yields first takes its
                // place.
                if (!controllers_.empty() && e.cdevice.which == firstId_) firstId_ = controllers_.begin()->first;
            }
            break;
        }
        default:
            break;
        }
    }

    // A point of the window (in the window's own units, which a screen of
    // high density scales to the renderer's pixels) to the picture's pixels.
    void movePointer(int wx, int wy) {
        int winW = 0, winH = 0, outW = 0, outH = 0;
        SDL_GetWindowSize(window_, &winW, &winH);
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        // This guard avoids dividing by zero when the window has no size.
        if (winW <= 0 || winH <= 0) return;
        // Scales window units to renderer pixels. A 640x480 window drawn at 1280x960 maps wx = 100
        // to rx = 200. The product is computed as long long so it cannot overflow int.
        const int rx = static_cast<int>(static_cast<long long>(wx) * outW / winW);
        const int ry = static_cast<int>(static_cast<long long>(wy) * outH / winH);
        // windowToPicture's result becomes pointerInside_, so a point on the black bars counts as
        // outside the picture.
        pointerInside_ = windowToPicture(fitPicture(outW, outH), rx, ry, pointerX_, pointerY_);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    MixerAudio mixer_;
    NullAudio silent_;
    bool useSilent_ = false;
    bool quit_ = false;
    std::vector<int> latched_;
    int pressed_ = NO_INPUT;
    bool f1Latched_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    bool pointerInside_ = false;
    std::uint32_t held_ = 0, clicked_ = 0;
    int wheel_ = 0;
    // -1 until a first pad is opened.
    SDL_JoystickID firstId_ = -1;
    std::unordered_map<SDL_JoystickID, SDL_GameController*> controllers_;
    // Exactly 60 updates a second, whatever the monitor's refresh rate.
    MonotonicClock paceClock_;
    // The pacer holds 60 updates a second on the monotonic clock, whatever the display's refresh
    // rate.
    FramePacer pacer_{paceClock_, 60};
};

}  // namespace

std::unique_ptr<Backend> makeWindowBackend() { return std::make_unique<WindowBackend>(); }

}  // namespace kit
