// multipart/form-data as curl and browsers send it, and bodies made to
// break a parser: every one is read as sent or refused, never half-read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multipart.h"

using namespace rankd;

namespace {

// Every body in this file is framed with this one boundary, and each call to parseMultipart is
// given it directly rather than reading it from a Content-Type.
const std::string B = "----velmora7MA4YWxkTrZu0gW";

// A part as curl writes it.
std::string part(const std::string& name, const std::string& data, const std::string& filename = "") {
    // Each part starts with "--" and the boundary and ends in CRLF, so the next delimiter sits on
    // its own line; the expected data in the good cases has no trailing CRLF.
    std::string s = "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    // With a filename, a Content-Type header follows on a line of its own, giving the part two
    // headers.
    if (!filename.empty()) s += "; filename=\"" + filename + "\"\r\nContent-Type: application/zip";
    return s + "\r\n\r\n" + data + "\r\n";
}
// The closing delimiter ends the body; a body without it is refused as one that "does not end".
std::string closing() { return "--" + B + "--\r\n"; }

// Expected parts are listed in the order they are sent, and each of the four fields of a Part is
// compared.
struct Good {
    const char* label;
    std::string body;
    std::vector<Part> parts;
};

struct Bad {
    const char* label;
    std::string body;
    // Only a substring is matched, so the parser's full wording can change without breaking the
    // test.
    const char* why;  // part of the reason given
};

}  // namespace

// Cases check that the type is matched case-insensitively and that other parameters are skipped. A
// missing, empty, unclosed, repeated, space-ended or control-byte boundary is refused, and so is
// another subtype or 71 characters.
TEST(Multipart, BoundaryFromContentType) {
    struct Case {
        std::string type;  // owned: one case is built
        bool ok;
        const char* boundary;
    };
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", true, "abc"},
        {"Multipart/Form-Data;boundary=\"a b'c\"", true, "a b'c"},
        {"multipart/form-data; charset=utf-8; boundary=x-1", true, "x-1"},
        {"multipart/form-data", false, ""},
        {"multipart/form-data; boundary=", false, ""},
        {"multipart/form-data; boundary=\"open", false, ""},
        {"multipart/form-data; boundary=a; boundary=b", false, ""},
        {"multipart/form-data; boundary=\"ends in space \"", false, ""},
        {"multipart/form-data; boundary=semi\x01colon", false, ""},
        {"multipart/mixed; boundary=abc", false, ""},
        {"application/x-www-form-urlencoded", false, ""},
        {"multipart/form-data; boundary=" + std::string(71, 'a'), false, ""},
    };
    for (const Case& c : cases) {
        std::string b;
        // The boundary written out is compared only when the call succeeds; after a refusal its
        // contents are not checked.
        EXPECT_EQ(multipartBoundary(c.type, b), c.ok) << c.type;
        if (c.ok) {
            EXPECT_EQ(b, c.boundary) << c.type;
        }
    }
}

TEST(Multipart, GoodBodiesAreReadAsSent) {
    // Binary, with NULs and a line that is all but the boundary.
    const std::string zipBytes = std::string("PK\x03\x04\0\0\r\n--", 10) + B.substr(0, B.size() - 1) + "\r\n\xff";
    // Covered: a preamble and an epilogue that are dropped, a lower-case header name, an unquoted
    // name, a backslash-escaped quote in a filename, a binary transfer encoding that is accepted,
    // and a body with only the closing delimiter giving zero parts.
    const Good cases[] = {
        {"curl's upload", part("id", "maker") + part("password", "secret") + part("pack", zipBytes, "castle.zip") + closing(),
         {{"id", false, "", "maker"}, {"password", false, "", "secret"}, {"pack", true, "castle.zip", zipBytes}}},
        {"preamble and epilogue", "ignored\r\n" + part("id", "a") + closing() + "trailing words",
         {{"id", false, "", "a"}}},
        {"an empty value and an empty file", part("id", "") + part("pack", "", "e.zip") + closing(),
         {{"id", false, "", ""}, {"pack", true, "e.zip", ""}}},
        {"quoted quote and unquoted name", "--" + B + "\r\ncontent-disposition: form-data; name=id; filename=\"a\\\"b.zip\"\r\n\r\nv\r\n" + closing(),
         {{"id", true, "a\"b.zip", "v"}}},
        {"identity transfer encoding", "--" + B + "\r\nContent-Disposition: form-data; name=\"id\"\r\nContent-Transfer-Encoding: binary\r\n\r\nv\r\n" + closing(),
         {{"id", false, "", "v"}}},
        {"no part at all", closing(), {}},
    };
    for (const Good& c : cases) {
        std::vector<Part> parts;
        std::string why;
        // These are ASSERTs, so a failed parse or a wrong count stops the test before parts is
        // indexed past its end.
        ASSERT_TRUE(parseMultipart(c.body, B, parts, why)) << c.label << ": " << why;
        ASSERT_EQ(parts.size(), c.parts.size()) << c.label;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].name, c.parts[i].name) << c.label;
            EXPECT_EQ(parts[i].file, c.parts[i].file) << c.label;
            EXPECT_EQ(parts[i].filename, c.parts[i].filename) << c.label;
            EXPECT_EQ(parts[i].data, c.parts[i].data) << c.label;
        }
    }
}

TEST(Multipart, HostileBodiesAreRefused) {
    std::string many;
    // Because the loop uses <=, it builds MULTIPART_PARTS_MAX + 1 parts, one over the cap.
    for (std::size_t i = 0; i <= MULTIPART_PARTS_MAX; ++i) many += part("f" + std::to_string(i), "v");
    std::string headers = "--" + B + "\r\nContent-Disposition: form-data; name=\"id\"\r\n";
    // Padding with MULTIPART_HEADERS_MAX lines on top of Content-Disposition gives one header more
    // than the cap.
    for (std::size_t i = 0; i < MULTIPART_HEADERS_MAX; ++i) headers += "X-Pad: 1\r\n";
    // In the first case the file data alone is MULTIPART_BODY_MAX bytes, so the framing around it
    // pushes the body over the cap.
    const Bad cases[] = {
        {"larger than the cap", part("pack", std::string(MULTIPART_BODY_MAX, 'z'), "big.zip") + closing(), "too large"},
        {"no closing boundary", part("id", "a"), "does not end"},
        {"cut inside a value", "--" + B + "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\nabc", "does not end"},
        {"headers never end", "--" + B + "\r\nContent-Disposition: form-data; name=\"id\"", "headers do not end"},
        {"no boundary anywhere", "just some text", "no boundary"},
        {"a boundary run on into text", "--" + B + "junk\r\n" + closing(), "not followed by a line end"},
        {"too many parts", many + closing(), "too many parts"},
        {"too many headers", headers + "\r\nv\r\n" + closing(), "too many headers"},
        {"a header line too long", "--" + B + "\r\nContent-Disposition: form-data; name=\"" + std::string(2000, 'n') + "\"\r\n\r\nv\r\n" + closing(), "too long"},
        {"a part without a name", "--" + B + "\r\nContent-Disposition: form-data; filename=\"a.zip\"\r\n\r\nv\r\n" + closing(), "without a name"},
        {"no disposition", "--" + B + "\r\nContent-Type: text/plain\r\n\r\nv\r\n" + closing(), "without a name"},
        {"an empty name", part("", "v") + closing(), "without a name"},
        {"a field twice", part("id", "a") + part("id", "b") + closing(), "twice"},
        {"two dispositions", "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nv\r\n" + closing(), "two dispositions"},
        {"not form-data", "--" + B + "\r\nContent-Disposition: attachment; name=\"id\"\r\n\r\nv\r\n" + closing(), "not form-data"},
        {"base64 encoded", "--" + B + "\r\nContent-Disposition: form-data; name=\"id\"\r\nContent-Transfer-Encoding: base64\r\n\r\ndg==\r\n" + closing(), "encoded"},
        {"a quote left open", "--" + B + "\r\nContent-Disposition: form-data; name=\"id\r\n\r\nv\r\n" + closing(), "cannot be read"},
        {"a control byte in a name", "--" + B + "\r\nContent-Disposition: form-data; name=\"i\x01" "d\"\r\n\r\nv\r\n" + closing(), "cannot be read"},
        {"not a header", "--" + B + "\r\nno colon here\r\n\r\nv\r\n" + closing(), "not a header"},
    };
    for (const Bad& c : cases) {
        std::vector<Part> parts;
        std::string why;
        // After a refusal only the reason is checked, not what was left in parts.
        EXPECT_FALSE(parseMultipart(c.body, B, parts, why)) << c.label;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.label << ": " << why;
    }
}

// findPart returns a pointer into the parsed vector, or nullptr when no part has that name.
TEST(Multipart, FindPartByName) {
    std::vector<Part> parts;
    std::string why;
    ASSERT_TRUE(parseMultipart(part("id", "a") + part("pack", "z", "p.zip") + closing(), B, parts, why)) << why;
    ASSERT_NE(findPart(parts, "pack"), nullptr);
    EXPECT_EQ(findPart(parts, "pack")->data, "z");
    EXPECT_EQ(findPart(parts, "password"), nullptr);
}
