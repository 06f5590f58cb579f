// Core's saved-state glue: the slots, state files and run-ahead as the
// keys and the console use them, and the messages that report them.
#include <algorithm>

#include "core.h"

void Core::commandChooseSlot(int slot) {
    stateSlot = slot;
    addMessage(Session::slotChosenMessage(slot), YELLOW, MESSAGE_TIME);
}

void Core::commandSaveSlot() {
    states.saveSlot(stateSlot);
    addMessage(Session::slotSavedMessage(stateSlot), GREEN, MESSAGE_TIME);
}

void Core::commandLoadSlot() {
    if (stateLoadRefused()) return;
    if (states.slotEmpty(stateSlot)) {
        addMessage(Session::slotEmptyMessage(stateSlot), YELLOW, MESSAGE_TIME);
        return;
    }
    reportStateLoad(states.loadSlot(stateSlot), "slot " + std::to_string(stateSlot));
}

void Core::commandSaveState(const std::string& file) {
    std::string reason;
    if (StateKeeper::saveFile(*this, file, reason))
        addMessage(Session::stateSavedMessage(file), GREEN, MESSAGE_TIME);
    else
        addMessage("Could not save state: " + reason, RED, MESSAGE_TIME);
}

void Core::commandLoadState(const std::string& file) {
    if (stateLoadRefused()) return;
    reportStateLoad(StateKeeper::loadFile(*this, file), file);
}

bool Core::stateLoadRefused() {
    if (recording()) addMessage("Cannot load a state while recording", RED, MESSAGE_TIME);
    if (replaying()) addMessage("Cannot load a state while replaying", RED, MESSAGE_TIME);
    return recording() || replaying();
}

void Core::reportStateLoad(StateLoad result, const std::string& from) {
    const bool loaded = result == StateLoad::LOADED;
    addMessage(stateLoadMessage(result, from), loaded ? GREEN : RED, MESSAGE_TIME);
    if (loaded) showLoadedState();
}

// A state holds no picture: the frame after it is run and shown, and the
// machine put back, as run-ahead does (so a paused game shows it at once).
void Core::showLoadedState() { states.showAhead(std::max(1, runAhead)); }

void Core::commandSetRunAhead(int frames) {
    runAhead = frames;
    addMessage("Run-ahead: " + std::to_string(frames) + " frames", YELLOW, MESSAGE_TIME);
}
