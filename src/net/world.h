// The world's time boards on the ranking server, beside the game's own
// ranking requests: sharing kept runs, reading a stage's board and
// fetching its runs. Every request runs on a job of its own, so the frame
// loop never waits; every reply is read as untrusted text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/language.h"
#include "platform/http.h"
#include "rules/run.h"

namespace world {

// The most a board's reply or a run may hold; more is junk.
constexpr std::size_t BOARD_REPLY_MAX = 64 * 1024;
constexpr std::size_t RUN_REPLY_MAX = 64 * 1024;
constexpr std::size_t BOARD_NAME_MAX = 64;
constexpr int BOARD_LINES_MAX = 100;

struct Entry {
    int rank = 0;
    std::string name;  // UTF-8, as the board gives it
    long long frames = 0;
    int floats = 0;
    int outfit = 0;
    std::string date;
};

// "rank<TAB>name<TAB>frames<TAB>floats<TAB>outfit<TAB>date" lines. False
// (and out empty) for anything else: a missing field, a rank out of order,
// a name that is not UTF-8 or holds a control character, numbers out of
// range, too many lines.
bool parseBoard(const std::string& text, std::vector<Entry>& out);

// What the server said of an uploaded run.
struct Verdict {
    enum Kind { ACCEPTED, KEPT, REFUSED, LOGIN, BUSY, NO_ANSWER, JUNK } kind = JUNK;
    int stage = -1;
    long long frames = 0;
    int rank = 0;
    std::string reason;  // REFUSED: the server's words (one line, cut)
};
Verdict readVerdict(const kit::HttpResult& result, const std::string& body, bool cut);
// One line for the screen, in the language the game shows.
std::string verdictLine(int stage, const Verdict& v);

// The requests, to the ranking server in use: of a main stage, or of a
// stage of the hub pack being played (the play context's hub code).
kit::HttpRequest boardRequest(int stage);
kit::HttpRequest aroundRequest(int stage, const std::string& name);
kit::HttpRequest runRequest(int stage, int rank);
// With the session's token when there is one, else with the password.
kit::HttpRequest uploadRequest(const std::string& runText);

// Run uploads sign in once a game session: POST /api/session trades the
// ID and password for a token that stands for them for some hours, so the
// server hashes the password once rather than at every run. (The three
// ranking requests of the records keep sending the password.)
kit::HttpRequest sessionRequest();
// Whether a login must come before the next run upload: no token for the
// ID and password in use, from a server that has sessions.
bool needsSession();
// Whether run uploads go with a token now.
bool signedIn();
// Reads the login's answer: true when uploads may go (the token kept, or
// a server without sessions, which takes the password); else why not.
bool readSession(const kit::HttpResult& result, const std::string& body, bool cut, Verdict& failure);
// The server no longer takes the token (expired, or its key replaced).
void forgetSession();

// The account's name as the board shows it (UTF-8), "" without an account.
std::string accountName();

// Sharing: with an account and share_runs not 0, the kept best runs that
// the server has not yet answered are uploaded after the records.
bool sharing();
// The kept best runs (each checked by the rules) the server has not
// answered (accepted, kept or refused), and their stages: of the main
// stages, or of the pack of the play context.
std::vector<runs::Run> unsharedRuns();
std::vector<int> unsharedStages();
// The server answered this run: it is not sent again.
void markShared(const runs::Run& run);

// Readers and requests the hub's replies share with the boards'.
// A plain decimal number of at most 12 digits within lo..hi.
bool number(const std::string& s, long long lo, long long hi, long long& out);
// Well-formed UTF-8 with no control character: a text the screen may draw.
bool printableUtf8(const std::string& s);
// The fields of a line between each sep.
std::vector<std::string> split(const std::string& line, char sep);
// A reply's lines, each without its CR; empty lines left out.
std::vector<std::string> replyLines(const std::string& text);
// A request to the ranking server in use, with the game's timeouts.
kit::HttpRequest serverRequest(const std::string& verb, const std::string& path);
// The account's ID and password as the records upload sends them.
std::string netIdText();
std::string netPasswordText();

// The texts of the world board, in one place.
namespace text {
inline constexpr language::Text TITLE = {"ワールドランキング　ステージ%d", "WORLD TIMES  STAGE %d"};
inline constexpr language::Text LOADING = {"読み込み中…", "Loading..."};
inline constexpr language::Text NO_ANSWER = {"サーバーから応答がありません", "The ranking server does not answer."};
inline constexpr language::Text JUNK = {"サーバーの返事が読めません", "The ranking server's answer makes no sense."};
inline constexpr language::Text NOT_FOUND = {"このステージのボードはサーバーにありません", "The server has no board for this stage."};
inline constexpr language::Text EMPTY = {"まだ記録がありません", "No times yet: be the first."};
inline constexpr language::Text YOU = {"あなた：%d位　%s", "You: #%d  %s"};
inline constexpr language::Text YOU_NONE = {"あなたの記録はまだありません", "You have no time on this board yet."};
inline constexpr language::Text NO_ACCOUNT = {"ランキングIDを設定すると参加できます", "Set a RANKING ID to take part."};
inline constexpr language::Text AROUND = {"あなたの前後", "Around you"};
inline constexpr language::Text HINT = {"%s:再生  %s:ゴーストにする  %s:戻る", "%s: watch  %s: race as ghost  %s: back"};
inline constexpr language::Text FETCHING_RUN = {"記録をダウンロード中…", "Downloading the run..."};
inline constexpr language::Text RUN_BAD = {"この記録はこのステージで再生できません", "That run does not play on this stage here."};
inline constexpr language::Text GHOST_SET = {"%sの記録をゴーストにしました", "%s's run is now this stage's ghost."};
inline constexpr language::Text RETRY = {"%s:もう一度", "%s: try again"};
// the board's column headings
inline constexpr language::Text HEAD_RANK = {"順位", "#"};
inline constexpr language::Text HEAD_NAME = {"名前", "Name"};
inline constexpr language::Text HEAD_TIME = {"タイム", "Time"};
inline constexpr language::Text HEAD_FLOATS = {"浮き", "Floats"};
// verdicts of shared runs
inline constexpr language::Text ACCEPTED = {"ステージ%d %s：ワールド%d位", "Stage %d %s: world #%d"};
inline constexpr language::Text KEPT = {"ステージ%d %s：自己ベストは更新されず（%d位）", "Stage %d %s: not better than yours (#%d)"};
inline constexpr language::Text REFUSED = {"ステージ%d：受け付けられませんでした（%s）", "Stage %d: refused (%s)"};
inline constexpr language::Text LOGIN = {"ステージ%d：IDかパスワードが違います", "Stage %d: wrong ID or password"};
inline constexpr language::Text BUSY = {"ステージ%d：サーバーが混雑中、次回送ります", "Stage %d: server busy, sent next time"};
inline constexpr language::Text JUNK_VERDICT = {"ステージ%d：返事が読めません、次回送ります", "Stage %d: no usable answer, sent next time"};
inline constexpr language::Text SILENT = {"ステージ%d：応答なし、次回送ります", "Stage %d: no answer, sent next time"};
inline constexpr language::Text SHARING = {"記録を共有中…", "Sharing your best runs..."};
}  // namespace text

}  // namespace world
