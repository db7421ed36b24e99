// The browser build served from a folder at /play/: the game's page, its
// script, its wasm and its data, read-only.
//
// A name is decoded from the path as sent, one segment at a time, and
// opened one directory at a time below the folder without following any
// symbolic link: no request reaches a file outside it. Only plain names
// are served (letters, digits, '.', '-', '_', none starting with a dot).
// A file with a sibling "NAME.br" or "NAME.gz" is sent in that encoding to
// a client that takes it. A name carrying a content hash (a part of 8 to
// 64 lower-case hex digits between dots, as the build names its files)
// never changes, and is cached for a year; any other (the page itself) is
// checked again on every use, by its ETag.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http.h"

namespace rankd {

constexpr const char* PLAY_PATH = "/play/";

// The Content-Type a file is sent with, by its name's extension.
const char* webContentType(const std::string& name);
// Whether a file name carries a content hash.
bool hasContentHash(const std::string& name);
// Whether an Accept-Encoding header takes coding ("br", "gzip") with a
// quality above zero, named or through "*".
bool acceptsEncoding(const std::string& acceptEncoding, const std::string& coding);
// The segments a path as sent names below prefix ("/play/"), decoded: false
// when it lies outside prefix or holds a bad escape, an empty segment, a
// segment starting with '.' or a byte other than those of a plain name.
// A path ending in '/' names that folder's index.html.
bool webNameSegments(const std::string& rawPath, const std::string& prefix, std::vector<std::string>& segments);

class WebFolder {
public:
    // Opens root; false with error set when it is no readable folder
    // holding an index.html.
    bool open(const std::string& root, std::string& error);
    ~WebFolder();
    const std::string& root() const { return root_; }
    // The answer to a GET or HEAD of request.rawPath.
    Response answer(const Request& request) const;
    // Puts the routes of /play/ on the server (and /play, which redirects).
    static void install(HttpServer& http, std::shared_ptr<const WebFolder> folder);

private:
    std::string root_;
    int dir_ = -1;
};

}  // namespace rankd
