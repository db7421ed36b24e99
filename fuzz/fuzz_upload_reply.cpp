// The score upload's reply, read as the account scene reads it: an "N" at
// the start, or exactly 84 numbers that go into the record.
#include <cstring>
#include <memory>

#include "frame/progress.h"
#include "fuzz_support.h"
#include "net/net.h"
#include "net/ranking_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    if (text[0] == 'N') return 0;

    // Exactly the room the scene has, on the heap so that a write past it
    // is caught.
    std::unique_ptr<int[]> numbers(new int[UPLOAD_REPLY_MAX]());
    const int count = parseUploadReply(text.get(), std::strlen(text.get()), numbers.get());
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(count <= static_cast<int>(size));
    if (count == UPLOAD_REPLY_COUNT) {
        storeUploadReply(numbers.get());
        FUZZ_CHECK(netMaxScore == numbers[80] && netTotalRetry == numbers[82]);
    }
    return 0;
}
