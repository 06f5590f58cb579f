// The session every front end stands on: loads, frames with the pads, the
// frame's samples, and the messages that report loads and states.
#include "session/session.h"

namespace {
// The red message that names a cartridge which could not be loaded starts with this.
std::string loadFailurePrefix(int loadStatus) {
    switch (loadStatus) {
        case Cart::LOAD_FILE_NOT_FOUND:
            return "File not found: ";
        case Cart::LOAD_INVALID_FORMAT:
            return "Invalid ROM format: ";
        case Cart::LOAD_UNSUPPORTED_MAPPER:
            return "Unsupported mapper: ";
        default:
            return "Empty ROM: ";
    }
}
}  // namespace

bool Session::loadFile(const std::string& path) { return take(std::make_unique<Cart>(path)); }

bool Session::loadBytes(const uint8_t* data, size_t size, const std::string& name) {
    return take(std::make_unique<Cart>(data, size, name));
}

bool Session::take(std::unique_ptr<Cart> loaded) {
    lastLoadMessage = loadMessage(*loaded);
    if (loaded->loadStatus != Cart::LOAD_SUCCESS) return false;
    insertCart(loaded.get());
    // The cartridge of an earlier load is released only now that nothing points at it.
    ownedCart = std::move(loaded);
    states.forget();
    return true;
}

std::string Session::loadMessage(const Cart& cart) {
    if (!cart.blank) return "ROM loaded: " + cart.filename;
    return loadFailurePrefix(cart.loadStatus) + cart.filename;
}

std::string Session::stateLoadMessage(StateLoad result, const std::string& from) {
    switch (result) {
        case StateLoad::LOADED:
            return "State loaded: " + from;
        case StateLoad::OTHER_GAME:
            return "State is for another game: " + from;
        default:
            return "Invalid state file: " + from;
    }
}

std::string Session::slotChosenMessage(int slot) { return "Slot " + std::to_string(slot); }

std::string Session::slotSavedMessage(int slot) { return "State saved: slot " + std::to_string(slot); }

std::string Session::slotEmptyMessage(int slot) { return "Slot " + std::to_string(slot) + " is empty"; }

std::string Session::stateSavedMessage(const std::string& file) { return "State saved: " + file; }

bool Session::runFrame(uint8_t pad1, uint8_t pad2, int ahead) {
    controller1.setState(pad1);
    controller2.setState(pad2);
    // The frame's start, its input set, is where rewinding comes back to.
    if (recordHistory) states.record();
    const bool ended = runFrame();
    // Taken before run-ahead, whose state load drops samples not yet taken.
    const std::vector<int16_t>& made = apu.getAudioBuffer();
    samples.insert(samples.end(), made.begin(), made.end());
    if (ended && ahead > 0) states.showAhead(ahead);
    return ended;
}

void Session::takeSamples(std::vector<int16_t>& out) {
    out.swap(samples);
    samples.clear();
}
