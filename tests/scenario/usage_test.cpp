// The programs' own word on how to start them: --help prints one line an
// option (every option the man page names) and exits 0; an option nobody
// knows prints the same usage and exits 2 instead of starting anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runProgram;

// "--port" and the like, as a man page writes them ("\-\-port") in the
// lines of its OPTIONS section that start an option, or in lines naming
// the program followed by an option.
std::set<std::string> manOptions(const std::string& page, const std::string& program) {
    std::set<std::string> out;
    std::istringstream in(readFile(fs::path(SOURCE_DIR) / "packaging" / page));
    std::string line, section;
    const std::regex option(R"(\\-\\-([a-z]+(\\-[a-z]+)*))");
    const std::regex named(R"(^\.BI? "?)" + program + R"( \\-\\-([a-z]+(\\-[a-z]+)*))");
    std::smatch m;
    bool optionHead = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
        if (std::regex_search(line, m, named)) out.insert("--" + std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-"));
        // In OPTIONS, the line after .TP names the option.
        if (section == "OPTIONS" && optionHead && std::regex_search(line, m, option))
            out.insert("--" + std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-"));
        optionHead = line == ".TP";
    }
    return out;
}

// The lines of a usage that begin with the option (after indentation).
int linesFor(const std::string& usage, const std::string& option) {
    int n = 0;
    std::istringstream in(usage);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && start > 0 && line.compare(start, option.size(), option) == 0 &&
            (line.size() == start + option.size() || line[start + option.size()] == ' ' ||
             line[start + option.size()] == ','))
            ++n;
    }
    return n;
}

struct Program {
    const char* name;
    const char* bin;
    const char* page;
    std::size_t fewestOptions;  // guards the man page reading itself
};

const Program PROGRAMS[] = {
    {"velmora", VELMORA_BIN, "velmora.6", 1},
    {"velmora-rankd", RANKD_BIN, "velmora-rankd.6", 10},
};

TEST(Usage, HelpListsEveryOptionOfTheManPageOnALineOfItsOwn) {
    testing_support::TempDir g("velmora-usage");
    for (const Program& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        std::set<std::string> options = manOptions(p.page, p.name);
        EXPECT_GE(options.size(), p.fewestOptions);
        options.insert("--help");
        for (const char* flag : {"--help", "-h"}) {
            const auto r = runProgram(g.path(), {p.bin, flag}, false);
            EXPECT_EQ(r.exitCode, 0) << flag;
            EXPECT_EQ(r.out.rfind(std::string("usage: ") + p.name, 0), 0u) << r.out;
            for (const std::string& o : options) EXPECT_EQ(linesFor(r.out, o), 1) << o << " in\n" << r.out;
        }
    }
}

TEST(Usage, AnUnknownOptionPrintsTheUsageAndExitsTwo) {
    testing_support::TempDir g("velmora-usage");
    for (const Program& p : PROGRAMS) {
        for (const char* bad : {"--bogus", "-x", "stage3"}) {
            SCOPED_TRACE(std::string(p.name) + " " + bad);
            const auto r = runProgram(g.path(), {p.bin, bad});
            EXPECT_EQ(r.exitCode, 2) << r.out;
            EXPECT_NE(r.out.find(bad), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(std::string("usage: ") + p.name), std::string::npos) << r.out;
            EXPECT_EQ(linesFor(r.out, "--help"), 1) << r.out;
        }
    }
}

}  // namespace
