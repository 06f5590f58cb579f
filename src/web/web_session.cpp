// The web page's way into the machine: C functions a player's script calls
// through WebAssembly (each player on a page has an instance of its own).
// They load a ROM from bytes, run a frame with both pads and their turbo
// buttons, hand over the picture (as the canvas's RGBA bytes), the samples,
// the game's fingerprint and its cartridge RAM, write and read the states of
// the save slots and of files, choose the machine (faithful or line), plug
// the Zapper into port 2 and aim and fire it, and
// leave the message to show after each of these for lv_message().

#include <emscripten/emscripten.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/fnv.h"
#include "machine/timing.h"
#include "session/session.h"
#include "session/turbo.h"

namespace {

constexpr uint32_t YELLOW = 0xFFFFFF00;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t RED = 0xFFFF0000;
constexpr int PIXELS = Session::PICTURE_WIDTH * Session::PICTURE_HEIGHT;

struct Page {
    Session session;
    Turbo turbo;
    int slot = 0;
    std::vector<uint8_t> state;  // the state last saved, for a file or a slot
    std::array<uint32_t, PIXELS> rgba{};
    std::vector<int16_t> samples;
    std::string message;
    uint32_t colour = YELLOW;
    std::string note;  // the last load's second line (Session::loadNote)
    uint32_t noteColour = YELLOW;
    std::string hash;  // the frame hash last asked for
    // The machine a game starts on: the faithful one unless the page chooses the line machine.
    MachineModel model = MachineModel::FAITHFUL;
    // What port 2 holds for every game: a pad, or the Zapper.
    ControllerType port2 = STANDARD;
    bool gameLoaded = false;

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

// Loads the ROM image's bytes and starts it with a pad in each port; a ROM
// that does not load leaves the game that was running as it was.
EMSCRIPTEN_KEEPALIVE int lv_load(const uint8_t* data, int size, const char* name) {
    Session& session = page().session;
    const bool loaded = session.loadBytes(data, static_cast<size_t>(size), name);
    page().say(session.loadMessage(), loaded ? GREEN : RED);
    page().note = session.loadNote();
    page().noteColour = loaded ? YELLOW : RED;
    if (!loaded) return 0;
    page().gameLoaded = true;
    session.setController1(STANDARD);
    session.setController2(page().port2);
    session.chooseModel(page().model);
    session.fullReset();
    return 1;
}

// The machine games start on from now on: 1 the faithful one, 0 the line
// machine. The game that runs starts again on it, from its power-on.
EMSCRIPTEN_KEEPALIVE void lv_choose_machine(int faithful) {
    Page& p = page();
    p.model = faithful ? MachineModel::FAITHFUL : MachineModel::LINE;
    if (!p.gameLoaded) return;
    p.session.chooseModel(p.model);
    p.session.fullReset();
}

// Port 2 holds the Zapper (1) or a pad (0), for this game and the next.
EMSCRIPTEN_KEEPALIVE void lv_plug_zapper(int zapper) {
    Page& p = page();
    p.port2 = zapper ? ZAPPER : STANDARD;
    p.session.setController2(p.port2);
    p.say(Session::port2Message(p.port2), YELLOW);
}

// Aims the Zapper at a pixel of the picture (x 0-255, y 0-239; any other
// point aims it off the picture) with its trigger pulled or not, from the
// next frame on.
EMSCRIPTEN_KEEPALIVE void lv_zapper(int x, int y, int pulled) {
    Session& session = page().session;
    session.aimZapper(x, y);
    session.pullZapperTrigger(pulled != 0);
}

// The machine that runs the game: 1 the faithful one, 0 the line machine.
EMSCRIPTEN_KEEPALIVE int lv_machine() { return page().session.model() == MachineModel::FAITHFUL; }

// The version, as lumavox --version prints it after "lumavox ".
EMSCRIPTEN_KEEPALIVE const char* lv_version() { return LUMAVOX_VERSION; }

EMSCRIPTEN_KEEPALIVE const char* lv_message() { return page().message.c_str(); }
EMSCRIPTEN_KEEPALIVE uint32_t lv_message_colour() { return page().colour; }
EMSCRIPTEN_KEEPALIVE const char* lv_note() { return page().note.c_str(); }
EMSCRIPTEN_KEEPALIVE uint32_t lv_note_colour() { return page().noteColour; }

// The audio unit makes deviceRate / 60 samples for each frame shown: its
// rate counts in emulated time, in which a frame is a little shorter than
// the page's 1/60 s.
EMSCRIPTEN_KEEPALIVE void lv_set_sample_rate(double deviceRate) {
    constexpr double FRAMES_SHOWN_PER_SECOND = 60.0;
    const double emulatedFramesPerSecond = timing::FRAME_RATE;
    page().session.setSampleRate(deviceRate / FRAMES_SHOWN_PER_SECOND * emulatedFramesPerSecond);
}

// Runs a frame with the pads' bytes (as controller.h lays them out) and takes
// its samples. turbo1 and turbo2 are the turbo buttons held on each pad: A's
// bit for turbo A, B's for turbo B; they press A and B by the session's
// turbo rule, counted in the machine's frames.
EMSCRIPTEN_KEEPALIVE int lv_run_frame(int pad1, int pad2, int turbo1, int turbo2) {
    Page& p = page();
    const uint32_t frame = p.session.frameNumber();
    const uint8_t first = static_cast<uint8_t>(pad1) | p.turbo.pad(static_cast<uint8_t>(turbo1), frame);
    const uint8_t second = static_cast<uint8_t>(pad2) | p.turbo.pad(static_cast<uint8_t>(turbo2), frame);
    const bool ended = p.session.runFrame(first, second);
    p.session.takeSamples(p.samples);
    return ended;
}

// Turbo's presses a second (Turbo::MIN_RATE to MAX_RATE; outside, the nearer end).
EMSCRIPTEN_KEEPALIVE void lv_set_turbo_rate(int rate) { page().turbo.setRate(rate); }
EMSCRIPTEN_KEEPALIVE int lv_turbo_rate() { return page().turbo.rate(); }

EMSCRIPTEN_KEEPALIVE const int16_t* lv_samples() { return page().samples.data(); }
EMSCRIPTEN_KEEPALIVE int lv_sample_count() { return static_cast<int>(page().samples.size()); }

// The frame buffer's 0xAARRGGBB words as the canvas takes them: R, G, B, A bytes.
EMSCRIPTEN_KEEPALIVE const uint32_t* lv_picture() {
    Page& p = page();
    const uint32_t* argb = p.session.picture();
    for (int i = 0; i < PIXELS; i++) {
        const uint32_t c = argb[i];
        p.rgba[i] = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
    }
    return p.rgba.data();
}

EMSCRIPTEN_KEEPALIVE const char* lv_frame_hash() {
    Page& p = page();
    p.hash = hashText(p.session.frameHash());
    return p.hash.c_str();
}

// The running game's fingerprint as hashText writes it (the page keeps its
// slots and cartridge RAM under it), "" without a game.
EMSCRIPTEN_KEEPALIVE const char* lv_game_hash() {
    Page& p = page();
    p.hash = p.gameLoaded ? hashText(p.session.gameHash()) : "";
    return p.hash.c_str();
}

// The cartridge's battery-backed RAM, for the page to keep and to put back
// (null and 0 bytes without one).
EMSCRIPTEN_KEEPALIVE uint8_t* lv_cartridge_ram() { return page().session.cartridgeRam(); }
EMSCRIPTEN_KEEPALIVE int lv_cartridge_ram_size() {
    return static_cast<int>(page().session.cartridgeRamSize());
}

// A CPU read that changes nothing, for scripts that look at the game.
EMSCRIPTEN_KEEPALIVE int lv_peek(int address) { return page().session.peek(static_cast<uint16_t>(address)); }

// Saved states: the slots 0-9, whose states the page keeps (lv_save_slot
// hands over the state, lv_load_slot takes it back), and states as files for
// the page to download and to load.
EMSCRIPTEN_KEEPALIVE void lv_choose_slot(int slot) {
    Page& p = page();
    p.slot = slot;
    p.say(Session::slotChosenMessage(slot), YELLOW);
}

// The state for the slot chosen; lv_state_size() bytes long.
EMSCRIPTEN_KEEPALIVE const uint8_t* lv_save_slot() {
    Page& p = page();
    p.session.saveState(p.state);
    p.say(Session::slotSavedMessage(p.slot), GREEN);
    return p.state.data();
}

namespace {
// A state holds no picture: the frame after it is run and shown, and the
// machine put back, so that a paused game shows it at once.
void reportStateLoad(StateLoad result, const std::string& from) {
    const bool loaded = result == StateLoad::LOADED;
    if (loaded) page().session.states.showAhead(1);
    page().say(Session::stateLoadMessage(result, from), loaded ? GREEN : RED);
}
}  // namespace

// The chosen slot's state, size 0 when the slot is empty.
EMSCRIPTEN_KEEPALIVE int lv_load_slot(const uint8_t* data, int size) {
    Page& p = page();
    if (size == 0) {
        p.say(Session::slotEmptyMessage(p.slot), YELLOW);
        return 0;
    }
    const StateLoad result = p.session.loadState(data, static_cast<size_t>(size));
    reportStateLoad(result, "slot " + std::to_string(p.slot));
    return result == StateLoad::LOADED;
}

// The machine's state for a file; lv_state_size() bytes long.
EMSCRIPTEN_KEEPALIVE const uint8_t* lv_save_state(const char* file) {
    Page& p = page();
    p.session.saveState(p.state);
    p.say(Session::stateSavedMessage(file), GREEN);
    return p.state.data();
}
EMSCRIPTEN_KEEPALIVE int lv_state_size() { return static_cast<int>(page().state.size()); }

EMSCRIPTEN_KEEPALIVE int lv_load_state(const uint8_t* data, int size, const char* file) {
    const StateLoad result = page().session.loadState(data, static_cast<size_t>(size));
    reportStateLoad(result, file);
    return result == StateLoad::LOADED;
}

EMSCRIPTEN_KEEPALIVE void lv_reset() { page().session.pressReset(); }
EMSCRIPTEN_KEEPALIVE void lv_power() { page().session.pressPowerCycle(); }

}  // extern "C"
