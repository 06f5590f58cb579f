// The standard pad: its buttons' state, shifted out one bit a read.
#pragma once

#include <cstdint>

#include "controllers/statehandler.h"

// The pad byte (its bits: controller.h): a set bit means the button is held.
union StandardControllerState {
    struct {
        uint8_t a : 1;
        uint8_t b : 1;
        uint8_t select : 1;
        uint8_t start : 1;
        uint8_t up : 1;
        uint8_t down : 1;
        uint8_t left : 1;
        uint8_t right : 1;
    };
    uint8_t raw;
};
static_assert(sizeof(StandardControllerState) == 1, "the pad state is one byte");

// The standard eight-button pad: a strobe write, then one button per read.
class StandardStateHandler : public ControllerStateHandler {
public:
    void write(uint8_t value) override;
    uint8_t read() override;
    uint8_t peek() const override;
    void setButtonState(uint8_t buttonMask, bool pressed) override;
    void setState(uint8_t buttonMask) override;
    void saveState(StateWriter& state) const override;
    void loadState(StateReader& state) override;

private:
    static constexpr int BUTTON_COUNT = 8;

    StandardControllerState state{};
    bool strobe = false;
    // Starts at 1: a read before the first strobe answers the B button.
    int32_t readIndex = 1;

    // What a saved state holds: the buttons held (the front end sets them
    // again before each frame), the strobe and the shift position, which
    // stops one past the last button.
    template <class Self, class Visitor>
    static void visitState(Self& pad, Visitor& state) {
        state.field(pad.state.raw);
        state.field(pad.strobe);
        state.field(pad.readIndex, 0, BUTTON_COUNT + 1);
    }
};
