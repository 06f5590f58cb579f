// The web page's way into the machine: C functions the page's script calls
// through WebAssembly. They load a ROM from bytes, run a frame with both
// pads, hand over the picture (as the canvas's RGBA bytes) and the samples,
// keep the save slots and write and read state files, and leave the message
// to show after each of these in lastMessage.

#include <emscripten/emscripten.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "state_keeper.h"
#include "timing.h"

namespace {

constexpr uint32_t YELLOW = 0xFFFFFF00;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t RED = 0xFFFF0000;
constexpr int PIXELS = Composite::WIDTH * Composite::HEIGHT;

struct Page {
    Machine machine;
    std::unique_ptr<Cart> cart;
    StateKeeper states{machine};
    int slot = 0;
    std::vector<uint8_t> state;  // the state last saved for download
    std::array<uint32_t, PIXELS> rgba{};
    std::vector<int16_t> samples;
    std::string message;
    uint32_t colour = YELLOW;
    char hash[17] = {};

    void say(std::string text, uint32_t textColour) {
        message = std::move(text);
        colour = textColour;
    }
};

Page& page() {
    static Page thePage;
    return thePage;
}

}  // namespace

extern "C" {

// Loads the ROM image's bytes; a ROM that does not load leaves the game that
// was running as it was.
EMSCRIPTEN_KEEPALIVE int lv_load(const uint8_t* data, int size, const char* name) {
    Page& p = page();
    // The loader reads a file: the bytes become one in the module's memory file system.
    const std::string path = std::string("/") + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, static_cast<size_t>(size), file);
        std::fclose(file);
    }
    auto cart = std::make_unique<Cart>(path);
    std::remove(path.c_str());
    cart->filename = name;
    if (cart->blank) {
        const char* reason = cart->loadStatus == Cart::LOAD_UNSUPPORTED_MAPPER ? "Unsupported mapper: "
                                                                               : "Invalid ROM format: ";
        p.say(reason + cart->filename, RED);
        return 0;
    }
    p.say("ROM loaded: " + cart->filename, GREEN);
    p.cart = std::move(cart);
    p.machine.insertCart(p.cart.get());
    p.machine.controller1 = Controller(STANDARD);
    p.machine.controller2 = Controller(STANDARD);
    p.machine.fullReset();
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* lv_message() { return page().message.c_str(); }
EMSCRIPTEN_KEEPALIVE uint32_t lv_message_colour() { return page().colour; }

// The audio unit makes deviceRate / 60 samples for each frame shown: a
// frame of the console lasts 1/60.0988 s of emulated time, and the page
// shows 60 a second.
EMSCRIPTEN_KEEPALIVE void lv_set_sample_rate(double deviceRate) {
    const double consoleFrameCycles = (341.0 * 262.0 - 0.5) / 3.0;
    page().machine.apu.setSampleRate(deviceRate / 60.0 * (timing::CPU_CLOCK_HZ / consoleFrameCycles));
}

// Runs a frame with the pads' bytes (bit 0 A ... bit 7 Right) and takes its samples.
EMSCRIPTEN_KEEPALIVE int lv_run_frame(int pad1, int pad2) {
    Page& p = page();
    p.machine.controller1.setState(static_cast<uint8_t>(pad1));
    p.machine.controller2.setState(static_cast<uint8_t>(pad2));
    const bool ended = p.machine.runFrame();
    const auto& made = p.machine.apu.getAudioBuffer();
    p.samples.assign(made.begin(), made.end());
    return ended;
}

EMSCRIPTEN_KEEPALIVE const int16_t* lv_samples() { return page().samples.data(); }
EMSCRIPTEN_KEEPALIVE int lv_sample_count() { return static_cast<int>(page().samples.size()); }

// The frame buffer's 0xAARRGGBB words as the canvas takes them: R, G, B, A bytes.
EMSCRIPTEN_KEEPALIVE const uint32_t* lv_picture() {
    Page& p = page();
    const uint32_t* argb = p.machine.comp.getBuffer();
    for (int i = 0; i < PIXELS; i++) {
        const uint32_t c = argb[i];
        p.rgba[i] = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
    }
    return p.rgba.data();
}

EMSCRIPTEN_KEEPALIVE const char* lv_frame_hash() {
    Page& p = page();
    std::snprintf(p.hash, sizeof p.hash, "%016" PRIx64, p.machine.frameChecksum());
    return p.hash;
}

// Saved states: the slots 0-9 in memory, and states as files for the page
// to download and to load.
EMSCRIPTEN_KEEPALIVE void lv_choose_slot(int slot) {
    Page& p = page();
    p.slot = slot;
    p.say("Slot " + std::to_string(slot), YELLOW);
}

EMSCRIPTEN_KEEPALIVE void lv_save_slot() {
    Page& p = page();
    p.states.saveSlot(p.slot);
    p.say("State saved: slot " + std::to_string(p.slot), GREEN);
}

namespace {
// A state holds no picture: the frame after it is run and shown, and the
// machine put back, so that a paused game shows it at once.
void reportStateLoad(StateLoad result, const std::string& from) {
    if (result == StateLoad::LOADED) page().states.showAhead(1);
    switch (result) {
        case StateLoad::LOADED:
            return page().say("State loaded: " + from, GREEN);
        case StateLoad::OTHER_GAME:
            return page().say("State is for another game: " + from, RED);
        default:
            return page().say("Invalid state file: " + from, RED);
    }
}
}  // namespace

EMSCRIPTEN_KEEPALIVE int lv_load_slot() {
    Page& p = page();
    if (p.states.slotEmpty(p.slot)) {
        p.say("Slot " + std::to_string(p.slot) + " is empty", YELLOW);
        return 0;
    }
    const StateLoad result = p.states.loadSlot(p.slot);
    reportStateLoad(result, "slot " + std::to_string(p.slot));
    return result == StateLoad::LOADED;
}

// The machine's state for a file; lv_state_size() bytes long.
EMSCRIPTEN_KEEPALIVE const uint8_t* lv_save_state(const char* file) {
    Page& p = page();
    p.machine.saveState(p.state);
    p.say(std::string("State saved: ") + file, GREEN);
    return p.state.data();
}
EMSCRIPTEN_KEEPALIVE int lv_state_size() { return static_cast<int>(page().state.size()); }

EMSCRIPTEN_KEEPALIVE int lv_load_state(const uint8_t* data, int size, const char* file) {
    const StateLoad result = page().machine.loadState(data, static_cast<size_t>(size));
    reportStateLoad(result, file);
    return result == StateLoad::LOADED;
}

EMSCRIPTEN_KEEPALIVE void lv_reset() { page().machine.reset(); }
EMSCRIPTEN_KEEPALIVE void lv_power() { page().machine.fullReset(); }

}  // extern "C"
