// The pack hub's requests: a pack published after the same login and
// limits as an upload and the install's own checks, the list, downloads
// byte for byte, likes, and the time boards of pack stages. Every read is
// of the store (on the board readers), never of a cache, so a pack taken
// down is gone for every process at once.
#include <cstring>
#include <ctime>

#include "form.h"
#include "multipart.h"
#include "pack_code.h"
#include "packs.h"
#include "service.h"
#include "text.h"

namespace rankd {

namespace {

// The route for single packs is this prefix plus "*", and packRequest strips exactly strlen of it
// from the path, so both places must keep the same text.
const char* const API_PATH_PACK = "/api/pack/";
const char* const LIKE_SUFFIX = "/like";

// Builds a response from only a status and a body; content type and headers keep whatever Response
// gives by default.
Response plain(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The single answer for every Failed result from the store in this file, so a store fault always
// reads the same to a client.
Response storeFailed() { return plain(500, "cannot read the store\n"); }

// A number of at most digits digits, nothing else; -1 when it is not.
long long smallNumber(const std::string& s, std::size_t digits) {
    // The digit cap keeps std::stoll far from overflow; leading zeros pass, so "007" with 6 digits
    // gives 7, while "", "12a" and "1234567" give -1.
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(s);
}

// "CODE/N..." split at its first slash; false unless CODE is a code.
bool codeAndRest(const std::string& path, std::string& code, std::string& rest) {
    // With no slash the whole path is the code and rest is empty: "AB/7" gives code "AB" and rest
    // "7", "AB" gives code "AB" and rest "". Only the code is checked here; the caller judges
    // rest.
    const std::size_t slash = path.find('/');
    code = path.substr(0, slash);
    rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    return validPackCode(code);
}

// Seconds since 1970. It is used as a pack's publish time, as the list's moment and, divided by
// 86400, as the day a download is counted in.
long long now() { return static_cast<long long>(std::time(nullptr)); }

}  // namespace

// Both list and upload share one route, so its body cap is the multipart cap a zip needs. The
// single-pack route passes no cap of its own.
void Service::installPacks(HttpServer& http) {
    http.route("/api/packs", {"GET", "HEAD", "POST"}, [this](const std::shared_ptr<Exchange>& ex) {
        if (ex->request.method == "POST") return packUpload(ex);
        packList(ex);
    }, MULTIPART_BODY_MAX);
    http.route(std::string(API_PATH_PACK) + "*", {"GET", "HEAD", "POST"},
               [this](const std::shared_ptr<Exchange>& ex) { packRequest(ex); });
}

// The form is read before any login or store work, so a malformed upload costs no hash. After a
// good login come the pack limits, then the full pack check, then the store's publish, in that
// order.
void Service::packUpload(const std::shared_ptr<Exchange>& ex) {
    PackForm form;
    std::string reply;
    // A nonzero status from readPackForm is the answer itself; reply holds the reason shown to the
    // client.
    if (const int status = readPackForm(ex->request.header("Content-Type"), ex->request.body, form, reply))
        return ex->respond(plain(status, reply + "\n"));
    const std::string id = form.id;
    // The zip is moved into the callback rather than copied, and ex is held by shared pointer, so
    // the exchange outlives the asynchronous login.
    auto publish = [this, ex, id, zip = std::move(form.zip)] {
        // A pack costs more than a run: its own limits, over the upload's.
        switch (take(ex, Kind::Api, packBuckets(ex, id))) {
            case Store::Taken::Ok: break;
            // Refused returns without answering here; only Failed is answered by this code.
            case Store::Taken::Refused: return;
            case Store::Taken::Failed: return ex->respond(storeFailed());
        }
        packcheck::ZipPack pack;
        packcheck::CheckedPack checked;
        std::string why;
        // judgePack fills both pack and checked; every field copied below comes from one of them,
        // so none is read before this passes.
        if (!judgePack(zip, pack, checked, why)) return ex->respond(plain(422, why + "\n"));
        PackRelease release;
        release.account = id;
        release.name = pack.name;
        release.title = checked.ini.title;
        release.author = checked.ini.author;
        release.floats = checked.ini.floats;
        // Each stage number is stored with the fingerprint of that stage as read from the zip
        // itself.
        for (int s : checked.stages) release.stages.emplace_back(s, packcheck::zipStage(pack, s).fingerprint());
        release.zip = zip;
        release.published = now();
        std::string code;
        int version = 0;
        // The store chooses the pack's code and version and hands them back; both appear in the
        // log and the reply.
        switch (store_.packs().publish(release, code, version)) {
            case PackStore::Published::Ok: break;
            case PackStore::Published::NoAccount: return ex->respond(plain(401, "wrong ID or password\n"));
            case PackStore::Published::TakenDown:
                return ex->respond(plain(422, "refused: this pack was taken down by the host\n"));
            case PackStore::Published::Failed: return ex->respond(plain(500, "cannot store the pack\n"));
        }
        // The ID comes from the client, so it passes through Log::clean before it reaches the
        // access log.
        log_.access("velmora-rankd: pack " + code + " version " + std::to_string(version) + " published by \"" +
                    Log::clean(id) + "\"");
        ex->respond(plain(200, "published pack=" + code + " version=" + std::to_string(version) +
                                   " stages=" + std::to_string(release.stages.size()) + "\n"));
    };
    withLogin(
        ex, id, form.password, Kind::Api, publish, [ex] { ex->respond(plain(401, "wrong ID or password\n")); },
        [ex] { ex->respond(storeFailed()); });
}

// A missing sort, or "new", leaves query.sort at its default; any other unknown word is a 400.
void Service::packList(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.query, form)) return ex->respond(plain(400, "bad query\n"));
    PackQuery query;
    const std::string sort = field(form, "sort");
    if (sort == "popular") query.sort = PackSort::Popular;
    else if (sort == "liked") query.sort = PackSort::Liked;
    else if (!sort.empty() && sort != "new") return ex->respond(plain(400, "sort is new, popular or liked\n"));
    query.text = field(form, "q");
    if (!validUtf8(query.text) || query.text.size() > PACK_TEXT_MAX)
        return ex->respond(plain(400, "q is UTF-8 text of at most " + std::to_string(PACK_TEXT_MAX) + " bytes\n"));
    const std::string page = field(form, "page");
    // An absent page means page 0; "12" gives 12; seven or more digits, or any non-digit, is a
    // 400.
    const long long n = page.empty() ? 0 : smallNumber(page, 6);
    if (n < 0) return ex->respond(plain(400, "page is a number from 0\n"));
    query.page = static_cast<int>(n);
    // The listing runs on the board readers; when they are busy, readBoard answers 503 with a
    // Retry-After header instead.
    readBoard(ex, [this, ex, query] {
        std::vector<PackSummary> packs;
        if (!store_.packs().listPacks(query, now(), packs)) return ex->respond(storeFailed());
        std::string out;
        for (const PackSummary& p : packs) out += packLine(p);
        ex->respond(plain(200, std::move(out)));
    });
}

// After the prefix, the path is "CODE", "CODE/N" or "CODE/like". A GET of "CODE/3" asks for
// version 3. A bare "CODE" passes 0 to packZip, and the version actually served comes back in
// version.
void Service::packRequest(const std::shared_ptr<Exchange>& ex) {
    std::string code, rest;
    if (!codeAndRest(ex->request.path.substr(std::strlen(API_PATH_PACK)), code, rest))
        return ex->respond(plain(404, "no such pack\n"));
    if (ex->request.method == "POST") {
        // Only a rest of exactly "like" matches, so "CODE/like/x" or "CODE/likes" is a 404.
        if ("/" + rest != LIKE_SUFFIX) return ex->respond(plain(404, "no such pack\n"));
        return packLike(ex, code);
    }
    const long long asked = rest.empty() ? 0 : smallNumber(rest, 6);
    // An explicit 0, as in "CODE/0" or "CODE/00", is refused, so only the bare code ever reaches
    // packZip with 0.
    if (asked < 0 || (!rest.empty() && asked == 0)) return ex->respond(plain(404, "no such pack\n"));
    readBoard(ex, [this, ex, code, asked] {
        std::string zip;
        int version = 0;
        switch (store_.packs().packZip(code, static_cast<int>(asked), zip, version)) {
            case PackStore::Found::Yes: break;
            case PackStore::Found::No: return ex->respond(plain(404, "no such pack\n"));
            case PackStore::Found::Failed: return ex->respond(storeFailed());
        }
        // Counted once per address and day; a failure to count is no
        // reason to refuse the download.
        if (ex->request.method == "GET") store_.packs().countDownload(code, addressKey(ex->request.peer), now() / 86400);
        Response r = plain(200, std::move(zip));
        r.contentType = "application/zip";
        // Code "AB" at version 3 is saved as "AB-3.zip"; the same version also goes out in
        // X-Pack-Version for clients that do not read the file name.
        r.headers.emplace_back("Content-Disposition",
                               "attachment; filename=\"" + code + "-" + std::to_string(version) + ".zip\"");
        r.headers.emplace_back("X-Pack-Version", std::to_string(version));
        ex->respond(std::move(r));
    });
}

// The ID and password come from the form body, not the query. Only after the login succeeds does
// the store decide whether this account may like the pack.
void Service::packLike(const std::shared_ptr<Exchange>& ex, const std::string& code) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(plain(400, "bad like form\n"));
    const std::string id = field(form, "id");
    withLogin(
        ex, id, field(form, "password"), Kind::Api,
        [this, ex, id, code] {
            long long likes = 0;
            switch (store_.packs().like(code, id, likes)) {
                case PackStore::Liked::Ok: return ex->respond(plain(200, "liked likes=" + std::to_string(likes) + "\n"));
                case PackStore::Liked::NoClear:
                    return ex->respond(plain(403, "refused: clear a stage of this pack first\n"));
                case PackStore::Liked::NoPack: return ex->respond(plain(404, "no such pack\n"));
                case PackStore::Liked::Failed: return ex->respond(storeFailed());
            }
        },
        [ex] { ex->respond(plain(401, "wrong ID or password\n")); }, [ex] { ex->respond(storeFailed()); });
}

// runUpload's judge hands a run here whenever its form names a pack. The run is checked against
// that pack's stage, then played in full from the pack's own zip, and finally kept like a
// main-stage run but under the pack's board key.
void Service::packRun(const std::shared_ptr<Exchange>& ex, const std::string& id, const std::string& text,
                      const std::string& code) {
    RunJudgement j;
    runs::Run run;
    ++runsJudged_;
    if (!validPackCode(code)) return ex->respond(plain(404, "no such pack\n"));
    if (!readRunText(text, run, j)) return ex->respond(plain(422, "refused: " + j.reason + "\n"));
    PackStageRef ref;
    // The run's stage and fingerprint must both match a stage of this pack; No means this pack has
    // no such stage.
    switch (store_.packs().packStage(code, run.stage, run.fingerprint, ref)) {
        case PackStore::Found::Yes: break;
        case PackStore::Found::No:
            return ex->respond(plain(422, "refused: stage " + std::to_string(run.stage) + " is not in pack " + code + "\n"));
        case PackStore::Found::Failed: return ex->respond(storeFailed());
    }
    // A pack's stages give the floats the pack says, whoever plays them.
    if (run.floats != ref.floats)
        return ex->respond(plain(422, "refused: the run has " + std::to_string(run.floats) + " floats, the pack gives " +
                                          std::to_string(ref.floats) + "\n"));
    packcheck::ZipPack pack;
    std::string why;
    // The stored zip is read again here, because the stage to play comes from its bytes, not from
    // the store's row.
    if (!packcheck::readZipBytes(ref.zip, pack, why)) return ex->respond(plain(500, "cannot read the pack\n"));
    playRun(run, packcheck::zipStage(pack, run.stage), j);
    if (!j.accepted) return ex->respond(plain(422, "refused: " + j.reason + "\n"));
    RunRecord record;
    record.stage = j.stage;
    // The board key joins the pack code with the stage's fingerprint, which keeps a pack stage's
    // entries apart from any main stage's. packBoard and packBoardRun read with the same key.
    record.fingerprint = packBoardKey(code, ref.fingerprint);
    record.frames = j.frames;
    record.floats = j.floats;
    record.outfit = j.outfit;
    record.uploaded = now();
    record.text = text;
    RunStanding standing;
    switch (store_.keepRun(id, record, standing)) {
        case Store::RunKept::Ok: break;
        case Store::RunKept::NoAccount: return ex->respond(plain(401, "wrong ID or password\n"));
        case Store::RunKept::Failed: return ex->respond(plain(500, "cannot store the run\n"));
    }
    // The clear is recorded only after the run is kept, so a failed keep never leaves a clear
    // without a run.
    if (!store_.packs().recordClear(code, id, j.stage, record.uploaded))
        return ex->respond(plain(500, "cannot store the run\n"));
    // Unlike the main stages' upload, nothing tells the board cache here: pack boards are read
    // from the store each time.
    ex->respond(plain(200, std::string(standing.improved ? "accepted" : "kept") + " stage=" + std::to_string(j.stage) +
                               " frames=" + std::to_string(j.frames) + " rank=" + std::to_string(standing.rank) +
                               "\nbest=" + std::to_string(standing.frames) +
                               " entries=" + std::to_string(standing.entries) + "\n"));
}

// The path after "/api/board/pack/" is "CODE/N", with N of up to 3 digits: "AB/12" gives stage 12,
// while "AB" leaves rest empty and gives a 404.
void Service::packBoard(const std::shared_ptr<Exchange>& ex, const std::string& path) {
    std::string code, rest;
    const long long stage = codeAndRest(path, code, rest) ? smallNumber(rest, 3) : -1;
    if (stage < 0) return ex->respond(plain(404, "no such stage\n"));
    Form query;
    parseForm(ex->request.query, query);
    // A bare "around" with no value still picks the around view, with an empty name.
    const bool around = query.count("around") != 0;
    const std::string name = field(query, "around");
    readBoard(ex, [this, ex, code, stage, around, name] {
        PackStageRef ref;
        switch (store_.packs().packStage(code, static_cast<int>(stage), "", ref, false)) {
            case PackStore::Found::Yes: break;
            case PackStore::Found::No: return ex->respond(plain(404, "no such stage\n"));
            case PackStore::Found::Failed: return ex->respond(storeFailed());
        }
        // The key is rebuilt from the stage's stored fingerprint, the same way packRun builds it,
        // so the board read is the one that runs were kept into.
        const std::string key = packBoardKey(code, ref.fingerprint);
        std::vector<BoardEntry> entries;
        if (!around) {
            std::vector<std::string> texts;
            long long size = 0;
            // Ranks shown start at 1. The texts and size that boardTop fills are not used by this
            // reply.
            if (!store_.boardTop(static_cast<int>(stage), key, BOARD_TOP, 0, entries, texts, size))
                return ex->respond(storeFailed());
            return ex->respond(plain(200, boardLines(1, entries)));
        }
        long long first = 0;
        // first is the rank of the first entry returned, so boardLines numbers the lines around
        // the name correctly.
        switch (store_.boardAround(static_cast<int>(stage), key, name, AROUND, entries, first)) {
            case Store::Found::Yes: return ex->respond(plain(200, boardLines(first, entries)));
            case Store::Found::No: return ex->respond(plain(404, "no entry of that name on this board\n"));
            case Store::Found::Failed: return ex->respond(storeFailed());
        }
    });
}

// The path is "CODE/S/R": "AB/2/15" gives stage 2 and rank 15. Ranks start at 1.
void Service::packBoardRun(const std::shared_ptr<Exchange>& ex, const std::string& path) {
    std::string code, rest;
    const bool named = codeAndRest(path, code, rest);
    const std::size_t slash = rest.find('/');
    const long long stage = named && slash != std::string::npos ? smallNumber(rest.substr(0, slash), 3) : -1;
    // The rank is read only once the stage parsed, which means a slash was found.
    const long long rank = stage >= 0 ? smallNumber(rest.substr(slash + 1), 9) : -1;
    if (stage < 0 || rank < 1) return ex->respond(plain(404, "no such run\n"));
    readBoard(ex, [this, ex, code, stage, rank] {
        PackStageRef ref;
        switch (store_.packs().packStage(code, static_cast<int>(stage), "", ref, false)) {
            case PackStore::Found::Yes: break;
            case PackStore::Found::No: return ex->respond(plain(404, "no such run\n"));
            case PackStore::Found::Failed: return ex->respond(storeFailed());
        }
        std::string text;
        switch (store_.boardRun(static_cast<int>(stage), packBoardKey(code, ref.fingerprint), rank, text)) {
            case Store::Found::Yes: {
                Response r = plain(200, std::move(text));
                // A run file is a player's text, so the browser is told never to sniff it as a
                // page, as with the main boards' runs.
                r.headers.emplace_back("X-Content-Type-Options", "nosniff");
                return ex->respond(std::move(r));
            }
            case Store::Found::No: return ex->respond(plain(404, "no such run\n"));
            case Store::Found::Failed: return ex->respond(storeFailed());
        }
    });
}

}  // namespace rankd
