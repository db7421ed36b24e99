// The packs screen's side that talks to the pack hub on the ranking server:
// the ONLINE list (newest, popular, most liked; a search; pages) whose
// cards install or update a pack in one press, and the sharing and liking
// of a pack from the installed packs' rows. Each request is a job beside
// the frame loop; every outcome is one line for the screen.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/scene.h"
#include "packs/pack.h"
#include "platform/http.h"
#include "rules/run.h"

namespace hub {
struct Listed;
enum class Sort;
}  // namespace hub

class PacksOnline {
public:
    // Cards shown at once; the list scrolls beyond.
    static constexpr int VISIBLE_CARDS = 7;

    PacksOnline();
    ~PacksOnline();
    PacksOnline(const PacksOnline&) = delete;
    PacksOnline& operator=(const PacksOnline&) = delete;

    // The list opened: the order and search of the last visit, first page.
    void open();
    // A request still out is let go; its reply is dropped.
    void close();
    // One frame of the list, from the scene's input. False when the player
    // leaves it.
    bool update(CsceneCommon& scene);
    void draw(CsceneCommon& scene) const;
    // Takes a request's finished outcome, or the line of one that starts:
    // true with the line to show, once.
    bool takeLine(std::string& line);
    // Goes on with the request out, whatever the screen shows.
    void pump();

    // From the installed packs: shares a proven pack of the player's own
    // (exported first), and likes a pack from the hub.
    void share(const packs::Pack& pack);
    void like(const std::string& code);
    // Back from a stage of a hub pack: with share_runs and an account, its
    // kept best runs the server has not answered go up one at a time, each
    // verdict a line, as the main stages' go after the records.
    void shareRuns(const packs::Pack& pack);
    bool busy() const { return job_ != nullptr; }

    // For tests and the scene: what is listed and where the cursor is.
    // The rows: the search, the cards, then "previous" and "next" pages.
    int rowCount() const;
    int cursor() const { return cursor_; }
    int page() const { return page_; }
    hub::Sort sort() const;
    const std::string& search() const { return search_; }
    const std::vector<hub::Listed>& listed() const;
    bool loading() const;
    // The installed hub packs: code -> version.
    const std::map<std::string, int>& installed() const { return installed_; }

private:
    enum class Step { NONE, LIST, DOWNLOAD, SHARE, LIKE, RUN };
    void start(Step step, const kit::HttpRequest& request, std::size_t maxBytes);
    void finish();
    void takeList(const kit::HttpJob& job);
    void takeDownload(const kit::HttpJob& job);
    void takeRunVerdict(const kit::HttpJob& job);
    void sendNextRun();
    void reload();
    void refreshInstalled();
    void choose();
    void typeSearch();
    void say(const std::string& line);
    int firstCardRow() const { return 1; }
    int previousRow() const;
    int nextRow() const;

    struct Lists;
    std::unique_ptr<Lists> lists_;
    std::unique_ptr<kit::HttpJob> job_;
    Step step_ = Step::NONE;
    int cursor_ = 0;
    int top_ = 0;
    int page_ = 0;
    std::string search_;
    // The card being downloaded: its code, title and version.
    std::string wantedCode_, wantedTitle_;
    int wantedVersion_ = 0;
    std::map<std::string, int> installed_;
    // The runs of a hub pack waiting to be shared, and that pack.
    std::vector<runs::Run> runQueue_;
    packs::Pack runPack_;
    packs::Pack sharedPack_;  // the pack being shared
    std::string line_;
    bool fresh_ = false;
};

namespace packs_online_text {
// The hint of the ONLINE list's keys.
std::string hint();
}  // namespace packs_online_text
