// velmora-soundgen: renders one sound effect (.sfx) or music track (.mus)
// from its text source under assets/sound/ into a WAV or MP3 file.
//
//   velmora-soundgen INPUT.{sfx,mus} OUTPUT.{wav,mp3}
//
// Mono, 22050 Hz, 16-bit. Every voice is computed from the source alone with
// our own noise generator, so the same source always gives the same bytes.
// The file formats are described in assets/README.md.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;

std::string where;

// Ends the whole program with status 1, so a caller never sees a return after a bad line; a
// function that ends in fail, such as parseWave, needs no return value after it.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "velmora-soundgen: %s: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

// One generator serves every note of a render, so the noise each voice gets depends on the order
// in which notes are drawn.
struct Noise {
    // A fixed seed makes each run repeat the same sequence; xorshift needs a nonzero state,
    // because a zero state stays zero forever.
    std::uint32_t s = 0x1234567u;
    double next() {  // -1..1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Maps the 32-bit state onto about -1..1: 0 gives -1, 2^31 gives 0, and the largest state
        // gives just under 1.
        return static_cast<double>(s) / 2147483648.0 - 1.0;
    }
};

enum class Wave { Square, Triangle, Saw, Sine, Noise, Kick, Snare, Hat };

// "pulse" is another name for square; any other unknown word stops the run, naming the word.
Wave parseWave(const std::string& w) {
    if (w == "square" || w == "pulse") return Wave::Square;
    if (w == "triangle") return Wave::Triangle;
    if (w == "saw") return Wave::Saw;
    if (w == "sine") return Wave::Sine;
    if (w == "noise") return Wave::Noise;
    if (w == "kick") return Wave::Kick;
    if (w == "snare") return Wave::Snare;
    if (w == "hat") return Wave::Hat;
    fail("unknown wave " + w);
}

// The whole token must parse: "0.5" is accepted, while "0.5s" or an empty token fail, so a typo
// never becomes 0.
double num(const std::string& t) {
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end) fail("not a number: " + t);
    return v;
}

// Turns the key=value words from index `from` on into a map; a repeated key keeps its last value,
// and a word without '=' stops the run.
std::map<std::string, std::string> options(const std::vector<std::string>& a, std::size_t from) {
    std::map<std::string, std::string> o;
    for (std::size_t i = from; i < a.size(); ++i) {
        auto eq = a[i].find('=');
        if (eq == std::string::npos) fail("expected key=value: " + a[i]);
        o[a[i].substr(0, eq)] = a[i].substr(eq + 1);
    }
    return o;
}

double opt(const std::map<std::string, std::string>& o, const char* key, double def) {
    auto it = o.find(key);
    return it == o.end() ? def : num(it->second);
}

// Text after ';' is a comment; the rest splits on whitespace, so a blank or all-comment line gives
// no words and the callers skip it.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream ss(line.substr(0, line.find(';')));
    std::string w;
    while (ss >> w) out.push_back(w);
    return out;
}

// ------------------------------------------------------------------ voices
struct Instrument {
    Wave wave = Wave::Square;
    // Times are in seconds; vol and sustain are linear levels; duty is the fraction of each cycle
    // the square wave stays high.
    double vol = 0.2, attack = 0.005, decay = 0.1, sustain = 0.6, release = 0.05, duty = 0.5;
    double vibRate = 0, vibDepth = 0;  // Hz, semitones
    double lowpass = 1.0;              // one-pole coefficient, 1 = off
    double slide = 0;                  // semitones over the note (drops, rises)
};

// Renders one note into buf from sample start, length `hold` seconds before
// the release starts.
void renderNote(std::vector<double>& buf, std::size_t start, double freq, double hold, const Instrument& in, double gain,
                Noise& noise) {
    // Drums ring for a set time whatever the note length: a one-step kick still lasts 0.25 s, and
    // a hat is kept between 0.04 and 0.09 s.
    double total = hold + in.release;
    if (in.wave == Wave::Kick) total = std::max(total, 0.25);
    if (in.wave == Wave::Snare) total = std::max(total, 0.18);
    if (in.wave == Wave::Hat) total = std::min(std::max(total, 0.04), 0.09);
    std::size_t n = static_cast<std::size_t>(total * RATE);
    // The buffer only grows, and each note adds onto what is already there; that addition is how
    // tracks and chord tones mix.
    if (buf.size() < start + n) buf.resize(start + n, 0.0);
    // phase is the position within the current cycle, in [0,1); lp is the low-pass filter's state;
    // prevNoise feeds the hat's difference filter.
    double phase = 0, lp = 0, prevNoise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / RATE;
        double env;
        // Drums use fixed exponential decays and ignore the ADSR settings; the kick falls to about
        // 1/e after 1/14 s.
        if (in.wave == Wave::Kick) env = std::exp(-t * 14);
        else if (in.wave == Wave::Snare) env = std::exp(-t * 22);
        else if (in.wave == Wave::Hat) env = std::exp(-t * 60);
        else {
            // Linear rise to 1, linear fall to sustain, then hold: attack 0.005, decay 0.1 and
            // sustain 0.6 give 0.8 at t = 0.055 s.
            if (t < in.attack) env = t / in.attack;
            else if (t < in.attack + in.decay) env = 1.0 - (1.0 - in.sustain) * (t - in.attack) / in.decay;
            else env = in.sustain;
            // After hold, the level fades linearly to zero over release seconds; the 1e-4 floor
            // keeps a zero release from dividing by zero.
            if (t > hold) env *= std::max(0.0, 1.0 - (t - hold) / std::max(in.release, 1e-4));
        }
        double f = freq;
        // Slide bends the pitch evenly in semitones over the hold time, then stays there: slide 12
        // on a 440 Hz note reaches 880 Hz at t = hold.
        if (in.slide != 0) f *= std::pow(2.0, in.slide * std::min(1.0, t / std::max(hold, 1e-3)) / 12.0);
        // Vibrato begins only after 0.12 s. Depth is in semitones either side, so a depth of 0.5
        // swings a quarter tone up and down.
        if (in.vibDepth > 0 && t > 0.12) f *= std::pow(2.0, in.vibDepth * std::sin(2 * PI * in.vibRate * t) / 12.0);
        double v = 0;
        switch (in.wave) {
            case Wave::Square: v = phase < in.duty ? 0.8 : -0.8; break;
            // Triangle rises from -1 to 1 over the first half of the cycle and falls back over the
            // second.
            case Wave::Triangle: v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
            case Wave::Saw: v = (2 * phase - 1) * 0.7; break;
            case Wave::Sine: v = std::sin(2 * PI * phase); break;
            case Wave::Noise: v = noise.next() * 0.7; break;
            case Wave::Kick: {
                // The kick ignores the note's frequency: its pitch sweeps from 165 Hz down toward
                // 45 Hz, with a 4 ms burst of noise as the click.
                f = 45 + 120 * std::exp(-t * 30);
                v = std::sin(2 * PI * phase) + (t < 0.004 ? noise.next() * 0.3 : 0);
                break;
            }
            // The snare mixes noise with a fading tone; f is set after v is computed, so its fixed
            // 190 Hz drives the phase for the next sample.
            case Wave::Snare: v = noise.next() * 0.7 + 0.4 * std::sin(2 * PI * phase) * std::exp(-t * 30); f = 190; break;
            case Wave::Hat: {
                double nz = noise.next();
                v = (nz - prevNoise) * 0.5;  // crude high pass: only the hiss
                prevNoise = nz;
                break;
            }
        }
        // Phase advances by cycles per sample and wraps to [0,1), so a pitch that changes mid-note
        // bends smoothly instead of jumping.
        phase += f / RATE;
        phase -= std::floor(phase);
        // One-pole low-pass: a coefficient of 1 passes v through unchanged, while 0.2 moves lp a
        // fifth of the way toward v on each sample.
        lp += (v - lp) * in.lowpass;
        // gain is below 1 for chord tones; summed voices can exceed 1, and toPcm scales the whole
        // buffer down afterwards.
        buf[start + i] += lp * env * in.vol * gain;
    }
}

// ------------------------------------------------------------------ notes
// "C4", "F#3", "Bb5" -> frequency; false for anything else
bool noteFreq(const std::string& s, double& f) {
    // Semitones of each letter above C in its octave, indexed from 'A'.
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.size() < 2) return false;
    char l = s[0];
    if (l < 'A' || l > 'G') return false;
    int semi = base[l - 'A'];
    std::size_t i = 1;
    // Only one accidental is read: "C##4" fails, because strtol then stops at the second '#'.
    if (s[i] == '#') semi++, i++;
    else if (s[i] == 'b') semi--, i++;
    if (i >= s.size()) return false;
    char* end = nullptr;
    long oct = std::strtol(s.c_str() + i, &end, 10);
    if (*end) return false;
    // The numbering puts C4 at 60: "A4" gives (4+1)*12+9 = 69, which is 440 Hz, and "Bb3" gives
    // 48+10 = 58, about 233 Hz.
    int midi = static_cast<int>((oct + 1) * 12 + semi);
    f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

double midiFreq(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// Chord symbol -> semitones above C of its root and its tones: C, Am, F#m,
// G7, Bbmaj7, Edim, Dsus4.
std::vector<int> chordTones(const std::string& c) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};
    if (c.empty() || c[0] < 'A' || c[0] > 'G') fail("not a chord: " + c);
    int root = base[c[0] - 'A'];
    std::size_t i = 1;
    if (i < c.size() && c[i] == '#') root++, i++;
    else if (i < c.size() && c[i] == 'b') root--, i++;
    std::string q = c.substr(i);
    std::vector<int> iv;
    if (q == "") iv = {0, 4, 7};
    else if (q == "m") iv = {0, 3, 7};
    else if (q == "7") iv = {0, 4, 7, 10};
    else if (q == "m7") iv = {0, 3, 7, 10};
    else if (q == "maj7") iv = {0, 4, 7, 11};
    else if (q == "dim") iv = {0, 3, 6};
    else if (q == "sus4") iv = {0, 5, 7};
    else if (q == "add9") iv = {0, 4, 7, 14};
    else fail("unknown chord quality: " + c);
    // The root wraps into 0..11 before the intervals are added, so "Cb" becomes 11 and "Am" gives
    // {9, 12, 16}; tones may exceed 11.
    for (int& x : iv) x += (root + 12) % 12;
    return iv;
}

// ------------------------------------------------------------------ sfx
std::vector<double> renderSfx(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read");
    std::vector<double> buf;
    Noise noise;
    // cursor holds the end time, in seconds, of the last tone placed; a tone without at= starts
    // there, so tones play one after another.
    double cursor = 0;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        where = path + ":" + std::to_string(++n);
        auto a = words(line);
        if (a.empty()) continue;
        if (a[0] == "tone") {
            // tone WAVE FROM TO SECONDS VOLUME [at= attack= release= duty= lp= vib=]
            if (a.size() < 6) fail("tone WAVE FROM_HZ TO_HZ SECONDS VOLUME [options]");
            auto o = options(a, 6);
            Instrument ins;
            ins.wave = parseWave(a[1]);
            double from = num(a[2]), to = num(a[3]), len = num(a[4]);
            ins.vol = num(a[5]);
            ins.attack = opt(o, "attack", 0.003);
            // Decay spans the whole tone and sustain defaults to 0, so after the attack the level
            // falls linearly to silence at the tone's end.
            ins.decay = len;
            ins.sustain = opt(o, "sustain", 0.0);  // by default fades out over the tone
            ins.release = opt(o, "release", 0.01);
            ins.duty = opt(o, "duty", 0.5);
            ins.lowpass = opt(o, "lp", 1.0);
            ins.vibRate = opt(o, "vibrate", 0);
            ins.vibDepth = opt(o, "vibdepth", 0);
            // Slide in semitones between the two frequencies: 440 to 220 Hz gives -12; a zero
            // frequency at either end turns the slide off.
            ins.slide = (from > 0 && to > 0) ? 12.0 * std::log2(to / from) : 0;
            // at= places a tone at an absolute time and moves the cursor past it, so later tones
            // without at= follow this one.
            double at = o.count("at") ? num(o["at"]) : cursor;
            renderNote(buf, static_cast<std::size_t>(at * RATE), from, len, ins, 1.0, noise);
            cursor = at + len;
        } else if (a[0] == "gap") {
            if (a.size() != 2) fail("gap SECONDS");
            cursor += num(a[1]);
        } else {
            fail("unknown command " + a[0]);
        }
    }
    // RATE / 50 samples is 441 samples, or 20 ms.
    buf.resize(buf.size() + RATE / 50, 0.0);  // a short silence after the tail
    return buf;
}

// ------------------------------------------------------------------ music
struct Event {
    // Steps are sixteenth notes: four to a beat and sixteen to a bar.
    double step;   // start, in steps
    double len;    // steps
    std::vector<double> freqs;
};

struct Song {
    double tempo = 120;  // beats per minute; a beat is four steps
    int bars = 16;
    std::map<std::string, Instrument> instruments;
    std::map<std::string, std::vector<Event>> patterns;  // relative to the pattern start
    // Length of each pattern in steps, trailing rests included; the play command advances by it.
    std::map<std::string, double> patternLen;
    std::vector<std::pair<std::string, int>> chords;     // symbol, bars
    std::vector<std::pair<std::string, std::vector<Event>>> tracks;  // instrument, events
    std::vector<std::pair<std::string, double>> trackGain;
};

// tokens: NOTE[:steps], NOTE+NOTE (chord), '.'[:steps] rest, '-' extends
void parsePattern(Song& s, const std::string& name, const std::vector<std::string>& toks, std::size_t from) {
    std::vector<Event> ev;
    double pos = 0;
    for (std::size_t i = from; i < toks.size(); ++i) {
        std::string t = toks[i];
        // A bar line neither adds an event nor moves the position.
        if (t == "|") continue;  // bar line, for the reader
        double len = 1;
        auto colon = t.find(':');
        if (colon != std::string::npos) {
            len = num(t.substr(colon + 1));
            t = t.substr(0, colon);
        }
        // '-' lengthens the previous note by its own length and still moves the position, so "C4 -
        // -" is one three-step note; '.' only moves the position.
        if (t == "-") {
            if (ev.empty()) fail("'-' with no note before it");
            ev.back().len += len;
        } else if (t == ".") {
        } else {
            // Each '+'-joined part becomes one frequency of the same event; the parts are later
            // rendered as separate voices at equal gain.
            Event e{pos, len, {}};
            std::stringstream ss(t);
            std::string part;
            while (std::getline(ss, part, '+')) {
                double f;
                if (part == "x") f = 0;  // a drum hit has no pitch
                else if (!noteFreq(part, f)) fail("bad note " + part);
                e.freqs.push_back(f);
            }
            ev.push_back(e);
        }
        pos += len;
    }
    // A pattern defined again under the same name replaces the earlier one.
    s.patterns[name] = ev;
    s.patternLen[name] = pos;
}

// Accompaniment made from the chord progression in one of a few styles.
std::vector<Event> accompany(const Song& s, const std::string& style, int octave) {
    std::vector<Event> ev;
    double bar = 0;
    int totalBars = 0;
    for (auto& c : s.chords) totalBars += c.second;
    if (totalBars == 0) fail("accomp needs a chords line first");
    // Cycles through the progression until s.bars bars are filled, cutting the last pass short.
    // s.bars is read here, so a later bars line does not change this track.
    for (int loop = 0; bar < s.bars; ++loop) {
        for (auto& [sym, bars] : s.chords) {
            if (bar >= s.bars) break;
            auto tones = chordTones(sym);
            // octave 3 puts C at 48, so "Am" at octave 3 gives root 57 and notes 57, 60, 64.
            int root = tones[0] + (octave + 1) * 12;
            std::vector<int> notes;
            for (int t : tones) notes.push_back(t + (octave + 1) * 12 + (t < tones[0] ? 12 : 0));
            std::sort(notes.begin(), notes.end());
            for (int b = 0; b < bars; ++b, ++bar) {
                double s0 = bar * 16;
                if (style == "arp") {
                    static const int order[8] = {0, 1, 2, 3, 2, 1, 0, 1};
                    for (int k = 0; k < 16; k += 2) {
                        // With three notes, index 3 runs past the list and plays the root an
                        // octave up; with four notes it plays the fourth tone.
                        int idx = order[(k / 2) % 8] % static_cast<int>(notes.size() + 1);
                        int m = idx < static_cast<int>(notes.size()) ? notes[idx] : notes[0] + 12;
                        ev.push_back({s0 + k, 2, {midiFreq(m)}});
                    }
                } else if (style == "arp16") {
                    for (int k = 0; k < 16; ++k) {
                        // Runs up the chord tones, then the same tones an octave higher: three
                        // notes give 57, 60, 64, 69, 72, 76, then 57 again.
                        int m = notes[k % notes.size()] + 12 * ((k / notes.size()) % 2);
                        ev.push_back({s0 + k, 1, {midiFreq(m)}});
                    }
                } else if (style == "block") {
                    std::vector<double> fs;
                    for (int m : notes) fs.push_back(midiFreq(m));
                    // Two chords per bar, each 7 steps long, so a one-step gap separates them.
                    ev.push_back({s0, 7, fs});
                    ev.push_back({s0 + 8, 7, fs});
                } else if (style == "offbeat") {
                    std::vector<double> fs;
                    for (int m : notes) fs.push_back(midiFreq(m));
                    // Chords fall on steps 2, 6, 10 and 14, between the beats.
                    for (int k = 2; k < 16; k += 4) ev.push_back({s0 + k, 1.5, fs});
                } else if (style == "pad") {
                    std::vector<double> fs;
                    for (int m : notes) fs.push_back(midiFreq(m));
                    ev.push_back({s0, 16, fs});
                } else if (style == "bass") {
                    // The root plays on every other step, and the fifth on steps 6 and 14.
                    for (int k = 0; k < 16; k += 2) ev.push_back({s0 + k, 1.6, {midiFreq(k % 8 == 6 ? root + 7 : root)}});
                } else if (style == "walk") {
                    int walk[4] = {root, root + 7, root + 12, root + 7};
                    for (int k = 0; k < 4; ++k) ev.push_back({s0 + 4 * k, 3.5, {midiFreq(walk[k])}});
                } else if (style == "slow") {
                    ev.push_back({s0, 7.5, {midiFreq(root)}});
                    ev.push_back({s0 + 8, 7.5, {midiFreq(root + 7)}});
                } else {
                    fail("unknown accompaniment style " + style);
                }
            }
        }
    }
    return ev;
}

std::vector<double> renderMusic(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read");
    Song s;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        where = path + ":" + std::to_string(++n);
        auto a = words(line);
        if (a.empty()) continue;
        const std::string& op = a[0];
        if (op == "tempo") {
            if (a.size() != 2) fail("tempo BPM");
            s.tempo = num(a[1]);
        } else if (op == "bars") {
            if (a.size() != 2) fail("bars N");
            // The value is truncated, so "bars 8.5" gives 8 bars.
            s.bars = static_cast<int>(num(a[1]));
        } else if (op == "instrument") {
            // instrument NAME WAVE [vol= attack= decay= sustain= release= duty= lp= vibrate= vibdepth=]
            if (a.size() < 3) fail("instrument NAME WAVE [options]");
            auto o = options(a, 3);
            Instrument ins;
            ins.wave = parseWave(a[2]);
            ins.vol = opt(o, "vol", 0.2);
            ins.attack = opt(o, "attack", 0.005);
            ins.decay = opt(o, "decay", 0.1);
            ins.sustain = opt(o, "sustain", 0.6);
            ins.release = opt(o, "release", 0.05);
            ins.duty = opt(o, "duty", 0.5);
            ins.lowpass = opt(o, "lp", 1.0);
            ins.vibRate = opt(o, "vibrate", 0);
            ins.vibDepth = opt(o, "vibdepth", 0);
            // Tracks keep only the instrument's name and look it up at render time, so defining an
            // instrument again later changes every track that plays it.
            s.instruments[a[1]] = ins;
        } else if (op == "pattern") {
            if (a.size() < 3) fail("pattern NAME TOKENS...");
            parsePattern(s, a[1], a, 2);
        } else if (op == "chords") {
            for (std::size_t i = 1; i < a.size(); ++i) {
                std::string c = a[i];
                int bars = 1;
                auto colon = c.find(':');
                if (colon != std::string::npos) {
                    bars = static_cast<int>(num(c.substr(colon + 1)));
                    c = c.substr(0, colon);
                }
                chordTones(c);  // check it now, where the line is known
                s.chords.emplace_back(c, bars);
            }
        } else if (op == "accomp") {
            // accomp INSTRUMENT STYLE OCTAVE
            if (a.size() != 4) fail("accomp INSTRUMENT STYLE OCTAVE");
            // The instrument, the chords and the bars must already be set when this line is read,
            // because accompany builds the events now.
            if (!s.instruments.count(a[1])) fail("unknown instrument " + a[1]);
            s.tracks.emplace_back(a[1], accompany(s, a[2], static_cast<int>(num(a[3]))));
        } else if (op == "play") {
            // play INSTRUMENT PATTERN[*times]... ; the list repeats to fill the song
            if (a.size() < 3) fail("play INSTRUMENT PATTERN...");
            if (!s.instruments.count(a[1])) fail("unknown instrument " + a[1]);
            std::vector<std::string> seq;
            for (std::size_t i = 2; i < a.size(); ++i) {
                std::string p = a[i];
                int times = 1;
                auto star = p.find('*');
                if (star != std::string::npos) {
                    times = static_cast<int>(num(p.substr(star + 1)));
                    p = p.substr(0, star);
                }
                if (!s.patterns.count(p)) fail("unknown pattern " + p);
                // A pattern of zero length would keep pos from ever reaching the end in the fill
                // loop below.
                if (s.patternLen[p] <= 0) fail("empty pattern " + p);
                for (int k = 0; k < times; ++k) seq.push_back(p);
            }
            std::vector<Event> ev;
            double pos = 0, end = s.bars * 16.0;
            // The sequence repeats until the song's step count is reached; an event starting at or
            // past the end is dropped, and one starting before it may ring past the end.
            for (std::size_t k = 0; pos < end; k = (k + 1) % seq.size()) {
                for (auto e : s.patterns[seq[k]]) {
                    e.step += pos;
                    if (e.step < end) ev.push_back(e);
                }
                pos += s.patternLen[seq[k]];
            }
            s.tracks.emplace_back(a[1], ev);
        } else {
            fail("unknown command " + op);
        }
    }
    // At 120 bpm a step lasts 0.125 s; 16 bars are 256 steps, which makes 32 s, or 705600 samples.
    double stepSec = 60.0 / s.tempo / 4.0;
    std::size_t songLen = static_cast<std::size_t>(s.bars * 16 * stepSec * RATE);
    std::vector<double> buf(songLen, 0.0);
    // A single generator for all tracks, so the order of the track lines changes which noise
    // samples each track gets.
    Noise noise;
    for (auto& [insName, events] : s.tracks) {
        const Instrument& ins = s.instruments[insName];
        for (auto& e : events) {
            // Tones of one chord share the level: three tones each get 1/sqrt(3), about 0.577.
            double gain = 1.0 / std::sqrt(static_cast<double>(e.freqs.size()));
            for (double f : e.freqs)
                renderNote(buf, static_cast<std::size_t>(e.step * stepSec * RATE), f, e.len * stepSec, ins, gain, noise);
        }
    }
    // Fold what rings past the end back onto the start, so the loop is seamless.
    for (std::size_t i = songLen; i < buf.size(); ++i) buf[i - songLen] += buf[i];
    // The tail has now been added onto the start, so cutting the buffer to the song's length loses
    // nothing.
    buf.resize(songLen);
    return buf;
}

// ------------------------------------------------------------------ output
std::vector<std::int16_t> toPcm(const std::vector<double>& buf) {
    double peak = 0;
    for (double v : buf) peak = std::max(peak, std::fabs(v));
    // keep a little headroom; quiet sources are left as they are
    double scale = peak > 0.9 ? 0.9 / peak : 1.0;
    std::vector<std::int16_t> pcm(buf.size());
    for (std::size_t i = 0; i < buf.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(buf[i] * scale, -1.0, 1.0) * 32767));
    return pcm;
}

// Least significant byte first, as RIFF requires.
void put32(std::vector<unsigned char>& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& o, std::uint16_t v) {
    o.push_back(static_cast<unsigned char>(v));
    o.push_back(static_cast<unsigned char>(v >> 8));
}

std::vector<unsigned char> wav(const std::vector<std::int16_t>& pcm) {
    std::vector<unsigned char> o;
    // Two bytes per 16-bit sample.
    std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    o.insert(o.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows this field: 36 bytes for "WAVE" and the fmt chunk and the
    // data header, plus the data.
    put32(o, 36 + data);
    o.insert(o.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(o, 16);
    put16(o, 1);  // PCM
    put16(o, 1);  // mono
    put32(o, RATE);
    // Bytes per second are two per sample; the next two fields are bytes per sample frame and bits
    // per sample.
    put32(o, RATE * 2);
    put16(o, 2);
    put16(o, 16);
    o.insert(o.end(), {'d', 'a', 't', 'a'});
    put32(o, data);
    for (auto s : pcm) put16(o, static_cast<std::uint16_t>(s));
    return o;
}

std::vector<unsigned char> mp3(std::vector<std::int16_t> pcm) {
    lame_global_flags* g = lame_init();
    if (!g) fail("cannot start the MP3 encoder");
    lame_set_in_samplerate(g, RATE);
    lame_set_out_samplerate(g, RATE);
    lame_set_num_channels(g, 1);
    lame_set_mode(g, MONO);
    lame_set_brate(g, 64);
    lame_set_quality(g, 5);
    // The LAME tag tells decoders the encoder's delay and padding, so a
    // gapless decoder gives back exactly the samples put in: loops stay in
    // step with a WAV twin of the same length.
    lame_set_bWriteVbrTag(g, 1);
    lame_set_write_id3tag_automatic(g, 0);
    if (lame_init_params(g) < 0) fail("MP3 encoder refused its settings");
    // The output buffer is sized above the sample count, with fixed extra room for frame headers
    // and the final flush.
    std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200 + 16384);
    // The same samples are passed as both left and right; the encoder was set to one channel.
    int n = lame_encode_buffer(g, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out.data(), static_cast<int>(out.size()));
    if (n < 0) fail("MP3 encoding failed");
    // The flush writes the frames the encoder still holds after the last samples.
    int m = lame_encode_flush(g, out.data() + n, static_cast<int>(out.size()) - n);
    if (m < 0) fail("MP3 encoding failed");
    out.resize(static_cast<std::size_t>(n + m));
    // the tag frame is the file's first frame, filled in now that the
    // encoder knows the totals
    unsigned char tag[2880];
    // The returned size is that of the whole tag frame; a size above the buffer means the frame
    // did not fit.
    std::size_t tagLen = lame_get_lametag_frame(g, tag, sizeof tag);
    lame_close(g);
    if (tagLen > sizeof tag) fail("MP3 tag frame too large");
    if (tagLen > 0) {
        if (tagLen > out.size()) fail("MP3 tag frame longer than the stream");
        // The tag replaces the first tagLen bytes of the stream, the frame set aside for it.
        std::copy(tag, tag + tagLen, out.begin());
    }
    return out;
}

// True when s ends with e; an e longer than s gives false.
bool endsWith(const std::string& s, const std::string& e) { return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-soundgen INPUT.{sfx,mus} OUTPUT.{wav,mp3}\n");
        return 2;
    }
    std::string input = argv[1], output = argv[2];
    where = input;
    std::vector<double> buf;
    // Only the file's suffix selects the parser; an unknown suffix stops with an error.
    if (endsWith(input, ".sfx")) buf = renderSfx(input);
    else if (endsWith(input, ".mus")) buf = renderMusic(input);
    else fail("the input is a .sfx or a .mus file");
    auto pcm = toPcm(buf);
    std::vector<unsigned char> bytes;
    if (endsWith(output, ".wav")) bytes = wav(pcm);
    else if (endsWith(output, ".mp3")) bytes = mp3(pcm);
    else {
        where = output;
        fail("the output is a .wav or an .mp3 file");
    }
    // The bytes go to a temporary file, which replaces the output only after the write and the
    // close both succeed. On failure the temporary file is removed and any earlier output stays as
    // it was.
    std::string tmp = output + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        where = output;
        fail("cannot write");
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), output.c_str()) != 0) {
        std::remove(tmp.c_str());
        where = output;
        fail("cannot write");
    }
    return 0;
}
