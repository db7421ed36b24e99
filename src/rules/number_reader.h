// Reads the integers of a stage text file: separators and comments (with
// Shift_JIS text in them); and the shift of the scrambled cache copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr std::size_t READ_BUFFER_SIZE = 0x500000;
// The cache shift: byte i is stored as plain + (i mod PERIOD) + OFFSET.
constexpr int SCRAMBLE_PERIOD = 13;
constexpr int SCRAMBLE_OFFSET = 71;

class NumberReader {
public:
    NumberReader() = default;
    // Uses the given bytes as the file's. Bytes past READ_BUFFER_SIZE - 1
    // are cut, as a file read into the game's buffer is, so the closing zero
    // always has a place.
    void openBytes(const void* data, std::size_t size);

    std::int32_t readInt();
    void skipComment();
    // True when no further number can be read: after the separators and
    // comments there is the end of the data or a byte that stops the reader.
    bool atEnd();

    std::int32_t count = 0;
    const std::uint8_t* data() const { return buffer_.get(); }

private:
    void allocate(std::size_t size);
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint8_t* cursor_ = nullptr;
};

// The cache copies of the stage files: byte i is stored shifted by
// (i mod SCRAMBLE_PERIOD) + SCRAMBLE_OFFSET.
void scrambleStageBytes(std::string& bytes);
void unscrambleStageBytes(std::string& bytes);
