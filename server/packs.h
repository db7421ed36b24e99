// The pack hub's uploads: the form of POST /api/packs read, and the pack
// in it judged by the checks the game's install applies (packcheck), plus
// what a published pack's texts must be to reach lists and pages.
#pragma once

#include <cstddef>
#include <string>

#include "pack_hub.h"
#include "packcheck/packcheck.h"

namespace rankd {

// A title or an author: bytes of UTF-8 at most.
constexpr std::size_t PACK_TEXT_MAX = 120;

struct PackForm {
    std::string id, password;
    std::string zip;  // the file field "pack", byte for byte
};

// Reads the multipart form. 0 with the fields, or the status of the
// refusal (400 not such a form, 413 over the cap) with its reply line.
int readPackForm(const std::string& contentType, const std::string& body, PackForm& out, std::string& reply);

// Why a pack's title or author cannot be shown ("" when it can): valid
// UTF-8, no control character, at most PACK_TEXT_MAX bytes.
std::string packTextProblem(const std::string& text);

// The pack in a zip, judged: true with what it holds, or false with the
// reply "refused: REASON" (one line, the install's reasons).
bool judgePack(const std::string& zip, packcheck::ZipPack& pack, packcheck::CheckedPack& checked, std::string& reply);

// One line of GET /api/packs: code, name, title, author, version, stages,
// downloads, players, clears, likes and the date, between tabs.
std::string packLine(const PackSummary& pack);

}  // namespace rankd
