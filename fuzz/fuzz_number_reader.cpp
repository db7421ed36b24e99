// The stage files' number reader on any bytes: reading every number, and
// the cache scramble written to disk and read back.
#include <cstring>

#include "action/number_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();

    NumberReader reader;
    reader.openBytes(data, size);
    // Every number consumes at least one byte; a stray byte stops the reader,
    // after which every call reads 0. More calls than bytes prove both.
    for (std::size_t i = 0; i <= size + 2; ++i) {
        if (reader.atEnd()) {
            FUZZ_CHECK(reader.readInt() == 0);
            break;
        }
        reader.readInt();
    }

    // The cache round trip: what writeScrambled stores, open + unscramble
    // gives back byte for byte.
    NumberReader out;
    out.openBytes(data, size);
    out.writeScrambled("data2/st/_stage0.ddv");
    NumberReader back;
    back.open("data2/st/_stage0.ddv");
    FUZZ_CHECK(back.count == static_cast<std::int32_t>(size));
    back.unscramble();
    FUZZ_CHECK(size == 0 || std::memcmp(back.data(), data, size) == 0);
    FUZZ_CHECK(back.data()[size] == 0);
    // The unscrambled text reads as the plain one.
    NumberReader plain;
    plain.openBytes(data, size);
    for (std::size_t i = 0; i < 64; ++i) FUZZ_CHECK(back.readInt() == plain.readInt());
    return 0;
}
