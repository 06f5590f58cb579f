// Arbitrary bytes as the headless runner's --input file: its presses are
// read, or the file is refused with a reason.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_support::writeScratchFile("presses.txt", data, size);
    Headless::Options options;
    std::string error;
    const bool parsed = Headless::parse({"--input", path, "game.nes"}, options, error);
    if (parsed == !error.empty()) std::abort();
    for (const Headless::Press& press : options.presses)
        if (parsed && (press.frame < 0 || press.count < 1)) std::abort();
    return 0;
}
