// The folder velmora-rankd serves at /play/, made from the browser build's
// output: every file another file of the folder names (the script, the
// wasm, the data) renamed with a hash of its bytes (velmora.js becomes
// velmora.<16 hex digits>.js) and the names rewritten where they appear,
// so that those files can be cached for good; the page itself keeps its
// name. Each file that compresses gets NAME.gz beside it (zlib, level 9)
// and NAME.br when a brotli program is given.
//
// A name is found where it is written in full from the folder's top
// (velmora.wasm, data/title.png), with no letter, digit, '.', '-' or '_'
// touching it on either side, inside the .html, .js, .css and .json files.
// A file named nowhere keeps its name: a name the page makes up while it
// runs cannot be followed.
#pragma once

#include <string>
#include <vector>

namespace rankd {

struct PublishedFile {
    std::string from, to;  // relative names in the build's folder and the served one
    unsigned long long bytes = 0, gzipBytes = 0, brotliBytes = 0;  // 0: no such sibling
};

struct PublishOptions {
    std::string brotli;  // the brotli program, "" for none
};

// Writes to anew (through to + ".new", then renamed). False with error
// set when something cannot be read or written; to is left as it was.
bool publishWeb(const std::string& from, const std::string& to, const PublishOptions& options,
                std::vector<PublishedFile>& files, std::string& error);

// bytes gzip-compressed at the highest level, the same bytes every time
// (no name or time in the header); "" when zlib fails.
std::string gzipBytes(const std::string& bytes);

// The name a file gets: the hash before the last extension.
std::string hashedName(const std::string& name, const std::string& bytes);

// text with every bounded occurrence of each "from" replaced by its "to",
// longest names first.
std::string replaceNames(const std::string& text, const std::vector<std::pair<std::string, std::string>>& renames);

}  // namespace rankd
