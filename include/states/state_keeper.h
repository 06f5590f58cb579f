// Save slots, state files, the rewind history and run-ahead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "states/state_history.h"

// What the emulator does with the machine's saved states: the save slots,
// states written to and read from files, the rewind history, and run-ahead,
// which shows frames the machine has not reached yet. Between calls the
// machine is always the real one: a state taken for a moment is put back.
class StateKeeper {
public:
    static constexpr int SLOTS = 10;
    // The longest a state file may be; states are far smaller.
    static constexpr size_t MAX_FILE_SIZE = size_t{16} << 20;

    explicit StateKeeper(Machine& machine) : machine(machine) {}
    StateKeeper(const StateKeeper&) = delete;
    StateKeeper& operator=(const StateKeeper&) = delete;

    // Slots 0 to SLOTS - 1, kept in memory for the run.
    void saveSlot(int slot);
    bool slotEmpty(int slot) const;
    // An empty slot loads nothing (INVALID).
    StateLoad loadSlot(int slot);

    // Writes the machine's state to a file (Files::Writer: an existing file
    // is replaced only by a whole new state); false, with the system's reason, when it
    // cannot be written.
    static bool saveFile(Machine& machine, const std::string& path, std::string& reason);
    // A file that cannot be read, or is larger than any state, is INVALID;
    // a missing one FILE_NOT_FOUND, a FIFO or a device NOT_REGULAR_FILE.
    static StateLoad loadFile(Machine& machine, const std::string& path);
    // Rewinding: record() keeps the machine's state as a frame begins (its
    // input set); stepBack() takes the machine back to the start of the
    // newest frame kept and draws that frame's picture again, as it was, by
    // running it from there silently and going back; false when nothing is
    // left. forget() drops the history (another game is in the slot).
    void record();
    bool stepBack();
    void forget() { history.clear(); }

    // Runs `frames` frames beyond the machine's, with the input it has and
    // without making samples, then puts the machine back: the renderer's
    // buffer shows the last of them.
    void showAhead(int frames);
    // Draws the picture of the frame that began at `frameStart` (a state
    // saved as it began, its input set) by running it silently from there,
    // then puts the machine back as it is.
    void redraw(const std::vector<uint8_t>& frameStart);

private:
    // Runs frames from the machine's state and puts it back.
    void runAndReturn(int frames);

    Machine& machine;
    std::array<std::vector<uint8_t>, SLOTS> slots;
    std::vector<uint8_t> scratch;  // a state saved for a moment
    StateHistory history;
};
