// Arbitrary bytes as a program: wrapped in a valid one- or two-bank NROM
// header (no pattern banks, so the program can write pattern RAM too) and
// run for a few frames with the pad state taken from the input.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "machine.h"

namespace {
constexpr size_t FRAMES = 4;
constexpr size_t PRG_BANK = 16384;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + FRAMES) return 0;
    const uint8_t mirroring = data[0] & 0x09;  // horizontal, vertical or four-screen
    const uint8_t* pads = data + 1;
    const uint8_t* prg = pads + FRAMES;
    const size_t prgSize = std::min(size - 1 - FRAMES, 2 * PRG_BANK);
    const uint8_t banks = prgSize > PRG_BANK ? 2 : 1;

    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, banks, 0, mirroring, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image.insert(image.end(), prg, prg + prgSize);
    lumavox_support::Machine machine(fuzz_support::writeScratchFile("program.nes", image.data(), image.size()));
    if (machine.cart.blank) std::abort();

    for (size_t frame = 0; frame < FRAMES; frame++) {
        machine.controller1.setState(pads[frame]);
        if (!machine.runFrame()) std::abort();  // every frame must end
    }
    return 0;
}
