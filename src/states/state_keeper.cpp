// Save slots, state files, the rewind history and run-ahead.
#include "states/state_keeper.h"

#include "files/files.h"

// Keeps whole machine states in slots, files and a rewind history, and shows frames without moving
// the machine on. Stepping back, run-ahead and redrawing share one buffer, scratch: each first
// puts there the state to come back to, then runAndReturn runs frames and loads it again.
// Recording reuses the same buffer, so scratch holds nothing from one call to the next.
void StateKeeper::saveSlot(int slot) { machine.saveState(slots.at(static_cast<size_t>(slot))); }

bool StateKeeper::slotEmpty(int slot) const { return slots.at(static_cast<size_t>(slot)).empty(); }

// slotEmpty has already checked the number through at(), so plain indexing is enough after it. An
// empty slot answers INVALID and leaves the machine untouched.
StateLoad StateKeeper::loadSlot(int slot) {
    if (slotEmpty(slot)) return StateLoad::INVALID;
    return machine.loadState(slots[static_cast<size_t>(slot)]);
}

bool StateKeeper::saveFile(Machine& machine, const std::string& path, std::string& reason) {
    std::vector<uint8_t> state;
    machine.saveState(state);
    return Files::writeWhole(path, state.data(), state.size(), reason);
}

StateLoad StateKeeper::loadFile(Machine& machine, const std::string& path) {
    std::vector<uint8_t> bytes;
    switch (Files::readWhole(path, MAX_FILE_SIZE, bytes)) {
        case Files::Read::OK:
            break;
        case Files::Read::NOT_FOUND:
            return StateLoad::FILE_NOT_FOUND;
        case Files::Read::NOT_REGULAR:
            return StateLoad::NOT_REGULAR_FILE;
        default:
            return StateLoad::INVALID;
    }
    return machine.loadState(bytes);
}

void StateKeeper::record() {
    machine.saveState(scratch);
    history.push(scratch);
}

bool StateKeeper::stepBack() {
    // The popped state is loaded to draw its frame and, still in scratch, loaded again afterwards:
    // the picture is that frame's, the machine stands at its start.
    if (!history.pop(scratch) || machine.loadState(scratch) != StateLoad::LOADED) return false;
    runAndReturn(1);
    return true;
}

void StateKeeper::showAhead(int frames) {
    machine.saveState(scratch);
    runAndReturn(frames);
}

void StateKeeper::redraw(const std::vector<uint8_t>& frameStart) {
    // The present must be saved before frameStart replaces it, as this is where runAndReturn comes
    // back to.
    machine.saveState(scratch);
    if (machine.loadState(frameStart) != StateLoad::LOADED) return;
    runAndReturn(1);
}

void StateKeeper::runAndReturn(int frames) {
    const bool sampling = machine.apu.sampleOutput();
    machine.apu.setSampleOutput(false);
    for (int i = 0; i < frames; i++) machine.runFrameUnwatched();
    // Turning samples on starts the output stage afresh: before the load,
    // so that the load gives it back its sample clock and the tails of its
    // last steps.
    machine.apu.setSampleOutput(sampling);
    machine.loadState(scratch);
}
