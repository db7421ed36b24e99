// The yardstick for scripts/bench-window.sh: the least an SDL2 program can
// do for a frame like ours. A 640x480 window set up as the game sets up its
// own (same renderer choice, logical size, whole-number scaling), then at
// 60 frames a second: clear, draw 200 small textures, present, and sleep
// until the next frame is due. Runs until it is closed (SIGTERM included) or
// for --seconds S, then prints its frame count on standard error.
#include <SDL.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int SPRITES = 200;
constexpr int SIZE = 24;
constexpr std::int64_t FRAME_NS = 1'000'000'000 / 60;

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

SDL_Texture* makeSprite(SDL_Renderer* r, int n) {
    std::vector<std::uint32_t> px(SIZE * SIZE);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            bool edge = x == 0 || y == 0 || x == SIZE - 1 || y == SIZE - 1;
            std::uint32_t c = 0xFF000000u | static_cast<std::uint32_t>((n * 37) & 0xFF) << 16 |
                              static_cast<std::uint32_t>((x * 10) & 0xFF) << 8 |
                              static_cast<std::uint32_t>((y * 10) & 0xFF);
            // Round sprites with a transparent corner, as the game's are.
            int dx = 2 * x - SIZE + 1, dy = 2 * y - SIZE + 1;
            px[y * SIZE + x] = dx * dx + dy * dy > SIZE * SIZE ? 0 : (edge ? 0xFFFFFFFFu : c);
        }
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, SIZE, SIZE);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, px.data(), SIZE * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "velmora-bench-window: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H,
                                          SDL_WINDOW_RESIZABLE);
    SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (window && !r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        std::fprintf(stderr, "velmora-bench-window: no window or renderer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RenderSetLogicalSize(r, W, H);
    SDL_RenderSetIntegerScale(r, SDL_TRUE);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    std::fprintf(stderr, "velmora-bench-window: renderer %s\n", info.name);

    std::vector<SDL_Texture*> sprites;
    for (int i = 0; i < SPRITES; ++i) sprites.push_back(makeSprite(r, i));

    long long frames = 0;
    std::int64_t start = nowNs();
    std::int64_t due = start;
    bool quit = false;
    while (!quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) quit = true;
        SDL_SetRenderDrawColor(r, 20, 24, 40, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < SPRITES; ++i) {
            SDL_Rect d{static_cast<int>((i * 53 + frames * (1 + i % 3)) % (W + SIZE)) - SIZE,
                       (i * 97) % (H - SIZE), SIZE, SIZE};
            SDL_RenderCopy(r, sprites[i], nullptr, &d);
        }
        SDL_RenderPresent(r);
        ++frames;
        if (seconds > 0 && frames >= static_cast<long long>(seconds * 60)) break;
        // Sleep to the frame's due time on the clock itself: no spinning.
        due += FRAME_NS;
        std::int64_t now = nowNs();
        if (now - due > FRAME_NS * 15) due = now;
        timespec t{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }
    std::fprintf(stderr, "velmora-bench-window: %lld frames in %.2f s\n", frames, (nowNs() - start) / 1e9);
    for (SDL_Texture* t : sprites)
        if (t) SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
