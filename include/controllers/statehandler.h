// What a device in a controller port does: its reads, writes and state.
#pragma once

#include <cstdint>

class StateReader;
class StateWriter;

// What is plugged into a controller port: how it answers the CPU's port
// reads and writes, and how the front end feeds it button state.
class ControllerStateHandler {
public:
    virtual void write(uint8_t value) = 0;
    virtual uint8_t read() = 0;
    // What read() would answer, without moving on to the next button.
    virtual uint8_t peek() const = 0;
    virtual void setButtonState(uint8_t buttonMask, bool pressed) = 0;
    virtual void setState(uint8_t buttonMask) = 0;
    // Saved states (see state_format.h): the device's registers.
    virtual void saveState(StateWriter& state) const = 0;
    virtual void loadState(StateReader& state) = 0;
    virtual ~ControllerStateHandler() = default;
};
