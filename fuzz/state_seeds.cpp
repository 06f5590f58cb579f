// Writes the state target's seeds: states of its machine (state_machine.h)
// saved by this build, at moments that find every part busy in another way,
// each also in the two older layouts the reader upgrades. Run it after a
// part's state changes: fuzz_state_seeds fuzz/corpus/state
//
// The older layouts: sections without a version of their own (a tag, then
// the length); layout 1 also keeps 16 of the output stage's impulses, where
// the audio unit's version 2 keeps 32.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/apu_output.h"
#include "machine/fnv.h"
#include "state_machine.h"
#include "states/state_format.h"

namespace {

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The state in an older layout (1 or 2).
std::vector<uint8_t> inOldLayout(const std::vector<uint8_t>& state, uint32_t layout) {
    std::vector<uint8_t> out(state.begin(), state.begin() + StateFormat::HEADER_SIZE);
    out[4] = static_cast<uint8_t>(layout);
    for (size_t at = StateFormat::HEADER_SIZE; at < state.size();) {
        const uint32_t tag = read32(state, at);
        const size_t length = read32(state, at + 8);
        const size_t contents = at + StateFormat::SECTION_HEADER_SIZE;
        std::vector<uint8_t> kept(state.begin() + contents, state.begin() + contents + length);
        if (layout == 1 && tag == StateFormat::APU) {
            // The impulses end where the output stage's three levels begin.
            const size_t impulsesEnd = kept.size() - 3 * sizeof(float);
            const size_t dropped = (ApuOutput::TAPS - ApuOutput::VERSION1_TAPS) * sizeof(float);
            kept.erase(kept.begin() + (impulsesEnd - dropped), kept.begin() + impulsesEnd);
        }
        put32(out, tag);
        put32(out, static_cast<uint32_t>(kept.size()));
        out.insert(out.end(), kept.begin(), kept.end());
        at = contents + length;
    }
    return out;
}

bool write(const std::string& dir, const std::vector<uint8_t>& bytes) {
    Fnv1a sum;
    sum.addBytes(bytes.data(), bytes.size());
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%016llx", static_cast<unsigned long long>(sum.hash));
    std::FILE* file = std::fopen((dir + name).c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    Machine machine(state_fuzz::imagePath());
    std::vector<uint8_t> state;
    int frame = 0;
    // Frame ends early and late, then states between instructions within a
    // frame, with port 2 empty and then holding a pad.
    for (const int until : {state_fuzz::FRAMES_BEFORE, 3, 5, 8, 13, 21, 30, 45, 61}) {
        if (!state_fuzz::runFrames(machine, until - frame)) return 1;
        frame = until;
        if (frame == 13) machine.controller2 = Controller(STANDARD);
        for (const int instructions : {0, 777, 5000, 12000}) {
            for (int i = 0; i < instructions; i++) machine.cpu.clock();
            machine.saveState(state);
            for (const std::vector<uint8_t>& seed : {state, inOldLayout(state, 2), inOldLayout(state, 1)})
                if (!write(argv[1], seed)) return 1;
        }
    }
    return 0;
}
