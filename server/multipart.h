// multipart/form-data bodies (what `curl -F` and browsers send with a file):
// read whole from memory, bounded in every dimension, nothing trusted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rankd {

constexpr std::size_t MULTIPART_BODY_MAX = 4u << 20;  // the largest pack taken, with its form
constexpr std::size_t MULTIPART_PARTS_MAX = 8;
constexpr std::size_t MULTIPART_HEADERS_MAX = 8;      // header lines of one part
constexpr std::size_t MULTIPART_HEADER_MAX = 1024;    // bytes of one header line

struct Part {
    std::string name;
    bool file = false;     // it carried a filename
    std::string filename;  // as the client named it (never used as a path)
    std::string data;
};

// The boundary of a Content-Type header "multipart/form-data; boundary=...";
// false for any other type or a boundary RFC 2046 does not allow.
bool multipartBoundary(const std::string& contentType, std::string& boundary);

// The parts of a body. False, with why, when the body is larger than
// MULTIPART_BODY_MAX, holds too many parts or headers, a part without a
// name, a name given twice, a transfer encoding other than the identity,
// or does not end with the closing boundary.
bool parseMultipart(const std::string& body, const std::string& boundary, std::vector<Part>& parts,
                    std::string& why);

// The part of that name, nullptr when absent.
const Part* findPart(const std::vector<Part>& parts, const std::string& name);

}  // namespace rankd
