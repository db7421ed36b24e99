// A developer's tool: finds a replay that takes a stage's coin and reaches a
// goal, by playing the real rules in-process (the same ActionWorld the game
// runs, with no drawing). It searches best-first over segments of held keys
// (walk left, right or stand, with or without a jump at the segment's
// start, held 3 to 16 frames), drops states it has seen (the character's
// place and motion and the state of every block that can change) and aims
// at the next waypoint of a route: by default the coin, then the goal.
//
//   velmora-replay-search STAGE OUT.txt [options]   run in the game folder
//     --route coin,goal | x,y:...   waypoints in stage pixels, `coin`, `goal`
//     --max N        expansions before giving up (default 400000)
//     --weight W     cost of a frame against a pixel of distance (default 0.3)
//     --comment TEXT first comment line of the replay (e.g. "opens 25")
//     --goal-stage N the goal must open stage N (a secret goal)
//
// The replay it writes holds the keys from frame 60 (the first frame of
// play), then a press of button 1 on the clear panel. It is checked by the
// replay test (tests/replay_runner) against the real headless game.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "rules/action_world.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t KEY_LEFT = 1u << BTN_LEFT;
constexpr std::uint32_t KEY_RIGHT = 1u << BTN_RIGHT;
constexpr std::uint32_t KEY_JUMP = 1u << BTN_1;

using SearchWorld = ActionWorld;

struct Waypoint {
    enum Kind { POINT, COIN, GOAL } kind = POINT;
    double x = 0, y = 0;
};

struct Node {
    int parent = -1;
    std::uint32_t word = 0;  // keys of the segment (jump only on its first frame)
    int length = 0;
    int frame = 0;  // frame after the segment
    int waypoint = 0;
    // The world after the segment: the whole run, and the blocks that can
    // change (the others stay as the stage placed them).
    RunState run;
    ButtonState input[BUTTON_MAX];
    std::vector<StageObject> dyn;
};

struct Search {
    SearchWorld world;
    std::vector<int> dynIndex;
    std::vector<Waypoint> route;
    int goalStage = -1;

    void save(Node& n) const {
        n.run = world.run;
        n.dyn.resize(dynIndex.size());
        for (std::size_t i = 0; i < dynIndex.size(); ++i) n.dyn[i] = world.objects[dynIndex[i]];
    }
    void restore(const Node& n) {
        world.run = n.run;
        for (std::size_t i = 0; i < dynIndex.size(); ++i) world.objects[dynIndex[i]] = n.dyn[i];
        world.setInput(n.input);
    }

    // Blocks that move, fall, turn into others, or are taken.
    static bool dynamic(const BlockType& t) {
        return t.speed != 0 || t.fall || t.transform || t.returnHome || t.points != 0 || t.delay != -1 || t.autoStart;
    }

    std::uint64_t key(const Node& n) const {
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&](long long v) {
            h ^= static_cast<std::uint64_t>(v);
            h *= 1099511628211ull;
        };
        mix(static_cast<long long>(std::floor(n.run.chara.x / 2)));
        mix(static_cast<long long>(std::floor(n.run.chara.y / 2)));
        mix(n.run.chara.state);
        mix(n.run.chara.state == CHARA_RISING ? n.run.chara.jumpCount : -1);
        mix(n.run.slideGauge / 8);
        mix(n.run.jumpFactor);
        mix(n.run.fallSpeed);
        mix(n.waypoint);
        mix(n.run.coinFlag);
        for (const StageObject& o : n.dyn) {
            // Gems change the score, not the way: the coin is in coinFlag.
            if (o.type->points != 0) continue;
            mix(o.active);
            if (!o.active) continue;
            // A knife on its way only matters while it is near; telling its
            // flight apart frame by frame would make every state new.
            if (o.type->hazard) {
                mix(o.triggered);
                continue;
            }
            mix(static_cast<long long>(std::floor(o.x / 4)));
            mix(static_cast<long long>(std::floor(o.y / 4)));
            mix(o.triggered);
            // Frames left before a plank gives way, in steps: exact counts
            // would tell apart every frame spent on a bridge.
            mix(o.delay <= 0 ? o.delay : o.delay / 8 + 1);
            mix(reinterpret_cast<std::uintptr_t>(o.type));
        }
        return h;
    }

    double distance(const Node& n) const {
        if (n.waypoint >= static_cast<int>(route.size())) return 0;
        const Waypoint& w = route[n.waypoint];
        const double dx = n.run.chara.x + 10 - w.x, dy = n.run.chara.y + 14 - w.y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // Moves past every waypoint the node has reached.
    void advance(Node& n) const {
        while (n.waypoint < static_cast<int>(route.size())) {
            const Waypoint& w = route[n.waypoint];
            bool reached = false;
            if (w.kind == Waypoint::COIN) reached = n.run.coinFlag == 1;
            else if (w.kind == Waypoint::GOAL) reached = n.run.phase == PHASE_GOAL;
            else reached = std::fabs(n.run.chara.x + 10 - w.x) <= 16 && std::fabs(n.run.chara.y + 14 - w.y) <= 16;
            if (!reached) return;
            ++n.waypoint;
        }
    }
};

double objectCentre(const SearchWorld& w, bool coin, double& x, double& y) {
    for (int i = 0; i < w.objectCount; ++i) {
        const StageObject& o = w.objects[i];
        const bool match = coin ? o.type->points >= 5000 : (o.type->target != -1 && !o.type->transform && !o.type->returnHome);
        if (!match) continue;
        x = o.x + o.type->boxX + o.type->boxW / 2.0;
        y = o.y + o.type->boxY + o.type->boxH / 2.0;
        return 1;
    }
    return 0;
}

std::string keysText(std::uint32_t word) {
    std::string s;
    auto add = [&](const char* k) { s += (s.empty() ? "" : "+") + std::string(k); };
    if (word & KEY_LEFT) add("left");
    if (word & KEY_RIGHT) add("right");
    if (word & KEY_JUMP) add("z");
    return s.empty() ? "-" : s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: velmora-replay-search STAGE OUT.txt [--route coin,goal|X,Y:...] [--max N] [--weight W]\n"
                     "                             [--comment TEXT] [--goal-stage N]   (run in the game folder)\n");
        return 2;
    }
    const int stage = std::atoi(argv[1]);
    const std::string outPath = argv[2];
    std::string routeText = "coin,goal";
    long maxExpand = 400000;
    double weight = 0.3;
    std::string comment;
    int goalStage = -1;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--route") routeText = argv[i + 1];
        else if (a == "--max") maxExpand = std::atol(argv[i + 1]);
        else if (a == "--weight") weight = std::atof(argv[i + 1]);
        else if (a == "--comment") comment = argv[i + 1];
        else if (a == "--goal-stage") goalStage = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    auto search = std::make_unique<Search>();
    Search& s = *search;
    s.goalStage = goalStage;
    SearchWorld& w = s.world;
    FolderStageReader reader("data2");
    w.beginRun(readStage(reader, stage), 0);
    for (int i = 0; i < w.objectCount; ++i)
        if (Search::dynamic(*w.objects[i].type)) s.dynIndex.push_back(i);

    std::stringstream rs(routeText);
    std::string part;
    while (std::getline(rs, part, ',')) {
        Waypoint wp;
        if (part == "coin" || part == "goal") {
            wp.kind = part == "coin" ? Waypoint::COIN : Waypoint::GOAL;
            if (!objectCentre(w, part == "coin", wp.x, wp.y)) {
                std::fprintf(stderr, "stage %d has no %s\n", stage, part.c_str());
                return 1;
            }
        } else {
            const auto colon = part.find(':');
            if (colon == std::string::npos) {
                std::fprintf(stderr, "a waypoint is coin, goal or X:Y\n");
                return 2;
            }
            wp.x = std::atof(part.substr(0, colon).c_str());
            wp.y = std::atof(part.substr(colon + 1).c_str());
        }
        s.route.push_back(wp);
    }
    if (goalStage >= 0) {
        // Aim at the goal that opens the named stage.
        for (int i = 0; i < w.objectCount; ++i) {
            const BlockType& t = *w.objects[i].type;
            if (t.target == goalStage)
                for (Waypoint& wp : s.route)
                    if (wp.kind == Waypoint::GOAL) {
                        wp.x = w.objects[i].x + t.boxX + t.boxW / 2.0;
                        wp.y = w.objects[i].y + t.boxY + t.boxH / 2.0;
                    }
        }
    }

    // The start panel: frames 0..59 with no keys.
    for (int f = 0; f < START_PANEL_FRAMES; ++f) w.step(0);

    std::vector<Node> nodes;
    nodes.reserve(1 << 16);
    nodes.emplace_back();
    s.save(nodes[0]);
    std::memcpy(nodes[0].input, w.input(), sizeof nodes[0].input);
    nodes[0].frame = START_PANEL_FRAMES;
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    std::unordered_set<std::uint64_t> seen;
    auto priority = [&](const Node& n) {
        return (static_cast<double>(s.route.size()) - n.waypoint) * 100000.0 + s.distance(n) + weight * n.frame;
    };
    open.push({priority(nodes[0]), 0});
    seen.insert(s.key(nodes[0]));

    static const std::uint32_t MOVES[] = {KEY_RIGHT, KEY_LEFT, 0};
    static const int LENGTHS[] = {3, 8, 16};
    const auto t0 = std::chrono::steady_clock::now();
    long expanded = 0;
    int found = -1;
    double bestDist = 1e18, bestX = 0, bestY = 0;
    int bestNode = 0;
    while (!open.empty() && expanded < maxExpand && found < 0) {
        const int cur = open.top().second;
        open.pop();
        ++expanded;
        for (std::uint32_t move : MOVES) {
            for (int jump = 0; jump < 2 && found < 0; ++jump) {
                for (int len : LENGTHS) {
                    s.restore(nodes[cur]);
                    const std::uint32_t word = move | (jump ? KEY_JUMP : 0);
                    bool dead = false;
                    int f = 0;
                    for (; f < len; ++f) {
                        w.step(f == 0 ? word : (word & ~KEY_JUMP));
                        if (w.run.phase == PHASE_DEATH || w.run.chara.state == CHARA_DEAD) {
                            dead = true;
                            break;
                        }
                        if (w.run.phase == PHASE_GOAL) {
                            ++f;
                            break;
                        }
                    }
                    if (dead) continue;
                    if (w.run.phase == PHASE_GOAL) {
                        const int opened = w.run.nextStage;
                        const bool coin = w.run.coinFlag == 1;
                        if (!coin || (goalStage >= 0 && opened != goalStage)) continue;
                    }
                    Node n;
                    n.parent = cur;
                    n.word = word;
                    n.length = f;
                    n.frame = nodes[cur].frame + f;
                    n.waypoint = nodes[cur].waypoint;
                    s.save(n);
                    std::memcpy(n.input, w.input(), sizeof n.input);
                    s.advance(n);
                    if (w.run.phase == PHASE_GOAL) {
                        nodes.push_back(std::move(n));
                        found = static_cast<int>(nodes.size()) - 1;
                        break;
                    }
                    const std::uint64_t k = s.key(n);
                    if (!seen.insert(k).second) continue;
                    const double d = s.distance(n) + (static_cast<double>(s.route.size()) - n.waypoint) * 100000.0;
                    if (d < bestDist) {
                        bestDist = d;
                        bestNode = static_cast<int>(nodes.size());
                        bestX = n.run.chara.x;
                        bestY = n.run.chara.y;
                    }
                    const double p = priority(n);
                    nodes.push_back(std::move(n));
                    open.push({p, static_cast<int>(nodes.size()) - 1});
                }
            }
        }
        if (expanded % 20000 == 0)
            std::fprintf(stderr, "expanded %ld, %zu states, closest %.0f at (%.0f, %.0f)\n", expanded, nodes.size(),
                         bestDist, bestX, bestY);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool partial = found < 0;
    if (partial) {
        // The way to the closest state, for a look at where it gets stuck.
        found = bestNode;
        std::fprintf(stderr, "no route after %ld expansions (%.1f s); closest %.0f px from the next waypoint, at (%.0f, %.0f)\n",
                     expanded, secs, bestDist, bestX, bestY);
    }

    std::vector<int> chain;
    for (int i = found; i > 0; i = nodes[i].parent) chain.push_back(i);
    std::ofstream out(partial ? outPath + ".partial" : outPath, std::ios::binary);
    if (!comment.empty()) out << "# " << comment << "\n";
    out << "# Stage " << stage << ": found by velmora-replay-search; takes the coin, reaches the goal, confirms the clear.\n";
    std::uint32_t held = ~0u;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Node& n = nodes[*it];
        const int start = n.frame - n.length;
        if (n.word & KEY_JUMP) {
            out << start << " " << keysText(n.word) << "\n";
            held = n.word;
            if (n.length > 1) {
                out << start + 1 << " " << keysText(n.word & ~KEY_JUMP) << "\n";
                held = n.word & ~KEY_JUMP;
            }
        } else if (n.word != held) {
            out << start << " " << keysText(n.word) << "\n";
            held = n.word;
        }
    }
    const int goalFrame = nodes[found].frame;
    out << goalFrame << " -\n";
    // The clear panel takes button 1 from its 180th frame.
    out << goalFrame + CLEAR_PANEL_WAIT + 10 << " z\n";
    out << goalFrame + CLEAR_PANEL_WAIT + 11 << " -\n";
    if (partial) return 1;
    std::printf("found in %ld expansions (%.1f s): goal at frame %d, %zu segments -> %s\n", expanded, secs, goalFrame,
                chain.size(), outPath.c_str());
    return 0;
}
