// The stage editor: a pack and a stage chosen (or made), then the stage's
// two layers edited with the mouse, the keyboard or a controller, its
// block types in a panel by name, every change undoable, autosaved for a
// crash, checked, saved in the game's own stage files and played at once
// in the action scene.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/stage_doc.h"
#include "frame/scene.h"

namespace packs {
class ProofChecker;
}

class CsceneEditor : public CsceneCommon {
public:
    // Frames between autosaves of a changed stage (five seconds).
    static constexpr int AUTOSAVE_FRAMES = editor::AutosaveClock::DELAY;
    // The view of the stage, left of the palette and between the bars: a
    // cell is drawn 28 pixels square, so that all 15 rows of a stage of the
    // game's height show at once, and the view keeps MARGIN cells in sight
    // around the cursor.
    static constexpr int VIEW_X = 0, VIEW_Y = 24, VIEW_W = 512, VIEW_H = 420;
    static constexpr int VIEW_CELL = 28, MARGIN = 3;
    static constexpr int PALETTE_X = 516, PALETTE_Y = 28, PALETTE_STEP = 40, PALETTE_COLUMNS = 3,
                         PALETTE_ROWS = 9;
    // The properties panel's lines.
    static constexpr int PANEL_TOP = 50, PANEL_STEP = 19;

    enum class Mode { CHOOSE_PACK, CHOOSE_STAGE, RECOVER, EDIT, PANEL, FAULTS, LEAVE, CONFIRM_DELETE };
    // The stage list's first lines: the pack's own title, author and floats.
    enum PackLine { LINE_TITLE, LINE_AUTHOR, LINE_FLOATS, PACK_LINES };
    enum class Tool { PAINT, RECT, SELECT };

    CsceneEditor();
    ~CsceneEditor() override;
    void enter() override;
    void leave() override;
    void update() override;
    void draw() override;
    void loadGraphics() override;

    // For tests and the README's pictures.
    Mode mode() const { return mode_; }
    const editor::Stage& stage() const { return stage_; }
    int layer() const { return layer_; }
    int cursorColumn() const { return cursorC_; }
    int cursorRow() const { return cursorR_; }
    int viewColumn() const { return camC_; }  // the first column and row in sight
    int viewRow() const { return camR_; }
    // Where the checks' list goes so as not to cover the cell spanning
    // screen rows cellTop..cellBottom: its top and height, h or less when
    // h fits on neither side of the cell.
    static std::pair<int, int> faultListPlace(int cellTop, int cellBottom, int h);
    bool dirty() const { return dirty_; }
    // Where the editor keeps its files in the player's folder.
    static std::string recoveryFolder(const std::string& packName);
    static std::string testFolder();  // a kit path

    std::string packFolder() const;  // the pack's folder on disk

private:
    // choosing
    void openPackList();
    void openStageList();
    void openStage(int number, bool isNew);
    void updateChoose();
    static constexpr int LIST_LINES = 14;  // lines of a list shown at once
    int listFirst(int count) const;        // the first line shown
    void drawChoose();
    // editing
    void updateEdit();
    void updatePanel();
    void updateFaults();
    void updateLeave();
    void updateRecover();
    bool handleKey(int code);  // false for a key the editor has no use for
    void handlePointer();
    void drawStage();
    void drawPalette();
    void drawBars();
    void drawPanel();
    void drawFaults();
    void drawMessage();
    int flagX(int k) const;  // the left of the k-th flag's name on the panel
    void drawMenu(const char* title, const std::vector<std::string>& items, int cursor);

    void change();        // remember the stage before a change
    void changed();       // after it
    void undo();
    void redo();
    void placeAt(int c, int r, int type);
    void applyRect(int type);
    void copySelection(bool cut);
    void pasteAtCursor();
    void moveSelectionToCursor();
    void setStartAtCursor();
    void placeGoalAtCursor();
    void selectPalette(int delta);
    void newType();
    void stepPanelValue(int delta);
    void typePanelValue();
    int panelRowCount() const;
    int panelNameId(int row) const;
    std::pair<int, int> panelRange(int row) const;
    // A text asked for in the modal input box, opened in the frame after
    // the one that asked, over the screen. typeText is false when cancelled.
    enum class Ask { NONE, PACK_NAME, PACK_TITLE, PACK_AUTHOR, PANEL_VALUE };
    void ask(Ask what);
    void answer();
    bool typeText(char* out, int maxChars, const char* label, const char* allowed,
                  std::function<bool(const std::string&)> accepts);
    // The pack's own lines and the order of its stages.
    void updatePackLine(int line);
    void savePackFields();
    void moveStage(int delta);
    void deleteStage();
    void updateConfirmDelete();
    int packFloats_ = 0;
    std::string packAuthor_;
    Ask ask_ = Ask::NONE;
    std::string askPrompt_;
    int panelValue(int row) const;
    void setPanelValue(int row, int value);

    bool runChecks();     // false, and the faults shown, when the stage has any
    bool save();
    void startTest(bool fromCursor);
    void autosave();
    void dropRecovery();
    void followCursor();
    void clampView();
    void message(const std::string& text, bool fault = false);
    int cellPx() const;   // 32, or the overview's size of a cell
    bool viewCell(int x, int y, int& c, int& r) const;
    std::vector<int> paletteTypes() const;

    Mode mode_ = Mode::CHOOSE_PACK;
    Tool tool_ = Tool::PAINT;
    editor::Stage stage_;
    editor::Stage saved_;   // as last saved or opened
    editor::History history_;
    editor::Clip clip_;
    std::vector<editor::Fault> faults_;
    std::vector<editor::Fault> warnings_;
    int faultCursor_ = 0;

    // the pack and stage being edited
    std::string packName_, packDir_, packTitle_;
    int stageNumber_ = 0;
    bool newStage_ = false;
    std::vector<std::string> packNames_;
    std::vector<int> stageNumbers_;
    std::vector<std::string> packLines_, stageLines_;  // the lists as shown
    // The stage list's proofs not played before are played beside the
    // frame loop; their lines are filled in as the verdicts come.
    std::unique_ptr<packs::ProofChecker> proofs_;
    std::string stageLine(int number, int proof) const;
    void takeVerdicts();
    int listCursor_ = 0;
    int menuCursor_ = 0;

    int layer_ = editor::MAIN;
    int selected_ = 1;       // the type placed
    int paletteTop_ = 0;     // first palette row shown
    int cursorC_ = 0, cursorR_ = 0;
    int camC_ = 0, camR_ = 0;  // the view's top-left cell
    int columnsShown() const;   // whole cells across and down the view
    int rowsShown() const;
    bool overview_ = false;
    bool markSet_ = false;   // a rectangle's first corner (keyboard, controller)
    int markC_ = 0, markR_ = 0;
    bool selection_ = false;
    editor::Rect selRect_;
    int panelRow_ = 0;
    int flagCursor_ = 0;  // the flag picked on the flags' row

    // the mouse
    bool dragging_ = false;
    int dragButton_ = 0;
    int dragC_ = 0, dragR_ = 0;
    bool strokeRemembered_ = false;
    std::uint32_t lastButtons_ = 0;
    int lastPointerX_ = -1, lastPointerY_ = -1;

    bool dirty_ = false;          // changed since saved
    editor::AutosaveClock autosave_;  // changed since the last autosave, and when to try
    bool testing_ = false;        // left for a play-test, to come back
    bool testFromStart_ = false;
    int counter_ = 0;
    int takePressed_ = -1;  // the key pressed this frame
    std::string message_;  // kept until the next action
    bool messageFault_ = false;
    bool proofRecorded_ = false;
    bool clearedUnproven_ = false;  // a clear of a stage not saved as it stands

    void useSheet(const std::string& kitPath);  // "" for the game's own
    std::string sheetPath_;
    std::map<std::string, std::array<int, 100>> sheets_;
    int blockSheet_[100]{};
    int charaSheet_[8]{};
};
