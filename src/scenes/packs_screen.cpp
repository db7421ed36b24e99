/*
 * Runs the packs scene in three modes that share one cursor and one scroll. MODE_LIST shows the
 * installed packs, then dropped zips to install, then the ONLINE row; MODE_STAGES shows one pack's
 * stages, its export row and, for a cleared hub pack, a like row; MODE_ONLINE hands input and
 * drawing to PacksOnline. Stage proofs still unknown are settled through checker_, whose verdicts
 * takeVerdicts applies to the counts each frame. Playing, watching or opening a board sets the
 * pack's play context before the scene changes, and enter reads that context on return to reopen
 * the same pack. Hub outcomes taken with takeLine and local installs and exports all land in
 * message_.
 */
#include "scenes/packs_screen.h"

#include <algorithm>
#include <cstdio>

#include "frame/key_bindings.h"
#include "frame/play_context.h"
#include "frame/run_file.h"
#include "frame/text_wrap.h"
#include "look/look.h"
#include "net/hub.h"
#include "packs/pack_words.h"
#include "platform/kit.h"

namespace {

constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color GREY = 0xA0A0A0;
constexpr kit::Color GOLD = 0xF2C14E;
constexpr int FIRST_ROW = 70;
constexpr int ROW_H = 32;

// Fills the single %s of a language text with value, cut at the 511 bytes the buffer holds.
std::string format(const language::Text& t, const std::string& value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, language::shown(t), value.c_str());
    return buf;
}

}  // namespace

void CscenePacks::enter() {
    // counter_ restarts the frames in which no key acts; the watch and board buttons lose any
    // state from before.
    counter_ = 0;
    watchButton_[0] = ButtonState{};
    boardButton_[0] = ButtonState{};
    const play::Context& context = play::current();
    // Back from one of a pack's stages: that pack's stages again, with the
    // clear and the best time it may have brought.
    if (context.custom && context.returnScene == SCENE_PACKS) {
        for (const packs::Pack& p : packs::listPacks())
            if (p.dir == context.stageFolder) {
                pack_ = p;
                mode_ = MODE_STAGES;
                // refreshStages also reads packHub_, which the run sharing below needs, and leaves
                // the main context in place.
                refreshStages();
                const int stage = context.stage;
                // The cursor lands on the row of the stage just played; top_ follows it through
                // the scroll step in update.
                for (std::size_t i = 0; i < stageRows_.size(); ++i)
                    if (stageRows_[i].stage == stage) cursor_ = static_cast<int>(i);
                // A clear's run goes to the pack's board as a main stage's would.
                if (!packHub_.code.empty()) {
                    // Run uploads start here, and their verdicts keep arriving while the stages
                    // are shown, since update pumps online_ in every mode.
                    online_.shareRuns(pack_);
                    if (std::string line; online_.takeLine(line)) message_ = line;
                }
                // If no installed pack has that folder, the list opens instead.
                return;
            }
    }
    mode_ = MODE_LIST;
    cursor_ = 0;
    top_ = 0;
    message_.clear();
    refreshList();
}

// Closing drops any hub request still out, and its unread line.
void CscenePacks::leave() { online_.close(); }

int CscenePacks::rowCount() const {
    // In the list the ONLINE row is last, so there are onlineRow() + 1 rows. In the stages there
    // are the stage rows, the export row and, when it exists, the like row: 4 stages of a cleared
    // hub pack give 6 rows, with export at 4 and like at 5.
    if (mode_ == MODE_LIST) return onlineRow() + 1;
    if (mode_ == MODE_ONLINE) return online_.rowCount();
    return static_cast<int>(stageRows_.size()) + (likeRow() >= 0 ? 2 : 1);
}

// A pack from the hub may be liked once one of its stages is cleared.
int CscenePacks::likeRow() const {
    // The like row comes after the export row, at the stage count + 1.
    if (mode_ != MODE_STAGES || packHub_.code.empty()) return -1;
    const bool cleared = std::any_of(stageRows_.begin(), stageRows_.end(), [](const StageRow& r) { return r.cleared; });
    return cleared ? static_cast<int>(stageRows_.size()) + 1 : -1;
}

// Rebuilds every pack row from disk with its counts over the play order; stages whose proof is not
// yet known are queued with checker_ through proofOf and counted as checking until their verdicts
// come.
void CscenePacks::refreshList() {
    packRows_.clear();
    for (packs::Pack& p : packs::listPacks()) {
        PackRow row;
        const std::vector<int> stages = packs::playOrder(p);
        row.stages = static_cast<int>(stages.size());
        for (int s : stages) {
            const packs::Proof proof = proofOf(p, s);
            if (proof == packs::Proof::PROVEN) ++row.proven;
            if (proof == packs::Proof::CHECKING) ++row.checking;
            if (packs::isCleared(p, s)) ++row.cleared;
        }
        std::string author;
        // A pack without an install mark counts as the player's own, which is what lets button 3
        // share it.
        row.own = !packs::readInstallMark(kit::resolvePath(p.dir.c_str()), author);
        packs::readHubOrigin(p, row.hub);
        // The pack is moved out of the vector listPacks returned, which lives only as long as the
        // loop.
        row.pack = std::move(p);
        packRows_.push_back(std::move(row));
    }
    zips_ = packs::droppedZips();
    // The cursor stays where it was if that row still exists, else it goes to the last row; max(0,
    // ...) holds it at 0 should rowCount be 0.
    cursor_ = std::clamp(cursor_, 0, std::max(0, rowCount() - 1));
}

void CscenePacks::openPack(int index) {
    // index must be a pack row; choose calls this only when the cursor is below packRows_.size().
    pack_ = packRows_[static_cast<std::size_t>(index)].pack;
    mode_ = MODE_STAGES;
    cursor_ = 0;
    top_ = 0;
    message_.clear();
    refreshStages();
}

void CscenePacks::refreshStages() {
    stageRows_.clear();
    packHub_ = packs::HubOrigin{};
    packs::readHubOrigin(pack_, packHub_);
    // Best times are read from the pack's own runs.
    play::useCustom(packs::playContext(pack_, 0, SCENE_PACKS));
    for (int s : packs::playOrder(pack_)) {
        StageRow row;
        row.stage = s;
        row.proof = proofOf(pack_, s);
        row.cleared = packs::isCleared(pack_, s);
        // bestTime reads the runs of the context set above; drawStages shows the value only when
        // it is not negative.
        row.best = runs::bestTime(s);
        stageRows_.push_back(row);
    }
    play::useMain();
}

// Returns the state already known; when that is CHECKING, the ProofJob filled by knownProofState
// goes to checker_, and takeVerdicts applies its result later.
packs::Proof CscenePacks::proofOf(const packs::Pack& pack, int stage) {
    packs::ProofJob job;
    const packs::Proof known = packs::knownProofState(pack, stage, &job);
    if (known == packs::Proof::CHECKING) checker_.add(std::move(job));
    return known;
}

void CscenePacks::takeVerdicts() {
    // Each verdict moves one stage from checking to its result in every pack row of that name, and
    // in the stage rows when that pack is open; the row.checking > 0 test keeps the count from
    // dropping below zero.
    for (const packs::ProofChecker::Result& r : checker_.collect()) {
        for (PackRow& row : packRows_)
            if (row.pack.name == r.pack && row.checking > 0) {
                --row.checking;
                if (r.proof == packs::Proof::PROVEN) ++row.proven;
            }
        if (mode_ == MODE_STAGES && pack_.name == r.pack)
            for (StageRow& row : stageRows_)
                if (row.stage == r.stage && row.proof == packs::Proof::CHECKING) row.proof = r.proof;
    }
}

void CscenePacks::update() {
    // Verdicts, input and the hub line are all taken before the frame check below, so a line that
    // arrives during the first frames is still shown.
    takeVerdicts();
    updateInput();
    const std::uint32_t word = kit::getJoypadInputState(kit::INPUT_KEY_PAD1);
    // Watch and board are read from the raw pad word rather than from input, each through a
    // one-entry button array.
    updateButtons(watchButton_, (word & kit::IN_WATCH) ? 1u : 0u, 1);
    updateButtons(boardButton_, (word & kit::IN_BOARD) ? 1u : 0u, 1);
    ++counter_;
    // Pumped in every mode, so a share, like or run upload finishes while the list or the stages
    // are shown.
    online_.pump();
    if (std::string line; online_.takeLine(line)) message_ = line;
    // For the first four frames after enter (counter_ 1 to 4) no key acts; input is read from the
    // fifth frame on.
    if (counter_ < 5) return;
    const int rows = rowCount();
    // The online list does its own movement and scrolling, so the scroll step below is skipped.
    if (mode_ == MODE_ONLINE) {
        updateOnline();
        return;
    }
    // rows > 0 guards the modulo; up from row 0 wraps to the last row.
    if (input[BTN_UP].pressed && rows > 0) cursor_ = (cursor_ + rows - 1) % rows;
    else if (input[BTN_DOWN].pressed && rows > 0) cursor_ = (cursor_ + 1) % rows;
    else if (input[BTN_1].pressed) choose();
    else if (input[BTN_2].pressed) {
        // From the stages, button 2 goes back to the list with the cursor on the same pack, found
        // by name after the rebuild.
        if (mode_ == MODE_STAGES) {
            mode_ = MODE_LIST;
            message_.clear();
            const std::string name = pack_.name;
            refreshList();
            for (std::size_t i = 0; i < packRows_.size(); ++i)
                if (packRows_[i].pack.name == name) cursor_ = static_cast<int>(i);
        } else {
            // The main context is set before leaving for the title.
            play::useMain();
            changeScene(SCENE_TITLE);
        }
    } else if (watchButton_[0].pressed && mode_ == MODE_STAGES) {
        startWatch();
    } else if (boardButton_[0].pressed && mode_ == MODE_STAGES) {
        openBoard();
    } else if (input[BTN_3].pressed && mode_ == MODE_LIST) {
        // Button 3 shares the player's own pack; on any other row it sets a dropped zip aside, and
        // setAside ignores rows that are not zips.
        if (cursor_ < static_cast<int>(packRows_.size()) && packRows_[static_cast<std::size_t>(cursor_)].own)
            online_.share(packRows_[static_cast<std::size_t>(cursor_)].pack);
        else setAside();
        if (std::string line; online_.takeLine(line)) message_ = line;
    }
    // Keeps the cursor inside the VISIBLE_ROWS window: with top_ 0 and the cursor moving to row
    // VISIBLE_ROWS, top_ becomes 1.
    if (cursor_ < top_) top_ = cursor_;
    if (cursor_ >= top_ + VISIBLE_ROWS) top_ = cursor_ - VISIBLE_ROWS + 1;
}

void CscenePacks::updateOnline() {
    // A false return means button 2 was pressed and the online list closed; the list is rebuilt
    // because downloads may have installed packs, and the cursor goes back to the ONLINE row.
    const bool stays = online_.update(*this);
    if (std::string line; online_.takeLine(line)) message_ = line;
    if (stays) return;
    mode_ = MODE_LIST;
    message_.clear();
    refreshList();
    cursor_ = onlineRow();
    // The list's own top_ is kept from before, so only a cursor below the window moves it.
    if (cursor_ >= top_ + VISIBLE_ROWS) top_ = cursor_ - VISIBLE_ROWS + 1;
}

void CscenePacks::choose() {
    // In the list, the cursor is on the ONLINE row, a pack row or a dropped zip row, tested in
    // that order.
    if (mode_ == MODE_LIST) {
        if (cursor_ == onlineRow()) {
            mode_ = MODE_ONLINE;
            message_.clear();
            online_.open();
            if (std::string line; online_.takeLine(line)) message_ = line;
            return;
        }
        if (cursor_ < static_cast<int>(packRows_.size())) {
            openPack(cursor_);
            return;
        }
        // Past the pack rows the index counts into zips_; the size test skips any row beyond them.
        const std::size_t zip = static_cast<std::size_t>(cursor_) - packRows_.size();
        if (zip < zips_.size()) install(zips_[zip]);
        return;
    }
    // Tested before the stage rows: the like row sits at the stage count + 1, after the export row
    // at the stage count.
    if (cursor_ == likeRow()) {
        online_.like(packHub_.code);
        if (std::string line; online_.takeLine(line)) message_ = line;
        return;
    }
    if (cursor_ == static_cast<int>(stageRows_.size())) {
        const std::string path = packs::exportPath(pack_);
        std::string why;
        if (packs::exportPack(pack_, kit::resolvePath(path.c_str()), why)) {
            // The message shows the resolved path, so the player sees where the zip was written.
            message_ = format(packs_text::EXPORTED, kit::resolvePath(path.c_str()));
        } else {
            kit::logAdd(("packs: " + pack_.name + " not exported: " + why).c_str());
            message_ = format(packs_text::NOT_EXPORTED, packs::playerReason(why));
        }
        return;
    }
    if (cursor_ < 0 || cursor_ >= static_cast<int>(stageRows_.size())) return;
    // The chosen stage's play context stays set for the game scene; enter reads it on return to
    // reopen this pack.
    play::useCustom(packs::playContext(pack_, stageRows_[static_cast<std::size_t>(cursor_)].stage, SCENE_PACKS));
    changeScene(SCENE_GAME_ACTION);
}

// The player reads what the install means for them; the log keeps the
// technical reason.
void CscenePacks::install(const std::string& zip) {
    std::string technical, name;
    // name receives the installed pack's name, used below to load it for its title and stage
    // count.
    const bool ok = packs::installDropped(zip, technical, &name);
    kit::logAdd(("packs: " + zip + ": " + technical).c_str());
    if (ok) {
        packs::Pack pack;
        std::string why;
        const bool read = packs::loadPack(name, pack, why);
        message_ = packs::installedLine(read && !pack.title.empty() ? pack.title : name,
                                        read ? static_cast<int>(packs::stagesOf(pack).size()) : 0);
    } else {
        message_ = packs::refusedLine(zip, technical);
    }
    // Rebuilt in both cases, so the installed pack appears and the zip rows reflect what
    // installDropped left.
    refreshList();
}

void CscenePacks::setAside() {
    // The zip index is computed first but used only once the cursor is known to be past the pack
    // rows and within zips_.
    const std::size_t zip = static_cast<std::size_t>(cursor_) - packRows_.size();
    if (cursor_ < static_cast<int>(packRows_.size()) || zip >= zips_.size()) return;
    const std::string file = zips_[zip];
    // If setting aside fails, nothing is said and the list stays as it was.
    if (!packs::setAsideDropped(file)) return;
    char buf[512];
    // SET_ASIDE is given the file name twice.
    std::snprintf(buf, sizeof buf, language::shown(packs_text::SET_ASIDE), file.c_str(), file.c_str());
    message_ = buf;
    refreshList();
}

void CscenePacks::startWatch() {
    if (cursor_ < 0 || cursor_ >= static_cast<int>(stageRows_.size())) return;
    const int stage = stageRows_[static_cast<std::size_t>(cursor_)].stage;
    // The pack's context for the stage is set before beginWatch loads that stage's run; on success
    // it stays set for the game scene.
    play::useCustom(packs::playContext(pack_, stage, SCENE_PACKS));
    const runs::Load load = runs::beginWatch(stage);
    if (load == runs::Load::OK) {
        changeScene(SCENE_GAME_ACTION);
        return;
    }
    play::useMain();
    // Any load result other than MISSING or OTHER_RULES gets the bad-run line.
    message_ = language::shown(load == runs::Load::MISSING       ? runs::text::NO_RUN
                               : load == runs::Load::OTHER_RULES ? runs::text::OTHER_RUN
                                                                 : runs::text::BAD_RUN);
}

// A hub pack's stage has a world board, as a main stage has.
void CscenePacks::openBoard() {
    // Only a hub pack's stage rows open a board; the export and like rows do nothing here.
    if (packHub_.code.empty() || cursor_ < 0 || cursor_ >= static_cast<int>(stageRows_.size())) return;
    play::useCustom(packs::playContext(pack_, stageRows_[static_cast<std::size_t>(cursor_)].stage, SCENE_PACKS));
    changeScene(SCENE_BOARD);
}

// Draws a highlight box when selected, the left text at x 52 in 16 point gold or white, and the
// right text in 12 point ending at x 588; the font is put back to 16 for the next row.
void CscenePacks::drawRow(int row, int y, const std::string& left, const std::string& right, bool selected) {
    (void)row;
    if (selected) {
        kit::drawBox(40, y - 4, 600, y + ROW_H - 8, kit::getColor(16, 24, 56), true);
        kit::drawBox(40, y - 4, 600, y + ROW_H - 8, GOLD, false);
    }
    kit::setFontSize(16);
    drawBlackOutlinedText(52, y, selected ? GOLD : WHITE, left.c_str());
    kit::setFontSize(12);
    drawBlackOutlinedText(588 - kit::getStringWidth(right.c_str()), y + 3, WHITE, right.c_str());
    kit::setFontSize(16);
}

void CscenePacks::drawList() {
    drawBlackOutlinedText(40, 24, GOLD, language::shown(packs_text::TITLE));
    // With nothing installed, the line says where packs come from, above the ONLINE row.
    int first = FIRST_ROW;
    // onlineRow() 0 means no packs and no zips; the NONE line takes the first row's place and
    // every row moves down by one.
    if (onlineRow() == 0) {
        drawBlackOutlinedText(52, FIRST_ROW, GREY, language::shown(packs_text::NONE));
        first += ROW_H;
    }
    // Each visible row is the ONLINE row, a pack row or a zip row, told apart by its index.
    for (int i = top_; i < rowCount() && i < top_ + VISIBLE_ROWS; ++i) {
        const int y = first + (i - top_) * ROW_H;
        if (i == onlineRow()) {
            drawRow(i, y, language::shown(hub::text::ONLINE), "", i == cursor_);
        } else if (i < static_cast<int>(packRows_.size())) {
            const PackRow& r = packRows_[static_cast<std::size_t>(i)];
            char counts[128];
            // COUNTS reads proven out of stages, then cleared out of stages: 3 proven and 2
            // cleared of 5 fill it with 3, 5, 2, 5.
            std::snprintf(counts, sizeof counts, language::shown(packs_text::COUNTS), r.proven, r.stages, r.cleared,
                          r.stages);
            std::string right = r.pack.author.empty() ? counts : format(packs_text::BY, r.pack.author) + "  " + counts;
            drawRow(i, y, r.pack.title, right, i == cursor_);
        } else {
            const std::string& zip = zips_[static_cast<std::size_t>(i) - packRows_.size()];
            drawRow(i, y, format(packs_text::INSTALL, zip), "", i == cursor_);
        }
    }
}

void CscenePacks::drawStages() {
    std::string head = pack_.title;
    if (!pack_.author.empty()) head += "  " + format(packs_text::BY, pack_.author);
    drawBlackOutlinedText(40, 24, GOLD, head.c_str());
    const int rows = rowCount();
    for (int i = top_; i < rows && i < top_ + VISIBLE_ROWS; ++i) {
        const int y = FIRST_ROW + (i - top_) * ROW_H;
        // The export row and the like row follow the stage rows, so they are tested before a stage
        // is read.
        if (i == static_cast<int>(stageRows_.size())) {
            drawRow(i, y, language::shown(packs_text::EXPORT), "", i == cursor_);
            continue;
        }
        if (i == likeRow()) {
            drawRow(i, y, language::shown(hub::text::LIKE), "", i == cursor_);
            continue;
        }
        const StageRow& r = stageRows_[static_cast<std::size_t>(i)];
        char left[64];
        // Stages are numbered from 1 on screen.
        std::snprintf(left, sizeof left, language::shown(packs_text::STAGE), r.stage + 1);
        // Any proof state other than PROVEN, NONE or CHECKING shows as failing.
        std::string right = language::shown(r.proof == packs::Proof::PROVEN     ? packs_text::PROVEN
                                            : r.proof == packs::Proof::NONE     ? packs_text::NOT_PROVEN
                                            : r.proof == packs::Proof::CHECKING ? packs_text::CHECKING
                                                                                : packs_text::PROOF_FAILS);
        if (r.cleared) right += std::string("  ") + language::shown(packs_text::CLEARED);
        if (r.best >= 0) {
            char best[64];
            std::snprintf(best, sizeof best, language::shown(runs::text::BEST), runs::formatTime(r.best).c_str());
            right += std::string("  ") + best;
        }
        drawRow(i, y, left, right, i == cursor_);
    }
}

// Draws the background, the menu box and the current mode, then over every mode the checks left,
// the message and the key help line.
void CscenePacks::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    look::drawMenuBox(24, 12, 616, 468, kit::getColor(8, 8, 24));
    kit::setFontSize(16);
    if (mode_ == MODE_LIST) drawList();
    else if (mode_ == MODE_ONLINE) online_.draw(*this);
    else drawStages();
    kit::setFontSize(12);
    // While checks remain, their count stands at the top right in every mode.
    if (const std::size_t left = checker_.remaining(); left > 0) {
        char line[160];
        std::snprintf(line, sizeof line, language::shown(packs_text::CHECKING_LEFT), static_cast<int>(left));
        drawBlackOutlinedText(600 - kit::getStringWidth(line), 28, GREY, line);
    }
    if (!message_.empty()) {
        kit::setFontSize(12);
        // Up to three lines, the last just above the keys' line.
        std::vector<std::string> lines = wrapText(message_, 560);
        if (lines.size() > 3) lines.resize(3);
        int y = 424 - 16 * static_cast<int>(lines.size() - 1);
        for (const std::string& l : lines) {
            drawBlackOutlinedText(40, y, WHITE, l.c_str());
            y += 16;
        }
    }
    kit::setFontSize(12);
    char help[160];
    std::snprintf(help, sizeof help, language::shown(packs_text::HELP), decideKeyName().c_str(),
                  keyLabel(kit::BIND_BUTTON2).c_str());
    // The online mode uses PacksOnline's hint; the other modes start from HELP and add hints for
    // the row under the cursor.
    std::string line = mode_ == MODE_ONLINE ? packs_online_text::hint() : std::string(help);
    // The share hint appears only on a pack of the player's own, matching button 3 in update.
    if (mode_ == MODE_LIST && cursor_ < static_cast<int>(packRows_.size()) &&
        packRows_[static_cast<std::size_t>(cursor_)].own) {
        char share[96];
        std::snprintf(share, sizeof share, language::shown(hub::text::SHARE_HINT), keyLabel(kit::BIND_BUTTON3).c_str());
        line += std::string("  ") + share;
    }
    // The set-aside hint appears only on the zip rows, between the packs and the ONLINE row.
    if (mode_ == MODE_LIST && cursor_ >= static_cast<int>(packRows_.size()) && cursor_ < onlineRow()) {
        char aside[96];
        std::snprintf(aside, sizeof aside, language::shown(packs_text::SET_ASIDE_HINT), keyLabel(kit::BIND_BUTTON3).c_str());
        line += std::string("  ") + aside;
    }
    if (mode_ == MODE_STAGES) {
        char watch[96];
        std::snprintf(watch, sizeof watch, language::shown(runs::text::WATCH_HINT), keyLabel(kit::BIND_WATCH).c_str());
        line += std::string("  ") + watch;
        // The board hint appears only for a hub pack, as openBoard opens boards only for those.
        if (!packHub_.code.empty()) {
            char board[96];
            std::snprintf(board, sizeof board, language::shown(runs::text::BOARD_HINT), keyLabel(kit::BIND_BOARD).c_str());
            line += std::string("  ") + board;
        }
    }
    drawBlackOutlinedText(40, 446, GREY, line.c_str());
    kit::setFontSize(16);
}
