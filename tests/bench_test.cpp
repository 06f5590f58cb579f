#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "test_support.h"

using namespace testing_support;

namespace {

constexpr int FRAMES = 30;

// The checksum line the benchmark prints, or "" if it failed.
std::string benchChecksum(const std::string& rom) {
    const std::string command = std::string(LUMAVOX_BENCH) + " " + rom + " " + std::to_string(FRAMES);
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return "";
    std::string checksum;
    char line[256];
    while (std::fgets(line, sizeof line, out)) {
        const std::string text = line;
        const std::string key = "frame checksum: ";
        if (text.rfind(key, 0) == 0) checksum = text.substr(key.size(), 16);
    }
    return pclose(out) == 0 ? checksum : "";
}

std::string hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

}  // namespace

// The benchmark runs the library's Machine and prints the checksum of the
// picture it ends on.
TEST(Benchmark, ReportsTheChecksumOfTheLastFrame) {
    const std::string rom = romPath("demo");
    Machine machine(rom);
    ASSERT_TRUE(machine.runFrames(FRAMES));
    EXPECT_EQ(benchChecksum(rom), hex(machine.frameChecksum()));
}
