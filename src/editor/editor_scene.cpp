/*
 * Runs the stage editor: a list of packs, then a pack's settings and stages, then a two-layer grid
 * edited with a pen, a rectangle and a selection tool, plus a property panel, undo history and
 * autosave. update() first collects proof verdicts and then hands the frame to the handler for the
 * current mode_, and draw() paints the same mode. Edits share stage_ against saved_: each edit
 * calls change() before it, to record undo, and changed() after it, to set dirty_ and tell the
 * autosave clock. Saving and testing both run the checks first. A test writes the stage to a test
 * folder and switches to the action scene with a custom context, and enter() on the way back
 * restores editing and reports whether a proof was recorded.
 */
#include "editor/editor_scene.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/stage_files.h"
#include "frame/text_wrap.h"
#include "look/look.h"
#include "packs/pack.h"
#include "platform/kit.h"
#include "rules/block_type.h"

namespace fs = std::filesystem;
using namespace editor;

namespace {

// Every text of the editor, in both languages.
enum TextId {
    // The enumerator order must match the rows of TEXTS exactly, because text(id) indexes that
    // table by position.
    T_PACKS, T_NEW_PACK, T_PACK_NAME, T_STAGES, T_NEW_STAGE, T_STAGE_N, T_PROVEN, T_NOT_PROVEN, T_PROOF_FAILS,
    T_RECOVER_TITLE, T_RECOVER_YES, T_RECOVER_NO, T_LEAVE_TITLE, T_LEAVE_SAVE, T_LEAVE_DISCARD, T_LEAVE_STAY,
    T_LAYER_MAIN, T_LAYER_SECOND, T_TOOL_PAINT, T_TOOL_RECT, T_TOOL_SELECT, T_TYPE,
    T_BTN_LAYER, T_BTN_UNDO, T_BTN_REDO, T_BTN_TEST, T_BTN_TEST_HERE, T_BTN_SAVE, T_BTN_PANEL, T_BTN_ZOOM,
    T_SAVED, T_SAVE_FAILED, T_NOTHING_TO_UNDO, T_NOTHING_TO_REDO, T_COPIED, T_PASTED, T_MOVED, T_NO_SELECTION,
    T_PROVEN_NOW, T_NO_GOAL_TYPE, T_RECOVERED, T_PACK_FAILED, T_NEW_TYPE, T_NO_FREE_TYPE, T_CHOOSE_HINT,
    T_FAULTS_TITLE, T_FAULTS_HINT, T_PANEL_TITLE, T_PANEL_HINT, T_STAGE_WIDTH, T_STAGE_HEIGHT, T_STAGE_SCORE,
    T_PANEL_TYPE, T_FLAGS_HINT, T_SAVE_TO_PROVE, T_REFUSED_CHAR, T_GRID_HELP, T_KIND_KNIFE, T_KIND_GOAL, T_KIND_CONTINUE, T_KIND_ITEM, T_KIND_MOVING, T_KIND_SOLID, T_KIND_DECOR,
    T_AUTOSAVE_FAILED, T_CHECKING,
    T_NO_START, T_NAME_ALLOWED, T_ANY_ALLOWED, T_NUMBER_ALLOWED, T_BOX_KEYS, T_PACK_TITLE_ASK, T_PACK_AUTHOR_ASK,
    T_PACK_TITLE_LINE, T_PACK_AUTHOR_LINE, T_PACK_FLOATS_LINE, T_STAGES_HINT, T_DELETE_TITLE, T_DELETE_YES, T_DELETE_NO,
    T_DELETED, T_MOVED_STAGE, T_PACK_SAVED, T_FLAG_FIRST,
    // the flags by name, in FLAG_BITS order
    T_WARN_NO_FLOOR = T_FLAG_FIRST + 6,
    // the columns of the block table, in order
    T_COL_FIRST,
    // the faults, in FAULT_KEYS order
    T_FAULT_FIRST = T_COL_FIRST + COLUMN_COUNT,
    // Twelve fault texts follow T_FAULT_FIRST, matching the twelve FAULT_KEYS and the bound of the
    // loop in faultText.
    T_COUNT = T_FAULT_FIRST + 12,
};
// The flags the panel names, bit by bit (2 does nothing in the rules).
constexpr int FLAG_BITS[6] = {1, 4, 8, 16, 32, 64};

// Each row is a Japanese and English pair, and language::shown picks one. The six flag names sit
// at T_FLAG_FIRST in FLAG_BITS order, followed by the floor warning, then one name for each table
// column, then the faults.
const language::Text TEXTS[T_COUNT] = {
    {"パック", "PACKS"},
    {"＋ 新しいパック", "+ NEW PACK"},
    {"パックの名前（英数字）", "Name of the pack (letters, digits)"},
    {"ステージ", "STAGES"},
    {"＋ 新しいステージ", "+ NEW STAGE"},
    {"ステージ %d", "Stage %d"},
    {"クリア証明あり", "proven"},
    {"証明なし", "not proven"},
    {"証明がクリアしない", "proof fails"},
    {"自動保存されたステージの方が新しいです。復元しますか？", "An autosaved stage is newer than the saved one. Recover it?"},
    {"復元する", "Recover it"},
    {"保存されたステージを開く", "Open the saved stage"},
    {"エディタを終わりますか？", "Leave the editor?"},
    {"保存して終わる", "Save and leave"},
    {"保存せずに終わる", "Leave without saving"},
    {"編集を続ける", "Keep editing"},
    {"表レイヤー", "main layer"},
    {"裏レイヤー", "second layer"},
    {"ペン", "pen"},
    {"四角形", "rectangle"},
    {"範囲選択", "select"},
    {"ブロック %d", "Type %d"},
    {"レイヤー Tab", "Layer Tab"},
    {"戻す ^Z", "Undo ^Z"},
    {"やり直し ^Y", "Redo ^Y"},
    {"テスト F5", "Test F5"},
    {"ここから F6", "From here F6"},
    {"保存 ^S", "Save ^S"},
    {"性質 B", "Props B"},
    {"全体 O", "Zoom O"},
    {"保存しました", "Saved"},
    {"保存できませんでした", "Could not save"},
    {"これ以上戻せません", "Nothing to undo"},
    {"これ以上やり直せません", "Nothing to redo"},
    {"コピーしました", "Copied"},
    {"貼り付けました", "Pasted"},
    {"移動しました", "Moved"},
    {"範囲が選ばれていません", "Nothing selected"},
    {"クリアしました：このステージは証明されました", "Cleared: this stage is proven"},
    {"ゴールのブロックがありません", "No goal type in the table"},
    {"自動保存から復元しました", "Recovered from the autosave"},
    {"パックを作れませんでした", "Could not make the pack"},
    {"ブロック %d を作りました", "Made type %d"},
    {"空いている番号がありません", "No free type number"},
    {"Z：決定　X：戻る", "Z: choose   X: back"},
    {"ステージに問題があります", "The stage has faults"},
    {"↑↓：問題の場所へ　Z/X：閉じる", "Up, down: go to a fault   Z/X: close"},
    {"性質", "PROPERTIES"},
    {"←→：値（Shift ×10, Ctrl ×100）　Z：入力　N：新ブロック　X：閉じる",
     "Left/right: value (Shift x10, Ctrl x100)  Z: type it  N: new type  X: close"},
    {"ステージの幅（マス）", "Stage width (cells)"},
    {"ステージの高さ（マス）", "Stage height (cells)"},
    {"開始時の得点", "Starting score"},
    {"ブロックの番号", "Block type"},
    {"←→：フラグを選ぶ　Z：入／切", "Left/right: pick a flag   Z: on/off"},
    {"クリアしました：保存してから最初からクリアすると証明になります", "Cleared: save, then clear it from the start to prove it"},
    {"この文字は使えません", "This character cannot be used"},
    {"A:入力  B:消す  START:決定  BACK:やめる", "A: type  B: erase  START: done  BACK: cancel"},
    {"ナイフ", "knife"},
    {"ゴール", "goal"},
    {"途中再開", "continue point"},
    {"アイテム", "item"},
    {"動くブロック", "moving block"},
    {"固いブロック", "solid block"},
    {"飾り", "decoration"},
    {"自動保存できません（log.txt に理由）", "Autosave failed (why: log.txt)"},
    {"証明を確認中", "checking the proof"},
    {"スタート地点なし（T で置く）", "No start (T sets it)"},
    {"英字・数字・_ と -（40文字まで）", "Letters a-z A-Z, digits, _ and - (40 at most)"},
    {"日本語・英数字・記号", "Japanese, letters, digits and signs"},
    {"数字と -", "Digits and -"},
    {"Enter：決定　Esc：やめる　Backspace：1文字消す", "Enter: OK   Esc: cancel   Backspace: erase one"},
    {"パックの題名", "Title of the pack"},
    {"作者の名前", "Author's name"},
    {"題名：%s", "Title: %s"},
    {"作者：%s", "Author: %s"},
    {"浮ける回数：%d（←→）", "Floats: %d (left/right)"},
    {"Z：開く・入力　D：削除　Shift+↑↓：並べ替え　X：戻る", "Z: open, type   D: delete   Shift+up/down: move   X: back"},
    {"ステージ %d を削除しますか？", "Delete stage %d?"},
    {"削除する", "Delete it"},
    {"やめる", "Keep it"},
    {"ステージを削除しました", "The stage was deleted"},
    {"順番を変えました", "Order changed"},
    {"パックの設定を保存しました", "Pack saved"},
    {"氷", "ice"},
    {"バネ", "spring"},
    {"自動で動く", "auto-start"},
    {"変身", "transform"},
    {"元に戻る", "return home"},
    {"跳ねる", "bounce"},
    {"一番下の段の列 %s に床がありません：そこから落ちると死なずに落ち続けます",
     "No floor in the bottom row at column %s: a fall there never ends"},
    {"絵の番号", "Picture cell"},
    {"ナイフ（触ると死ぬ）", "Knife (kills on touch)"},
    {"固い（乗れる）", "Solid (stood on)"},
    {"範囲の左", "Box left"},
    {"範囲の上", "Box top"},
    {"範囲の幅（右端）", "Box width (right edge)"},
    {"範囲の高さ（下端）", "Box height (bottom edge)"},
    {"動くまでの時間（-1 なし）", "Delay before moving (-1 none)"},
    {"動く時間", "Moving time (frames)"},
    {"止まると落ちる", "Falls when it stops"},
    {"向き（度）", "Direction (degrees)"},
    {"速さ（0.1 ドット）", "Speed (0.1 px a frame)"},
    {"行き先（ゴール：ステージ, -2 次）", "Target (goal: stage, -2 next)"},
    {"得点（-1 途中再開）", "Points (-1 continue point)"},
    {"性質フラグ", "Flags"},
    // faults
    {"ステージの大きさが範囲外です", "The stage's size is out of range"},
    {"スタート地点がありません（T）", "No start (T)"},
    {"スタート地点がステージの外です", "The start is off the stage"},
    {"開始時の得点が範囲外です（0～%d）", "Starting score out of range (0..%d)"},
    {"ブロック %d：番号が範囲外です（1～997）", "Type %d: number out of range (1..997)"},
    {"ブロック %d：「%s」が範囲外です", "Type %d: \"%s\" out of range"},
    {"ブロック %d は表にありません", "Type %d is not in the table"},
    {"ナイフが多すぎます（1レイヤー %d まで）", "Too many knives (%d a layer)"},
    {"ブロックが多すぎます（%d まで）", "Too many blocks (%d at most)"},
    {"ゴールがありません（G）", "No goal (G)"},
    {"左上・右上のマスは片方のレイヤーを空けてください（横の壁）", "Leave the top corner free in one layer (side wall)"},
    {"スタート地点がブロックの中です", "The start is inside a block"},
};

// The names the checks give faults, in the order of their texts: the key at index k is shown with
// text T_FAULT_FIRST + k.
const char* const FAULT_KEYS[] = {"size",      "no_start",   "start_outside", "score",     "type_number", "column",
                                  "undefined", "hazards",    "blocks",        "no_goal",   "wall_corner", "start_blocked"};

// Returns the text in the language the player has chosen.
const char* text(int id) { return language::shown(TEXTS[id]); }

// Uses the text itself as the printf format and always passes both the number and the word, so a
// "%d" text ignores the word while a "%d ... %s" text uses both. The result is cut at 255 bytes.
std::string format(int id, int value, const char* word = "") {
    char buf[256];
    std::snprintf(buf, sizeof buf, text(id), value, word);
    return buf;
}

// A no_floor warning names a span of columns, for example column 3 with value 7 gives "3..7" and
// column 3 with value 3 gives "3". Other faults are looked up by key, and a key that is not in the
// list is shown as its raw name.
std::string faultText(const Fault& f) {
    if (f.what == "no_floor") {
        const std::string columns =
            std::to_string(f.column) + (f.value > f.column ? ".." + std::to_string(f.value) : std::string());
        char buf[256];
        std::snprintf(buf, sizeof buf, text(T_WARN_NO_FLOOR), columns.c_str());
        return buf;
    }
    for (int k = 0; k < 12; ++k)
        if (f.what == FAULT_KEYS[k]) {
            // For a column fault, value indexes the column names and type is the block type, for
            // example "Type 12: \"Speed\" out of range".
            if (f.what == "column") return format(T_FAULT_FIRST + k, f.type, text(T_COL_FIRST + f.value));
            if (f.what == "type_number" || f.what == "undefined") return format(T_FAULT_FIRST + k, f.type);
            // The remaining faults show their value, such as the largest allowed score or the
            // knife limit.
            return format(T_FAULT_FIRST + k, f.value);
        }
    return f.what;
}

// Colours are 0xRRGGBB.
constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color GREY = 0xA0A0A0;
constexpr kit::Color YELLOW = 0xFFE080;
constexpr kit::Color RED = 0xFF5050;
constexpr kit::Color PANEL = 0x181830;
constexpr kit::Color BAR = 0x101020;

// The editing screen's grounds, edges and titles: the editor's own dark
// blues in the classic look, the manor's navy and gold in the finished one,
// where the panels are the manor's framed panels.
struct Dress {
    // The colours of the two looks: bar grounds, bar buttons (plain, lit, edge), the chosen list
    // row, rules, titles and the message ground; finished selects the manor's framed panels.
    kit::Color bar, button, buttonLit, buttonEdge, chosenRow, rule, title, message;
    bool finished;
};

// Both sets are static and chosen on each call, so a change of look shows at the next draw.
const Dress& dress() {
    static const Dress classic{BAR, 0x25254A, 0x404080, 0x6060A0, 0x303070, 0x6060A0, YELLOW, BAR, false};
    static const Dress finished{look::NAVY, look::NAVY_LIGHT, 0x6a5420, look::GOLD, look::NAVY_LIGHT,
                                look::GOLD,  look::GOLD_LIGHT, look::NAVY, true};
    return look::finished() ? finished : classic;
}

// A panel over the view: the classic ground and edge, or the manor's panel
// (its frame a little outside the box).
void drawPanelGround(int x1, int y1, int x2, int y2, kit::Color fill, kit::Color edge) {
    // The finished look draws the manor's menu box, whose frame extends a little outside the box.
    if (dress().finished) {
        look::drawMenuBox(x1, y1, x2, y2, fill, edge);
        return;
    }
    kit::drawBox(x1, y1, x2, y2, fill, true);
    kit::drawBox(x1, y1, x2, y2, edge, false);
}

// Colours of the overview, where cells are a few pixels: a type by what it does.
kit::Color kindColour(const TypeRow& r) {
    if (r[COL_HAZARD] == 1) return 0xE04040;
    if (isGoal(r)) return 0xFFD040;
    if (r[COL_POINTS] == -1) return 0x40E060;
    if (r[COL_POINTS] > 0) return 0x60A0FF;
    if (r[COL_FLAGS] & 1) return 0xA0E0FF;
    if (r[COL_SOLID] == 1) return 0x9C8C70;
    return 0x506050;
}

// Follows kindColour's order but adds a moving test (a delay other than -1, or flag bit 8, which
// the panel names auto-start) before the solid test.
int kindText(const TypeRow& r) {
    if (r[COL_HAZARD] == 1) return T_KIND_KNIFE;
    if (isGoal(r)) return T_KIND_GOAL;
    if (r[COL_POINTS] == -1) return T_KIND_CONTINUE;
    if (r[COL_POINTS] > 0) return T_KIND_ITEM;
    // Ahead of the solid test, so a moving block that is also solid reads as moving.
    if (r[COL_DELAY] != -1 || (r[COL_FLAGS] & 8)) return T_KIND_MOVING;
    if (r[COL_SOLID] == 1) return T_KIND_SOLID;
    return T_KIND_DECOR;
}

// kit input codes by name; the helpers below check whether either Ctrl or either Shift key is
// held.
int key(const char* name) { return kit::inputByName(name); }
bool down(const char* name) { return kit::isInputDown(key(name)); }
bool ctrl() { return down("lctrl") || down("rctrl"); }
bool shift() { return down("lshift") || down("rshift"); }

// The buttons of the bottom bar, left to right.
enum BarButton { B_LAYER, B_UNDO, B_REDO, B_TEST, B_TEST_HERE, B_SAVE, B_PANEL, B_ZOOM, B_COUNT };
// Eight buttons 80 pixels wide fill the 640-pixel bar from x = 0, so x / BAR_W is the button's
// index.
constexpr int BAR_Y = 446, BAR_H = 28, BAR_W = 80;

}  // namespace

// -1 marks picture cells that no sheet has filled yet.
CsceneEditor::CsceneEditor() { std::fill(std::begin(blockSheet_), std::end(blockSheet_), -1); }

CsceneEditor::~CsceneEditor() = default;

// Each pack has its own recovery folder under editor/recovery, and it holds autosaves named as the
// stage files are.
std::string CsceneEditor::recoveryFolder(const std::string& packName) {
    return kit::resolvePath(("editor/recovery/" + packName).c_str());
}

std::string CsceneEditor::packFolder() const { return kit::resolvePath(packDir_.c_str()); }

// Relative to the game folder: startTest resolves it for writing but gives the play context the
// relative name.
std::string CsceneEditor::testFolder() { return "editor/test"; }

// The cache is emptied because the picture handles it holds are no longer valid; the current sheet
// and the character's cells are then loaded again.
void CsceneEditor::loadGraphics() {
    // Every picture was let go (or is about to be): the sheets load afresh.
    sheets_.clear();
    useSheet(sheetPath_);
    ::loadImageCells("data/img/chara_r.png", charaSheet_, 8, 4, 2, 32, 32);
}

// Caches the cells for each path; an empty path is the game's own block sheet. If a pack's sheet
// fails to load, the default sheet is used instead, but sheetPath_ keeps the pack's path so
// openStageList sees no change. The failed path is not cached, so it is tried again the next time.
void CsceneEditor::useSheet(const std::string& path) {
    // A pack's own block sheet, as its stages are played with it; each sheet
    // is loaded once while the pictures live.
    sheetPath_ = path;
    auto cached = sheets_.find(path);
    if (cached == sheets_.end()) {
        std::array<int, BLOCK_SHEET_CELLS> cells;
        const int loaded = path.empty()
                               ? ::loadImageCells("data/img/block.png", cells.data(), BLOCK_SHEET_CELLS, 10, 10, 32, 32)
                               : kit::loadImageCells(path.c_str(), BLOCK_SHEET_CELLS, 10, 10, 32, 32, cells.data());
        // A nonzero result from the loader means failure.
        if (loaded != 0 && !path.empty()) {
            useSheet("");
            sheetPath_ = path;
            return;
        }
        cached = sheets_.emplace(path, cells).first;
    }
    // The cells are copied into blockSheet_, which the drawing code indexes by picture cell.
    std::copy(cached->second.begin(), cached->second.end(), blockSheet_);
}

void CsceneEditor::enter() {
    // counter_ restarts so that update ignores input for the first frames after entering.
    counter_ = 0;
    resetInput();
    lastButtons_ = kit::getPointerState().buttons;
    // testing_ is set only by startTest, so this branch is the return from a play-test.
    if (testing_) {
        // Back from a play-test: the same stage, the same view, the same
        // cursor (the mouse resting where it was moves nothing).
        testing_ = false;
        // Later visits to the action scene play the main game's stages again.
        play::useMain();
        const kit::PointerState p = kit::getPointerState();
        // Storing the pointer's position now keeps a resting mouse from pulling the cursor in
        // handlePointer.
        lastPointerX_ = p.x;
        lastPointerY_ = p.y;
        dragging_ = false;
        // Both flags are set by the onClear callback while the test was played, and they are
        // cleared here once reported.
        if (proofRecorded_) message(text(T_PROVEN_NOW));
        else if (clearedUnproven_) message(text(T_SAVE_TO_PROVE));
        proofRecorded_ = clearedUnproven_ = false;
        mode_ = Mode::EDIT;
        return;
    }
    openPackList();
}

void CsceneEditor::leave() {
    // A stage left for a test, for the title or by closing the window is
    // autosaved: nothing of it is lost.
    if (mode_ == Mode::EDIT || mode_ == Mode::PANEL || mode_ == Mode::FAULTS || mode_ == Mode::LEAVE) {
        if (dirty_) autosave();
    }
}

// ------------------------------------------------------------------ choosing

void CsceneEditor::openPackList() {
    // Each line is the title with the folder name in brackets when they differ, plus the author:
    // for example "Caves  (caves2)  - Ann".
    mode_ = Mode::CHOOSE_PACK;
    packNames_.clear();
    packLines_.clear();
    for (const packs::Pack& p : packs::listPacks()) {
        packNames_.push_back(p.name);
        std::string line = p.title.empty() || p.title == p.name ? p.name : p.title + "  (" + p.name + ")";
        if (!p.author.empty()) line += "  - " + p.author;
        packLines_.push_back(line);
    }
    // The cursor may rest at most on the extra "new pack" line, whose index equals the number of
    // packs.
    listCursor_ = std::min<int>(listCursor_, static_cast<int>(packNames_.size()));
}

// Loads the pack again from disk; on failure it shows the reason and returns to the pack list. The
// stage numbers come from the pack and from autosaves that have no saved stage yet, and each stage
// line shows its proof state.
void CsceneEditor::openStageList() {
    mode_ = Mode::CHOOSE_STAGE;
    packs::Pack pack;
    std::string why;
    if (!packs::loadPack(packName_, pack, why)) {
        message(why, true);
        openPackList();
        return;
    }
    packDir_ = pack.dir;
    packTitle_ = pack.title.empty() ? pack.name : pack.title;
    packAuthor_ = pack.author;
    packFloats_ = pack.floats;
    const std::string sheet = packs::blockSheetOf(pack);
    // The sheet is reloaded only when this pack uses a different one.
    if (sheet != sheetPath_) useSheet(sheet);
    // In the order they are played, as the pack's line moves them.
    stageNumbers_ = packs::playOrder(pack);
    // A new stage never saved is there still when its autosave is.
    settleStageFiles(recoveryFolder(packName_));
    // The error code keeps a missing recovery folder from throwing.
    std::error_code ec;
    // Stage numbers run from 0 to 999; a number found only in the recovery folder is added as a
    // stage.
    for (int n = 0; n < 1000; ++n)
        if (std::find(stageNumbers_.begin(), stageNumbers_.end(), n) == stageNumbers_.end() &&
            fs::exists(fs::path(recoveryFolder(packName_)) / stageFileName(STAGE_FRONT, n), ec))
            stageNumbers_.push_back(n);
    // The list, including the autosave-only stages, ends in ascending number order.
    std::sort(stageNumbers_.begin(), stageNumbers_.end());
    // Whether each stage is proven: a verdict kept, or the proof played
    // beside the frame loop and its line filled in when it comes.
    stageLines_.clear();
    // One checker serves every visit to a stage list, so checks already running carry on.
    if (!proofs_) proofs_ = std::make_unique<packs::ProofChecker>();
    for (int n : stageNumbers_) {
        packs::ProofJob job;
        // Gives a kept verdict, or CHECKING together with a job; such a line reads "checking"
        // until takeVerdicts replaces it.
        const packs::Proof proof = packs::knownProofState(pack, n, &job);
        if (proof == packs::Proof::CHECKING) proofs_->add(std::move(job));
        stageLines_.push_back(stageLine(n, static_cast<int>(proof)));
    }
    // The cursor may rest at most on the "new stage" line, after the pack lines and the stages.
    listCursor_ = std::min(listCursor_, PACK_LINES + static_cast<int>(stageNumbers_.size()));
}

std::string CsceneEditor::stageLine(int number, int proof) const {
    const auto p = static_cast<packs::Proof>(proof);
    // Players count stages from 1; the files count from 0.
    return format(T_STAGE_N, number + 1) + "   " +
           text(p == packs::Proof::PROVEN     ? T_PROVEN
                : p == packs::Proof::FAILS    ? T_PROOF_FAILS
                : p == packs::Proof::CHECKING ? T_CHECKING
                                              : T_NOT_PROVEN);
}

// Runs each frame. A verdict for another pack, or one that arrives while the stage list is not
// shown, is taken from the checker and dropped, and the line keeps reading "checking" until the
// list is opened again.
void CsceneEditor::takeVerdicts() {
    if (!proofs_) return;
    for (const packs::ProofChecker::Result& r : proofs_->collect()) {
        if (mode_ != Mode::CHOOSE_STAGE || r.pack != packName_) continue;
        for (std::size_t i = 0; i < stageNumbers_.size() && i < stageLines_.size(); ++i)
            if (stageNumbers_[i] == r.stage) stageLines_[i] = stageLine(r.stage, static_cast<int>(r.proof));
    }
}

// Reads the stage from the pack's folder; on a read failure it shows why and edits an empty stage.
// It then resets the history, faults, view, selection, layer, cursor and chosen type, and offers
// an autosave that is newer and differs from the stage.
void CsceneEditor::openStage(int number, bool isNew) {
    stageNumber_ = number;
    std::string why;
    Stage s = Stage::empty();
    FolderStageReader packReader(packFolder());
    // A stage only autosaved is new still.
    if (!isNew && !stageExists(packReader, number)) isNew = true;
    // newStage_ leads save() to add the stage to the pack's order.
    newStage_ = isNew;
    if (!isNew) {
        FolderStageReader reader(packFolder());
        if (!fromBytes(readStage(reader, number), s, why)) {
            message(why, true);
            s = Stage::empty();
        }
    }
    // A new stage starts with a start, above where its floor would be.
    if (isNew) s.setStartCell(1, s.rows - 2);
    stage_ = s;
    // saved_ is what changed() compares against to decide dirty_.
    saved_ = isNew ? Stage{} : s;  // a new stage is unsaved until saved
    dirty_ = isNew;
    autosave_ = AutosaveClock{};
    history_.clear();
    faults_.clear();
    warnings_.clear();
    camC_ = camR_ = 0;
    selection_ = markSet_ = false;
    layer_ = MAIN;
    cursorC_ = 1;
    cursorR_ = stage_.rows - 2;
    overview_ = false;
    const auto palette = paletteTypes();
    // The first type in the table, or 1 when the table is empty.
    selected_ = palette.empty() ? 1 : palette.front();
    paletteTop_ = 0;
    followCursor();
    mode_ = Mode::EDIT;
    // After a crash: an autosave newer than the saved stage is offered.
    const fs::path rec = fs::path(recoveryFolder(packName_));
    settleStageFiles(rec.string());
    std::error_code ec;
    // Only a front file in the recovery folder marks an autosave worth looking at.
    if (fs::exists(rec / stageFileName(STAGE_FRONT, number), ec)) {
        // Each set of three is whole (saved together); the newer set is
        // the one whose latest file is newer.
        auto latest = [number](const fs::path& folder) {
            fs::file_time_type t = fs::file_time_type::min();
            for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
                std::error_code e;
                const auto w = fs::last_write_time(folder / stageFileName(static_cast<StageFileKind>(k), number), e);
                if (!e) t = std::max(t, w);
            }
            return t;
        };
        // A new stage is always offered its autosave, and an equal time goes to the autosave.
        const bool newer = isNew || latest(rec) >= latest(packFolder());
        Stage recovered;
        FolderStageReader reader(rec.string());
        // A recovery that is older, unreadable or the same as the loaded stage is deleted instead
        // of offered.
        if (newer && fromBytes(readStage(reader, number), recovered, why) && !(recovered == stage_)) {
            mode_ = Mode::RECOVER;
            menuCursor_ = 0;
        } else {
            dropRecovery();
        }
    }
}

int CsceneEditor::listFirst(int count) const {
    return std::clamp(listCursor_ - LIST_LINES + 1, 0, std::max(0, count - LIST_LINES));
}

// Handles both lists. The line count includes the closing "new" line, and the stage list has its
// pack lines before the stages. The cursor moves with the keys or a click, back leaves the list,
// and decide opens or asks according to the line.
void CsceneEditor::updateChoose() {
    const bool packs = mode_ == Mode::CHOOSE_PACK;
    const int stages = static_cast<int>(stageNumbers_.size());
    const int count = packs ? static_cast<int>(packNames_.size()) + 1 : PACK_LINES + stages + 1;
    // With Shift held on a stage line, up and down move the stage through the order instead of
    // moving the cursor.
    const bool moving = !packs && shift() && listCursor_ >= PACK_LINES && listCursor_ < PACK_LINES + stages;
    if (moving && (input[BTN_UP].pressed || input[BTN_DOWN].pressed)) {
        moveStage(input[BTN_UP].pressed ? -1 : 1);
        return;
    }
    if (input[BTN_UP].pressed) listCursor_ = (listCursor_ + count - 1) % count;
    if (input[BTN_DOWN].pressed) listCursor_ = (listCursor_ + 1) % count;
    // The mouse: a click on a line chooses it.
    const kit::PointerState p = kit::getPointerState();
    bool clicked = false;
    const int first = listFirst(count);
    // Lines are 24 pixels tall from y = 80 and 400 wide from x = 120, the same layout drawChoose
    // uses; only lines that are drawn respond to the mouse.
    if (p.inside && p.y >= 80 && p.y < 80 + 24 * std::min(count - first, LIST_LINES) && p.x >= 120 && p.x < 520) {
        const int line = first + (p.y - 80) / 24;
        // Only the frame the left button goes down counts as a click; lastButtons_ holds the
        // previous frame's buttons.
        if ((p.buttons & kit::POINTER_LEFT) && !(lastButtons_ & kit::POINTER_LEFT)) {
            listCursor_ = line;
            clicked = true;
        }
    }
    lastButtons_ = p.buttons;
    if (input[BTN_2].pressed || takePressed_ == key("escape")) {
        if (packs) changeScene(SCENE_TITLE);
        else openPackList();
        return;
    }
    if (!packs && listCursor_ < PACK_LINES) {
        updatePackLine(listCursor_);
        // On the floats line, decide already stepped the value in updatePackLine, so it must not
        // go on to open a text box.
        if (!(input[BTN_1].pressed || clicked) || listCursor_ == LINE_FLOATS) return;
    }
    if (!packs && listCursor_ >= PACK_LINES && listCursor_ < PACK_LINES + stages &&
        (takePressed_ == key("d") || takePressed_ == key("delete"))) {
        mode_ = Mode::CONFIRM_DELETE;
        // The cursor starts on "Keep it", so a stray decide does not delete the stage.
        menuCursor_ = 1;
        return;
    }
    if (!(input[BTN_1].pressed || clicked)) return;
    if (packs) {
        if (listCursor_ < static_cast<int>(packNames_.size())) {
            packName_ = packNames_[static_cast<std::size_t>(listCursor_)];
            // After opening a pack, the cursor rests on its first stage, just below the pack
            // lines.
            listCursor_ = PACK_LINES;  // on its first stage
            openStageList();
            return;
        }
        ask(Ask::PACK_NAME);
        return;
    }
    if (listCursor_ < PACK_LINES) {
        ask(listCursor_ == LINE_TITLE ? Ask::PACK_TITLE : Ask::PACK_AUTHOR);
        return;
    }
    if (listCursor_ < PACK_LINES + stages) {
        openStage(stageNumbers_[static_cast<std::size_t>(listCursor_ - PACK_LINES)], false);
    } else {
        // A new stage takes one more than the highest number: stages 0, 1 and 4 give 5, and no
        // stages give 0.
        int next = 0;
        for (int n : stageNumbers_) next = std::max(next, n + 1);
        openStage(next, true);
    }
}

// Only the floats line takes left and right. Floats run from 0 to 6 and wrap: (0 - 1 + 7) % 7 = 6
// and (6 + 1 + 7) % 7 = 0. Each change is written to pack.ini at once.
void CsceneEditor::updatePackLine(int line) {
    if (line != LINE_FLOATS) return;
    int step = 0;
    if (input[BTN_LEFT].pressed) step = -1;
    if (input[BTN_RIGHT].pressed || input[BTN_1].pressed) step = 1;
    if (!step) return;
    // Round from 6 back to 0 with the decide button alone.
    const int floats = (packFloats_ + step + 7) % 7;
    if (floats == packFloats_) return;
    packFloats_ = floats;
    savePackFields();
    // A proof holds for the floats it was played with: the lines say
    // again which stages the new floats leave proven.
    openStageList();
}

// Loads the pack from disk and replaces only the title, author and floats, so its order and other
// settings are kept as they are on disk.
void CsceneEditor::savePackFields() {
    packs::Pack pack;
    std::string why;
    if (!packs::loadPack(packName_, pack, why)) {
        message(why, true);
        return;
    }
    pack.title = packTitle_;
    pack.author = packAuthor_;
    pack.floats = packFloats_;
    if (!packs::savePackIni(pack, why)) message(std::string(text(T_SAVE_FAILED)) + ": " + why, true);
    else message(text(T_PACK_SAVED));
}

// Swaps the stage with its neighbour both in the list and in its line, then writes the pack's
// order from the list. The cursor follows the stage only when the write succeeds.
void CsceneEditor::moveStage(int delta) {
    const int i = listCursor_ - PACK_LINES, j = i + delta;
    if (j < 0 || j >= static_cast<int>(stageNumbers_.size())) return;
    packs::Pack pack;
    std::string why;
    if (!packs::loadPack(packName_, pack, why)) {
        message(why, true);
        return;
    }
    std::swap(stageNumbers_[static_cast<std::size_t>(i)], stageNumbers_[static_cast<std::size_t>(j)]);
    std::swap(stageLines_[static_cast<std::size_t>(i)], stageLines_[static_cast<std::size_t>(j)]);
    // The order of play names the stages saved; an autosave only is not one yet.
    const std::vector<int> onDisk = packs::stagesOf(pack);
    pack.order.clear();
    // Autosave-only stages are left out: a list of 0, 3, 1 with stage 3 not saved writes the order
    // 0, 1.
    for (int n : stageNumbers_)
        if (std::binary_search(onDisk.begin(), onDisk.end(), n)) pack.order.push_back(n);
    if (!packs::savePackIni(pack, why)) {
        message(std::string(text(T_SAVE_FAILED)) + ": " + why, true);
        return;
    }
    listCursor_ += delta;
    message(text(T_MOVED_STAGE));
}

// Removes the stage's files from the pack folder, ignoring any that are missing, and drops its
// proof and its place in the order. It also deletes its autosave and reopens the list with the
// cursor at the same index, or on the "new stage" line when that index is gone.
void CsceneEditor::deleteStage() {
    const int i = listCursor_ - PACK_LINES;
    if (i < 0 || i >= static_cast<int>(stageNumbers_.size())) return;
    const int n = stageNumbers_[static_cast<std::size_t>(i)];
    packs::Pack pack;
    std::string why;
    if (!packs::loadPack(packName_, pack, why)) {
        message(why, true);
        return;
    }
    std::error_code ec;
    for (int k = 0; k < STAGE_FILE_COUNT; ++k)
        fs::remove(fs::path(packFolder()) / stageFileName(static_cast<StageFileKind>(k), n), ec);
    packs::dropProof(pack, n);
    pack.order.erase(std::remove(pack.order.begin(), pack.order.end(), n), pack.order.end());
    packs::savePackIni(pack, why);
    // dropRecovery deletes the files of stageNumber_, so it must name the deleted stage.
    stageNumber_ = n;
    dropRecovery();
    openStageList();
    listCursor_ = std::min(PACK_LINES + i, PACK_LINES + static_cast<int>(stageNumbers_.size()));
    message(text(T_DELETED));
}

void CsceneEditor::updateConfirmDelete() {
    // There are two items, so up and down both toggle between 0 and 1.
    if (input[BTN_UP].pressed || input[BTN_DOWN].pressed) menuCursor_ = 1 - menuCursor_;
    if (input[BTN_2].pressed || takePressed_ == key("escape")) {
        mode_ = Mode::CHOOSE_STAGE;
        return;
    }
    if (!input[BTN_1].pressed) return;
    mode_ = Mode::CHOOSE_STAGE;
    // Item 0 is "Delete it".
    if (menuCursor_ == 0) deleteStage();
}

// Gives the kit's text box its label, allowed-characters line, key help and per-character filter,
// then styles it in the current look. The result counts as typed only when inputString returns 1;
// a cancel returns false, and out then holds the box's contents, not a confirmed answer.
bool CsceneEditor::typeText(char* out, int maxChars, const char* label, const char* allowed,
                            std::function<bool(const std::string&)> accepts) {
    kit::TextInputWords words;
    words.label = label;
    words.allowed = allowed;
    words.keys = text(T_BOX_KEYS);
    words.refused = text(T_REFUSED_CHAR);
    words.gridHelp = text(T_GRID_HELP);
    words.accepts = std::move(accepts);
    kit::setTextInputWords(words);
    look::styleTextInput();
    return kit::inputString(-1, 150, maxChars, out, true) == 1;
}

void CsceneEditor::ask(Ask what) {
    // The box opens over the picture last shown, in the next frame.
    ask_ = what;
    if (what == Ask::PACK_NAME) {
        askPrompt_ = text(T_PACK_NAME);
    } else if (what == Ask::PACK_TITLE) {
        askPrompt_ = text(T_PACK_TITLE_ASK);
    } else if (what == Ask::PACK_AUTHOR) {
        askPrompt_ = text(T_PACK_AUTHOR_ASK);
    } else {
        // The panel prompt adds the row's range, for example "Stage width (cells) (20..400)".
        char prompt[160];
        std::snprintf(prompt, sizeof prompt, "%s (%d..%d)", text(panelNameId(panelRow_)), panelRange(panelRow_).first,
                      panelRange(panelRow_).second);
        askPrompt_ = prompt;
    }
}

void CsceneEditor::answer() {
    const Ask what = ask_;
    // Cleared before the modal box runs, so a cancelled box is not opened again on the next frame.
    ask_ = Ask::NONE;
    if (what == Ask::PACK_NAME) {
        char typed[packs::PACK_NAME_MAX + 1] = {};
        // A pack's name is a folder's name: what it cannot hold is refused as typed.
        auto nameChar = [](const std::string& ch) {
            // Only one-byte characters pass, so multibyte input is refused as it is typed.
            return ch.size() == 1 && (std::isalnum(static_cast<unsigned char>(ch[0])) || ch[0] == '_' || ch[0] == '-');
        };
        if (!typeText(typed, static_cast<int>(packs::PACK_NAME_MAX), askPrompt_.c_str(), text(T_NAME_ALLOWED), nameChar))
            return;
        const std::string name = typed;
        packs::Pack pack;
        std::string why;
        // validName is checked as well as the filter, for cases such as an empty name; the pack is
        // created with its name as its title and no author.
        if (!packs::validName(name) || !packs::createPack(name, name, "", pack, why)) {
            message(std::string(text(T_PACK_FAILED)) + (why.empty() ? "" : ": " + why), true);
            return;
        }
        packName_ = pack.name;
        listCursor_ = PACK_LINES;
        openStageList();
        return;
    }
    if (what == Ask::PACK_TITLE || what == Ask::PACK_AUTHOR) {
        char typed[packs::PACK_TEXT_MAX + 1] = {};
        if (!typeText(typed, static_cast<int>(packs::PACK_TEXT_MAX), askPrompt_.c_str(), text(T_ANY_ALLOWED), nullptr))
            return;
        // The box gives Shift_JIS, as the game's texts were; pack.ini is UTF-8.
        const std::string typedText = kit::sjisToUtf8(typed);
        (what == Ask::PACK_TITLE ? packTitle_ : packAuthor_) = typedText;
        // An emptied title falls back to the pack's name.
        if (what == Ask::PACK_TITLE && packTitle_.empty()) packTitle_ = packName_;
        savePackFields();
        return;
    }
    // Eleven characters fit "-1000000" and longer numbers.
    char typed[12] = {};
    auto numberChar = [](const std::string& ch) {
        return ch.size() == 1 && (std::isdigit(static_cast<unsigned char>(ch[0])) || ch[0] == '-');
    };
    if (!typeText(typed, 11, askPrompt_.c_str(), text(T_NUMBER_ALLOWED), numberChar)) return;
    char* end = nullptr;
    const long v = std::strtol(typed, &end, 10);
    // Empty text, a lone "-" (end == typed) and text such as "12-3" (*end != 0) are ignored.
    if (end == typed || *end != 0) return;
    // The value is clamped before the int cast so that a long beyond int's range cannot wrap;
    // setPanelValue then clamps it to the row's own range.
    setPanelValue(panelRow_, static_cast<int>(std::clamp<long>(v, -1000000, 1000000)));
}

// ------------------------------------------------------------------ update

void CsceneEditor::update() {
    // Verdicts are collected first so that lines update even while a box is open.
    takeVerdicts();
    updateInput();
    ++counter_;
    // The single key code pressed this frame, read once and shared by every mode handler.
    takePressed_ = kit::takePressedInput();
    if (ask_ != Ask::NONE) {
        answer();
        return;
    }
    // A press held over from the screen before does not act here.
    if (counter_ < 5) {
        lastButtons_ = kit::getPointerState().buttons;
        return;
    }
    // A message stays until the next action: any key, button or click.
    bool acted = takePressed_ != kit::NO_INPUT || (kit::getPointerState().buttons & ~lastButtons_) != 0;
    // Checks the game buttons from BTN_DOWN to BTN_3.
    for (int b = BTN_DOWN; b <= BTN_3; ++b) acted = acted || input[b].pressed;
    if (acted) message_.clear();
    switch (mode_) {
    case Mode::CHOOSE_PACK:
    case Mode::CHOOSE_STAGE: updateChoose(); break;
    case Mode::RECOVER: updateRecover(); break;
    case Mode::EDIT: updateEdit(); break;
    case Mode::PANEL: updatePanel(); break;
    case Mode::FAULTS: updateFaults(); break;
    case Mode::LEAVE: updateLeave(); break;
    case Mode::CONFIRM_DELETE: updateConfirmDelete(); break;
    }
    // The autosave clock runs only while a stage is being edited or its panel is open.
    if (mode_ == Mode::EDIT || mode_ == Mode::PANEL) {
        if (autosave_.tick()) autosave();
    }
}

// There is no back button here: the player must choose. Recovering records the current stage in
// the history first, so undo returns to the loaded stage, and the recovered stage counts as
// unsaved.
void CsceneEditor::updateRecover() {
    if (input[BTN_UP].pressed || input[BTN_DOWN].pressed) menuCursor_ = 1 - menuCursor_;
    if (!input[BTN_1].pressed) return;
    if (menuCursor_ == 0) {
        FolderStageReader reader(recoveryFolder(packName_));
        Stage recovered;
        std::string why;
        // If the autosave cannot be read, the loaded stage stays as it is and editing goes on.
        if (fromBytes(readStage(reader, stageNumber_), recovered, why)) {
            history_.remember(stage_);
            stage_ = recovered;
            dirty_ = true;
            message(text(T_RECOVERED));
        }
    } else {
        dropRecovery();
    }
    followCursor();
    mode_ = Mode::EDIT;
}

void CsceneEditor::updateLeave() {
    // Three items wrap: adding 2 modulo 3 moves up by one.
    if (input[BTN_UP].pressed) menuCursor_ = (menuCursor_ + 2) % 3;
    if (input[BTN_DOWN].pressed) menuCursor_ = (menuCursor_ + 1) % 3;
    if (input[BTN_2].pressed) {
        mode_ = Mode::EDIT;
        return;
    }
    if (!input[BTN_1].pressed) return;
    if (menuCursor_ == 2) {
        mode_ = Mode::EDIT;
        return;
    }
    // A failed save keeps the editor here: faults switch to the faults list, and a write error
    // shows its message.
    if (menuCursor_ == 0 && !save()) return;
    // Leaving on purpose: what was not saved is let go.
    dropRecovery();
    // dirty_ is cleared so nothing of the stage counts as pending once its list is shown.
    dirty_ = false;
    openStageList();
}

void CsceneEditor::updateEdit() {
    const int code = takePressed_;
    // The cursor, cell by cell, repeating while held.
    auto repeat = [&](int b) {
        const ButtonState& s = input[b];
        return s.pressed || (s.down && s.holdFrames > 15 && s.holdFrames % 3 == 0);
    };
    int dc = 0, dr = 0;
    if (repeat(BTN_LEFT)) dc = -1;
    if (repeat(BTN_RIGHT)) dc = 1;
    if (repeat(BTN_UP)) dr = -1;
    if (repeat(BTN_DOWN)) dr = 1;
    if (dc || dr) {
        // The cursor cannot leave the stage's cells.
        cursorC_ = std::clamp(cursorC_ + dc, 0, stage_.columns - 1);
        cursorR_ = std::clamp(cursorR_ + dr, 0, stage_.rows - 1);
        followCursor();
    }
    // The editor's own keys come first, and when one of them acts the game buttons are not read
    // this frame, so a key bound to both does not act twice.
    const bool handled = code != kit::NO_INPUT && handleKey(code);
    // A key that opened a menu or the panel, or started a test, ends the frame's editing.
    if (mode_ != Mode::EDIT) return;
    // The game's buttons, for keys the editor has no use of its own for
    // (a player's own bindings) and a controller's buttons.
    if (!handled) {
        if (input[BTN_1].pressed) handleKey(key("z"));
        else if (input[BTN_2].pressed) handleKey(key("x"));
        else if (input[BTN_3].pressed) selectPalette(1);
    }
    handlePointer();
}

// Returns whether the code was one of the editor's keys. Ctrl chords are tried first, and Ctrl
// with any other key returns false without trying the plain keys. Decide places with the pen; with
// the rectangle or select tool the first decide marks a corner and the second fills the rectangle
// or selects it.
bool CsceneEditor::handleKey(int code) {
    auto is = [&](const char* name) { return code == key(name); };
    if (ctrl()) {
        // Ctrl+Shift+Z redoes, like Ctrl+Y.
        if (is("z") && shift()) redo();
        else if (is("z")) undo();
        else if (is("y")) redo();
        else if (is("c")) copySelection(false);
        else if (is("x")) copySelection(true);
        else if (is("v")) pasteAtCursor();
        else if (is("s")) save();
        else return false;
        return true;
    }
    if (is("z") || is("return") || is("pad_a")) {
        if (tool_ == Tool::PAINT) {
            placeAt(cursorC_, cursorR_, selected_);
        } else if (!markSet_) {
            markSet_ = true;
            markC_ = cursorC_;
            markR_ = cursorR_;
        } else {
            markSet_ = false;
            if (tool_ == Tool::RECT) applyRect(selected_);
            else {
                selection_ = true;
                selRect_ = Rect::of(markC_, markR_, cursorC_, cursorR_);
            }
        }
    } else if (is("x") || is("delete") || is("backspace") || is("pad_b")) {
        // With a corner marked, erase clears the whole rectangle from the mark to the cursor
        // instead of one cell.
        if (tool_ == Tool::RECT && markSet_) {
            markSet_ = false;
            applyRect(0);
        } else {
            placeAt(cursorC_, cursorR_, 0);
        }
    } else if (is("escape") || is("pad_start")) {
        // Escape first drops a mark or selection, and only then offers to leave.
        if (markSet_ || selection_) {
            markSet_ = selection_ = false;
        } else {
            mode_ = Mode::LEAVE;
            menuCursor_ = 0;
        }
    } else if (is("tab") || is("pad_y")) {
        layer_ = 1 - layer_;
    } else if (is("q") || is("pad_leftshoulder")) {
        selectPalette(-1);
    } else if (is("e") || is("pad_rightshoulder")) {
        selectPalette(1);
    } else if (code >= key("1") && code <= key("9")) {
        const auto palette = paletteTypes();
        // The digit picks within the top palette row shown: key 3 with paletteTop_ 2 gives index 2
        // * PALETTE_COLUMNS + 2.
        const std::size_t i = static_cast<std::size_t>(paletteTop_ * PALETTE_COLUMNS + (code - key("1")));
        if (i < palette.size()) selected_ = palette[i];
    } else if (is("r")) {
        tool_ = tool_ == Tool::RECT ? Tool::PAINT : Tool::RECT;
        // Switching tools drops a half-made mark.
        markSet_ = false;
    } else if (is("s")) {
        tool_ = tool_ == Tool::SELECT ? Tool::PAINT : Tool::SELECT;
        markSet_ = false;
    } else if (is("m")) {
        moveSelectionToCursor();
    } else if (is("t") || is("pad_leftstick")) {
        setStartAtCursor();
    } else if (is("g")) {
        placeGoalAtCursor();
    } else if (is("o")) {
        overview_ = !overview_;
        clampView();
    } else if (is("b")) {
        mode_ = Mode::PANEL;
        // The panel opens on row 3, the type being placed.
        panelRow_ = 3;
    } else if (is("f5")) {
        startTest(false);
    } else if (is("f6") || is("pad_back")) {
        startTest(true);
    } else if (is("pad_x")) {
        undo();
    } else if (is("pad_rightstick")) {
        redo();
    } else if (is("i")) {
        // Takes the type under the cursor.
        if (const int v = stage_.at(layer_, cursorC_, cursorR_)) selected_ = v;
    } else {
        return false;
    }
    return true;
}

// Handles, in order, the bottom bar, the palette, the view's scroll wheel and the stage itself.
// Each frame's button presses and releases are found by comparing with the previous frame's
// buttons.
void CsceneEditor::handlePointer() {
    const kit::PointerState p = kit::getPointerState();
    const std::uint32_t pressed = p.buttons & ~lastButtons_;
    const std::uint32_t released = lastButtons_ & ~p.buttons;
    lastButtons_ = p.buttons;
    if (!p.inside) return;
    // The bottom bar's buttons.
    if (p.y >= BAR_Y && p.y < BAR_Y + BAR_H && (pressed & kit::POINTER_LEFT)) {
        // x = 250 gives 250 / 80 = 3, B_TEST; the bar ends at x = 639, which gives 7.
        switch (p.x / BAR_W) {
        case B_LAYER: layer_ = 1 - layer_; break;
        case B_UNDO: undo(); break;
        case B_REDO: redo(); break;
        case B_TEST: startTest(false); break;
        case B_TEST_HERE: startTest(true); break;
        case B_SAVE: save(); break;
        case B_PANEL: mode_ = Mode::PANEL; panelRow_ = 3; break;
        case B_ZOOM: overview_ = !overview_; clampView(); break;
        }
        return;
    }
    // The palette.
    if (p.x >= PALETTE_X - 4 && p.y >= PALETTE_Y && p.y < PALETTE_Y + PALETTE_ROWS * PALETTE_STEP) {
        const auto palette = paletteTypes();
        const int rowsTotal = (static_cast<int>(palette.size()) + PALETTE_COLUMNS - 1) / PALETTE_COLUMNS;
        // The wheel scrolls palette rows, a notch up showing earlier rows; the top row is clamped
        // so the last rows stay filled when there are more rows than fit.
        if (p.wheel) paletteTop_ = std::clamp(paletteTop_ - p.wheel, 0, std::max(0, rowsTotal - PALETTE_ROWS));
        if (pressed & kit::POINTER_LEFT) {
            // The clamp maps the 4-pixel margin to column 0.
            const int col = std::clamp((p.x - PALETTE_X) / PALETTE_STEP, 0, PALETTE_COLUMNS - 1);
            const std::size_t i =
                static_cast<std::size_t>((paletteTop_ + (p.y - PALETTE_Y) / PALETTE_STEP) * PALETTE_COLUMNS + col);
            if (i < palette.size()) selected_ = palette[i];
        }
        return;
    }
    int c = 0, r = 0;
    const bool onStage = viewCell(p.x, p.y, c, r);
    if (p.x < VIEW_X + VIEW_W && p.y >= VIEW_Y && p.y < VIEW_Y + VIEW_H) {
        if (p.wheel) {
            // A notch scrolls 3 cells, rows normally or columns with Shift; in the overview, where
            // the whole stage shows, it does nothing.
            const int step = overview_ ? 0 : 3;
            if (shift()) camC_ -= p.wheel * step;
            else camR_ -= p.wheel * step;
            clampView();
        }
    }
    if (!onStage) {
        // A button released off the stage ends the drag without filling or selecting.
        if (released) dragging_ = false;
        return;
    }
    // The cursor follows the mouse when it moves or clicks; a mouse at rest
    // leaves it to the keys.
    const bool moved = p.x != lastPointerX_ || p.y != lastPointerY_;
    lastPointerX_ = p.x;
    lastPointerY_ = p.y;
    // The cursor follows the mouse when it moves, on a press and throughout a drag.
    if (moved || pressed || dragging_) {
        cursorC_ = c;
        cursorR_ = r;
    }
    if (pressed & kit::POINTER_MIDDLE) {
        // The middle button takes the type under the pointer; an empty cell leaves the chosen type
        // unchanged.
        if (const int v = stage_.at(layer_, c, r)) selected_ = v;
        return;
    }
    if (!dragging_ && (pressed & (kit::POINTER_LEFT | kit::POINTER_RIGHT))) {
        dragging_ = true;
        // The button that began the drag decides it: left places the chosen type, right places 0.
        dragButton_ = (pressed & kit::POINTER_LEFT) ? kit::POINTER_LEFT : kit::POINTER_RIGHT;
        dragC_ = c;
        dragR_ = r;
        // A whole stroke of the pen is one step of undo, taken at its first change.
        strokeRemembered_ = false;
    }
    // Only cells whose type differs are changed, so passing over painted cells adds no history.
    if (dragging_ && tool_ == Tool::PAINT && (p.buttons & dragButton_)) {
        const int v = dragButton_ == kit::POINTER_LEFT ? selected_ : 0;
        if (stage_.at(layer_, c, r) != v) {
            if (!strokeRemembered_) change();
            strokeRemembered_ = true;
            stage_.set(layer_, c, r, v);
            changed();
        }
    }
    // On release, the rectangle runs from the drag's first cell to the current cell: filled for
    // the rectangle tool, selected for the select tool.
    if (dragging_ && !(p.buttons & dragButton_)) {
        dragging_ = false;
        if (tool_ == Tool::RECT) {
            const Rect rect = Rect::of(dragC_, dragR_, c, r);
            change();
            fill(stage_, layer_, rect, dragButton_ == kit::POINTER_LEFT ? selected_ : 0);
            changed();
        } else if (tool_ == Tool::SELECT) {
            selection_ = true;
            selRect_ = Rect::of(dragC_, dragR_, c, r);
        }
    }
}

// ------------------------------------------------------------------ edits

void CsceneEditor::change() { history_.remember(stage_); }

// dirty_ compares with the saved stage, so undoing back to it clears the bar's star. Faults and
// warnings are cleared because they described the stage before the edit.
void CsceneEditor::changed() {
    dirty_ = !(stage_ == saved_);
    autosave_.changed();
    faults_.clear();
    warnings_.clear();
}

// The history writes the earlier stage into stage_; the cursor is clamped because that stage may
// be smaller.
void CsceneEditor::undo() {
    if (!history_.undo(stage_)) {
        message(text(T_NOTHING_TO_UNDO));
        return;
    }
    cursorC_ = std::min(cursorC_, stage_.columns - 1);
    cursorR_ = std::min(cursorR_, stage_.rows - 1);
    changed();
    clampView();
}

void CsceneEditor::redo() {
    if (!history_.redo(stage_)) {
        message(text(T_NOTHING_TO_REDO));
        return;
    }
    changed();
    clampView();
}

void CsceneEditor::placeAt(int c, int r, int type) {
    // A cell already of this type, or outside the stage, adds no undo step.
    if (stage_.at(layer_, c, r) == type || !stage_.inside(c, r)) return;
    change();
    stage_.set(layer_, c, r, type);
    changed();
}

// Fills the current layer between the marked corner and the cursor as one undo step.
void CsceneEditor::applyRect(int type) {
    change();
    fill(stage_, layer_, Rect::of(markC_, markR_, cursorC_, cursorR_), type);
    changed();
}

void CsceneEditor::copySelection(bool cut) {
    if (!selection_) {
        message(text(T_NO_SELECTION));
        return;
    }
    // The clip holds the current layer only.
    clip_ = copy(stage_, layer_, selRect_);
    // A cut clears the selection as one undo step.
    if (cut) {
        change();
        fill(stage_, layer_, selRect_, 0);
        changed();
    }
    message(text(T_COPIED));
}

void CsceneEditor::pasteAtCursor() {
    // An empty clip pastes nothing and says nothing.
    if (clip_.empty()) return;
    change();
    paste(stage_, layer_, clip_, cursorC_, cursorR_);
    changed();
    message(text(T_PASTED));
}

void CsceneEditor::moveSelectionToCursor() {
    if (!selection_) {
        message(text(T_NO_SELECTION));
        return;
    }
    change();
    // The offset is the cursor minus the selection's top-left, and the selection follows:
    // (2,3)-(5,4) with the cursor at (10,3) moves by (8,0) to (10,3)-(13,4).
    move(stage_, layer_, selRect_, cursorC_ - selRect_.c0, cursorR_ - selRect_.r0);
    selRect_ = {cursorC_, cursorR_, cursorC_ + selRect_.width() - 1, cursorR_ + selRect_.height() - 1};
    changed();
    message(text(T_MOVED));
}

void CsceneEditor::setStartAtCursor() {
    // This records history even when the start is already on this cell.
    change();
    stage_.setStartCell(cursorC_, cursorR_);
    changed();
}

void CsceneEditor::placeGoalAtCursor() {
    // Places the first goal type the table yields; a table without one shows a fault message.
    for (const auto& [type, row] : stage_.table)
        if (isGoal(row)) {
            placeAt(cursorC_, cursorR_, type);
            return;
        }
    message(text(T_NO_GOAL_TYPE), true);
}

// The type numbers of the table, in its order. setPanelValue searches this list with lower_bound
// and upper_bound, so the order must be ascending.
std::vector<int> CsceneEditor::paletteTypes() const {
    std::vector<int> out;
    for (const auto& [type, row] : stage_.table) out.push_back(type);
    return out;
}

// Steps through the table's types, wrapping: with 5 types, +1 from index 4 gives 0. A chosen type
// that is not in the table counts as index 0. The palette scrolls just enough to show the chosen
// type's row.
void CsceneEditor::selectPalette(int delta) {
    const auto palette = paletteTypes();
    if (palette.empty()) return;
    auto it = std::find(palette.begin(), palette.end(), selected_);
    int i = it == palette.end() ? 0 : static_cast<int>(it - palette.begin());
    i = (i + delta + static_cast<int>(palette.size())) % static_cast<int>(palette.size());
    selected_ = palette[static_cast<std::size_t>(i)];
    const int row = i / PALETTE_COLUMNS;
    if (row < paletteTop_) paletteTop_ = row;
    if (row >= paletteTop_ + PALETTE_ROWS) paletteTop_ = row - PALETTE_ROWS + 1;
}

// Takes the lowest free number from FIRST_TYPE to LAST_TYPE, copies the chosen type's row (or the
// default row) into it and chooses it, as one undo step.
void CsceneEditor::newType() {
    for (int t = FIRST_TYPE; t <= LAST_TYPE; ++t)
        if (!stage_.table.count(t)) {
            change();
            auto it = stage_.table.find(selected_);
            stage_.table[t] = it != stage_.table.end() ? it->second : defaultRow();
            selected_ = t;
            changed();
            message(format(T_NEW_TYPE, t));
            return;
        }
    message(text(T_NO_FREE_TYPE), true);
}

// ------------------------------------------------------------------ the panel
// Rows: the stage's width, height and starting score, the type shown, then
// the type's columns by name.

int CsceneEditor::panelRowCount() const { return 4 + COLUMN_COUNT; }

// Rows 4 and up name the table's columns in order.
int CsceneEditor::panelNameId(int row) const {
    switch (row) {
    case 0: return T_STAGE_WIDTH;
    case 1: return T_STAGE_HEIGHT;
    case 2: return T_STAGE_SCORE;
    case 3: return T_PANEL_TYPE;
    default: return T_COL_FIRST + row - 4;
    }
}

// The allowed values of each row; for a column, what columnInfo gives.
std::pair<int, int> CsceneEditor::panelRange(int row) const {
    switch (row) {
    case 0: return {MIN_COLUMNS, MAX_COLUMNS};
    case 1: return {MIN_ROWS, MAX_ROWS};
    case 2: return {0, SCORE_MAX};
    case 3: return {FIRST_TYPE, LAST_TYPE};
    default: return {columnInfo(row - 4).lo, columnInfo(row - 4).hi};
    }
}

int CsceneEditor::panelValue(int row) const {
    switch (row) {
    case 0: return stage_.columns;
    case 1: return stage_.rows;
    case 2: return stage_.score;
    case 3: return selected_;
    default: {
        auto it = stage_.table.find(selected_);
        // A column row of a type not in the table reads 0.
        return it == stage_.table.end() ? 0 : it->second[static_cast<std::size_t>(row - 4)];
    }
    }
}

// Row 3 moves through the types that exist rather than setting a number. Going up takes the lowest
// type at or above the value, going down the highest at or below it. With types 3, 7 and 12 and 7
// chosen, 8 gives 12 and 6 gives 3; 20 finds none and changes nothing.
void CsceneEditor::setPanelValue(int row, int value) {
    if (row == 3) {
        // The type shown: walk through the table.
        const auto palette = paletteTypes();
        auto it = std::lower_bound(palette.begin(), palette.end(), value);
        if (value < selected_) {
            it = std::upper_bound(palette.begin(), palette.end(), value);
            if (it != palette.begin()) --it;
        }
        if (it != palette.end()) selected_ = *it;
        return;
    }
    const auto [lo, hi] = panelRange(row);
    value = std::clamp(value, lo, hi);
    // A value equal to the current one, after clamping, adds no undo step.
    if (value == panelValue(row)) return;
    // Columns of a type missing from the table are not set.
    if (row >= 4 && !stage_.table.count(selected_)) return;
    change();
    if (row == 0) stage_.resize(value, stage_.rows);
    else if (row == 1) stage_.resize(stage_.columns, value);
    else if (row == 2) stage_.score = value;
    else stage_.table[selected_][static_cast<std::size_t>(row - 4)] = value;
    // The cursor is clamped because a resize may cut it off the stage.
    cursorC_ = std::min(cursorC_, stage_.columns - 1);
    cursorR_ = std::min(cursorR_, stage_.rows - 1);
    changed();
    clampView();
}

void CsceneEditor::stepPanelValue(int delta) {
    // Ctrl steps by 100 and Shift by 10: Shift+right on a width of 40 asks for 50, which
    // setPanelValue then clamps.
    const int scale = ctrl() ? 100 : shift() ? 10 : 1;
    setPanelValue(panelRow_, panelValue(panelRow_) + delta * scale);
}

void CsceneEditor::typePanelValue() { ask(Ask::PANEL_VALUE); }

// Rows wrap with up and down. On the flags row, left and right choose one of six flags and decide
// toggles it; on other rows they step the value and decide opens a typing box. N makes a new type,
// and back, X, Escape or B close the panel.
void CsceneEditor::updatePanel() {
    const int code = takePressed_;
    const int rows = panelRowCount();
    auto repeat = [&](int b) {
        const ButtonState& s = input[b];
        return s.pressed || (s.down && s.holdFrames > 15 && s.holdFrames % 3 == 0);
    };
    if (repeat(BTN_UP)) panelRow_ = (panelRow_ + rows - 1) % rows;
    if (repeat(BTN_DOWN)) panelRow_ = (panelRow_ + 1) % rows;
    const bool flagsRow = panelRow_ == 4 + COL_FLAGS;
    auto toggleFlag = [&](int k) {
        flagCursor_ = k;
        // XOR toggles one bit: flags 5 (1 | 4) with flag 1 (bit 4) become 1.
        setPanelValue(panelRow_, panelValue(panelRow_) ^ FLAG_BITS[k]);
    };
    if (flagsRow) {
        // On the flags: left and right pick one, the decide button turns it on or off.
        if (repeat(BTN_LEFT)) flagCursor_ = (flagCursor_ + 5) % 6;
        if (repeat(BTN_RIGHT)) flagCursor_ = (flagCursor_ + 1) % 6;
    } else {
        if (repeat(BTN_LEFT)) stepPanelValue(-1);
        if (repeat(BTN_RIGHT)) stepPanelValue(1);
    }
    if (code == key("n")) newType();
    // Ctrl is excluded so that Ctrl+Z undoes without also opening the typing box.
    const bool decide = (code == key("z") || code == key("return") || input[BTN_1].pressed) && !ctrl();
    if (decide && flagsRow) toggleFlag(flagCursor_);
    else if (decide) typePanelValue();
    if (input[BTN_2].pressed || code == key("x") || code == key("escape") || code == key("b")) mode_ = Mode::EDIT;
    if (ctrl() && code == key("z")) undo();
    // The mouse: a click picks a row, the wheel turns its value; a click
    // off the panel closes it.
    const kit::PointerState p = kit::getPointerState();
    const std::uint32_t pressed = p.buttons & ~lastButtons_;
    lastButtons_ = p.buttons;
    if (!p.inside) return;
    // Rows lie at PANEL_STEP intervals from PANEL_TOP, the same layout drawPanel uses.
    const bool onPanel = p.x >= 12 && p.x < 500 && p.y >= PANEL_TOP && p.y < PANEL_TOP + PANEL_STEP * rows;
    if (onPanel) {
        const int row = (p.y - PANEL_TOP) / PANEL_STEP;
        if (pressed & kit::POINTER_LEFT) {
            panelRow_ = row;
            // A click on a flag's name turns it on or off.
            if (row == 4 + COL_FLAGS)
                for (int k = 5; k >= 0; --k)
                    if (p.x >= flagX(k) - 4) {
                        toggleFlag(k);
                        break;
                    }
        }
        if (p.wheel) {
            panelRow_ = row;
            // On the flags row the wheel steps the whole number rather than one flag.
            stepPanelValue(p.wheel);
        }
    } else if (pressed & kit::POINTER_LEFT) {
        mode_ = Mode::EDIT;
    }
}

// ------------------------------------------------------------------ checks, save, test

bool CsceneEditor::runChecks() {
    faults_ = check(stage_);
    warnings_ = warnings(stage_);
    if (faults_.empty()) return true;
    mode_ = Mode::FAULTS;
    faultCursor_ = 0;
    for (std::size_t i = 0; i < faults_.size(); ++i)
        if (faults_[i].column >= 0) {
            faultCursor_ = static_cast<int>(i);
            cursorC_ = faults_[i].column;
            cursorR_ = faults_[i].row;
            followCursor();
            break;
        }
    return false;
}

void CsceneEditor::updateFaults() {
    const int n = static_cast<int>(faults_.size());
    // Any decide, back or escape closes the list, and so does a click further down.
    if (n == 0 || input[BTN_1].pressed || input[BTN_2].pressed || takePressed_ == key("escape")) {
        mode_ = Mode::EDIT;
        return;
    }
    int step = 0;
    if (input[BTN_UP].pressed) step = -1;
    if (input[BTN_DOWN].pressed) step = 1;
    if (step) {
        // Up and down wrap through the faults and bring the cursor to the fault's cell when it has
        // one.
        faultCursor_ = (faultCursor_ + step + n) % n;
        const Fault& f = faults_[static_cast<std::size_t>(faultCursor_)];
        if (f.column >= 0) {
            cursorC_ = f.column;
            cursorR_ = f.row;
            followCursor();
        }
    }
    const kit::PointerState p = kit::getPointerState();
    if ((p.buttons & ~lastButtons_ & kit::POINTER_LEFT) != 0) mode_ = Mode::EDIT;
    lastButtons_ = p.buttons;
}

// Saves only when the checks find no faults. After writing, it deletes any .ddv files for the
// stage from the pack's st folder and updates pack.ini, then marks the stage saved and deletes its
// autosave. Warnings are added to the "Saved" message.
bool CsceneEditor::save() {
    if (!runChecks()) return false;
    std::string why;
    if (!writeStage(packFolder(), stageNumber_, stage_, why)) {
        message(std::string(text(T_SAVE_FAILED)) + ": " + why, true);
        return false;
    }
    // A pack's folder keeps no cache of its grids: remove any that another
    // program may have left, so the files just written are what is played.
    std::error_code ec;
    for (StageFileKind k : {STAGE_FRONT, STAGE_BACK}) {
        std::string name = stageFileName(k, stageNumber_);
        // The stage file's name with its last four characters replaced by ".ddv".
        name = name.substr(0, name.size() - 4) + ".ddv";
        fs::remove(fs::path(packFolder()) / "st" / name, ec);
    }
    packs::Pack pack;
    // If the pack cannot be loaded, the stage stays saved; only the pack's bookkeeping is skipped.
    if (packs::loadPack(packName_, pack, why)) {
        // An installed pack edited here is the player's own from now on:
        // a later install of the same name no longer replaces it.
        packs::dropInstallMark(pack);
        // The proof was of the stage before this change.
        if (!(stage_ == saved_) || newStage_) packs::dropProof(pack, stageNumber_);
        // A new stage joins the end of the order once, the first time it is saved.
        if (newStage_) {
            if (std::find(pack.order.begin(), pack.order.end(), stageNumber_) == pack.order.end()) {
                pack.order.push_back(stageNumber_);
                packs::savePackIni(pack, why);
            }
        }
    }
    newStage_ = false;
    saved_ = stage_;
    dirty_ = false;
    dropRecovery();
    // Saved all the same, with what looks like a mistake said (and framed).
    std::string said = text(T_SAVED);
    for (const Fault& w : warnings_) said += "\n" + faultText(w);
    message(said);
    return true;
}

// Fails silently into the faults list when the checks find faults. Otherwise it copies the stage,
// moves the start to the cursor for F6, and writes the copy to an emptied test folder. It then
// hands a custom context to the action scene and switches to it; enter() reads the flags set by
// onClear when play returns.
void CsceneEditor::startTest(bool fromCursor) {
    if (!runChecks()) return;
    Stage test = stage_;
    if (fromCursor) test.setStartCell(cursorC_, cursorR_);
    std::string why;
    const std::string folder = kit::resolvePath(testFolder().c_str());
    std::error_code ec;
    // Clearing the folder first leaves no files from an earlier test beside the new ones.
    fs::remove_all(folder, ec);
    if (!writeStage(folder, stageNumber_, test, why)) {
        message(std::string(text(T_SAVE_FAILED)) + ": " + why, true);
        return;
    }
    testFromStart_ = !fromCursor;
    proofRecorded_ = false;
    play::Context ctx;
    ctx.stageFolder = testFolder();
    ctx.stage = stageNumber_;
    ctx.blockSheet = sheetPath_;
    ctx.runsFolder = "";
    ctx.returnScene = SCENE_EDITOR;
    ctx.editorTest = true;
    // The pack's floats, as every player of the pack gets them.
    ctx.floats = packFloats_;
    // A clear from the start of the stage as saved proves the saved stage.
    const bool provable = !fromCursor && !dirty_ && !newStage_;
    const std::string packName = packName_;
    const int number = stageNumber_;
    clearedUnproven_ = false;
    // The pack and stage number are copied into the callback, so a clear records against the stage
    // that was tested.
    ctx.onClear = [this, provable, packName, number](int, const runs::Run& run) {
        if (!provable) {
            clearedUnproven_ = true;
            return;
        }
        packs::Pack pack;
        std::string why;
        // A proof is marked only when both loading the pack and recording succeed; on failure
        // neither flag is set.
        if (packs::loadPack(packName, pack, why) && packs::recordProof(pack, number, run, why)) proofRecorded_ = true;
    };
    play::useCustom(std::move(ctx));
    testing_ = true;
    changeScene(SCENE_GAME_ACTION);
}

void CsceneEditor::autosave() {
    std::string why;
    // Without an open pack there is no recovery folder to write to.
    if (packName_.empty()) return;
    if (writeStage(recoveryFolder(packName_), stageNumber_, stage_, why)) {
        // A successful write resets the clock.
        autosave_.saved();
        return;
    }
    // Shown in the editor while it lasts, told to the log once.
    if (autosave_.failed()) kit::logAdd(("editor: the autosave of " + packName_ + " stage " +
                                         std::to_string(stageNumber_) + " failed: " + why).c_str());
}

// Deletes every recovery file of stageNumber_, ignoring any that are missing, and tells the clock
// nothing is pending.
void CsceneEditor::dropRecovery() {
    std::error_code ec;
    const fs::path rec = fs::path(recoveryFolder(packName_));
    for (int k = 0; k < STAGE_FILE_COUNT; ++k)
        fs::remove(rec / stageFileName(static_cast<StageFileKind>(k), stageNumber_), ec);
    autosave_.saved();
}

// ------------------------------------------------------------------ view

int CsceneEditor::cellPx() const {
    // In the overview the whole stage fits, at no less than one pixel per cell: were the view 600
    // by 400 pixels, a 200 by 50 stage would give min(3, 8) = 3.
    if (!overview_) return VIEW_CELL;
    return std::max(1, std::min(VIEW_W / stage_.columns, VIEW_H / stage_.rows));
}

// At least one column and one row always show.
int CsceneEditor::columnsShown() const { return std::max(1, VIEW_W / cellPx()); }

int CsceneEditor::rowsShown() const { return std::max(1, VIEW_H / cellPx()); }

// Converts a screen point to a cell; the overview ignores the camera. The result is false outside
// the view or past the stage's edge, though c and r are set in the second case.
bool CsceneEditor::viewCell(int x, int y, int& c, int& r) const {
    if (x < VIEW_X || x >= VIEW_X + VIEW_W || y < VIEW_Y || y >= VIEW_Y + VIEW_H) return false;
    const int px = cellPx();
    c = (x - VIEW_X) / px + (overview_ ? 0 : camC_);
    r = (y - VIEW_Y) / px + (overview_ ? 0 : camR_);
    return stage_.inside(c, r);
}

void CsceneEditor::followCursor() {
    if (overview_) return;
    // MARGIN cells stay in sight on every side of the cursor, as far as the
    // stage goes.
    const int cols = columnsShown(), rows = rowsShown();
    // The margin is capped at half the view less one, so both sides fit on a narrow view. With a
    // margin of 3, 20 columns shown, the camera at 0 and the cursor at 18: 18 + 3 > 19, so camC_
    // becomes 18 + 3 - 20 + 1 = 2.
    const int mc = std::min(MARGIN, (cols - 1) / 2), mr = std::min(MARGIN, (rows - 1) / 2);
    if (cursorC_ - mc < camC_) camC_ = cursorC_ - mc;
    if (cursorC_ + mc > camC_ + cols - 1) camC_ = cursorC_ + mc - cols + 1;
    if (cursorR_ - mr < camR_) camR_ = cursorR_ - mr;
    if (cursorR_ + mr > camR_ + rows - 1) camR_ = cursorR_ + mr - rows + 1;
    clampView();
}

void CsceneEditor::clampView() {
    // The camera stays between 0 and the last position that still fills the view; a stage smaller
    // than the view keeps it at 0.
    camC_ = std::clamp(camC_, 0, std::max(0, stage_.columns - columnsShown()));
    camR_ = std::clamp(camR_, 0, std::max(0, stage_.rows - rowsShown()));
}

void CsceneEditor::message(const std::string& text, bool fault) {
    message_ = text;
    // A fault message is drawn in red, any other in yellow.
    messageFault_ = fault;
}

// ------------------------------------------------------------------ drawing

void CsceneEditor::draw() {
    kit::drawBox(0, 0, 640, 480, 0x000000, true);
    // The lists and the delete question cover the whole screen, so nothing of the editing screen
    // is drawn under them.
    if (mode_ == Mode::CHOOSE_PACK || mode_ == Mode::CHOOSE_STAGE || mode_ == Mode::CONFIRM_DELETE) {
        drawChoose();
        return;
    }
    drawStage();
    drawPalette();
    drawBars();
    drawMessage();
    // The overlays come after the view and bars so they are drawn on top.
    if (mode_ == Mode::PANEL) drawPanel();
    if (mode_ == Mode::FAULTS) drawFaults();
    if (mode_ == Mode::LEAVE)
        drawMenu(text(T_LEAVE_TITLE), {text(T_LEAVE_SAVE), text(T_LEAVE_DISCARD), text(T_LEAVE_STAY)}, menuCursor_);
    if (mode_ == Mode::RECOVER) drawMenu(text(T_RECOVER_TITLE), {text(T_RECOVER_YES), text(T_RECOVER_NO)}, menuCursor_);
}

// The stage list's first lines are the pack's title, author and floats. The cursor code treats the
// first PACK_LINES lines as these pack lines, so the lines pushed here and PACK_LINES go together.
void CsceneEditor::drawChoose() {
    const bool packs = mode_ == Mode::CHOOSE_PACK;
    look::drawMenuBox(0, 0, 640, 480, PANEL);
    std::string title = packs ? text(T_PACKS) : std::string(text(T_STAGES)) + " - " + packTitle_;
    drawBlackOutlinedText(120, 40, dress().title, title.c_str());
    std::vector<std::string> lines;
    if (packs) {
        lines = packLines_;
        lines.push_back(text(T_NEW_PACK));
    } else {
        // The pack's own line first: what an export carries.
        char line[256];
        std::snprintf(line, sizeof line, text(T_PACK_TITLE_LINE), packTitle_.c_str());
        lines.push_back(line);
        std::snprintf(line, sizeof line, text(T_PACK_AUTHOR_LINE), packAuthor_.c_str());
        lines.push_back(line);
        lines.push_back(format(T_PACK_FLOATS_LINE, packFloats_));
        lines.insert(lines.end(), stageLines_.begin(), stageLines_.end());
        lines.push_back(text(T_NEW_STAGE));
    }
    // At most 14 lines show; the list scrolls with the cursor.
    const int shown = LIST_LINES;
    const int first = listFirst(static_cast<int>(lines.size()));
    for (int i = first; i < static_cast<int>(lines.size()) && i < first + shown; ++i) {
        // The same 80 + 24 * row layout that updateChoose uses to find a clicked line.
        const int y = 80 + 24 * (i - first);
        if (i == listCursor_) kit::drawBox(120, y - 2, 520, y + 20, dress().chosenRow, true);
        // A rule under the pack's own lines.
        if (!packs && i == PACK_LINES) kit::drawBox(120, y - 4, 520, y - 3, dress().rule, true);
        drawBlackOutlinedText(136, y, i == listCursor_ ? WHITE : GREY, lines[static_cast<std::size_t>(i)].c_str());
    }
    kit::setFontSize(14);
    drawBlackOutlinedText(120, 444, GREY, text(packs ? T_CHOOSE_HINT : T_STAGES_HINT));
    kit::setFontSize(16);
    if (!message_.empty()) {
        const auto wrapped = wrapText(message_, 480);
        // The message is wrapped to 480 pixels, with its last line at y = 420 and earlier lines
        // stacked upward: three lines sit at 380, 400 and 420.
        for (std::size_t i = 0; i < wrapped.size(); ++i)
            drawBlackOutlinedText(120, 420 - 20 * static_cast<int>(wrapped.size() - 1 - i), messageFault_ ? RED : YELLOW,
                                  wrapped[i].c_str());
    }
    if (mode_ == Mode::CONFIRM_DELETE) {
        const int i = listCursor_ - PACK_LINES;
        // Stage 0 stands in when the cursor is not on a stage.
        const int n = i >= 0 && i < static_cast<int>(stageNumbers_.size()) ? stageNumbers_[static_cast<std::size_t>(i)] : 0;
        drawMenu(format(T_DELETE_TITLE, n + 1).c_str(), {text(T_DELETE_YES), text(T_DELETE_NO)}, menuCursor_);
    }
}

// Draws the ground, both layers, the game's screen lines, the stage's edges, the start, warnings,
// faults, marks and cursor, each later item drawn over the earlier ones.
void CsceneEditor::drawStage() {
    const int px = cellPx();
    const int c0 = overview_ ? 0 : camC_, r0 = overview_ ? 0 : camR_;
    // Screen position of cell (0, 0); a cell (c, r) is at ox + c * px, oy + r * px.
    const int ox = VIEW_X - c0 * px, oy = VIEW_Y - r0 * px;
    // Adding VIEW_W / px may take in one more column that is only partly visible.
    const int c1 = std::min(stage_.columns - 1, c0 + VIEW_W / px);
    const int r1 = std::min(stage_.rows - 1, r0 + VIEW_H / px);
    kit::drawBox(VIEW_X, VIEW_Y, std::min(VIEW_X + VIEW_W, ox + stage_.columns * px),
                 std::min(VIEW_Y + VIEW_H, oy + stage_.rows * px), 0x0C0C18, true);
    for (int layer = 0; layer < LAYER_COUNT; ++layer) {
        // The layer not being edited shows faintly.
        const bool faint = layer != layer_;
        // The layer not being edited is drawn at alpha 90, and the blend is reset after it.
        if (faint) kit::setBlendMode(kit::BLEND_ALPHA, 90);
        // The second layer's origin is in stage pixels and is scaled to view pixels by px / CELL.
        const int shiftX = layer == SECOND ? stage_.secondOriginX * px / CELL : 0;
        const int shiftY = layer == SECOND ? stage_.secondOriginY * px / CELL : 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const int v = stage_.at(layer, c, r);
                if (!v) continue;
                const int x = ox + c * px + shiftX, y = oy + r * px + shiftY;
                auto it = stage_.table.find(v);
                // -1 marks a type missing from the table; such cells are drawn as red boxes.
                const int cell = it == stage_.table.end() ? -1 : pictureCell(it->second);
                // Each block as itself, however small; a cell of a few
                // pixels only by the colour of what it does.
                if (px >= 6 && cell >= 0 && cell < BLOCK_SHEET_CELLS && cell != 99)
                    kit::drawImageScaled(x, y, px, px, blockSheet_[cell], true);
                else if (px < 6)
                    kit::drawBox(x, y, x + px, y + px, it == stage_.table.end() ? RED : kindColour(it->second), true);
                else
                    kit::drawBox(x, y, x + px, y + px, it == stage_.table.end() ? RED : 0x606080, false);
            }
        if (faint) kit::setBlendMode(kit::BLEND_NONE, 0);
    }
    // The game's screens, 20 by 15 cells, faintly; the stage's own edges clearly.
    const int stageBottom = std::min(VIEW_Y + VIEW_H, oy + stage_.rows * px);
    const int stageRight = std::min(VIEW_X + VIEW_W, ox + stage_.columns * px);
    // Faint lines every 20 columns and every 15 rows.
    for (int c = 20; c < stage_.columns; c += 20)
        kit::drawBox(ox + c * px, VIEW_Y, ox + c * px + 1, stageBottom, 0x303050, true);
    for (int r = 15; r < stage_.rows; r += 15)
        kit::drawBox(VIEW_X, oy + r * px, stageRight, oy + r * px + 1, 0x303050, true);
    {
        const int left = ox, top = oy, right = ox + stage_.columns * px, bottom = oy + stage_.rows * px;
        const kit::Color edge = 0x8080D0;
        kit::drawBox(left, top, right, top + 1, edge, true);
        kit::drawBox(left, bottom - 1, right, bottom, edge, true);
        kit::drawBox(left, top, left + 1, bottom, edge, true);
        kit::drawBox(right - 1, top, right, bottom, edge, true);
    }
    // The start: the character standing there, in a green frame.
    if (stage_.hasStart()) {
        const int sc = stage_.startColumn(), sr = stage_.startRow();
        // The character stands at its start position less 6 and 2 stage pixels, while the green
        // frame marks the whole start cell.
        kit::drawImageScaled(ox + (stage_.startX - 6) * px / CELL, oy + (stage_.startY - 2) * px / CELL, px, px,
                             charaSheet_[0], true);
        kit::drawBox(ox + sc * px, oy + sr * px, ox + (sc + 1) * px, oy + (sr + 1) * px, 0x40FF80, false);
    }
    // Faults at their cells; what is only likely a mistake in orange.
    for (const Fault& f : warnings_)
        if (f.column >= 0) {
            // A warning's frame runs from its column to its value, so a no_floor span is framed in
            // one piece.
            const int x = ox + f.column * px, y = oy + f.row * px, x2 = ox + (std::max(f.column, f.value) + 1) * px;
            kit::drawBox(x, y, x2, y + px, 0xFFA040, false);
            kit::drawBox(x + 1, y + 1, x2 - 1, y + px - 1, 0xFFA040, false);
        }
    for (const Fault& f : faults_)
        if (f.column >= 0) {
            const int x = ox + f.column * px, y = oy + f.row * px;
            kit::drawBox(x - 1, y - 1, x + px + 1, y + px + 1, RED, false);
            kit::drawBox(x, y, x + px, y + px, RED, false);
        }
    // Selection, rectangle being marked, and the cursor.
    auto frame = [&](const Rect& r, kit::Color colour) {
        kit::drawBox(ox + r.c0 * px, oy + r.r0 * px, ox + (r.c1 + 1) * px, oy + (r.r1 + 1) * px, colour, false);
    };
    if (selection_) frame(selRect_, 0x60C0FF);
    if (markSet_) frame(Rect::of(markC_, markR_, cursorC_, cursorR_), YELLOW);
    if (dragging_ && tool_ != Tool::PAINT) frame(Rect::of(dragC_, dragR_, cursorC_, cursorR_), YELLOW);
    // The cursor switches colour every 15 frames.
    const int blink = (counter_ / 15) % 2;
    const int x = ox + cursorC_ * px, y = oy + cursorR_ * px;
    kit::drawBox(x, y, x + px, y + px, blink ? WHITE : YELLOW, false);
    // The inner black edge is drawn only on cells larger than 4 pixels.
    if (px > 4) kit::drawBox(x + 1, y + 1, x + px - 1, y + px - 1, 0x000000, false);
}

// Draws the palette's visible rows from paletteTop_, each type a 34-pixel tile showing its picture
// or an outline, the chosen one framed twice; the chosen type's number and kind are written below.
void CsceneEditor::drawPalette() {
    const Dress& d = dress();
    kit::drawBox(VIEW_X + VIEW_W, 0, 640, 480, d.finished ? look::NAVY : PANEL, true);
    // The finished look rules it off from the view in gold.
    if (d.finished) kit::drawBox(VIEW_X + VIEW_W, 0, VIEW_X + VIEW_W + 2, 480, look::GOLD, true);
    const auto palette = paletteTypes();
    for (std::size_t i = static_cast<std::size_t>(paletteTop_ * PALETTE_COLUMNS);
         i < palette.size() && i < static_cast<std::size_t>((paletteTop_ + PALETTE_ROWS) * PALETTE_COLUMNS); ++i) {
        const int k = static_cast<int>(i) - paletteTop_ * PALETTE_COLUMNS;
        const int x = PALETTE_X + (k % PALETTE_COLUMNS) * PALETTE_STEP, y = PALETTE_Y + (k / PALETTE_COLUMNS) * PALETTE_STEP;
        const int type = palette[i];
        // at() cannot miss, since the palette lists only the table's types.
        const TypeRow& row = stage_.table.at(type);
        const int cell = pictureCell(row);
        kit::drawBox(x, y, x + 34, y + 34, 0x0C0C18, true);
        if (cell >= 0 && cell < BLOCK_SHEET_CELLS && cell != 99) kit::drawImage(x + 1, y + 1, blockSheet_[cell], true);
        else kit::drawBox(x + 1, y + 1, x + 33, y + 33, 0x606080, false);
        if (type == selected_) {
            kit::drawBox(x - 2, y - 2, x + 36, y + 36, d.finished ? look::GOLD_LIGHT : YELLOW, false);
            kit::drawBox(x - 1, y - 1, x + 35, y + 35, d.finished ? look::GOLD_LIGHT : YELLOW, false);
        }
    }
    const std::string sel = format(T_TYPE, selected_);
    const int y = PALETTE_Y + PALETTE_ROWS * PALETTE_STEP + 4;
    drawBlackOutlinedText(PALETTE_X, y, d.finished ? look::GOLD_LIGHT : WHITE, sel.c_str());
    auto it = stage_.table.find(selected_);
    if (it != stage_.table.end()) {
        kit::setFontSize(12);
        drawBlackOutlinedText(PALETTE_X, y + 20, GREY, text(kindText(it->second)));
        kit::setFontSize(16);
    }
}

void CsceneEditor::drawBars() {
    const Dress& d = dress();
    kit::drawBox(0, 0, 640, VIEW_Y, d.bar, true);
    kit::drawBox(0, VIEW_Y + VIEW_H, 640, 480, d.bar, true);
    if (d.finished) {
        // Gold rules where the bars meet the view and the palette.
        kit::drawBox(0, VIEW_Y - 2, 640, VIEW_Y, look::GOLD, true);
        kit::drawBox(0, VIEW_Y + VIEW_H, 640, VIEW_Y + VIEW_H + 2, look::GOLD, true);
    }
    const int toolText = tool_ == Tool::PAINT ? T_TOOL_PAINT : tool_ == Tool::RECT ? T_TOOL_RECT : T_TOOL_SELECT;
    char line[256];
    // The bar reads pack, stage number (counted from 1), a star when unsaved, layer, tool and
    // cursor cell.
    std::snprintf(line, sizeof line, "%s %d%s  %s  %s  (%d,%d)", packName_.c_str(), stageNumber_ + 1, dirty_ ? "*" : "",
                  text(layer_ == MAIN ? T_LAYER_MAIN : T_LAYER_SECOND), text(toolText), cursorC_, cursorR_);
    kit::setFontSize(14);
    drawBlackOutlinedText(4, 4, WHITE, line);
    // A failed autosave is said before anything else: work may be lost.
    if (autosave_.failing()) {
        const char* failed = text(T_AUTOSAVE_FAILED);
        // The text is right-aligned but starts no further left than x = 300.
        drawBlackOutlinedText(std::max(300, 636 - kit::getStringWidth(failed)), 4, RED, failed);
    } else if (!stage_.hasStart()) {
        const int w = kit::getStringWidth(text(T_NO_START));
        drawBlackOutlinedText(636 - w, 4, RED, text(T_NO_START));
    }
    kit::setFontSize(12);
    const int labels[B_COUNT] = {T_BTN_LAYER, T_BTN_UNDO, T_BTN_REDO, T_BTN_TEST, T_BTN_TEST_HERE,
                                 T_BTN_SAVE, T_BTN_PANEL, T_BTN_ZOOM};
    for (int b = 0; b < B_COUNT; ++b) {
        const int x = b * BAR_W;
        // Zoom is lit in the overview and Props while the panel is open.
        const bool lit = (b == B_ZOOM && overview_) || (b == B_PANEL && mode_ == Mode::PANEL);
        kit::drawBox(x + 2, BAR_Y, x + BAR_W - 2, BAR_Y + BAR_H, lit ? d.buttonLit : d.button, true);
        kit::drawBox(x + 2, BAR_Y, x + BAR_W - 2, BAR_Y + BAR_H, d.buttonEdge, false);
        const char* label = text(labels[b]);
        const int w = kit::getStringWidth(label);
        kit::drawString(x + (BAR_W - w) / 2, BAR_Y + 8, label, lit && d.finished ? look::GOLD_LIGHT : WHITE);
    }
    kit::setFontSize(16);
}

void CsceneEditor::drawMessage() {
    // Over the top of the view, on its own ground, until the next action.
    if (message_.empty()) return;
    kit::setFontSize(14);
    const auto lines = wrapText(message_, VIEW_W - 16);
    // 8 pixels plus 18 per line: two lines give a ground 44 pixels tall.
    const int h = 8 + 18 * static_cast<int>(lines.size());
    kit::drawBox(VIEW_X, VIEW_Y, VIEW_X + VIEW_W, VIEW_Y + h, dress().message, true);
    kit::drawBox(VIEW_X, VIEW_Y + h, VIEW_X + VIEW_W, VIEW_Y + h + 1, messageFault_ ? RED : YELLOW, true);
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawBlackOutlinedText(VIEW_X + 8, VIEW_Y + 4 + 18 * static_cast<int>(i), messageFault_ ? RED : YELLOW,
                              lines[i].c_str());
    kit::setFontSize(16);
}

// Measures in the 12-point font the flag names are drawn in, then restores the caller's font size.
// Drawing and the click test both use this function, so they agree on where the flags are.
int CsceneEditor::flagX(int k) const {
    // The names side by side after the row's name, in the panel's small font.
    const int old = kit::getFontSize();
    kit::setFontSize(12);
    int x = 150;
    for (int i = 0; i < k; ++i) x += kit::getStringWidth(text(T_FLAG_FIRST + i)) + 14;
    kit::setFontSize(old);
    return x;
}

void CsceneEditor::drawPanel() {
    const int rows = panelRowCount();
    // 22 pixels below the last row hold the hint line.
    const int bottom = PANEL_TOP + PANEL_STEP * rows + 22;
    // A solid ground: the tiles under it do not show through the words.
    const Dress& d = dress();
    drawPanelGround(8, 28, 504, bottom, PANEL, 0x6060A0);
    kit::setFontSize(14);
    drawBlackOutlinedText(16, 31, d.title, text(T_PANEL_TITLE));
    const int flagsRow = 4 + COL_FLAGS;
    for (int row = 0; row < rows; ++row) {
        const int y = PANEL_TOP + PANEL_STEP * row;
        if (row == panelRow_) kit::drawBox(12, y, 500, y + PANEL_STEP, d.chosenRow, true);
        const int nameId = panelNameId(row);
        const auto [lo, hi] = panelRange(row);
        // The type's own columns below a rule.
        if (row == 4) kit::drawBox(16, y, 496, y + 1, d.rule, true);
        drawBlackOutlinedText(20, y + 2, row == panelRow_ ? WHITE : GREY, text(nameId));
        // The flags row shows each flag by name instead of a number and range.
        if (row == flagsRow) {
            // Each flag by name: lit when on, framed when picked.
            const int value = panelValue(row);
            kit::setFontSize(12);
            for (int k = 0; k < 6; ++k) {
                const int x = flagX(k), w = kit::getStringWidth(text(T_FLAG_FIRST + k));
                const bool on = (value & FLAG_BITS[k]) != 0;
                if (on) kit::drawBox(x - 4, y + 1, x + w + 4, y + PANEL_STEP - 1, 0x806020, true);
                if (row == panelRow_ && k == flagCursor_) kit::drawBox(x - 5, y, x + w + 5, y + PANEL_STEP, WHITE, false);
                drawBlackOutlinedText(x, y + 3, on ? WHITE : 0x707090, text(T_FLAG_FIRST + k));
            }
            kit::setFontSize(14);
            continue;
        }
        char value[64];
        std::snprintf(value, sizeof value, "%d", panelValue(row));
        drawBlackOutlinedText(352, y + 2, WHITE, value);
        std::snprintf(value, sizeof value, "%d..%d", lo, hi);
        drawBlackOutlinedText(412, y + 2, GREY, value);
    }
    kit::setFontSize(12);
    // On the flags, how to set them; elsewhere the keys.
    const bool flags = panelRow_ == flagsRow;
    drawBlackOutlinedText(16, PANEL_TOP + PANEL_STEP * rows + 4, flags ? YELLOW : GREY,
                          text(flags ? T_FLAGS_HINT : T_PANEL_HINT));
    kit::setFontSize(16);
}

// Returns the list's top and height. Were the view's inner edges 40 and 440, with a list 204 tall
// and the cell at 300 to 332, the cell blocks the bottom slot but 300 >= 244, so the list goes to
// the top at 40.
std::pair<int, int> CsceneEditor::faultListPlace(int cellTop, int cellBottom, int h) {
    const int viewTop = VIEW_Y + 4, viewBottom = VIEW_Y + VIEW_H - 4;
    // At the bottom of the view, unless the cell is there: then at the top,
    // or, for a list too tall for either side, on the roomier side cut to fit.
    if (cellBottom <= viewBottom - h || cellTop >= viewBottom || cellBottom <= viewTop) return {viewBottom - h, h};
    if (cellTop >= viewTop + h) return {viewTop, h};
    const int above = cellTop - 2 - viewTop, below = viewBottom - (cellBottom + 2);
    // Otherwise the list takes the roomier side and is cut to it, never to less than 0.
    if (above >= below) return {viewTop, std::max(0, above)};
    return {viewBottom - std::max(0, below), std::max(0, below)};
}

void CsceneEditor::drawFaults() {
    const int n = static_cast<int>(faults_.size());
    if (n == 0) return;
    int shown = std::min(n, 8);
    // The list keeps clear of the cell of the fault it points at.
    const Fault& focus = faults_[static_cast<std::size_t>(std::clamp(faultCursor_, 0, n - 1))];
    const int px = cellPx();
    // -1000 puts a fault without a cell far above the view, so the bottom slot is chosen.
    const int cellTop = focus.column >= 0 ? VIEW_Y + (focus.row - (overview_ ? 0 : camR_)) * px : -1000;
    const auto [top, h] = faultListPlace(cellTop, cellTop + px, 44 + 20 * shown);
    // Only the rows that fit the given height show, and always at least one.
    shown = std::clamp((h - 44) / 20, 1, shown);
    const int bottom = top + 44 + 20 * shown;
    drawPanelGround(8, top, 504, bottom, 0x301010, RED);
    drawBlackOutlinedText(16, top + 4, RED, text(T_FAULTS_TITLE));
    kit::setFontSize(14);
    // The first row shown keeps faultCursor_ in the last visible slot at most.
    const int first = std::clamp(faultCursor_ - shown + 1, 0, std::max(0, n - shown));
    for (int i = first; i < first + shown; ++i) {
        const Fault& f = faults_[static_cast<std::size_t>(i)];
        std::string line = faultText(f);
        if (f.column >= 0) line += " (" + std::to_string(f.column) + "," + std::to_string(f.row) + ")";
        drawBlackOutlinedText(24, top + 24 + 20 * (i - first), i == faultCursor_ ? WHITE : GREY, line.c_str());
    }
    kit::setFontSize(12);
    drawBlackOutlinedText(16, bottom - 16, GREY, text(T_FAULTS_HINT));
    kit::setFontSize(16);
}

void CsceneEditor::drawMenu(const char* title, const std::vector<std::string>& items, int cursor) {
    // The menu is centred on y = 240: three items make it 48 + 84 = 132 tall, from y = 174.
    const int h = 48 + 28 * static_cast<int>(items.size());
    const int top = 240 - h / 2;
    look::drawMenuBox(60, top, 580, top + h, PANEL, YELLOW);
    const int tw = kit::getStringWidth(title);
    drawBlackOutlinedText(320 - tw / 2, top + 10, dress().title, title);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int y = top + 40 + 28 * static_cast<int>(i);
        const int w = kit::getStringWidth(items[i].c_str());
        if (static_cast<int>(i) == cursor) kit::drawBox(200, y - 3, 440, y + 21, dress().chosenRow, true);
        drawBlackOutlinedText(320 - w / 2, y, static_cast<int>(i) == cursor ? WHITE : GREY, items[i].c_str());
    }
}
