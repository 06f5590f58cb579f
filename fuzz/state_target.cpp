// Arbitrary bytes as a saved state, offered to a machine two frames into a
// fixed program that keeps the audio unit, the PPU, the pad and both kinds
// of cartridge RAM busy (state_machine.h). A state the loader refuses must
// leave the machine exactly as it was; a state it takes must save again to
// one that loads and saves the same, and the machine must run on from it
// (every frame ends, its samples are taken).

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/machine.h"
#include "state_machine.h"

using namespace state_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine machine(imagePath());
    if (machine.cart->blank || !runFrames(machine, FRAMES_BEFORE)) std::abort();
    std::vector<uint8_t> before;
    machine.saveState(before);

    if (machine.loadState(data, size) != StateLoad::LOADED) {
        std::vector<uint8_t> after;
        machine.saveState(after);
        if (after != before) std::abort();  // a refused state changed the machine
        return 0;
    }
    std::vector<uint8_t> loaded;
    machine.saveState(loaded);
    if (machine.loadState(loaded) != StateLoad::LOADED) std::abort();
    std::vector<uint8_t> again;
    machine.saveState(again);
    if (again != loaded) std::abort();
    if (!runFrames(machine, FRAMES_AFTER)) std::abort();
    return 0;
}
