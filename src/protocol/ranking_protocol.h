// What the game and velmora-rankd say to each other, written once: the
// request paths, the sizes of what travels, and the caps on values. Both
// sides include this header; it needs nothing else.
#pragma once

// Paths on the ranking server. The registration page is opened in the
// browser; the others take one form POST each.
constexpr const char* RANKING_REGISTER_PATH = "/usercreate/";
// The same registration for the game itself: form fields id (UTF-8) and
// password; 200 when made, else the reason as one line of text.
constexpr const char* RANKING_REGISTER_API_PATH = "/api/register";
constexpr const char* RANKING_UPLOAD_PATH = "/usercreate/setscore_v21.php";
constexpr const char* RANKING_SCORE_PATH = "/usercreate/getscore_v21.php";
constexpr const char* RANKING_COMMON_PATH = "/usercreate/getcommonscore_v21.php";
// The body of both ranking downloads; it carries nothing.
constexpr const char* RANKING_DOWNLOAD_FORM = "name=123";

// Stages whose records an upload carries and the score reply lists (the
// first twenty of the map).
constexpr int RANKING_STAGES = 20;
// Names in one ranking list.
constexpr int RANKING_LIST_MAX = 10;
constexpr int RANKING_STAGE_CATEGORIES = 4;  // score, plays, deaths, fewest retries
constexpr int RANKING_TOTAL_CATEGORIES = 3;  // score, lives lost, play time
// Fewest retries of a stage never cleared.
constexpr int RANKING_NEVER_CLEARED = 9999;
// Numbers in the reply to an accepted upload: four per-stage columns, the
// three totals and the number of uploads.
constexpr int UPLOAD_REPLY_NUMBERS = 4 * RANKING_STAGES + 4;

// Bytes of a ranking ID or password in the game's character set (CP932),
// without the terminating zero of the save file's field.
constexpr int RANKING_TEXT_MAX = 32;
// An ID is any text the game's character set can hold, within
// RANKING_TEXT_MAX bytes, except control characters and these: the replies
// separate names with commas, and spaces would make names that look alike
// or blank.
constexpr char32_t RANKING_ID_REFUSED[] = {U' ', U',', U'\u3000'};
// Characters of a new password, at least.
constexpr int RANKING_PASSWORD_MIN = 8;

// Highest score of one stage.
constexpr int STAGE_SCORE_CAP = 200000;
// maxScore is the sum of the map's 60 stage scores.
constexpr int TOTAL_SCORE_CAP = 60 * STAGE_SCORE_CAP;
// Seconds of play time (100 000 hours). Plays, deaths and retries are
// capped the same: each one takes more than a second of play (the start
// panel, the retry panel's wait).
constexpr int PLAY_TIME_CAP = 360000000;
constexpr int PLAY_COUNT_CAP = PLAY_TIME_CAP;
