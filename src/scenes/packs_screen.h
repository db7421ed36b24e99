// The stage packs screen, reached from the title: the installed packs
// (title, author, stages proven and cleared) and the zips dropped into
// packs/ to install (or, refused, to take off the list); then a pack's stages, each played in the action
// scene with its best time, Watch and the ghost, and its export as a zip.
#pragma once

#include <string>
#include <vector>

#include "frame/language.h"
#include "frame/scene.h"
#include "packs/pack.h"
#include "scenes/packs_online.h"

class CscenePacks : public CsceneCommon {
public:
    enum Mode { MODE_LIST = 0, MODE_STAGES = 1, MODE_ONLINE = 2 };
    // Rows shown at once; the list scrolls beyond.
    static constexpr int VISIBLE_ROWS = 10;

    void enter() override;
    void leave() override;
    void update() override;
    void draw() override;

    int mode() const { return mode_; }
    int cursor() const { return mode_ == MODE_ONLINE ? online_.cursor() : cursor_; }
    const std::string& message() const { return message_; }
    // The rows of the list (packs, then zips to install, then the ONLINE
    // list) or of a pack (its stages, the export, and a like for a pack
    // from the hub with a stage cleared).
    int rowCount() const;

    struct PackRow {
        packs::Pack pack;
        int stages = 0, proven = 0, cleared = 0;
        int checking = 0;  // proofs waiting to be played
        bool own = false;  // made here, not installed from a zip: it may be shared
        packs::HubOrigin hub;  // its code is empty unless it came from the hub
    };
    struct StageRow {
        int stage = 0;
        packs::Proof proof = packs::Proof::NONE;
        bool cleared = false;
        long long best = -1;
    };
    const std::vector<PackRow>& packRows() const { return packRows_; }
    const std::vector<StageRow>& stageRows() const { return stageRows_; }
    // Proofs still to be played beside the frame loop.
    std::size_t proofsToCheck() const { return checker_.remaining(); }
    const PacksOnline& online() const { return online_; }

private:
    void refreshList();
    void openPack(int index);
    void refreshStages();
    void choose();
    void install(const std::string& zip);
    void setAside();
    void startWatch();
    void openBoard();
    void drawList();
    void drawStages();
    packs::Proof proofOf(const packs::Pack& pack, int stage);
    void takeVerdicts();
    void drawRow(int row, int y, const std::string& left, const std::string& right, bool selected);
    int onlineRow() const { return static_cast<int>(packRows_.size() + zips_.size()); }
    int likeRow() const;
    void updateOnline();

    int mode_ = MODE_LIST;
    int cursor_ = 0;
    int top_ = 0;
    int counter_ = 0;
    std::vector<PackRow> packRows_;
    std::vector<std::string> zips_;
    packs::Pack pack_;
    std::vector<StageRow> stageRows_;
    std::string message_;
    ButtonState watchButton_[1]{};
    ButtonState boardButton_[1]{};
    // Proofs are played on a thread of their own: the screen opens at once
    // and fills in each verdict as it comes.
    packs::ProofChecker checker_;
    // The pack hub: the ONLINE list, sharing and liking.
    PacksOnline online_;
    packs::HubOrigin packHub_;  // the open pack's, when it came from the hub
};

namespace packs_text {
constexpr language::Text TITLE = {"ステージパック", "Stage packs"};
constexpr language::Text NONE = {"パックがありません（packs フォルダに置いてください）",
                                 "No packs yet: put them in the packs folder"};
constexpr language::Text INSTALL = {"インストール: %s", "Install: %s"};
constexpr language::Text BY = {"%s 作", "by %s"};
constexpr language::Text COUNTS = {"証明 %d/%d  クリア %d/%d", "proven %d/%d  cleared %d/%d"};
constexpr language::Text STAGE = {"ステージ %d", "Stage %d"};
constexpr language::Text PROVEN = {"証明済み", "proven"};
constexpr language::Text NOT_PROVEN = {"未証明", "not proven"};
constexpr language::Text PROOF_FAILS = {"証明が通りません", "proof fails"};
constexpr language::Text CHECKING = {"証明を確認中", "checking the proof"};
constexpr language::Text CHECKING_LEFT = {"証明を確認しています（残り %d）", "Checking the proofs: %d to go"};
constexpr language::Text CLEARED = {"クリア", "cleared"};
constexpr language::Text EXPORT = {"ZIP に書き出す", "Export as a zip"};
constexpr language::Text EXPORTED = {"書き出しました: %s", "Exported to %s"};
constexpr language::Text NOT_EXPORTED = {"書き出せません: %s", "Not exported: %s"};
constexpr language::Text HELP = {"%s:決定  %s:戻る", "%s: choose  %s: back"};
constexpr language::Text SET_ASIDE_HINT = {"%s:リストから外す", "%s: take off the list"};
constexpr language::Text SET_ASIDE = {"%s をリストから外しました（%s.refused として残してあります）",
                                      "%s is off the list (kept as %s.refused)"};
}  // namespace packs_text
