// The stage editor in the real game, through velmora-headless with
// scripted keys and mouse: a stage built from an empty one, played from the
// cursor and from its start, undone and redone, saved, proven; an autosave
// recovered after a crash. HiScore.dat is never touched. Screenshots go to
// build/shots/ to be looked at.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editor_scene.h"
#include "frame/text_wrap.h"
#include "editor/stage_doc.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "look/look.h"
#include "packs/pack.h"
#include "rules/run.h"
#include "platform/headless.h"
#include "rules/stage.h"
#include "support/headless_kit.h"
#include "support/run_program.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;
using namespace editor;

fs::path shotDir() {
    fs::path d = fs::path(GAME_DIR).parent_path() / "shots";
    fs::create_directories(d);
    return d;
}

// An input script written frame by frame: a key pressed is let go a frame
// later, and the next step comes a few frames on.
class Script {
public:
    explicit Script(long long start) : f_(start) {}
    Script& press(const std::string& keys, int gap = 4) {
        out_ << f_ << ' ' << keys << '\n' << f_ + 1 << " -\n";
        f_ += gap;
        return *this;
    }
    // A key with Ctrl: Ctrl first, so that the key is the one pressed.
    Script& ctrl(const std::string& key) {
        out_ << f_ << " lctrl\n" << f_ + 1 << " lctrl+" << key << '\n' << f_ + 2 << " -\n";
        f_ += 5;
        return *this;
    }
    Script& hold(const std::string& keys, int frames) {
        out_ << f_ << ' ' << keys << '\n' << f_ + frames << " -\n";
        f_ += frames + 4;
        return *this;
    }
    Script& mouse(int x, int y) {
        out_ << f_ << " mouse " << x << ' ' << y << '\n';
        f_ += 4;
        return *this;
    }
    Script& click(int x, int y) {
        out_ << f_ << " click " << x << ' ' << y << '\n';
        f_ += 4;
        return *this;
    }
    Script& wait(int frames) {
        f_ += frames;
        return *this;
    }
    Script& at(long long frame) {
        f_ = frame;
        return *this;
    }
    long long frame() const { return f_; }
    std::string text() const { return out_.str(); }

private:
    long long f_;
    std::ostringstream out_;
};

// From the logo to the editor's list of packs: the opening cut short, up
// twice from the title's first item (past EXIT to STAGE EDIT).
Script toEditor() {
    Script s(130);
    s.press("z", 10).press("up", 6).press("up", 6).press("z", 12);
    return s;
}

Stage savedStage(const TempGame& g, const std::string& pack, int n) {
    FolderStageReader reader(g.path("packs/" + pack).string());
    Stage s;
    std::string why;
    EXPECT_TRUE(fromBytes(readStage(reader, n), s, why)) << why;
    return s;
}

int stones(const Stage& s) { return static_cast<int>(std::count(s.cells[MAIN].begin(), s.cells[MAIN].end(), 3)); }

int sceneAtEnd(const std::string& out) {
    const auto at = out.find("scene=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// The title's EXIT once, so that HiScore.dat exists to be compared.
std::string makeRecord(TempGame& g) {
    g.write("exit.txt", "125 z\n128 -\n150 up\n152 -\n170 z\n");
    auto r = g.run({"--frames", "1000", "--input", "exit.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return g.read("HiScore.dat");
}

TEST(EditorScenario, BuildTestUndoRedoSaveAndProveAStage) {
    TempGame g;
    const std::string record = makeRecord(g);
    ASSERT_FALSE(record.empty());

    Script s = toEditor();
    s.press("z", 10);   // + NEW PACK: its name is typed
    s.press("z", 10);   // + NEW STAGE: stage 0, empty
    // The mouse: the goal from the palette (the fifth type, second row's
    // middle), then onto cell (12, 13); the view shows every row.
    constexpr int CELLPX = CsceneEditor::VIEW_CELL;
    s.click(573, 85).click(CsceneEditor::VIEW_X + 12 * CELLPX + CELLPX / 2, CsceneEditor::VIEW_Y + 13 * CELLPX + CELLPX / 2);
    const long long goalPlaced = s.frame();
    // The floor along the bottom row with the rectangle tool, by keys.
    s.press("1").press("down").hold("left", 60);
    s.press("r").press("z").hold("right", 150).press("z").press("r");
    // The start on cell (2, 13).
    s.press("up").hold("left", 130).press("right").press("right").press("t");
    const long long built = s.frame();
    // Test from the cursor's cell (9, 13): she starts there and walks to the goal.
    for (int i = 0; i < 7; ++i) s.press("right");
    s.press("f6");
    const long long testStarted = s.frame();
    s.wait(70).hold("right", 120).wait(200).press("z", 30);
    const long long backFromTest = s.frame();
    // A gem above the cursor, undone and redone.
    s.press("up").press("6").press("z");
    s.ctrl("z");
    const long long undone = s.frame();
    s.ctrl("y");
    // The properties panel: the starting score typed, the width two more.
    s.press("b").press("up").press("z", 8).press("up").press("up").press("right").press("right").press("x");
    s.ctrl("s");
    // From the start, now that the stage is saved: the clear proves it.
    s.press("f5");
    s.wait(70).hold("right", 220).wait(200).press("z", 30);
    const long long proven = s.frame();
    // Leave: save and leave, then back to the title.
    s.press("escape", 8).press("z", 8).press("x", 8).press("x", 12);
    const long long end = s.frame();
    g.write("edit.txt", s.text());

    const fs::path shots = shotDir();
    auto shot = [&](long long f, const char* name) { return std::to_string(f) + ":" + (shots / name).string(); };
    auto r = g.run({"--frames", std::to_string(end + 10), "--input", "edit.txt", "--typed", "mine", "--typed", "7000", "--shot",
                    shot(goalPlaced, "editor-goal.png"), "--shot", shot(built, "editor-built.png"), "--shot",
                    shot(testStarted + 100, "editor-test.png"), "--shot", shot(backFromTest, "editor-back.png"),
                    "--shot", shot(undone, "editor-undone.png"), "--shot", shot(proven, "editor-proven.png")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneAtEnd(r.out), 0) << "back on the title: " << r.out;

    const Stage st = savedStage(g, "mine", 0);
    EXPECT_EQ(st.columns, 42) << "widened in the panel";
    EXPECT_EQ(st.rows, 15);
    EXPECT_EQ(st.score, 7000) << "typed in the panel";
    for (int c = 0; c < 40; ++c) EXPECT_EQ(st.at(MAIN, c, 14), 1) << "floor cell " << c;
    EXPECT_EQ(st.at(MAIN, 40, 14), 0) << "the new columns are empty";
    EXPECT_EQ(st.at(MAIN, 12, 13), 5) << "the goal placed with the mouse";
    EXPECT_EQ(st.startColumn(), 2);
    EXPECT_EQ(st.startRow(), 13);
    EXPECT_EQ(st.at(MAIN, 9, 12), 6) << "the gem, undone and redone, at the cell the view came back to";
    EXPECT_TRUE(check(st).empty());

    // The proof is a clear of exactly these files.
    const std::string proof = g.read("packs/mine/proof/stage0.txt");
    ASSERT_FALSE(proof.empty()) << "a clear from the start recorded the proof";
    runs::Run run;
    std::string why;
    ASSERT_TRUE(runs::parseRun(proof, run, why)) << why;
    FolderStageReader reader(g.path("packs/mine").string());
    const StageBytes bytes = readStage(reader, 0);
    EXPECT_EQ(runs::playRun(run, bytes).result, runs::Verdict::CLEAR);

    EXPECT_FALSE(fs::exists(g.path("packs/mine/st"))) << "no cache in a pack";
    EXPECT_FALSE(fs::exists(g.path("editor/recovery/mine/_stage0.csv"))) << "saved and left: no autosave kept";
    EXPECT_EQ(g.read("HiScore.dat"), record) << "HiScore.dat byte for byte as it was";

    // Exported from the packs screen (up three from the title's first item
    // to STAGE PACKS, the pack, its last row), installed into a fresh game
    // folder and played there from its proof's input.
    Script e(130);
    e.press("z", 10).press("up", 6).press("up", 6).press("up", 6).press("z", 12).press("z", 12);
    e.press("down", 6).press("z", 20).press("x", 10).press("x", 12);
    g.write("export.txt", e.text());
    auto exported = g.run({"--frames", std::to_string(e.frame() + 10), "--input", "export.txt"});
    ASSERT_EQ(exported.exitCode, 0) << exported.out;
    const fs::path zip = g.path("exports/mine.zip");
    ASSERT_TRUE(fs::exists(zip)) << exported.out;
    EXPECT_EQ(g.read("HiScore.dat"), record);

    TempGame fresh;
    const std::string freshRecord = makeRecord(fresh);
    auto installed = testing_support::runProgram(fresh.path(), {VELMORA_BIN, "--install-pack", zip.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_EQ(installed.out.rfind("velmora: installed pack mine", 0), 0u) << installed.out;
    EXPECT_EQ(fresh.read("packs/mine/proof/stage0.txt"), proof);
    fresh.write("proof.txt", proof);
    auto played = fresh.run({"--pack", "packs/mine", "--stage", "0", "--frames", std::to_string(run.frames() + 300),
                             "--input", "proof.txt"});
    ASSERT_EQ(played.exitCode, 0) << played.out;
    EXPECT_NE(fresh.read("packs/mine/progress.ini").find("stage0 ="), std::string::npos) << "cleared in the fresh folder";
    EXPECT_TRUE(fs::exists(fresh.path("packs/mine/runs/stage0.txt")));
    EXPECT_EQ(fresh.read("HiScore.dat"), freshRecord);
}

TEST(EditorScenario, AnAutosaveOutlivesACrashAndIsOfferedAgain) {
    TempGame g;
    // A stage saved once (start, goal, floor), then changed and left
    // running past an autosave until the run is cut, as by a crash.
    Script s = toEditor();
    s.press("z", 10).press("z", 10);
    s.press("t").press("right").press("g").press("down").press("1").press("r").press("z").hold("right", 40);
    s.press("z").press("r").ctrl("s");
    s.press("up").press("up").press("3").press("z");  // a stone, two rows above the floor
    s.wait(CsceneEditor::AUTOSAVE_FRAMES + 30);
    const long long cut = s.frame();
    g.write("crash.txt", s.text());
    auto r = g.run({"--frames", std::to_string(cut), "--input", "crash.txt", "--typed", "mine"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(stones(savedStage(g, "mine", 0)), 0) << "the stone was never saved";
    ASSERT_TRUE(fs::exists(g.path("editor/recovery/mine/_stage0.csv"))) << "but autosaved";

    // Again: the pack, its stage 0, and the offer: recover it, save it.
    Script again = toEditor();
    again.press("z", 10).press("z", 10);
    const long long offered = again.frame() - 2;
    again.press("z", 10).ctrl("s");
    again.press("escape", 8).press("z", 8);
    g.write("again.txt", again.text());
    r = g.run({"--frames", std::to_string(again.frame() + 5), "--input", "again.txt", "--shot",
               std::to_string(offered) + ":" + (shotDir() / "editor-recover.png").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(stones(savedStage(g, "mine", 0)), 1) << "the recovered stone, saved";
    EXPECT_FALSE(fs::exists(g.path("editor/recovery/mine/_stage0.csv")));
}

// The recovery folder cannot be made (a file has its name): the editor
// says the autosave failed, the log says it once, and the editing and the
// saving go on.
// The pixels of the editor's red in the right of the top bar, where the
// editor's lines show.
int redInTheTopBar(const std::string& pngPath) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
    int red = 0;
    for (std::uint32_t y = 0; y < 24 && y < image.height; ++y)
        for (std::uint32_t x = 400; x < image.width; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            red += p[0] == 0xFF && p[1] == 0x50 && p[2] == 0x50;
        }
    return red;
}

TEST(EditorScenario, AFailedAutosaveIsShownAndLoggedOnce) {
    // A stage made and left changed, unsaved, for long enough to be
    // autosaved several times over; then saved.
    Script s = toEditor();
    s.press("z", 10).press("z", 10);
    s.press("t").press("right").press("g").press("down").press("1").press("r").press("z").hold("right", 40);
    s.press("z").press("r");
    s.wait(CsceneEditor::AUTOSAVE_FRAMES + 1400);
    const long long failing = s.frame();
    s.ctrl("s").wait(200);
    const long long saved = s.frame();
    auto play = [&](TempGame& g) {
        g.write("keys.txt", s.text());
        auto r = g.run({"--frames", std::to_string(saved), "--input", "keys.txt", "--typed", "mine", "--shot",
                        std::to_string(failing) + ":" + g.path("failing.png").string(), "--shot",
                        std::to_string(saved - 1) + ":" + g.path("saved.png").string()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
    };
    // The recovery folder cannot be made: a file has its name.
    TempGame g;
    g.write("editor/recovery", "a file where the folder would be");
    play(g);
    const std::string log = g.read("log.txt");
    std::size_t lines = 0;
    for (std::size_t at = log.find("autosave"); at != std::string::npos; at = log.find("autosave", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("editor: the autosave of mine stage 0 failed"), std::string::npos) << log;
    EXPECT_TRUE(savedStage(g, "mine", 0).hasStart()) << "saving to the pack still works";
    fs::copy_file(g.path("failing.png"), shotDir() / "editor-autosave-failed.png",
                  fs::copy_options::overwrite_existing);
    // Its line shows while it fails, and not once the stage is saved, nor
    // where the autosave works.
    EXPECT_GT(redInTheTopBar(g.path("failing.png").string()), 20);
    EXPECT_EQ(redInTheTopBar(g.path("saved.png").string()), 0);
    TempGame working;
    play(working);
    EXPECT_EQ(redInTheTopBar(working.path("failing.png").string()), 0);
    EXPECT_EQ(working.read("log.txt").find("autosave"), std::string::npos);
}

// A message is cut to the width it is shown in: at line breaks, at spaces
// in English, anywhere in Japanese; nothing is lost but the spaces it is
// cut at, and no line is wider than asked.
TEST(EditorMessages, LongMessagesWrapWithinTheirWidth) {
    testing_support::HeadlessKit k;
    kit::setFontSize(14);
    const std::string english = "No floor in the bottom row at column 2..39: a fall there never ends";
    const std::string japanese = "一番下の段の列 2..39 に床がありません：そこから落ちると死なずに落ち続けます";
    const struct {
        std::string text;
        int width;
        std::vector<std::string> lines;  // empty: only the width and the text kept are checked
    } cases[] = {
        {"Saved", 400, {"Saved"}},
        {"Saved\n" + english, 2000, {"Saved", english}},
        {english, 200, {}},
        {japanese, 200, {}},
        {"aaaa bbbb", kit::getStringWidth("aaaa bb"), {"aaaa", "bbbb"}},
    };
    for (const auto& c : cases) {
        const auto lines = wrapText(c.text, c.width);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines) << c.text;
        }
        EXPECT_GT(lines.size(), c.text.size() > 60 && c.width < 300 ? 1u : 0u) << c.text;
        std::string joined, spaceless;
        for (const std::string& line : lines) {
            EXPECT_LE(kit::getStringWidth(line.c_str()), c.width) << line;
            joined += line;
        }
        for (char ch : c.text)
            if (ch != ' ' && ch != '\n') spaceless += ch;
        joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
        EXPECT_EQ(joined, spaceless) << c.text;
    }
}

// A shot's pixel, as 0xRRGGBB.
class Shot {
public:
    explicit Shot(const std::string& png) : handle_(kit::loadImage(png.c_str())) {
        EXPECT_GE(handle_, 0) << png;
        kit::drawImage(0, 0, handle_, false);
        px_.assign(kit::screenPixels(), kit::screenPixels() + kit::SCREEN_W * kit::SCREEN_H);
    }
    std::uint32_t at(int x, int y) const { return px_[static_cast<std::size_t>(y * kit::SCREEN_W + x)] & 0xFFFFFF; }

private:
    int handle_;
    std::vector<std::uint32_t> px_;
};

// The view: every row of a stage of the game's height above the button
// bar, the start (which a new stage has) and the stage's edges drawn, and
// three cells kept in sight beside the cursor as it goes.
TEST(EditorScenario, TheViewShowsEveryRowTheStartTheEdgesAndCellsAroundTheCursor) {
    TempGame g;
    Script s = toEditor();
    s.press("z", 10).press("z", 10);               // a new pack, a new stage: the cursor on (1, 13)
    s.press("down").press("1").press("z");         // a block on the bottom row, (1, 14)
    s.press("right").press("right", 6);            // the cursor off the start's cell
    const long long atStart = s.frame();
    for (int i = 0; i < 14; ++i) s.press("right", 3);  // to column 17
    s.wait(3);
    const long long scrolled = s.frame();
    s.wait(2).press("o", 6);  // the whole stage: 40 by 15 cells of 12 pixels
    const long long zoomed = s.frame();
    g.write("view.txt", s.text());
    const fs::path startPng = shotDir() / "editor-view-start.png", scrolledPng = shotDir() / "editor-view-scrolled.png";
    const fs::path zoomPng = shotDir() / "editor-view-zoom.png";
    auto r = g.run({"--frames", std::to_string(zoomed + 3), "--input", "view.txt", "--typed", "mine", "--shot",
                    std::to_string(atStart) + ":" + startPng.string(), "--shot",
                    std::to_string(scrolled) + ":" + scrolledPng.string(), "--shot",
                    std::to_string(zoomed) + ":" + zoomPng.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    testing_support::HeadlessKit k;
    constexpr int X = CsceneEditor::VIEW_X, Y = CsceneEditor::VIEW_Y, CELLPX = CsceneEditor::VIEW_CELL;
    constexpr std::uint32_t EMPTY = 0x0C0C18, EDGE = 0x8080D0, START = 0x40FF80;
    static_assert(Y + 15 * CELLPX <= CsceneEditor::VIEW_Y + CsceneEditor::VIEW_H, "15 rows in the view");
    {
        const Shot shot(startPng.string());
        const std::uint32_t bottomBlock = shot.at(X + CELLPX + CELLPX / 2, Y + 14 * CELLPX + CELLPX / 2);
        EXPECT_NE(bottomBlock, EMPTY) << "the block on the bottom row is in sight";
        EXPECT_EQ(shot.at(X + 5 * CELLPX + CELLPX / 2, Y + 14 * CELLPX + CELLPX / 2), EMPTY) << "an empty bottom cell";
        EXPECT_EQ(shot.at(X + CELLPX, Y + 13 * CELLPX + 3), START) << "the new stage's start, framed";
        EXPECT_EQ(shot.at(X, Y + 200), EDGE) << "the stage's left edge";
        EXPECT_EQ(shot.at(X + 200, Y), EDGE) << "its top edge";
        EXPECT_EQ(shot.at(X + 200, Y + 15 * CELLPX - 1), EDGE) << "its bottom edge, above the bar";
    }
    {
        // Column 17 with three more beside it: the view starts at column 3.
        const Shot shot(scrolledPng.string());
        const int cursorX = X + (17 - 3) * CELLPX, cursorY = Y + 14 * CELLPX;
        const std::uint32_t frame = shot.at(cursorX, cursorY + 10);
        EXPECT_TRUE(frame == 0xFFFFFF || frame == 0xFFE080) << std::hex << frame << ": the cursor at column 17";
        EXPECT_EQ(shot.at(X + (20 - 3) * CELLPX + CELLPX / 2, cursorY + CELLPX / 2), EMPTY)
            << "three columns to its right in sight";
        EXPECT_NE(shot.at(X + 200, Y + 100), EDGE) << "the left edge scrolled away";
    }
    {
        // Zoomed out, the block and the start are small pictures of
        // themselves, not plain bars of one colour.
        const Shot shot(zoomPng.string());
        constexpr int SMALL = 12;
        auto colours = [&](int c, int r) {
            std::set<std::uint32_t> seen;
            for (int y = 2; y < SMALL - 2; ++y)
                for (int x = 2; x < SMALL - 2; ++x) seen.insert(shot.at(X + c * SMALL + x, Y + r * SMALL + y));
            return seen.size();
        };
        EXPECT_GE(colours(1, 14), 3u) << "the grass block on the bottom row";
        EXPECT_GE(colours(1, 13), 3u) << "the start";
        EXPECT_EQ(colours(10, 5), 1u) << "an empty cell";
    }
}

// The editing screen in either look: the classic one exactly as it always
// was, the finished one in the manor's navy and gold (the bars ruled off in
// gold, gold-edged buttons, the palette ruled off from the view, the
// properties in the manor's framed panel), and the name box in its panel.
TEST(EditorScenario, TheEditingScreenWearsTheLookChosen) {
    constexpr int X = CsceneEditor::VIEW_X, Y = CsceneEditor::VIEW_Y, W = CsceneEditor::VIEW_W, H = CsceneEditor::VIEW_H;
    const struct {
        const char* name;
        const char* settings;
        std::uint32_t bottomBar, buttonEdge, paletteRule, barRule, nameField;
    } cases[] = {
        {"classic", "", 0x101020, 0x6060A0, 0x181830, 0x101020, 0xFFFFFF},
        {"finished", "look = finished\n", look::NAVY, look::GOLD, look::GOLD, look::GOLD, look::GOLD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempGame g;
        g.write("settings.ini", c.settings);
        Script s = toEditor();
        const long long naming = s.frame() + 1;  // the name box, opened in the frame after the press
        s.press("z", 10);
        s.press("z", 40);  // a new stage
        const long long editing = s.frame() - 20;
        s.press("b", 20);  // its properties
        const long long panel = s.frame();
        g.write("keys.txt", s.text());
        const std::string prefix = std::string("editor-look-") + c.name;
        const fs::path namePng = shotDir() / (prefix + "-name.png"), editPng = shotDir() / (prefix + ".png"),
                       panelPng = shotDir() / (prefix + "-panel.png");
        auto shotArg = [](long long f, const fs::path& p) { return std::to_string(f) + ":" + p.string(); };
        auto r = g.run({"--frames", std::to_string(panel + 2), "--input", "keys.txt", "--typed", "mine", "--shot",
                        shotArg(naming, namePng), "--shot", shotArg(editing, editPng), "--shot", shotArg(panel, panelPng)});
        ASSERT_EQ(r.exitCode, 0) << r.out;

        testing_support::HeadlessKit k;
        const Shot edit(editPng.string());
        EXPECT_EQ(edit.at(40, 477), c.bottomBar) << "under the buttons";
        EXPECT_EQ(edit.at(2, 460), c.buttonEdge) << "a button's edge";
        EXPECT_EQ(edit.at(X + W, 300), c.paletteRule) << "where the palette meets the view";
        EXPECT_EQ(edit.at(300, Y - 1), c.barRule) << "where the top bar meets the view";
        EXPECT_EQ(edit.at(300, Y + H), c.barRule) << "where the view meets the buttons";
        const Shot named(namePng.string());
        // The field of the name box: 8 pixels a byte of the name and 16 more, centred across.
        bool edged = false;
        for (int x = 100; x < 540 && !edged; ++x) edged = named.at(x, 150 + 44) == c.nameField;
        EXPECT_TRUE(edged) << "no field edged in " << std::hex << c.nameField;
        const Shot props(panelPng.string());
        EXPECT_NE(props.at(498, 40), edit.at(498, 40)) << "the properties panel is drawn";
    }
}

// A test play says it is one, says where its panels go, and Escape leaves
// it at any moment, back to the editor with the cursor where it was and
// the message of before the test gone.
TEST(EditorScenario, EscapeLeavesATestPlayThatShowsItsMark) {
    TempGame g;
    constexpr int X = CsceneEditor::VIEW_X, Y = CsceneEditor::VIEW_Y, CELLPX = CsceneEditor::VIEW_CELL;
    Script s = toEditor();
    s.press("z", 10).press("z", 10);
    s.press("right").press("right").press("right").press("g");  // a goal; no floor: a warning only
    s.mouse(X + 4 * CELLPX + 5, Y + 13 * CELLPX + 5);           // the mouse on the cursor's cell
    s.ctrl("s");
    s.wait(240);  // the message of the save stays while nothing is done
    const long long savedLater = s.frame();
    s.wait(2).press("f5");
    s.wait(40).mouse(X + 10 * CELLPX + 5, Y + 5 * CELLPX + 5).wait(36);  // and moved while playing
    const long long playing = s.frame();
    s.press("c").wait(100);
    const long long retry = s.frame();
    s.press("escape", 20);
    const long long back = s.frame();
    g.write("test.txt", s.text());
    const fs::path playPng = shotDir() / "editor-test-mark.png", retryPng = shotDir() / "editor-test-retry.png",
                   backPng = shotDir() / "editor-test-back.png";
    auto shotArg = [](long long f, const fs::path& p) { return std::to_string(f) + ":" + p.string(); };
    const fs::path savedPng = shotDir() / "editor-test-saved.png";
    auto r = g.run({"--frames", std::to_string(back), "--input", "test.txt", "--typed", "mine", "--shot",
                    shotArg(savedLater, savedPng), "--shot", shotArg(playing, playPng), "--shot", shotArg(retry, retryPng), "--shot", shotArg(back - 2, backPng)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneAtEnd(r.out), SCENE_EDITOR) << "Escape on the retry panel went back to the editor: " << r.out;
    EXPECT_TRUE(fs::exists(g.path("packs/mine/_stage0.csv"))) << "saved with the warning";

    testing_support::HeadlessKit k;
    EXPECT_EQ(Shot(savedPng.string()).at(X + 300, Y + 2), 0x101020u) << "the message kept four seconds on";
    EXPECT_EQ(Shot(playPng.string()).at(626, 41), 0x602020u) << "the TEST plate";
    const Shot backShot(backPng.string());
    EXPECT_EQ(backShot.at(X + 10 * CELLPX, Y + 5 * CELLPX + 10), 0x0C0C18u) << "the cursor did not follow the mouse";
    const std::uint32_t cursor = backShot.at(X + 4 * CELLPX, Y + 13 * CELLPX + 10);
    EXPECT_TRUE(cursor == 0xFFFFFF || cursor == 0xFFE080) << std::hex << cursor << ": the cursor still on (4, 13)";
    EXPECT_NE(backShot.at(X + 300, Y + 2), 0x101020u) << "no message kept from before the test";

    // Without Escape the test goes on.
    Script stay = toEditor();
    stay.press("z", 10).press("z", 10).press("right").press("right").press("right").press("g").press("f5").wait(80);
    g.write("stay.txt", stay.text());
    r = g.run({"--frames", std::to_string(stay.frame()), "--input", "stay.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneAtEnd(r.out), SCENE_GAME_ACTION) << r.out;
}

// The pack's own line: its title and author typed (in Japanese too), its
// floats set; a stage moved down the order of play, a deletion cancelled
// and then confirmed. pack.ini keeps it all.
TEST(EditorScenario, ThePacksLineSetsTitleAuthorFloatsAndOrdersAndDeletesStages) {
    TempGame g;
    std::string why;
    Stage st = Stage::empty(20, 15);
    fill(st, MAIN, Rect::of(0, 14, 19, 14), 1);
    st.setStartCell(1, 13);
    st.set(MAIN, 18, 13, 5);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(writeStage(g.path("packs/own").string(), n, st, why)) << why;
    g.write("packs/own/pack.ini", "title = Own\nstages = 0 1 2\n");

    Script s = toEditor();
    s.press("z", 10);                                    // the pack: the cursor on its first stage
    s.press("up").press("up").press("up").press("z", 8);  // the title, typed
    s.press("down").press("z", 8);                       // the author, typed
    s.press("down").press("right").press("right").press("right").press("left").press("right");  // floats 3
    s.press("down").press("lshift+down", 6);             // stage 0 after stage 1
    s.press("d", 6).press("x", 6);                       // asked, and kept
    s.press("d", 6).press("up").press("z", 8);           // asked, and deleted
    s.press("x", 8).press("x", 12);
    g.write("pack.txt", s.text());
    const std::string listPng = (shotDir() / "editor-pack-line.png").string();
    auto r = g.run({"--frames", std::to_string(s.frame() + 5), "--input", "pack.txt", "--typed", "Towers of Night",
                    "--typed", "渚", "--shot", std::to_string(s.frame() - 22) + ":" + listPng});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneAtEnd(r.out), 0) << r.out;

    packs::Pack pack;
    pack.name = "own";
    packs::readPackIni(g.read("packs/own/pack.ini"), pack);
    EXPECT_EQ(pack.title, "Towers of Night");
    EXPECT_EQ(pack.author, "渚");
    EXPECT_EQ(pack.floats, 3);
    EXPECT_EQ(pack.order, (std::vector<int>{1, 2})) << "0 moved after 1, then deleted";
    EXPECT_FALSE(fs::exists(g.path("packs/own/_stage0.csv")));
    EXPECT_FALSE(fs::exists(g.path("packs/own/btable0.tsv")));
    EXPECT_TRUE(fs::exists(g.path("packs/own/_stage1.csv")));
    EXPECT_TRUE(fs::exists(g.path("packs/own/_stage2.csv")));
}

// A test play of a pack's stage gives the pack's floats, not those of the
// maker's coins (sixty of them here, six floats in the main game), and the
// proof it records is played with them: it clears for every player.
TEST(EditorScenario, ATestPlayAndItsProofTakeThePacksFloats) {
    for (int floats : {0, 3}) {
        SCOPED_TRACE("a pack giving " + std::to_string(floats) + " floats");
        TempGame g;
        std::vector<std::uint8_t> bytes;
        const std::string record = makeRecord(g);
        bytes.assign(record.begin(), record.end());
        progressFromBytes(bytes.data(), bytes.size());
        for (int& coin : stageCoin) coin = 1;
        bytes = progressToBytes();
        g.write("HiScore.dat", std::string(bytes.begin(), bytes.end()));

        std::string why;
        Stage st = Stage::empty(20, 15);
        fill(st, MAIN, Rect::of(0, 14, 19, 14), 1);
        st.setStartCell(1, 13);
        st.set(MAIN, 8, 13, 5);
        ASSERT_TRUE(writeStage(g.path("packs/own").string(), 0, st, why)) << why;
        g.write("packs/own/pack.ini", "title = Own\nfloats = " + std::to_string(floats) + "\n");

        Script s = toEditor();
        s.press("z", 10).press("z", 10);  // the pack, its stage
        s.press("f5");                     // tested from its start
        s.wait(70).hold("right", 220).wait(200).press("z", 30);
        g.write("keys.txt", s.text());
        const fs::path trace = g.path("trace.txt");
        auto r = g.run({"--frames", std::to_string(s.frame()), "--input", "keys.txt", "--rules-trace", trace.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(sceneAtEnd(r.out), SCENE_EDITOR) << r.out;

        const std::string traced = g.read("trace.txt");
        ASSERT_NE(traced.find("begin "), std::string::npos) << "the stage was not tested";
        std::istringstream lines(traced);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("begin ", 0) == 0) {
                EXPECT_EQ(line.substr(line.rfind(' ') + 1), std::to_string(floats)) << line;
            }
        runs::Run proof;
        ASSERT_TRUE(runs::parseRun(g.read("packs/own/proof/stage0.txt"), proof, why)) << "no proof recorded: " << why;
        EXPECT_EQ(proof.floats, floats);
        EXPECT_EQ(g.read("HiScore.dat"), std::string(bytes.begin(), bytes.end()));
    }
}

// The flags of a type by name: the spring turned on from the panel and
// saved in the stage's table, the rest as they were.
TEST(EditorScenario, AFlagIsTurnedOnByName) {
    TempGame g;
    Script s = toEditor();
    s.press("z", 10).press("z", 10);
    s.press("right").press("right").press("g");           // a goal, so that it saves
    s.press("1").press("b", 6);                           // type 1 in the panel
    s.press("up").press("up").press("up").press("up");    // round to the flags' row
    s.press("right").press("z").press("x", 6);            // the second flag: spring
    s.ctrl("s");
    const long long panel = s.frame();
    s.press("b", 6).press("up").press("up").press("up").press("up").press("right");
    const long long shown = s.frame();
    g.write("flags.txt", s.text());
    const std::string png = (shotDir() / "editor-flags.png").string();
    auto r = g.run({"--frames", std::to_string(shown + 3), "--input", "flags.txt", "--typed", "mine", "--shot",
                    std::to_string(shown) + ":" + png});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    (void)panel;
    const Stage saved = savedStage(g, "mine", 0);
    EXPECT_EQ(saved.table.at(1)[COL_FLAGS], Stage::empty().table.at(1)[COL_FLAGS] ^ 4);
    for (const auto& [type, row] : saved.table)
        if (type != 1) {
            EXPECT_EQ(row[COL_FLAGS], Stage::empty().table.at(type)[COL_FLAGS]) << "type " << type;
        }
}

// The checks' list keeps off the cell it points at: at the bottom of the
// view unless the cell is there, and cut to the roomier side when it is
// too tall for either.
TEST(EditorFaults, TheListKeepsClearOfItsCell) {
    constexpr int TOP = CsceneEditor::VIEW_Y + 4, BOTTOM = CsceneEditor::VIEW_Y + CsceneEditor::VIEW_H - 4;
    const struct {
        int cellTop, h;
    } cases[] = {
        {-1000, 64},  // no cell
        {40, 64},     // a cell at the top
        {400, 64},    // at the bottom: the list goes up
        {200, 204},   // in the middle, a tall list
        {100, 204},   // high up, a tall list
        {330, 204},   // low down, a tall list
        {416, 300},   // the bottom row
        {200, 300},   // too tall for either side: cut to the roomier one
    };
    for (const auto& c : cases) {
        const int cellBottom = c.cellTop + CsceneEditor::VIEW_CELL;
        const auto [top, h] = CsceneEditor::faultListPlace(c.cellTop, cellBottom, c.h);
        SCOPED_TRACE("cell at " + std::to_string(c.cellTop) + ", list " + std::to_string(c.h));
        EXPECT_GE(top, TOP);
        EXPECT_LE(top + h, BOTTOM);
        EXPECT_LE(h, c.h);
        EXPECT_TRUE(top + h <= c.cellTop || top >= cellBottom) << "the list " << top << ".." << top + h;
        EXPECT_GE(h, 64) << "room for a line at least";
    }
    EXPECT_EQ(CsceneEditor::faultListPlace(-1000, -1000 + 28, 64).first, BOTTOM - 64) << "at the bottom by default";
}

// A pack with its own block sheet is edited with it: the palette shows
// the pack's pictures, not the game's.
TEST(EditorScenario, APacksOwnBlockSheetDrawsThePalette) {
    TempGame g;
    g.write("packs/own/pack.ini", "title = Own\n");
    std::vector<std::uint32_t> red(320 * 320, 0xFFFF0000u);
    ASSERT_TRUE(kit::savePng(g.path("packs/own/block.png").string(), red.data(), 320, 320));
    Script s = toEditor();
    s.press("z", 10).press("z", 10);  // the pack, a new stage
    g.write("own.txt", s.text());
    const std::string png = (shotDir() / "editor-own-sheet.png").string();
    auto r = g.run({"--frames", std::to_string(s.frame() + 5), "--input", "own.txt", "--shot",
                    std::to_string(s.frame() + 2) + ":" + png});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    testing_support::HeadlessKit k;
    const int h = kit::loadImage(png.c_str());
    ASSERT_GE(h, 0);
    kit::drawImage(0, 0, h, false);
    const std::uint32_t* px = kit::screenPixels();
    // The first palette entry (type 1, picture cell 0) and the third (cell 3).
    for (int x : {CsceneEditor::PALETTE_X + 17, CsceneEditor::PALETTE_X + 2 * CsceneEditor::PALETTE_STEP + 17})
        EXPECT_EQ(px[(CsceneEditor::PALETTE_Y + 17) * kit::SCREEN_W + x] & 0xFFFFFF, 0xFF0000u) << "x " << x;
}

}  // namespace
