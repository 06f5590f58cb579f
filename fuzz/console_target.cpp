// Arbitrary lines for the command console. The input's first line is the
// command; whatever follows is written to an image file in the scratch
// folder, and the word "@rom" in the line stands for that file's path, so
// "loadrom @rom" loads the fuzzer's own bytes. Lines that end the program
// (quit, exit) are left out, and so are randomize counts beyond what a test
// run can wait for.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core.h"
#include "fuzz_support.h"

namespace {

bool endsOrStalls(const std::string& line) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "quit" || first == "exit") return true;
    if (first == "randomize") return std::strtol(second.c_str(), nullptr, 10) > 100000;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    std::string line = input.substr(0, newline);
    if (endsOrStalls(line)) return 0;
    const std::string rest = newline == std::string::npos ? "" : input.substr(newline + 1);
    const std::string path =
        fuzz_support::writeScratchFile("rom.nes", reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    for (size_t at = line.find("@rom"); at != std::string::npos; at = line.find("@rom", at + path.size()))
        line.replace(at, 4, path);

    Core core;
    Cart startup("");
    core.connectCart(&startup);
    core.setController1(STANDARD);
    core.fullReset();
    core.parseCommand(line);
    for (int i = 0; i < 100 && !core.cpu.clock(); i++) {
    }
    return 0;
}
