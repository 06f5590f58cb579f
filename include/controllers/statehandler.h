#pragma once

#include <cstdint>

// What is plugged into a controller port: how it answers the CPU's port
// reads and writes, and how the front end feeds it button state.
class ControllerStateHandler {
public:
    virtual void write(uint8_t value) = 0;
    virtual uint8_t read() = 0;
    // What read() would answer now, without moving on to the next button.
    virtual uint8_t peek() const = 0;
    virtual void setButtonState(uint8_t buttonMask, bool pressed) = 0;
    virtual void setState(uint8_t buttonMask) = 0;
    virtual ~ControllerStateHandler() = default;
};
