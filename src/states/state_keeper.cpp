// Save slots, state files, the rewind history and run-ahead.
#include "states/state_keeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void StateKeeper::saveSlot(int slot) { machine.saveState(slots.at(static_cast<size_t>(slot))); }

bool StateKeeper::slotEmpty(int slot) const { return slots.at(static_cast<size_t>(slot)).empty(); }

StateLoad StateKeeper::loadSlot(int slot) {
    if (slotEmpty(slot)) return StateLoad::INVALID;
    return machine.loadState(slots[static_cast<size_t>(slot)]);
}

bool StateKeeper::saveFile(Machine& machine, const std::string& path, std::string& reason) {
    std::vector<uint8_t> state;
    machine.saveState(state);
    return writeWhole(path, state.data(), state.size(), reason);
}

bool StateKeeper::writeWhole(const std::string& path, const uint8_t* data, size_t size, std::string& reason) {
    // Written beside the file first and put in its place whole, so that a
    // failed write never leaves half a file where a good one was.
    const std::string part = path + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    int error = written ? 0 : errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    if (!written || error || std::rename(part.c_str(), path.c_str()) != 0) {
        if (!error) error = errno;
        std::remove(part.c_str());
        reason = std::strerror(error ? error : EIO);
        return false;
    }
    return true;
}

StateLoad StateKeeper::loadFile(Machine& machine, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readWhole(path, MAX_FILE_SIZE, bytes)) return StateLoad::INVALID;
    return machine.loadState(bytes);
}

bool StateKeeper::readWhole(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && bytes.size() + got <= maxSize)
        bytes.insert(bytes.end(), block, block + got);
    const bool whole = got == 0 && !std::ferror(file);
    std::fclose(file);
    return whole;
}

void StateKeeper::record() {
    machine.saveState(scratch);
    history.push(scratch);
}

bool StateKeeper::stepBack() {
    if (!history.pop(scratch) || machine.loadState(scratch) != StateLoad::LOADED) return false;
    runAndReturn(1);
    return true;
}

void StateKeeper::showAhead(int frames) {
    machine.saveState(scratch);
    runAndReturn(frames);
}

void StateKeeper::redraw(const std::vector<uint8_t>& frameStart) {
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
