// A controller port and the pad byte every front end hands it.
#pragma once

#include <cstdint>
#include <memory>

#include "controllers/statehandler.h"

class StateReader;
class StateWriter;
class ZapperStateHandler;
struct ZapperInput;

// What a port holds: nothing, the standard pad, or the Zapper (port 2's
// light gun: controllers/zapper.h).
enum ControllerType : int32_t { DISCONNECTED = 0, STANDARD = 1, ZAPPER = 2 };

// The pad byte every front end hands the standard pad: bit N set while
// button N (PAD_BUTTON_NAMES[N]) is held, bit 0 (A) first out of the pad,
// bit 7 (right) last. Every front end packs the byte from these (the web
// page's copy in web/machine.js is checked against them by a test).
enum PadButton : uint8_t { PAD_A, PAD_B, PAD_SELECT, PAD_START, PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT };
constexpr int PAD_BUTTONS = 8;
constexpr const char* PAD_BUTTON_NAMES[PAD_BUTTONS] = {"A",  "B",    "SELECT", "START",
                                                       "UP", "DOWN", "LEFT",   "RIGHT"};
// The button's bit in the pad byte.
constexpr uint8_t padBit(PadButton button) { return static_cast<uint8_t>(1u << button); }

// One controller port. A disconnected port answers 0 and ignores writes.
class Controller {
public:
    explicit Controller(ControllerType controllerType = DISCONNECTED);

    void write(uint8_t value);
    uint8_t read();
    // What read() would answer, leaving the port as it is.
    uint8_t peek() const;
    void setState(uint8_t buttonMask);
    void setButtonState(uint8_t buttonMask, bool pressed);
    // The Zapper plugged in, or null when the port holds something else;
    // setZapper aims it and pulls its trigger (nothing without one).
    ZapperStateHandler* zapper() { return type == ZAPPER ? zapperHandler : nullptr; }
    const ZapperStateHandler* zapper() const { return type == ZAPPER ? zapperHandler : nullptr; }
    void setZapper(const ZapperInput& input);

    // Saved states (see state_format.h): the kind of device plugged in and
    // its registers. Which device is plugged in is the player's choice, not
    // the state's: a state's registers reach the port only when it holds
    // the same kind of device as when the state was saved. Version 2
    // added the Zapper; a port with a pad or nothing is still written as
    // version 1, which is all it needs (savedStateVersion), so the states
    // of a machine without a Zapper stay as they were.
    static constexpr uint32_t STATE_VERSION = 2;
    uint32_t savedStateVersion() const { return type == ZAPPER ? STATE_VERSION : 1; }
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    std::unique_ptr<ControllerStateHandler> stateHandler;
    ControllerType type;

private:
    // stateHandler as the Zapper it is (type == ZAPPER), else null.
    ZapperStateHandler* zapperHandler = nullptr;
};
