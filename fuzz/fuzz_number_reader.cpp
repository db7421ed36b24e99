// The stage number reader on any bytes: it ends, and once it says the end
// is reached it reads nothing more; the cache's scramble and unscramble
// give back the very bytes.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "rules/number_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();

    NumberReader reader;
    reader.openBytes(data, size);
    for (std::size_t i = 0; i <= size + 2; ++i) {
        if (reader.atEnd()) {
            FUZZ_CHECK(reader.readInt() == 0);
            break;
        }
        reader.readInt();
    }

    std::string bytes(reinterpret_cast<const char*>(data), size);
    scrambleStageBytes(bytes);
    unscrambleStageBytes(bytes);
    FUZZ_CHECK(bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0));
    NumberReader back;
    back.openBytes(bytes.data(), bytes.size());
    FUZZ_CHECK(back.data()[back.count] == 0);
    NumberReader plain;
    plain.openBytes(data, size);
    for (std::size_t i = 0; i < 64; ++i) FUZZ_CHECK(back.readInt() == plain.readInt());
    return 0;
}
