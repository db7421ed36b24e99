#include "rules/number_reader.h"

#include <cstring>

namespace {

bool isSeparator(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

bool isLeadByte(std::uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

// atoi: an optional '-', then digits up to the first other character.
std::int32_t textToInt(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    long long v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return static_cast<std::int32_t>(negative ? -v : v);
}

std::uint8_t shiftAt(std::size_t i) { return static_cast<std::uint8_t>(i % SCRAMBLE_PERIOD + SCRAMBLE_OFFSET); }

}  // namespace

void NumberReader::allocate(std::size_t size) {
    buffer_ = std::make_unique<std::uint8_t[]>(size + 1);
    buffer_[size] = 0;
    cursor_ = buffer_.get();
}

void NumberReader::openBytes(const void* data, std::size_t size) {
    if (size > READ_BUFFER_SIZE - 1) size = READ_BUFFER_SIZE - 1;
    allocate(size);
    if (size > 0) std::memcpy(buffer_.get(), data, size);
    count = static_cast<std::int32_t>(size);
}

void NumberReader::skipComment() {
    if (!cursor_ || cursor_[0] != '/') return;
    bool line;
    if (cursor_[1] == '/') line = true;
    else if (cursor_[1] == '*') line = false;
    else return;
    const std::uint8_t* end = buffer_.get() + count;
    std::uint8_t* p = cursor_;
    while (p < end && *p != 0) {
        if (line && p[0] == '\r' && p[1] == '\n') break;
        if (!line && p[0] == '*' && p[1] == '/') {
            p += 2;
            break;
        }
        // A double-byte character is stepped over whole, so a trail byte
        // that looks like '/' or CR never ends the comment.
        if (isLeadByte(*p) && p + 1 < end) p += 2;
        else p += 1;
    }
    cursor_ = p;
}

std::int32_t NumberReader::readInt() {
    if (!cursor_) return 0;
    for (;;) {
        skipComment();
        if (isSeparator(*cursor_)) {
            ++cursor_;
            continue;
        }
        break;
    }
    char text[10] = {};
    int length = 0;
    for (;;) {
        skipComment();
        std::uint8_t c = *cursor_;
        if (isSeparator(c) || c == 0) break;
        if ((c >= '0' && c <= '9') || c == '-') {
            if (length < 9) text[length++] = static_cast<char>(c);
            ++cursor_;
            continue;
        }
        // A stray byte: the reader stays on it for good.
        return 0;
    }
    return textToInt(text);
}

bool NumberReader::atEnd() {
    if (!cursor_) return true;
    // Looks ahead the way readInt reads, without moving: comments may follow
    // each other directly ("/*a*//*b*/5" still holds a number), and only the
    // end of the data or a stray byte ends the numbers for good.
    std::uint8_t* const start = cursor_;
    bool end = true;
    for (;;) {
        std::uint8_t* const before = cursor_;
        skipComment();
        const std::uint8_t c = *cursor_;
        if ((c >= '0' && c <= '9') || c == '-') {
            end = false;
            break;
        }
        if (isSeparator(c)) {
            ++cursor_;
            continue;
        }
        if (cursor_ == before) break;
    }
    cursor_ = start;
    return end;
}

void scrambleStageBytes(std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] + shiftAt(i));
}

void unscrambleStageBytes(std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] - shiftAt(i));
}
