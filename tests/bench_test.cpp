#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "file_support.h"
#include "machine/fnv.h"
#include "process_support.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr int FRAMES = 30;

// What the benchmark prints after each key on the line that starts with
// it ("" for a key it did not print), all "" if it failed.
std::vector<std::string> benchLines(const std::string& rom, const std::string& options,
                                    const std::vector<std::string>& keys) {
    const std::string command =
        std::string(LUMAVOX_BENCH) + " " + rom + " " + std::to_string(FRAMES) + " " + options;
    std::vector<std::string> found(keys.size());
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return found;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        const std::string text = line;
        for (size_t k = 0; k < keys.size(); k++)
            if (text.rfind(keys[k], 0) == 0) found[k] = text.substr(keys[k].size());
    }
    if (pclose(out) != 0) return std::vector<std::string>(keys.size());
    return found;
}

// The checksum line the benchmark prints, or "" if it failed.
std::string benchChecksum(const std::string& rom) {
    return benchLines(rom, "", {"frame checksum: "})[0].substr(0, 16);
}

}  // namespace

// The benchmark runs the library's Machine and prints the checksum of the
// picture it ends on.
TEST(Benchmark, ReportsTheChecksumOfTheLastFrame) {
    const std::string rom = romPath("demo");
    Machine machine(rom);
    ASSERT_TRUE(machine.runFrames(FRAMES));
    EXPECT_EQ(benchChecksum(rom), hashText(machine.frameChecksum()));
}

// Recording the rewind history and timing a state's round trip leave the
// run as it was, and each reports.
TEST(Benchmark, RecordsTheHistoryAndTimesStatesWithoutChangingTheRun) {
    const std::string rom = romPath("demo");
    Machine machine(rom);
    ASSERT_TRUE(machine.runFrames(FRAMES));
    const std::vector<std::string> lines = benchLines(
        rom, "--history --state-time", {"frame checksum: ", "history: ", "state saved and loaded: "});
    EXPECT_EQ(lines[0].substr(0, 16), hashText(machine.frameChecksum()));
    EXPECT_NE(lines[1].find(std::to_string(FRAMES) + " states"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("bytes per minute"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" us ("), std::string::npos) << lines[2];
}

// --help prints the usage line; an option it does not know, or a ROM that
// is no regular file (a FIFO would be waited on for ever), is refused at once.
TEST(Benchmark, HelpUsageAndFilesItCannotRead) {
    file_support::ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/fifo.nes";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string usage = std::string("usage: ") + LUMAVOX_BENCH + " ROM [FRAMES]";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // how it starts
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"--fast", romPath("demo")}, 2, "", usage},
        {{fifo}, 1, "", "Not a regular file: " + fifo + "\n"},
        {{"/no/such/game.nes"}, 1, "", "File not found: /no/such/game.nes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const process_support::ProgramRun run = process_support::runProgram(LUMAVOX_BENCH, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
}
