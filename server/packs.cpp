/*
 * Handles a pack upload. It reads the multipart form into a PackForm (id, password and zip bytes),
 * judges the zip with packcheck, and refuses a written title or author that is too long, is not
 * UTF-8, or holds control characters. packLine writes a PackSummary as one tab-separated text
 * line.
 */
#include "packs.h"

#include <vector>

#include "multipart.h"
#include "runs.h"

namespace rankd {

// Returns 0 on success and fills out. Otherwise it returns the HTTP status to answer (413 or 400)
// and leaves a short explanation in reply.
int readPackForm(const std::string& contentType, const std::string& body, PackForm& out, std::string& reply) {
    // The size is checked before any parsing, so an oversized body is never split into parts.
    if (body.size() > MULTIPART_BODY_MAX) {
        reply = "the pack is over 4 MB";
        return 413;
    }
    std::string boundary, why;
    std::vector<Part> parts;
    if (!multipartBoundary(contentType, boundary)) {
        reply = "send a multipart/form-data form with id, password and the file pack";
        return 400;
    }
    if (!parseMultipart(body, boundary, parts, why)) {
        reply = "bad form: " + why;
        return 400;
    }
    const Part* id = findPart(parts, "id");
    const Part* password = findPart(parts, "password");
    const Part* pack = findPart(parts, "pack");
    // id and password must be plain fields, not file parts; pack is not required to be a file
    // part.
    if (!id || !password || !pack || id->file || password->file) {
        reply = "the form needs id, password and the file pack";
        return 400;
    }
    out.id = id->data;
    out.password = password->data;
    out.zip = pack->data;
    return 0;
}

// Returns "" when the text passes. Otherwise it returns a phrase that reads after "the pack's
// title " or "the pack's author ".
std::string packTextProblem(const std::string& text) {
    if (text.size() > PACK_TEXT_MAX) return "is longer than " + std::to_string(PACK_TEXT_MAX) + " bytes";
    if (!validUtf8(text)) return "is not UTF-8";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls, DEL, and the C1 controls (U+0080..U+009F, C2 80..C2 9F).
        if (c < 0x20 || c == 0x7f ||
            (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f))
            return "holds a control character";
    }
    return "";
}

bool judgePack(const std::string& zip, packcheck::ZipPack& pack, packcheck::CheckedPack& checked, std::string& reply) {
    // Reading and checking fill reply themselves on failure; the text checks run only on a pack
    // that passed both.
    if (!packcheck::readZipBytes(zip, pack, reply) || !packcheck::checkPack(pack, checked, reply)) return false;
    // Judged as written: a control character is refused, not cleaned away.
    for (const auto& [what, text] : {std::pair<const char*, const std::string&>{"title", checked.ini.writtenTitle},
                                     std::pair<const char*, const std::string&>{"author", checked.ini.writtenAuthor}}) {
        const std::string problem = packTextProblem(text);
        if (!problem.empty()) {
            reply = std::string("refused: the pack's ") + what + " " + problem;
            return false;
        }
    }
    return true;
}

// The fields in order: code, name, title, author, version, stages, downloads, players, clears,
// likes, published date. A tab or newline inside a field would split the line; packTextProblem
// refuses both in a written title and author.
std::string packLine(const PackSummary& p) {
    std::string line;
    for (const std::string& field :
         {p.code, p.name, p.title, p.author, std::to_string(p.version), std::to_string(p.stages),
          std::to_string(p.downloads), std::to_string(p.players), std::to_string(p.clears), std::to_string(p.likes),
          isoDate(p.published)})
        line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

}  // namespace rankd
