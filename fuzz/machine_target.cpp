// Arbitrary bytes as a program: placed at $C000 of a one-bank NROM image
// (no pattern banks, so the program can write pattern RAM too), started
// there by the reset vector, and run for a few frames with the pad state
// taken from the input; the audio unit's samples are taken after each frame.
// It runs on the line machine, then on the faithful machine.
//
// Input: mirroring byte, one pad byte per frame, the NMI and IRQ vectors
// (two bytes each, low first), then the program.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "machine/machine.h"

namespace {
constexpr size_t FRAMES = 3;
constexpr size_t HEADER_SIZE = 16;
constexpr size_t PRG_BANK = 16384;
constexpr size_t VECTORS = 0x3FFA;  // offset of the NMI vector in the bank
constexpr size_t PREFIX = 1 + FRAMES + 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PREFIX) return 0;
    const uint8_t mirroring = data[0] & 0x09;  // horizontal, vertical or four-screen
    const uint8_t* pads = data + 1;
    const uint8_t* vectors = pads + FRAMES;
    const uint8_t* program = vectors + 4;
    const size_t programSize = std::min(size - PREFIX, VECTORS);

    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 1, 0, mirroring, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image.resize(HEADER_SIZE + PRG_BANK, 0);
    uint8_t* bank = image.data() + HEADER_SIZE;
    std::copy(program, program + programSize, bank);
    const uint8_t vectorBytes[6] = {vectors[0], vectors[1], 0x00, 0xC0, vectors[2], vectors[3]};
    std::copy(vectorBytes, vectorBytes + 6, bank + VECTORS);

    Machine machine(fuzz_support::writeScratchFile("program.nes", image.data(), image.size()));
    if (machine.cart->blank) std::abort();
    // The same program on both machines: the line machine, then the faithful one.
    for (const MachineModel model : {MachineModel::LINE, MachineModel::FAITHFUL}) {
        machine.chooseModel(model);
        for (size_t frame = 0; frame < FRAMES; frame++) {
            machine.controller1.setState(pads[frame]);
            if (!machine.runFrame()) std::abort();  // every frame must end
            machine.apu.getAudioBuffer();           // the samples, as the emulator takes them
        }
    }
    return 0;
}
