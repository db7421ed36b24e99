/*
 * Builds the requests to the ranking server's board, run, upload and session paths, and reads
 * their replies into checked values. serverRequest sets the host, port and timeouts for every
 * request, and boardPath switches to a hub pack's paths while one is played. A process-wide
 * session keeps a login token tied to the ID and password it was made with. Uploads send that
 * token while the credentials match, and the password otherwise. Runs the server answered are
 * recorded in shared.txt, and unsharedRuns checks each stage's kept best run against those marks.
 */
#include "net/world.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/run_file.h"
#include "frame/settings.h"
#include "net/http_client.h"
#include "net/net.h"
#include "net/ranking_server.h"
#include "platform/kit.h"

namespace world {

// At most 12 digits keep v below 10^12, so the sum cannot overflow. A sign, a space or an empty
// text is refused, and out is left unchanged on failure.
bool number(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty() || s.size() > 12) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// Well-formed UTF-8 with no control character: a name the screen may draw.
// Only the shortest form of a character, no surrogate, nothing past
// U+10FFFF: an overlong form hides a NUL or a slash from a check of bytes.
bool printableUtf8(const std::string& s) {
    static constexpr std::uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
        // 11110xxx gives 4. A stray continuation byte, or a byte of 0xF8 and above, gives 0 and
        // fails.
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        // The control test is made on the lead byte, which covers the ASCII controls and DEL.
        if (lead < 0x20 || lead == 0x7F) return false;
        // The lead byte keeps only its payload bits: the mask is 0x1F for two bytes, 0x0F for
        // three and 0x07 for four.
        std::uint32_t code = len == 1 ? lead : lead & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // For example, C0 80 decodes to 0, below LEAST[2] of 0x80, and is refused as an overlong
        // NUL.
        if (code < LEAST[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Every separator makes a field. So "a<TAB><TAB>b" gives a, "" and b, and an empty line gives one
// empty field.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + 1)
        out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

std::vector<std::string> replyLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        // A trailing CR is dropped before the emptiness test, so a line of only CRLF is left out
        // too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
}

kit::HttpRequest serverRequest(const std::string& verb, const std::string& path) {
    kit::HttpRequest r;
    r.verb = verb;
    r.host = rankingHost();
    // Port 0 from the server setting means the HTTP default, 80.
    r.port = rankingPort() != 0 ? rankingPort() : 80;
    r.path = path;
    r.userAgent = HTTP_USER_AGENT;
    r.maxChunk = HTTP_CHUNK_SIZE;
    r.connectTimeoutMs = 5000;
    r.totalTimeoutMs = 15000;
    return r;
}

// The ID and password as the records upload sends them.
std::string netIdText() { return std::string(netId, strnlen(netId, NET_TEXT_SIZE - 1)); }
std::string netPasswordText() { return std::string(netPassword, strnlen(netPassword, NET_TEXT_SIZE - 1)); }

namespace {

// Beside the runs it marks: a hub pack's in its own folder.
std::string sharedKitPath() { return play::runsFolder() + "/shared.txt"; }
// Reading uses this resolved path, while markShared writes through the kit path.
std::string sharedPath() { return kit::resolvePath(sharedKitPath().c_str()); }

// The boards of the main stages, or of the hub pack being played.
std::string boardPath(const char* kind, int stage) {
    const std::string code = play::isCustom() ? play::current().hubCode : std::string();
    // Stage 3 gives /api/board/3 for the main stages and /api/board/pack/C/3 while a pack with hub
    // code C is played. An empty hub code falls back to the main path.
    return std::string("/api/") + kind + "/" + (code.empty() ? "" : "pack/" + code + "/") + std::to_string(stage);
}

// This game session's login, for the ID and password it was made with. Kept
// in memory only: never written, never logged.
struct Session {
    std::string token;
    std::string owner;  // ID and password, NUL between
    bool none = false;  // the server has no sessions: the password it is
};
// One session for the whole process, built on first use.
Session& session() {
    static Session s;
    return s;
}
// The NUL keeps this at least one byte long, so a cleared session's empty owner never matches any
// credentials.
std::string sessionOwner() { return netIdText() + '\0' + netPasswordText(); }
// The token for the ID and password in use, "" when none.
std::string sessionToken() {
    const Session& s = session();
    // A token made for other credentials is hidden but not cleared, so changing the ID or password
    // makes needsSession true again.
    return s.owner == sessionOwner() ? s.token : std::string();
}

// "stage frames fingerprint" of each run the server has answered.
std::set<std::tuple<int, long long, std::string>> sharedMarks() {
    std::set<std::tuple<int, long long, std::string>> marks;
    std::ifstream in(sharedPath());
    std::string line;
    // At most 10000 lines are read. A missing file gives no marks, and lines that do not read as a
    // number, a number and a word are passed over.
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        std::istringstream fields(line);
        int stage = -1;
        long long frames = -1;
        std::string fingerprint;
        if (fields >> stage >> frames >> fingerprint) marks.emplace(stage, frames, fingerprint);
    }
    return marks;
}

}  // namespace

bool parseBoard(const std::string& text, std::vector<Entry>& out) {
    // out is cleared first and filled only after every line has passed, so any false return leaves
    // it empty.
    out.clear();
    std::vector<Entry> entries;
    for (const std::string& line : replyLines(text)) {
        const std::vector<std::string> f = split(line, '\t');
        // Each line must split into exactly six fields. A 201st entry (twice BOARD_LINES_MAX)
        // fails the whole board.
        if (f.size() != 6 || static_cast<int>(entries.size()) >= BOARD_LINES_MAX * 2) return false;
        Entry e;
        long long rank = 0, frames = 0, floats = 0, outfit = 0;
        if (!number(f[0], 1, 1000000000, rank) || !number(f[2], 1, runs::MAX_RUN_FRAMES, frames) ||
            !number(f[3], 0, runs::FLOATS_MAX, floats) || !number(f[4], 0, 2, outfit))
            return false;
        // A name must be 1 to BOARD_NAME_MAX bytes. The date may be empty but holds at most 32
        // bytes.
        if (f[1].empty() || f[1].size() > BOARD_NAME_MAX || !printableUtf8(f[1])) return false;
        if (f[5].size() > 32 || !printableUtf8(f[5])) return false;
        // Ranks go up and times never go down.
        if (!entries.empty() && (rank <= entries.back().rank || frames < entries.back().frames)) return false;
        e.rank = static_cast<int>(rank);
        e.name = f[1];
        e.frames = frames;
        e.floats = static_cast<int>(floats);
        e.outfit = static_cast<int>(outfit);
        e.date = f[5];
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return true;
}

Verdict readVerdict(const kit::HttpResult& result, const std::string& body, bool cut) {
    Verdict v;
    // A failed transport step, or status 0, means no reply arrived at all.
    if (result.failedStep != kit::HttpStep::None || result.status == 0) {
        v.kind = Verdict::NO_ANSWER;
        return v;
    }
    // Only the body's first line is read; without a newline it is the whole body.
    const std::string first = body.substr(0, body.find('\n'));
    switch (result.status) {
        case 401: v.kind = Verdict::LOGIN; return v;
        case 429:
        case 503: v.kind = Verdict::BUSY; return v;
        case 422:
        case 413:
            v.kind = Verdict::REFUSED;
            // A "refused: " prefix is dropped, so "refused: too fast" gives the reason "too fast".
            // A reason over 60 bytes, or one that is not printable, becomes "?".
            v.reason = first.rfind("refused: ", 0) == 0 ? first.substr(9) : first;
            if (v.reason.size() > 60 || !printableUtf8(v.reason)) v.reason = "?";
            return v;
        case 200: break;
        // Any status not listed here, such as 500, is JUNK.
        default: v.kind = Verdict::JUNK; return v;
    }
    // A cut body with status 200 keeps the default kind JUNK, as does any first line not shaped as
    // below.
    if (cut) return v;
    const std::vector<std::string> words = split(first, ' ');
    // Expects exactly four space-separated words. For example, "kept stage=4 frames=1200 rank=17"
    // gives KEPT with stage 4, 1200 frames and rank 17.
    if (words.size() != 4 || (words[0] != "accepted" && words[0] != "kept")) return v;
    long long stage = 0, frames = 0, rank = 0;
    if (words[1].rfind("stage=", 0) != 0 || !number(words[1].substr(6), 0, 999, stage)) return v;
    if (words[2].rfind("frames=", 0) != 0 || !number(words[2].substr(7), 1, runs::MAX_RUN_FRAMES, frames)) return v;
    if (words[3].rfind("rank=", 0) != 0 || !number(words[3].substr(5), 1, 1000000000, rank)) return v;
    v.kind = words[0] == "accepted" ? Verdict::ACCEPTED : Verdict::KEPT;
    v.stage = static_cast<int>(stage);
    v.frames = frames;
    v.rank = static_cast<int>(rank);
    return v;
}

std::string verdictLine(int stage, const Verdict& v) {
    // Stages are counted from 1 on every screen.
    stage += 1;
    // snprintf cuts anything longer than 255 bytes.
    char line[256];
    const std::string time = runs::formatTime(v.frames);
    switch (v.kind) {
        case Verdict::ACCEPTED:
            std::snprintf(line, sizeof line, language::shown(text::ACCEPTED), stage, time.c_str(), v.rank);
            break;
        case Verdict::KEPT:
            std::snprintf(line, sizeof line, language::shown(text::KEPT), stage, time.c_str(), v.rank);
            break;
        case Verdict::REFUSED:
            std::snprintf(line, sizeof line, language::shown(text::REFUSED), stage, v.reason.c_str());
            break;
        case Verdict::LOGIN: std::snprintf(line, sizeof line, language::shown(text::LOGIN), stage); break;
        case Verdict::BUSY: std::snprintf(line, sizeof line, language::shown(text::BUSY), stage); break;
        case Verdict::NO_ANSWER: std::snprintf(line, sizeof line, language::shown(text::SILENT), stage); break;
        case Verdict::JUNK: std::snprintf(line, sizeof line, language::shown(text::JUNK_VERDICT), stage); break;
    }
    return line;
}

kit::HttpRequest boardRequest(int stage) { return serverRequest("GET", boardPath("board", stage)); }

kit::HttpRequest aroundRequest(int stage, const std::string& name) {
    return serverRequest("GET", boardPath("board", stage) + "?around=" + formEncode(name.c_str()));
}

kit::HttpRequest runRequest(int stage, int rank) {
    return serverRequest("GET", boardPath("run", stage) + "/" + std::to_string(rank));
}

kit::HttpRequest uploadRequest(const std::string& runText) {
    kit::HttpRequest r = serverRequest("POST", "/api/runs");
    const std::string token = sessionToken();
    // The token replaces the password only while sessionToken has one for the current credentials.
    r.body = "id=" + formEncode(netIdText().c_str()) +
             (token.empty() ? "&password=" + formEncode(netPasswordText().c_str()) : "&token=" + formEncode(token.c_str())) +
             "&run=" + formEncode(runText.c_str());
    // A hub pack's run is judged against that pack's stage.
    if (play::isCustom() && !play::current().hubCode.empty()) r.body += "&pack=" + formEncode(play::current().hubCode.c_str());
    r.contentType = HTTP_FORM_CONTENT_TYPE;
    // Verifying takes the server a moment when it is busy.
    r.totalTimeoutMs = 30000;
    return r;
}

kit::HttpRequest sessionRequest() {
    kit::HttpRequest r = serverRequest("POST", "/api/session");
    r.body = "id=" + formEncode(netIdText().c_str()) + "&password=" + formEncode(netPasswordText().c_str());
    r.contentType = HTTP_FORM_CONTENT_TYPE;
    // A login is one password hash on a server that may be busy.
    r.totalTimeoutMs = 30000;
    return r;
}

bool needsSession() {
    const Session& s = session();
    // True when the session belongs to other credentials, or when it has no token and the server
    // was not found to lack sessions. After forgetSession the owner is empty, so this is true for
    // any credentials.
    return s.owner != sessionOwner() || (s.token.empty() && !s.none);
}

bool readSession(const kit::HttpResult& result, const std::string& body, bool cut, Verdict& failure) {
    Session& s = session();
    // A server from before sessions: the password goes with each run.
    if (result.failedStep == kit::HttpStep::None && (result.status == 404 || result.status == 405)) {
        // none is set with an empty token, so uploads keep sending the password and needsSession
        // stays false for these credentials.
        s = Session{"", sessionOwner(), true};
        return true;
    }
    // Any other non-200 answer is read as an upload verdict, giving LOGIN, BUSY and so on.
    if (result.status != 200) {
        failure = readVerdict(result, body, cut);
        return false;
    }
    // "token=T expires=S": T of the characters a form carries as they are.
    const std::string first = body.substr(0, body.find('\n'));
    const std::vector<std::string> words = split(first, ' ');
    // The token is everything after "token=": 1 to 505 characters of letters, digits, '-', '_' and
    // '.'. The expires word is checked only for its prefix.
    const bool shaped = !cut && words.size() == 2 && words[0].rfind("token=", 0) == 0 && words[0].size() > 6 &&
                        words[0].size() < 512 && words[1].rfind("expires=", 0) == 0 &&
                        words[0].find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.",
                                                   6) == std::string::npos;
    if (!shaped) {
        failure = Verdict{};
        failure.kind = Verdict::JUNK;
        return false;
    }
    // The token is kept together with the credentials it was made for.
    s = Session{words[0].substr(6), sessionOwner(), false};
    return true;
}

// False for a server without sessions, since its token is empty.
bool signedIn() { return !sessionToken().empty(); }

// Clearing the owner as well makes needsSession true for any credentials.
void forgetSession() { session() = Session{}; }

std::string accountName() {
    // The ID is Shift_JIS text in a fixed buffer. strnlen stops at NET_TEXT_SIZE - 1 bytes even
    // without a terminator.
    const std::size_t len = strnlen(netId, NET_TEXT_SIZE - 1);
    return len == 0 ? std::string() : kit::sjisToUtf8(netId, len);
}

// share_runs counts as true when it is not set.
bool sharing() { return !accountName().empty() && settings::getBool("share_runs", true); }

std::vector<runs::Run> unsharedRuns() {
    std::vector<runs::Run> out;
    const auto marks = sharedMarks();
    // A pack has FOLDER_STAGE_MAX + 1 stages to check; the main game has STAGE_MAX.
    const int stages = play::isCustom() ? play::FOLDER_STAGE_MAX + 1 : STAGE_MAX;
    for (int stage = 0; stage < stages; ++stage) {
        runs::Run best;
        // Stages without a best run that loads as OK are skipped.
        if (runs::loadBest(stage, best) != runs::Load::OK) continue;
        // An empty fingerprint is marked as "-", so each line of shared.txt keeps three fields
        // that sharedMarks can read back.
        if (marks.count({stage, best.time, best.fingerprint.empty() ? "-" : best.fingerprint}) == 0)
            out.push_back(std::move(best));
    }
    return out;
}

std::vector<int> unsharedStages() {
    std::vector<int> out;
    for (const runs::Run& run : unsharedRuns()) out.push_back(run.stage);
    return out;
}

void markShared(const runs::Run& run) {
    auto marks = sharedMarks();
    // A run that is already marked returns without writing.
    if (!marks.emplace(run.stage, run.time, run.fingerprint.empty() ? "-" : run.fingerprint).second) return;
    std::string text;
    // The whole set is rewritten in its sorted order, and the file is replaced atomically.
    for (const auto& [stage, frames, fingerprint] : marks)
        text += std::to_string(stage) + " " + std::to_string(frames) + " " + fingerprint + "\n";
    kit::writeFileAtomic(sharedKitPath().c_str(), text.data(), text.size());
}

}  // namespace world
