/*
 * Runs the ranking menu scene: typing the ranking ID and password, registering an account,
 * uploading the saved records as a form and, after an accepted upload, sharing kept runs one at a
 * time. update counts frames and drives netState. A state whose message must appear before a
 * blocking request (NET_SEND_SHOWN, NET_REGISTER_SHOWN) is drawn first, and the request runs in a
 * later update. Registration and upload block in httpRequestGrowing, while sharing runs as
 * kit::HttpJob objects that shareStep polls each frame. The helpers before the scene build forms,
 * clean server text for the screen and check IDs against the globals netId and netPassword.
 */
#include "net/net.h"

#include <cstdio>
#include <cstring>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/run_file.h"
#include "look/look.h"
#include "net/english.h"
#include "net/http_client.h"
#include "net/ranking_parse.h"
#include "net/ranking_server.h"
#include "net/world.h"

const char* const UPLOAD_PATH = RANKING_UPLOAD_PATH;
const char* const REGISTER_PATH = RANKING_REGISTER_PATH;

namespace {
constexpr kit::Color RED = 0xFF0000;
constexpr kit::Color WHITE = 0xFFFFFF;

// Appends "&key=v0,v1,...", one value per each of the RANK_STAGES_SENT stages, with commas between
// and none at the end, for example "&stagePlay=3,0,5". values must hold at least RANK_STAGES_SENT
// ints.
void appendNumbers(std::string& out, const char* key, const int* values) {
    out += '&';
    out += key;
    out += '=';
    for (int i = 0; i < RANK_STAGES_SENT; ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
}
}  // namespace

bool idHoldsRefused(const char* sjis) {
    // The ID is kept in Shift JIS. It is turned into UTF-8 first so that each character can be
    // compared as one code point. strnlen bounds the read even when the field has no terminator.
    std::string utf8 = kit::sjisToUtf8(sjis, strnlen(sjis, NET_TEXT_SIZE - 1));
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead's payload bits: 0x3F >> 1 = 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. Example: C3 A9 gives (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
        char32_t c = len == 1 ? lead : lead & (0x3F >> (len - 1));
        // i + k < size stops at the string's end, so a character cut short at the end is read only
        // in part, never past it.
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        i += len;
        // Control characters and DEL are refused, whatever RANKING_ID_REFUSED holds.
        if (c < 0x20 || c == 0x7F) return true;
        for (char32_t refused : RANKING_ID_REFUSED)
            if (c == refused) return true;
    }
    return false;
}

void drawMessageBox() { look::drawBand(20); }

void drawCentredText(CsceneCommon& scene, int y, const char* utf8, kit::Color colour) {
    // Centres on x = 320: a text 200 pixels wide starts at 220.
    scene.drawOutlinedText(320 - kit::getStringWidth(utf8) / 2, y, colour, 0, utf8);
}

std::string formEncode(const char* text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Works on unsigned bytes, so bytes above 0x7F (UTF-8 or Shift JIS) become %XX instead of
    // being sign-extended.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        // Only letters, digits and - _ . ~ pass as they are. Everything else, space included,
        // becomes %XX, never '+'. Example: "a b&" gives "a%20b%26".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble, in upper-case hex: 0xE3 gives %E3.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

namespace {

// A name or file name inside a quoted header value.
std::string quotedValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        // CR, LF and NUL are dropped so that a name cannot end the header line. A quote or
        // backslash gets a backslash before it.
        if (c == '\r' || c == '\n' || c == '\0') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string buildMultipart(const std::vector<FormPart>& parts, std::string& contentType) {
    // A boundary found in a part's bytes would end that part early: count on
    // until one is in none of them.
    std::string boundary;
    // The loop ends: finite data holds only finitely many of these numbered boundaries. With no
    // clash the number is 0.
    for (unsigned n = 0;; ++n) {
        boundary = "velmora-form-" + std::to_string(n);
        bool clash = false;
        // Only part data is searched; names and file names are not.
        for (const FormPart& p : parts) clash = clash || p.data.find(boundary) != std::string::npos;
        if (!clash) break;
    }
    std::string body;
    for (const FormPart& p : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedValue(p.name) + "\"";
        // A part with a file name goes as a file with an octet-stream type; a part without one is
        // a plain field.
        if (!p.fileName.empty()) body += "; filename=\"" + quotedValue(p.fileName) + "\"\r\nContent-Type: application/octet-stream";
        // The data goes in raw, binary included. The CRLF after it belongs to the next delimiter,
        // not to the part.
        body += "\r\n\r\n" + p.data + "\r\n";
    }
    // The closing delimiter ends with two dashes after the boundary.
    body += "--" + boundary + "--\r\n";
    // Written through the reference, so the caller's request carries the same boundary as the
    // body.
    contentType = "multipart/form-data; boundary=" + boundary;
    return body;
}

std::string buildUploadForm() {
    // The fields hold at most 32 bytes, but never trust the terminator of
    // a record read from disk.
    std::string id(netId, strnlen(netId, NET_TEXT_SIZE - 1));
    std::string password(netPassword, strnlen(netPassword, NET_TEXT_SIZE - 1));
    // Here the ID stays in the game's Shift JIS and is percent-encoded byte by byte.
    std::string form = "id=" + formEncode(id.c_str()) + "&password=" + formEncode(password.c_str());
    form += "&maxScore=" + std::to_string(maxScore);
    form += "&playTime=" + std::to_string(playTime);
    form += "&totalRetry=" + std::to_string(totalRetry);
    // Each per-stage array goes as one comma-separated field; see appendNumbers.
    appendNumbers(form, "stageScore", stageScore);
    appendNumbers(form, "stagePlay", stagePlay);
    appendNumbers(form, "stageDeath", stageDeath);
    appendNumbers(form, "stageMinRetry", stageMinRetry);
    return form;
}

std::string buildRegistrationForm(const char* sjisId, const char* password) {
    // Unlike the upload form, registration turns the ID into UTF-8 first. The password is sent as
    // its raw bytes. Both are read up to NET_INPUT_MAX bytes.
    const std::string id = kit::sjisToUtf8(sjisId, strnlen(sjisId, NET_INPUT_MAX));
    const std::string pw(password, strnlen(password, NET_INPUT_MAX));
    return "id=" + formEncode(id.c_str()) + "&password=" + formEncode(pw.c_str());
}

std::string serverLine(const char* reply) {
    std::string out;
    // UTF-8 is kept whole; control characters end nothing but are dropped.
    for (const char* p = reply; *p && *p != '\n' && *p != '\r' && out.size() < 120; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out += *p;
    // Never end in the middle of a character.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
        // Walks back from the last byte to the lead byte of the last character.
        std::size_t start = out.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
        const unsigned char lead = static_cast<unsigned char>(out[start]);
        // The expected length comes from the lead byte. If fewer bytes follow it, the partial
        // character is dropped and the loop looks at the new last byte. Example: a line cut at 120
        // bytes right after E3 81 loses those two bytes.
        const std::size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (out.size() - start == len) break;
        out.resize(start);
    }
    return out;
}

std::string registrationUrl() {
    std::string host = rankingHost();
    // A host holding ':' is put in brackets, as a URL needs for an IPv6 address.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    int port = rankingPort();
    std::string url = "http://" + host;
    if (port != 0 && port != 80) url += ":" + std::to_string(port);
    return url + REGISTER_PATH;
}

// The reply's numbers come in blocks of 20: per-stage score, plays, deaths and fewest retries
// start at 0, 20, 40 and 60. Max score, play time and total retries follow at 80 to 82.
// RANK_STAGES_SENT must not exceed 20, or the blocks would overlap.
void storeUploadReply(const int numbers[]) {
    for (int i = 0; i < RANK_STAGES_SENT; ++i) {
        netStageScore[i] = numbers[i];
        netStagePlay[i] = numbers[20 + i];
        netStageDeath[i] = numbers[40 + i];
        netStageMinRetry[i] = numbers[60 + i];
    }
    netMaxScore = numbers[80];
    netPlayTime = numbers[81];
    netTotalRetry = numbers[82];
}

std::string maskedText(const char* sjis) {
    std::string out;
    // One '*' per character, not per byte: a Shift JIS lead byte takes the byte after it along.
    // Example: two double-byte characters and one letter, 5 bytes, give "***".
    std::size_t len = strnlen(sjis, NET_TEXT_SIZE - 1);
    for (std::size_t i = 0; i < len; ++i) {
        if (kit::isSjisLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < len) ++i;
        out += '*';
    }
    return out;
}

void CsceneNet::enter() {
    // Each entry starts at the menu with no warning left from an earlier visit.
    frameCount = 0;
    netState = NET_MENU;
    netCursor = 0;
    idRefused = false;
    serverSilent_ = false;
    shareLines_.clear();
    // Reached from the title: the runs shared are the main game's, whatever
    // folder of stages was played before.
    play::useMain();
}

void CsceneNet::update() {
    updateInput();
    // uploadTimer_ counts frames toward UPLOAD_INTERVAL, and only leaving the done message resets
    // it. serverWait_ counts down the server's asked wait in frames.
    ++uploadTimer_;
    if (serverWait_ > 0) --serverWait_;
    ++frameCount;
    // Sharing advances every frame, before the hold below and whatever the state.
    shareStep();
    // For the first four updates after enter, the scene only counts and shares; input is acted on
    // from the fifth.
    if (frameCount < 5) return;

    // The registering message was drawn after the update that chose it; the blocking request runs
    // now.
    if (netState == NET_REGISTER_SHOWN) {
        registerAccount();
        return;
    }
    // SEND_SHOWN becomes SENDING in the update after the one that chose it, so the sending message
    // has been drawn before upload blocks.
    if (netState == NET_SEND_SHOWN) netState = NET_SENDING;
    if (netState == NET_SENDING) {
        upload();
        // upload may also leave NET_MENU (no reply) or NET_DONE; only NET_NO_USER returns here.
        if (netState == NET_NO_USER) return;
        // Once per choice of the upload: a reply not accepted is said, not
        // sent again by itself.
        if (netState == NET_SENDING) netState = serverWait_ > 0 ? NET_SERVER_WAIT : NET_NOT_ACCEPTED;
    }

    switch (netState) {
        case NET_DONE:
            if (input[BTN_1].pressed) {
                uploadTimer_ = 0;
                netState = NET_MENU;
            }
            break;
        case NET_NO_USER:
        case NET_TOO_SOON:
        case NET_NOT_ACCEPTED:
        case NET_SERVER_WAIT:
        case NET_REGISTERED:
        case NET_REGISTER_REFUSED:
            if (input[BTN_1].pressed) netState = NET_MENU;
            break;
        default:
            menuStep();
            break;
    }
}

void CsceneNet::menuStep() {
    // Wraps around: up from item 0 goes to the last item.
    if (input[BTN_UP].pressed) netCursor = (netCursor + NET_MENU_ITEMS - 1) % NET_MENU_ITEMS;
    else if (input[BTN_DOWN].pressed) netCursor = (netCursor + 1) % NET_MENU_ITEMS;

    if (input[BTN_1].pressed) {
        switch (netCursor) {
            case 0: askRegistration(); break;
            case 1: typeInto(netId, false); break;
            case 2: typeInto(netPassword, true); break;
            case 3:
                // A server wait comes before the interval: with serverWait_ at 120 the wait is
                // shown even if the interval has passed.
                netState = serverWait_ > 0                  ? NET_SERVER_WAIT
                           : uploadTimer_ >= UPLOAD_INTERVAL ? NET_SEND_SHOWN
                                                            : NET_TOO_SOON;
                // A new attempt clears the no-answer line left by an earlier one.
                if (netState == NET_SEND_SHOWN) serverSilent_ = false;
                break;
            case 4:
                // Both ways out save first, so a typed ID and password reach the save file.
                saveProgress();
                changeScene(SCENE_TITLE);
                break;
        }
    }
    if (input[BTN_2].pressed) {
        saveProgress();
        changeScene(SCENE_TITLE);
    }
}

namespace {

// The text box's words for an ID (whose refused characters are refused as
// they are typed) or a password.
void setBoxWords(const char* label, bool id) {
    kit::TextInputWords words;
    // Each text is looked up by its Japanese literal, which has to match its row in english.cpp
    // exactly.
    words.label = netText(label);
    words.allowed = netText(id ? "英数字・記号・日本語（32バイトまで、空白とカンマは不可）" : "英数字・記号・日本語（32バイトまで、＊で表示）");
    words.keys = netText("Enter：決定　Esc：やめる　Backspace：1文字消す");
    words.refused = netText("この文字は使えません");
    words.gridHelp = netText("A:入力  B:消す  START:決定  BACK:やめる");
    // The ID box checks each typed character by turning it into Shift JIS and running the same
    // check as for a whole ID.
    if (id) words.accepts = [](const std::string& ch) { return !idHoldsRefused(kit::utf8ToSjis(ch).c_str()); };
    kit::setTextInputWords(words);
    look::styleTextInput();
}

}  // namespace

void CsceneNet::typeInto(char* field, bool masked) {
    // One byte more than NET_INPUT_MAX and zeroed, so the typed text always ends in a zero.
    char typed[NET_INPUT_MAX + 1] = {};
    setBoxWords(field == netId ? "ランキングID" : "パスワード", field == netId);
    // Any result but 1 from inputString leaves the field unchanged.
    if (kit::inputString(-1, 150, NET_INPUT_MAX, typed, true, masked) != 1) return;
    // An ID the server would refuse keeps the old one, and the menu says why.
    if (field == netId) {
        // idRefused is set either way, so a good ID clears an earlier warning.
        idRefused = idHoldsRefused(typed);
        if (idRefused) return;
    }
    // Clear the whole field first, so no byte of an older, longer text
    // stays behind in the save file.
    std::memset(field, 0, NET_TEXT_SIZE);
    // A zero is left after the text only while NET_INPUT_MAX is less than NET_TEXT_SIZE.
    std::memcpy(field, typed, strnlen(typed, NET_INPUT_MAX));
}

// The new account's ID and its password twice, each in the text box; the
// request goes in the next update, once the message is on the screen.
void CsceneNet::askRegistration() {
    char id[NET_INPUT_MAX + 1] = {}, password[NET_INPUT_MAX + 1] = {}, again[NET_INPUT_MAX + 1] = {};
    setBoxWords("新しいID（半角32文字まで、空白とカンマは使えません）", true);
    if (kit::inputString(10, 10, NET_INPUT_MAX, id, true, false) != 1) return;
    idRefused = idHoldsRefused(id);
    // An empty ID ends registration without a message.
    if (idRefused || id[0] == 0) return;
    setBoxWords("パスワード（半角8～32文字）", false);
    if (kit::inputString(10, 10, NET_INPUT_MAX, password, true, true) != 1) return;
    setBoxWords("パスワードをもう一度", false);
    if (kit::inputString(10, 10, NET_INPUT_MAX, again, true, true) != 1) return;
    // The two passwords must match byte for byte. A mismatch is shown as a refused registration,
    // and no request is sent.
    if (std::strcmp(password, again) != 0) {
        registerMessage_ = netText("パスワードが一致しません");
        netState = NET_REGISTER_REFUSED;
        return;
    }
    // Kept for registerAccount, which sends them in a later update once NET_REGISTER_SHOWN has
    // been drawn.
    std::memcpy(pendingId_, id, sizeof pendingId_);
    std::memcpy(pendingPassword_, password, sizeof pendingPassword_);
    netState = NET_REGISTER_SHOWN;
}

// The server's registration, the page's own rules and limits. Made, the
// account becomes the one the records go up under.
void CsceneNet::registerAccount() {
    const std::string form = buildRegistrationForm(pendingId_, pendingPassword_);
    // The server answers in the language asked for.
    const std::string path = std::string(RANKING_REGISTER_API_PATH) + (language::english() ? "?lang=en" : "?lang=ja");
    int status = 0;
    // Secure is 0: plain HTTP to the ranking port.
    ReplyBlock reply = httpRequestGrowing(&status, rankingHost().c_str(), path.c_str(), "POST", form.c_str(), 0,
                                          static_cast<unsigned short>(rankingPort()));
    // Only status 200 with a reply counts as a made account; the body is not read.
    if (reply && status == 200) {
        // Cleared in full before the copy, as typeInto does, so no byte of a longer old ID stays
        // in the save file.
        std::memset(netId, 0, NET_TEXT_SIZE);
        std::memcpy(netId, pendingId_, strnlen(pendingId_, NET_INPUT_MAX));
        std::memset(netPassword, 0, NET_TEXT_SIZE);
        std::memcpy(netPassword, pendingPassword_, strnlen(pendingPassword_, NET_INPUT_MAX));
        saveProgress();
        netState = NET_REGISTERED;
    } else {
        // The shown refusal is the reply's first line, cleaned by serverLine. No reply, or an
        // empty line, gives the no-answer text instead.
        registerMessage_ = reply ? serverLine(reply.get()) : "";
        if (registerMessage_.empty()) registerMessage_ = netText(NET_NO_ANSWER_TEXT);
        netState = NET_REGISTER_REFUSED;
    }
    // The pending password is wiped whether or not the account was made; pendingId_ is kept.
    std::memset(pendingPassword_, 0, sizeof pendingPassword_);
}

void CsceneNet::upload() {
    std::string form = buildUploadForm();
    int status = 0;
    bool cut = false;
    long long retryAfter = -1;
    ReplyBlock reply = httpRequestGrowing(&status, rankingHost().c_str(), UPLOAD_PATH, "POST", form.c_str(), 0,
                                          static_cast<unsigned short>(rankingPort()), &cut, &retryAfter);
    if (!reply) {
        // No reply at all: nothing to read, back to the menu, which says so.
        netState = NET_MENU;
        serverSilent_ = true;
        return;
    }
    const char* text = reply.get();
    // The raw reply goes to standard output.
    debugPrint("%s", text);
    // Asked to wait (a busy server's 503, a 429): nothing goes before then.
    // retryAfter is at most a day, so the updates fit.
    if (retryAfter > 0) serverWait_ = static_cast<int>(retryAfter * 60);
    // An accepted reply is some hundred numbers; one past the cap is not one,
    // and stays unaccepted like any other.
    if (cut) return;
    // A reply starting with 'N' means no such user. Otherwise the state stays NET_SENDING unless
    // the numbers are accepted, and update turns it into NET_SERVER_WAIT or NET_NOT_ACCEPTED.
    if (text[0] == 'N') {
        netState = NET_NO_USER;
        return;
    }
    // Only a reply of exactly UPLOAD_REPLY_COUNT numbers is stored; storeUploadReply reads indices
    // up to 82.
    int numbers[UPLOAD_REPLY_MAX] = {};
    int count = parseUploadReply(text, std::strlen(text), numbers);
    if (count == UPLOAD_REPLY_COUNT) {
        storeUploadReply(numbers);
        saveProgress();
        netState = NET_DONE;
        // Earlier share lines go, and the runs not yet shared are queued for shareStep to send,
        // one job at a time.
        shareLines_.clear();
        if (world::sharing()) shareQueue_ = world::unsharedRuns();
    }
}

void CsceneNet::shareVerdict(const world::Verdict& v) {
    shareLines_.push_back(world::verdictLine(shareRun_.stage, v));
    kit::logAdd(("shared run of stage " + std::to_string(shareRun_.stage) + ": " + shareLines_.back()).c_str());
    switch (v.kind) {
        case world::Verdict::ACCEPTED:
        case world::Verdict::KEPT:
        // Runs that are accepted, kept or refused are marked, so they are not sent again. Any
        // other verdict empties the queue, and the rest wait for the next accepted upload.
        case world::Verdict::REFUSED: world::markShared(shareRun_); break;
        // The next runs would fare no better now: they wait for the
        // next upload of the records.
        default: shareQueue_.clear(); break;
    }
}

void CsceneNet::startLogin() {
    // The session reply is read with the same cap as board replies.
    loginJob_ = std::make_unique<kit::HttpJob>(world::sessionRequest(), world::BOARD_REPLY_MAX);
}

void CsceneNet::sendShareRun() {
    // Records whether this send used a session token, so that a LOGIN verdict leads to a new login
    // only then.
    usedToken_ = world::signedIn();
    shareJob_ = std::make_unique<kit::HttpJob>(world::uploadRequest(runs::formatRun(shareRun_)), world::BOARD_REPLY_MAX);
}

void CsceneNet::shareStep() {
    // At most one job runs at a time: a login, then the share it leads to, then the next queued
    // run. A job that has not finished returns at once, without blocking.
    if (loginJob_) {
        if (!loginJob_->finished()) return;
        world::Verdict failure;
        const bool ready = world::readSession(loginJob_->result(), loginJob_->body(), loginJob_->cut(), failure);
        loginJob_.reset();
        // After a login, the same shareRun_ is sent.
        if (ready) return sendShareRun();
        return shareVerdict(failure);
    }
    if (shareJob_) {
        if (!shareJob_->finished()) return;
        const world::Verdict v = world::readVerdict(shareJob_->result(), shareJob_->body(), shareJob_->cut());
        shareJob_.reset();
        // The token is no longer taken (expired, or the server's key
        // replaced): one login again, then the same run.
        if (v.kind == world::Verdict::LOGIN && usedToken_ && !signedAgain_) {
            // signedAgain_ allows one new login per run; a second LOGIN is reported as that run's
            // verdict.
            signedAgain_ = true;
            world::forgetSession();
            return startLogin();
        }
        shareVerdict(v);
    }
    // Also reached in the frame a verdict came in, so the next run starts without waiting a frame.
    if (!shareQueue_.empty()) {
        shareRun_ = std::move(shareQueue_.front());
        // Taken from the front, so runs go in the order unsharedRuns gave.
        shareQueue_.erase(shareQueue_.begin());
        signedAgain_ = false;
        if (world::needsSession()) return startLogin();
        sendShareRun();
    }
}

namespace {
// "PUSH ENTER KEY " under a message, with button 1's key.
std::string pushKeyText() {
    char text[64];
    // decideKeyName gives the name of button 1's key; in English the format is "PRESS %s".
    std::snprintf(text, sizeof text, netText("PUSH %s KEY "), decideKeyName().c_str());
    return text;
}
}  // namespace

void CsceneNet::drawShareLines() {
    std::vector<std::string> lines;
    const std::size_t first = shareLines_.size() > 4 ? shareLines_.size() - 4 : 0;
    lines.assign(shareLines_.begin() + static_cast<long>(first), shareLines_.end());
    if (sharingNow()) lines.push_back(language::shown(world::text::SHARING));
    kit::setFontSize(12);
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawCentredText(*this, 312 + 16 * static_cast<int>(i), lines[i].c_str(), WHITE);
    kit::setFontSize(16);
}

void CsceneNet::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    // The ID is Shift JIS in memory and is drawn as UTF-8.
    std::string id = kit::sjisToUtf8(netId, strnlen(netId, NET_TEXT_SIZE - 1));
    std::string idLine = "ID   : " + id;
    std::string passLine = "PASS : " + maskedText(netPassword);
    struct Item {
        int y;
        const char* text;
    };
    // The item order must match menuStep's cases 0 to 4, since both go by netCursor.
    const Item items[NET_MENU_ITEMS] = {
        {50, netText("ユーザー登録（ここで登録します）")},
        {70, idLine.c_str()},
        {90, passLine.c_str()},
        {120, netText("スコアをアップデートする")},
        {150, netText("タイトルに戻る")},
    };
    for (int i = 0; i < NET_MENU_ITEMS; ++i) drawOutlinedText(30, items[i].y, i == netCursor ? RED : WHITE, 0, items[i].text);
    if (idRefused) {
        kit::setFontSize(12);
        drawOutlinedText(30, 166, RED, 0, netText("IDに空白やカンマは使えません"));
        kit::setFontSize(16);
    }
    if (serverSilent_) drawOutlinedText(30, 182, RED, 0, netText(NET_NO_ANSWER_TEXT));
    // The page's address, for a browser on this or another machine.
    char address[256];
    // The address is built each frame from the current ranking host and port.
    std::snprintf(address, sizeof address, netText("登録ページ：%s"), registrationUrl().c_str());
    kit::setFontSize(12);
    drawOutlinedText(30, 372, WHITE, 0, address);
    kit::setFontSize(16);

    switch (netState) {
        case NET_SEND_SHOWN:
            drawMessageBox();
            drawCentredText(*this, 220, netText("スコア送信中です"), RED);
            break;
        case NET_DONE:
            drawMessageBox();
            // Red is the Japanese game's colour for every message; in English
            // a success reads as one only when it is not red like the errors.
            drawCentredText(*this, 220, netText("スコア送信が完了しました"), language::english() ? WHITE : RED);
            drawCentredText(*this, 250, pushKeyText().c_str(), RED);
            drawShareLines();
            break;
        case NET_NO_USER:
            drawMessageBox();
            drawCentredText(*this, 210, netText("そのようなユーザーは存在していません"), RED);
            drawCentredText(*this, 230, netText("登録がユーザー名とパスワードの確認を行ってください。"), RED);
            drawCentredText(*this, 260, pushKeyText().c_str(), RED);
            break;
        case NET_REGISTER_SHOWN:
            drawMessageBox();
            drawCentredText(*this, 220, netText("登録中です"), RED);
            break;
        case NET_REGISTERED:
            drawMessageBox();
            drawCentredText(*this, 220, netText("登録しました。このIDでスコアを送れます"),
                            language::english() ? WHITE : RED);
            drawCentredText(*this, 250, pushKeyText().c_str(), RED);
            break;
        case NET_REGISTER_REFUSED:
            drawMessageBox();
            // A message over 60 bytes drops to font size 12.
            kit::setFontSize(registerMessage_.size() > 60 ? 12 : 16);
            drawCentredText(*this, 220, registerMessage_.c_str(), RED);
            kit::setFontSize(16);
            drawCentredText(*this, 250, pushKeyText().c_str(), RED);
            break;
        case NET_TOO_SOON:
            drawMessageBox();
            drawCentredText(*this, 210, netText("連続通信は禁止しています"), RED);
            drawCentredText(*this, 230, netText("一定時間経過後再度通信を行ってみてください。"), RED);
            drawCentredText(*this, 260, pushKeyText().c_str(), RED);
            break;
        case NET_NOT_ACCEPTED:
            drawMessageBox();
            drawCentredText(*this, 210, netText(NET_NOT_ACCEPTED_TEXT), RED);
            drawCentredText(*this, 230, netText(NET_SEND_AGAIN_TEXT), RED);
            drawCentredText(*this, 260, pushKeyText().c_str(), RED);
            break;
        case NET_SERVER_WAIT: {
            char wait[128];
            // Frames become seconds at 60 per second, rounded up: 61 frames left show 2.
            std::snprintf(wait, sizeof wait, netText(NET_WAIT_TEXT), (serverWait_ + 59) / 60);
            drawMessageBox();
            drawCentredText(*this, 210, netText(NET_BUSY_TEXT), RED);
            // The wait may run out while this is shown: then it is over.
            drawCentredText(*this, 230, serverWait_ > 0 ? wait : netText(NET_SEND_AGAIN_TEXT), RED);
            drawCentredText(*this, 260, pushKeyText().c_str(), RED);
            break;
        }
        default:
            break;
    }

    kit::setFontSize(12);
    // These notes are drawn under every state, in font size 12.
    kit::drawString(20, 400, netText("※ネットランキングはバグの発生などにより予告なく初期化される可能性があります。"),
                    RED);
    kit::drawString(20, 420, netText("　その際は再度登録しなおしていただく可能性があります。"), RED);
    kit::drawString(20, 440, netText("※ローカルでプレイする分には問題ありません"), RED);
    kit::setFontSize(16);
}
