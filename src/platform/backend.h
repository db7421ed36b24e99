// The narrow cut between the shared kit code and the machine: a window with
// a real clock, keyboard, pads and speakers, or a headless run with none.
// Everything else (drawing, text, image and sound tables, files) is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/kit.h"

namespace kit {

class AudioDevice;

class Backend {
public:
    virtual ~Backend() = default;
    // Creates the window (if any). False on failure.
    virtual bool open(const std::string& title, bool windowed) = 0;
    virtual void close() = 0;
    virtual void setWindowed(bool windowed) = 0;
    // True when the loop must end.
    virtual bool pumpEvents() = 0;
    // Whether it ends because a headless run's frames are used up, rather
    // than because the player closed the window.
    virtual bool budgetUsed() const { return false; }
    // Shows the finished 640x480 picture (0xAARRGGBB) and paces the loop.
    virtual void present(const std::uint32_t* pixels) = 0;
    // The input word, built through kit::bindings().
    virtual std::uint32_t inputWord() = 0;
    // See kit::takePressedInput and kit::isInputDown.
    virtual int takePressed() = 0;
    virtual bool inputDown(int code) = 0;
    virtual bool f1Down() = 0;
    // See kit::getPointerState. No pointer unless the machine has one.
    virtual PointerState pointer() { return {}; }
    virtual int clockMs() = 0;
    // See kit::inputString. screen is the picture to show behind the box.
    virtual int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed,
                          const std::uint32_t* screen, bool masked) = 0;
    virtual void openUrl(const std::string& url) = 0;
    // Waits ms milliseconds of the machine's time. A headless run counts
    // frames, not time, so its backend does not wait at all.
    virtual void pause(int ms);
    // Tells the player why the game cannot start (after the line on
    // standard error). The window shows a message box; headless, nothing more.
    virtual void showError(const std::string& message) {}
    virtual AudioDevice& audio() = 0;
    // The window's size and the least size it may be made (all 0 headless),
    // and a request for another size, as a player dragging its border
    // makes (for the tests of the window).
    struct WindowSize {
        int w = 0, h = 0, minW = 0, minH = 0;
    };
    virtual WindowSize windowSize() { return {}; }
    virtual void resizeWindow(int w, int h) {}
    // A mouse event as the machine reports one (x, y in the window's own
    // units), queued to be read by the next pumpEvents: for the tests of
    // the window, as a player's hand makes them.
    struct MouseEvent {
        enum Kind { MOVE, DOWN, UP, WHEEL } kind = MOVE;
        int x = 0, y = 0;
        std::uint32_t button = 0;  // POINTER_LEFT, _RIGHT or _MIDDLE
        int wheel = 0;
    };
    virtual void queueMouseEvent(const MouseEvent& e) {}
};

// Plays decoded sounds. The null device keeps nothing and plays nothing.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opaque decoded sound, or nullptr when it cannot be decoded.
    virtual void* loadChunk(const std::string& path) = 0;
    virtual void freeChunk(void* chunk) = 0;
    // Returns a channel id, -1 when nothing plays.
    virtual int play(void* chunk, bool loop) = 0;
    virtual void stop(int channel) = 0;
    virtual void setVolume(int channel, int volume255) = 0;
    virtual bool playing(int channel) = 0;
    virtual void playMusic(const std::string& path, bool loop) = 0;
    virtual void stopMusic() = 0;
    virtual void setMusicVolume(int volume255) = 0;
};

// Plays nothing: the headless machine, and a window whose sound device
// could not be opened.
class NullAudio final : public AudioDevice {
public:
    void* loadChunk(const std::string&) override { return nullptr; }
    void freeChunk(void*) override {}
    int play(void*, bool) override { return -1; }
    void stop(int) override {}
    void setVolume(int, int) override {}
    bool playing(int) override { return false; }
    void playMusic(const std::string&, bool) override {}
    void stopMusic() override {}
    void setMusicVolume(int) override {}
};

std::unique_ptr<Backend> makeWindowBackend();

}  // namespace kit
