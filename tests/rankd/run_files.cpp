#include "run_files.h"

#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "rankd_harness.h"
#include "support/temp_game.h"

namespace rankd_test {

namespace {

namespace fs = std::filesystem;

long long headerNumber(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("# " + key + " (\\d+)"))) return -1;
    return std::stoll(m[1]);
}

// The header lines and the input lines of a run file.
void split(const std::string& text, std::string& header, std::vector<std::pair<long long, std::string>>& input) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            header += line + "\n";
            continue;
        }
        std::istringstream ls(line);
        long long frame = 0;
        std::string keys;
        ls >> frame >> keys;
        input.emplace_back(frame, keys);
    }
}

std::string join(const std::string& header, const std::vector<std::pair<long long, std::string>>& input) {
    std::string out = header;
    for (const auto& [frame, keys] : input) out += std::to_string(frame) + " " + keys + "\n";
    return out;
}

StageZeroRuns make() {
    StageZeroRuns r;
    testing_support::TempGame game;
    const fs::path replay = fs::path(SOURCE_DIR) / "tests" / "replays" / "stage0.txt";
    const testing_support::RunResult played = game.run({"--stage", "0", "--frames", "760", "--input", replay.string()});
    r.clear = testing_support::readFile(game.path() / "runs" / "stage0.txt");
    if (played.exitCode != 0 || r.clear.empty()) {
        r.error = "the game kept no run of stage 0: " + played.out;
        return r;
    }
    r.frames = headerNumber(r.clear, "time");
    std::smatch m;
    if (std::regex_search(r.clear, m, std::regex("# fingerprint ([0-9a-f]+)"))) r.fingerprint = m[1];

    std::string header;
    std::vector<std::pair<long long, std::string>> input;
    split(r.clear, header, input);
    const long long end = input.back().first;  // the frame of the clear, where the input ends
    // A variant's header claims what it plays, as the game's own would.
    auto claiming = [&](long long time, long long frames) {
        return withHeader(withHeader(header, "time", std::to_string(time)), "frames", std::to_string(frames));
    };
    // Everything half a second later: the same path, 30 frames more.
    std::vector<std::pair<long long, std::string>> later = {{0, "-"}};
    for (const auto& [frame, keys] : input) later.emplace_back(frame + 30, keys);
    r.slowerFrames = r.frames + 30;
    r.slower = join(claiming(r.slowerFrames, end + 30), later);
    // The last jump is the one up to the coin: without it the run goes
    // straight on to the goal, three frames sooner.
    std::vector<std::pair<long long, std::string>> straight;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (i + 3 != input.size() && i + 2 != input.size()) straight.push_back(input[i]);
    straight.back().first = end - 3;
    r.fasterFrames = r.frames - 3;
    r.faster = join(claiming(r.fasterFrames, end - 3), straight);
    // The same clear, its input running on for 40 frames past the goal.
    std::vector<std::pair<long long, std::string>> onward = input;
    onward.back().second = "button:right";
    onward.emplace_back(end + 40, "-");
    r.afterClear = join(claiming(r.frames, end + 40), onward);
    // The last lines gone: the input ends well before the goal.
    input.resize(input.size() - 3);
    r.cut = join(header, input);
    r.dies = "# velmora run\n# stage 4\n# chara 0\n# version 0.1.0\n# floats 0\n0 button:right\n1500 -\n";
    return r;
}

}  // namespace

const StageZeroRuns& stageZeroRuns() {
    static const StageZeroRuns runs = make();
    return runs;
}

std::string withHeader(std::string text, const std::string& key, const std::string& value) {
    const std::size_t at = text.find("# " + key + " ");
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, "# " + key + " " + value);
}

std::string runForm(const std::string& id, const std::string& password, const std::string& run) {
    return "id=" + percentEncode(id) + "&password=" + percentEncode(password) + "&run=" + percentEncode(run);
}

}  // namespace rankd_test
