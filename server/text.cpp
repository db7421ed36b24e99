#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace rankd {

namespace {

bool convert(const char* from, const char* to, const std::string& in, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    std::vector<char> buf(in.size() * 4 + 16);
    char* dst = buf.data();
    std::size_t room = buf.size();
    bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (ok) out.assign(buf.data(), buf.size() - room);
    return ok;
}

}  // namespace

bool cp932ToUtf8(const std::string& cp932, std::string& out) { return convert("CP932", "UTF-8", cp932, out); }

bool utf8ToCp932(const std::string& utf8, std::string& out) { return convert("UTF-8", "CP932", utf8, out); }

}  // namespace rankd
