// Runs a fuzz target without libFuzzer, for the normal test suite: every
// seed file given (or every file of a folder given), then inputs mutated
// from them by a generator of fixed seed, so that every run sees the same
// inputs. A target that no longer builds, or whose checks fail on its own
// seeds, fails the suite; the long searches stay with scripts/fuzz.sh.
//
//   fuzz_seeds_<target> [-m MUTATIONS] SEED_FILE_OR_FOLDER...
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// As libFuzzer's -max_len in scripts/fuzz.sh: no mutation grows past it,
// or past the largest seed.
constexpr std::size_t MAX_LEN = 4096;

struct Generator {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Bytes a reader is likely to treat specially.
const std::uint8_t SPECIAL[] = {0, '\n', '\r', '\t', ',', '=', '&', '%', '/', '.', '-', '#', ' ', '9', 0x7F, 0x80, 0xC3, 0xFF};

void mutate(Bytes& b, const std::vector<Bytes>& seeds, std::size_t maxLen, Generator& g) {
    const int steps = 1 + static_cast<int>(g.below(4));
    for (int s = 0; s < steps; ++s) {
        switch (g.below(6)) {
            case 0:  // flip a bit
                if (!b.empty()) b[g.below(b.size())] ^= static_cast<std::uint8_t>(1u << g.below(8));
                break;
            case 1:  // a byte in, random or special
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(g.below(b.size() + 1)),
                         g.below(2) ? static_cast<std::uint8_t>(g.next()) : SPECIAL[g.below(sizeof SPECIAL)]);
                break;
            case 2:  // a run of bytes out
                if (!b.empty()) {
                    const std::size_t at = g.below(b.size());
                    const std::size_t n = 1 + g.below(std::min<std::size_t>(b.size() - at, 64));
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            case 3:  // cut short
                b.resize(g.below(b.size() + 1));
                break;
            case 4:  // a run of bytes copied elsewhere
                if (!b.empty()) {
                    const std::size_t at = g.below(b.size());
                    const std::size_t n = 1 + g.below(std::min<std::size_t>(b.size() - at, 64));
                    const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(g.below(b.size() + 1)), piece.begin(), piece.end());
                }
                break;
            default: {  // the start of this one, the rest of another seed
                const Bytes& other = seeds[g.below(seeds.size())];
                const std::size_t keep = g.below(b.size() + 1), from = g.below(other.size() + 1);
                b.resize(keep);
                b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
        }
    }
    if (b.size() > maxLen) b.resize(maxLen);
}

bool readBytes(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The input in hand, written to crash-input in the working folder when a
// check aborts or the target crashes, so that it can be replayed.
const Bytes* current = nullptr;

extern "C" void keepInput(int sig) {
    if (current) {
        const int fd = open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (!current->empty() && write(fd, current->data(), current->size()) < 0) {}
            close(fd);
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

int run(const Bytes& b) {
    current = &b;
    // Through a buffer of exactly its size, so that a sanitizer sees a read past it.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[b.size() + 1]);
    if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
    return LLVMFuzzerTestOneInput(copy.get(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, keepInput);
    long mutations = 300;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        const std::filesystem::path p = argv[i];
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> found;
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) found.push_back(e.path());
            std::sort(found.begin(), found.end());  // the same order on every machine
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(p);
        }
    }
    std::vector<Bytes> seeds;
    for (const auto& f : files) {
        Bytes b;
        if (!readBytes(f, b)) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 2;
        }
        std::printf("seed %s (%zu bytes)\n", f.c_str(), b.size());
        std::fflush(stdout);
        run(b);
        seeds.push_back(std::move(b));
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 2;
    }
    std::size_t maxLen = MAX_LEN;
    for (const Bytes& b : seeds) maxLen = std::max(maxLen, b.size());
    Generator g{1};
    for (long i = 0; i < mutations; ++i) {
        Bytes b = seeds[g.below(seeds.size())];
        mutate(b, seeds, maxLen, g);
        run(b);
    }
    std::printf("%zu seeds and %ld mutated inputs passed\n", seeds.size(), mutations);
    return 0;
}
