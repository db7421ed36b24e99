// The ranking account screen: registers a new account on the ranking
// server (ID, password twice), takes the ranking ID and password, and
// uploads the local records in one form POST.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/scene.h"
#include "platform/http.h"
#include "rules/run.h"
#include "protocol/ranking_protocol.h"

namespace world {
struct Verdict;
}

enum NetState {
    NET_MENU = 0,
    NET_SEND_SHOWN = 1,  // the sending message is up; the upload runs next update
    NET_SENDING = 2,     // the update that sends; it ends in one of the states below
    NET_DONE = 3,
    NET_NO_USER = 4,
    NET_TOO_SOON = 5,
    // The server answered without accepting the records: said once, and
    // nothing is sent again until the player chooses the upload again
    // (every upload costs the server a password check).
    NET_NOT_ACCEPTED = 6,
    // The server asked (Retry-After) to wait before the next upload: said,
    // with the seconds left, until the wait is over.
    NET_SERVER_WAIT = 7,
    NET_REGISTER_SHOWN = 8,  // the registering message is up; the request goes next update
    NET_REGISTERED = 9,
    NET_REGISTER_REFUSED = 10,  // refused or unanswered: registerMessage() says why
};

constexpr int UPLOAD_INTERVAL = 36000;  // ten minutes of this scene's updates
constexpr int NET_MENU_ITEMS = 5;
constexpr int NET_INPUT_MAX = RANKING_TEXT_MAX;
extern const char* const UPLOAD_PATH;
extern const char* const REGISTER_PATH;

// One line on the ranking screens when the server gave nothing usable.
constexpr const char* NET_NO_ANSWER_TEXT = "ランキングサーバーから応答がありませんでした";
constexpr const char* NET_NO_RANKINGS_TEXT = "ランキングを取得できませんでした";
// The upload's messages when the server answered without taking the
// records, and when it asked for a wait (a printf format of the seconds).
constexpr const char* NET_NOT_ACCEPTED_TEXT = "サーバーがスコアを受け付けませんでした";
constexpr const char* NET_SEND_AGAIN_TEXT = "もう一度送るときはアップデートを選んでください";
constexpr const char* NET_BUSY_TEXT = "サーバーが混み合っています";
constexpr const char* NET_WAIT_TEXT = "あと%d秒待ってから送ってください";

// The band behind the scene's messages (the ranking scene shares it).
void drawMessageBox();
// Draws a UTF-8 text centred on the screen at y.
void drawCentredText(CsceneCommon& scene, int y, const char* utf8, kit::Color colour);

// The upload form from the progress record. ID and password are
// percent-encoded, so that no character in them can add or change a field.
std::string buildUploadForm();
std::string formEncode(const char* text);
// One field of a multipart form: a file field when fileName is not empty.
struct FormPart {
    std::string name;
    std::string data;
    std::string fileName;
};
// A multipart/form-data body of the parts, and its Content-Type (with the
// boundary, one that occurs in no part). Names and file names are quoted
// with '"', CR and LF taken out, so that no text can start a header or a
// part of its own.
std::string buildMultipart(const std::vector<FormPart>& parts, std::string& contentType);
// The registration page on the ranking server, shown as text on the screen.
std::string registrationUrl();
// The form of the game's own registration: the ID (Shift_JIS, sent as
// UTF-8, as the server keeps IDs) and the password, percent-encoded.
std::string buildRegistrationForm(const char* sjisId, const char* password);
// What the game shows of the server's answer to a registration: its first
// line, printable text only, at most 120 bytes; "" for none.
std::string serverLine(const char* reply);
// An accepted upload reply into the net fields of the progress record.
void storeUploadReply(const int numbers[]);
// One '*' per character of a Shift_JIS text.
std::string maskedText(const char* sjis);
// Whether a Shift_JIS ID holds a character no ranking ID may hold
// (control characters and RANKING_ID_REFUSED): the registration page
// refuses the same.
bool idHoldsRefused(const char* sjis);

class CsceneNet : public CsceneCommon {
public:
    CsceneNet() = default;
    void enter() override;
    void leave() override {}
    void draw() override;
    void update() override;

    int state() const { return netState; }
    int cursor() const { return netCursor; }
    // The last ID typed was refused (and the old one kept).
    bool idWasRefused() const { return idRefused; }
    int uploadTimer() const { return uploadTimer_; }
    // The last upload got no answer at all (shown in one line on the menu
    // until the next upload or visit).
    bool serverSilent() const { return serverSilent_; }
    // Updates left of the wait the server asked for; 0 when none.
    int serverWait() const { return serverWait_; }
    // After records are accepted, the kept best runs the server has not yet
    // answered go up one at a time; a line for each verdict.
    const std::vector<std::string>& shareLines() const { return shareLines_; }
    bool sharingNow() const { return shareJob_ != nullptr || loginJob_ != nullptr || !shareQueue_.empty(); }
    // Why the last registration did not go through.
    const std::string& registerMessage() const { return registerMessage_; }

private:
    void menuStep();
    void upload();
    void typeInto(char* field, bool masked);
    void askRegistration();
    void registerAccount();
    void shareStep();
    void startLogin();
    void sendShareRun();
    void shareVerdict(const world::Verdict& v);
    void drawShareLines();

    int netState = NET_MENU;
    int netCursor = 0;
    int frameCount = 0;
    bool idRefused = false;
    bool serverSilent_ = false;
    // Updates of this scene since the last confirmed upload. The scene lives
    // as long as the game, so the wait holds across visits; it starts
    // ready, so the first upload of a run may go at once.
    int uploadTimer_ = UPLOAD_INTERVAL;
    // The wait a Retry-After asked for, counted down in updates like the
    // cooldown; it too holds across visits.
    int serverWait_ = 0;
    std::vector<runs::Run> shareQueue_;
    std::unique_ptr<kit::HttpJob> shareJob_;
    // The login before the runs, once a game session.
    std::unique_ptr<kit::HttpJob> loginJob_;
    bool usedToken_ = false;    // the run in flight went with the token
    bool signedAgain_ = false;  // the run has had its second login
    runs::Run shareRun_;
    std::vector<std::string> shareLines_;
    // The account being registered, until the server answers.
    char pendingId_[NET_INPUT_MAX + 1] = {};
    char pendingPassword_[NET_INPUT_MAX + 1] = {};
    std::string registerMessage_;
};
