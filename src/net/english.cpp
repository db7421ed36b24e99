/*
 * Holds the ranking screens' Japanese texts, each paired with its English, and answers lookups
 * into that table by the Japanese text. netText hands the table and the asked text to
 * language::pick, which chooses the text shown. netTextTranslated asks language::find whether the
 * table has a row for the text. Callers pass the Japanese literal itself as the key, so a key that
 * differs from its row by even one character finds nothing.
 */
#include "net/english.h"

#include "frame/language.h"

namespace {

// Each row is a Japanese text, then its English. Where the Japanese is a printf format, the
// English keeps the same conversions in the same order (%s, %d, %2d), because the caller passes
// the same arguments to whichever text is shown. The comments group the rows by screen: the ID and
// upload screen, the text box, both screens' no-answer lines, and the ranking screen with its
// units.
const language::Text NET_TEXTS[] = {
    // ranking ID and upload
    {"ユーザー登録（ここで登録します）", "Register a new account here"},
    {"登録ページ：%s", "Registration page: %s"},
    {"新しいID（半角32文字まで、空白とカンマは使えません）", "New ID (up to 32 characters, no spaces or commas)"},
    {"パスワード（半角8～32文字）", "Password (8 to 32 characters)"},
    {"パスワードをもう一度", "The password once more"},
    {"パスワードが一致しません", "The two passwords differ."},
    {"登録中です", "Registering..."},
    {"登録しました。このIDでスコアを送れます", "Registered: your records go up under this ID."},
    {"スコアをアップデートする", "Upload my records"},
    {"タイトルに戻る", "Back to the title"},
    {"IDに空白やカンマは使えません", "An ID cannot contain spaces or commas."},
    // the text input box
    {"ランキングID", "Ranking ID"},
    {"パスワード", "Password"},
    {"英数字・記号・日本語（32バイトまで、空白とカンマは不可）",
     "Letters, digits, signs, Japanese (32 bytes at most; no spaces or commas)"},
    {"英数字・記号・日本語（32バイトまで、＊で表示）", "Letters, digits, signs, Japanese (32 bytes at most; shown as *)"},
    {"Enter：決定　Esc：やめる　Backspace：1文字消す", "Enter: OK   Esc: cancel   Backspace: erase one"},
    {"この文字は使えません", "This character cannot be used"},
    {"A:入力  B:消す  START:決定  BACK:やめる", "A: type  B: erase  START: OK  BACK: cancel"},
    {"スコア送信中です", "Sending your records..."},
    {"スコア送信が完了しました", "Your records have been sent."},
    {"そのようなユーザーは存在していません", "There is no such user."},
    {"登録がユーザー名とパスワードの確認を行ってください。", "Register first, or check your ID and password."},
    {"連続通信は禁止しています", "Uploads in quick succession are not allowed."},
    {"一定時間経過後再度通信を行ってみてください。", "Please wait a while and try again."},
    {"サーバーがスコアを受け付けませんでした", "The server did not accept your records."},
    {"もう一度送るときはアップデートを選んでください", "Choose the upload again to send them once more."},
    {"サーバーが混み合っています", "The ranking server is busy."},
    {"あと%d秒待ってから送ってください", "Please wait %d seconds, then upload again."},
    {"PUSH %s KEY ", "PRESS %s"},
    {"※ネットランキングはバグの発生などにより予告なく初期化される可能性があります。",
     "* The online ranking may be reset without notice, for example after a fault."},
    {"　その際は再度登録しなおしていただく可能性があります。", "  You may then have to register again."},
    {"※ローカルでプレイする分には問題ありません", "* Playing on this computer is not affected."},
    // both screens, when the server gives nothing usable
    {"ランキングサーバーから応答がありませんでした", "The ranking server did not answer."},
    {"ランキングを取得できませんでした", "The rankings could not be fetched."},
    // ranking
    {"スコア取得中", "Fetching the rankings..."},
    {"ステージ別ランキング", "Rankings by stage"},
    {"総合ランキング", "Overall rankings"},
    {"スコアランキング", "Score ranking"},
    {"挑戦回数ランキング", "Plays ranking"},
    {"死亡回数ランキング", "Deaths ranking"},
    {"最小リトライ回数ランキング", "Fewest retries ranking"},
    {"総合スコアランキング", "Overall score ranking"},
    {"総合残機ランキング", "Overall retries ranking"},
    {"総合プレイ時間ランキング", "Overall play time ranking"},
    {"残機ランキング", "Retries ranking"},
    {"プレイ時間ランキング", "Play time ranking"},
    {"決定ボタン トータルランキングを見る", "Confirm button: show the overall rankings"},
    {"決定ボタン ステージ別ランキングを見る", "Confirm button: show the rankings by stage"},
    {"←　ステージ%2d　→", "←  Stage %2d  →"},
    {"%2d位", "%2d."},
    {"点", " pts"},
    {"回", " times"},
    {"機", " retries"},
};

}  // namespace

// Called with the literal that is a row's Japanese. For example, netText("タイトルに戻る") gives "Back to
// the title" when the game shows English.
const char* netText(const char* japanese) { return language::pick(NET_TEXTS, japanese); }

// Tests use this to check that a Japanese text a screen passes to netText has a row. It only
// reports whether a row exists and chooses no language.
bool netTextTranslated(const char* japanese) { return language::find(NET_TEXTS, japanese) != nullptr; }
