// Reads the integers of a stage text file: separators, comments (with
// Shift_JIS text in them) and the scrambled cache copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr std::size_t READ_BUFFER_SIZE = 0x500000;
// The cache shift: byte i is stored as plain + (i mod PERIOD) + OFFSET.
constexpr int SCRAMBLE_PERIOD = 13;
constexpr int SCRAMBLE_OFFSET = 71;

class NumberReader {
public:
    NumberReader() = default;
    // Reads the whole file (a game path) in binary. A file that does not fit
    // the buffer is cut at READ_BUFFER_SIZE - 1 bytes, so the closing zero
    // always has a place. count stays 0 when the file cannot be opened.
    void open(const char* path);
    // Uses the given bytes as if they had been read from a file.
    void openBytes(const void* data, std::size_t size);

    std::int32_t readInt();
    void skipComment();
    // True when no further number can be read: after the separators and
    // comments there is the end of the data or a byte that stops the reader.
    bool atEnd();
    void unscramble();
    // Scrambles the buffer in place and writes it to path through a
    // temporary file, so a crash never leaves a cut-off cache behind.
    void writeScrambled(const char* path);

    std::int32_t count = 0;
    const std::uint8_t* data() const { return buffer_.get(); }

private:
    void allocate(std::size_t size);
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint8_t* cursor_ = nullptr;
};
