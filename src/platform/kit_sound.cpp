// Sounds and music. The handle table and its bookkeeping (what plays, at
// which volume) are shared; the audio device decodes and plays, or, with no
// device, does nothing, so the game runs silently and never fails.
#include <algorithm>
#include <unordered_map>

#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

// One loaded sound. chunk is the device's decoded data and stays null without a device or when
// loading fails. channel is -1 while the sound holds no channel. playing records what the game
// asked, so it can be true while nothing is heard.
struct Sound {
    std::string path;
    void* chunk = nullptr;
    int channel = -1;
    int volume = 255;
    bool playing = false;  // as far as the game asked
    bool looping = false;
};

// Handles count up from 1. shutdownSound does not reset next, so a handle from before a shutdown
// finds nothing afterwards. music is the path as the game gave it, or empty when no music is asked
// for.
struct SoundTable {
    std::unordered_map<int, Sound> sounds;
    int next = 1;
    std::string music;
    int musicVolume = 255;
};

SoundTable& table() {
    static SoundTable t;
    return t;
}

Sound* find(int handle) {
    auto it = table().sounds.find(handle);
    return it == table().sounds.end() ? nullptr : &it->second;
}

AudioDevice* device() {
    auto& s = detail::state();
    return s.backend ? &s.backend->audio() : nullptr;
}

// Opening the file for reading is the existence test, so a missing file gives -1 even when there
// is no device to load it.
bool isFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

namespace detail {
void shutdownSound() {
    AudioDevice* d = device();
    auto& t = table();
    if (d) {
        d->stopMusic();
        for (auto& [h, s] : t.sounds) {
            if (s.channel >= 0) d->stop(s.channel);
            d->freeChunk(s.chunk);
        }
    }
    t.sounds.clear();
    t.music.clear();
}
}  // namespace detail

int loadSound(const char* path) {
    if (!path) return -1;
    std::string full = resolvePath(path);
    if (!isFile(full)) return -1;
    Sound s;
    s.path = path;
    // The path is kept as given, while the chunk is loaded from the resolved path. A handle is
    // returned even if loading fails, and playing it is then silent.
    if (AudioDevice* d = device()) s.chunk = d->loadChunk(full);
    auto& t = table();
    int h = t.next++;
    t.sounds.emplace(h, std::move(s));
    return h;
}

void playSound(int handle, int playType, bool fromTop) {
    Sound* s = find(handle);
    if (!s) return;
    AudioDevice* d = device();
    // If the sound is already sounding and fromTop is false, it is left alone. With fromTop true
    // it is stopped and started again.
    if (d && s->channel >= 0 && d->playing(s->channel)) {
        if (!fromTop) return;  // already sounding, carry on
        d->stop(s->channel);
    }
    s->looping = playType == PLAY_LOOP;
    s->playing = true;
    // Without a device or chunk the channel stays -1, but playing is still set.
    s->channel = d && s->chunk ? d->play(s->chunk, s->looping) : -1;
    // Each play takes a new channel, so the stored volume is applied again.
    if (d && s->channel >= 0) d->setVolume(s->channel, s->volume);
}

void stopSound(int handle) {
    Sound* s = find(handle);
    if (!s) return;
    if (AudioDevice* d = device(); d && s->channel >= 0) d->stop(s->channel);
    s->channel = -1;
    s->playing = false;
}

void setSoundVolume(int handle, int volume) {
    Sound* s = find(handle);
    if (!s) return;
    s->volume = std::clamp(volume, 0, 255);
    if (AudioDevice* d = device(); d && s->channel >= 0) d->setVolume(s->channel, s->volume);
}

bool isSoundPlaying(int handle) {
    Sound* s = find(handle);
    if (!s || !s->playing) return false;
    AudioDevice* d = device();
    // Only a non-looping sound whose channel the device reports finished turns false. Looping or
    // deviceless sounds stay playing until stopSound.
    if (d && s->channel >= 0 && !s->looping && !d->playing(s->channel)) s->playing = false;
    return s->playing;
}

int soundVolume(int handle) {
    Sound* s = find(handle);
    return s ? s->volume : -1;
}

void playMusic(const char* path, int playType) {
    auto& t = table();
    if (!path) return;
    // The music is recorded before the device check, so currentMusic reports it even in a silent
    // run.
    t.music = path;
    if (AudioDevice* d = device()) {
        d->playMusic(resolvePath(path), playType == PLAY_LOOP);
        d->setMusicVolume(t.musicVolume);
    }
}

void stopMusic() {
    auto& t = table();
    t.music.clear();
    if (AudioDevice* d = device()) d->stopMusic();
}

void setMusicVolume(int volume) {
    auto& t = table();
    t.musicVolume = std::clamp(volume, 0, 255);
    if (AudioDevice* d = device()) d->setMusicVolume(t.musicVolume);
}

std::string currentMusic() { return table().music; }
int musicVolume() { return table().musicVolume; }

}  // namespace kit
