// The pack hub's web pages: the list of published packs (newest, popular,
// most liked, a search, pages of PACKS_PER_PAGE) and one pack's page (its
// texts, counts, download links, and each stage with a picture drawn from
// its files and its record). Rendered from the store's structs alone, in
// the site's two languages and style; every text of an upload is escaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http.h"
#include "pack_hub.h"
#include "pages.h"

namespace rankd {

constexpr const char* PACKS_PATH = "/usercreate/packs/";
// Where a pack's zip is downloaded: + CODE, or + CODE/V for a version.
constexpr const char* PACK_DOWNLOAD_PATH = "/api/pack/";
// The longest search text a page passes on, in bytes.
constexpr std::size_t PACK_SEARCH_MAX = 100;

// What a request under PACKS_PATH asks for.
struct PackPageAsk {
    enum Kind { NONE, LIST, PACK } kind = NONE;
    PackQuery query;   // LIST: ?sort=new|popular|liked&q=TEXT&page=N (N from 1)
    std::string code;  // PACK
};
PackPageAsk packPageAsk(const std::string& path, const std::string& query);

// The query part of a list page's link ("?sort=...", escaped for HTML).
std::string packListLink(const PackQuery& query);

// The pages themselves.
std::string packListPage(Lang lang, const PackQuery& query, const std::vector<PackSummary>& packs);
std::string packPage(Lang lang, const PackDetail& pack);
std::string packMissingPage(Lang lang);

// The answers, with the site's headers: 200 with the page, or 404 with the
// page saying there is no such pack.
Response packListResponse(const Request& request, const PackQuery& query, const std::vector<PackSummary>& packs);
Response packResponse(const Request& request, const std::optional<PackDetail>& pack);
Response packMissingResponse(const Request& request);

// A request under PACKS_PATH answered from a store that lists packs and
// gives one (the Store, or any with listPacks and packDetail): reads the
// store, so call it where a store may be read.
template <class Packs>
Response servePackPage(Packs& store, const Request& request) {
    const PackPageAsk ask = packPageAsk(request.path, request.query);
    switch (ask.kind) {
    case PackPageAsk::LIST: return packListResponse(request, ask.query, store.listPacks(ask.query));
    case PackPageAsk::PACK: return packResponse(request, store.packDetail(ask.code));
    default: return packMissingResponse(request);
    }
}

}  // namespace rankd
