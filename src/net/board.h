// The world board of a stage, opened from the map: the top ten times, the
// player's own rank and the entries around it. Any entry can be watched
// (downloaded, checked by the rules, then played by the action scene as
// Watch plays a kept run) or picked as the stage's ghost. Nothing here waits
// for the network: each request is a job the scene looks at every frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/language.h"
#include "frame/scene.h"
#include "net/world.h"

class CsceneBoard : public CsceneCommon {
public:
    static constexpr int TOP_ROWS = 10;
    static constexpr int AROUND_ROWS = 7;

    void enter() override;
    void leave() override;
    void draw() override;
    void update() override;

    // For tests.
    int stage() const { return stage_; }
    bool loading() const { return job_ != nullptr; }
    // The problem shown instead of the board, or nullptr.
    const language::Text* problem() const { return problem_; }
    const std::vector<world::Entry>& rows() const { return rows_; }
    int topRows() const { return topCount_; }
    int ownRank() const { return ownRank_; }
    int cursor() const { return cursor_; }
    const std::string& message() const { return message_; }

private:
    enum class Step { NONE, TOP, AROUND, RUN, KEEP_RECORD, KEEP_ABOVE };
    enum class Use { WATCH, GHOST };

    void start(Step step, const kit::HttpRequest& request, std::size_t maxBytes);
    void finish();
    void takeTop(int status, const std::string& body, bool failed, bool cut);
    void takeAround(int status, const std::string& body, bool failed, bool cut);
    void takeRun(Step step, int status, const std::string& body, bool failed, bool cut);
    void fetchGhosts();
    void drawRow(int y, const world::Entry& e, bool selected, bool own);
    void drawHeadings(int y);

    int stage_ = 0;
    std::string me_;  // the account's name on the boards, "" without one
    int frames_ = 0;
    std::unique_ptr<kit::HttpJob> job_;
    Step step_ = Step::NONE;
    const language::Text* problem_ = nullptr;
    // The top ten, then the entries around the player's own not among them.
    std::vector<world::Entry> rows_;
    std::vector<world::Entry> board_;
    int topCount_ = 0;
    int ownRank_ = 0;
    long long ownFrames_ = 0;
    int cursor_ = 0;
    // The entry asked for, and what for.
    world::Entry wanted_;
    // The entry whose run is being kept as a ghost.
    world::Entry keeping_;
    Use use_ = Use::WATCH;
    std::vector<Step> ghostFetches_;
    std::string message_;
};
