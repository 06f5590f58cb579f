// The standard pad: its buttons' state, shifted out one bit a read.
#include "controllers/standard.h"

#include "states/state_format.h"

void StandardStateHandler::write(uint8_t value) {
    strobe = value & 0x01;
    if (strobe) readIndex = 0;
}

// Past the eighth button the shift register answers 1 for ever.
uint8_t StandardStateHandler::peek() const {
    return readIndex < BUTTON_COUNT ? (state.raw >> readIndex) & 0x01 : 1;
}

uint8_t StandardStateHandler::read() {
    const uint8_t bit = peek();
    // The index stops growing once past the buttons, so it never overflows.
    if (!strobe && readIndex <= BUTTON_COUNT) readIndex++;
    return bit;
}

void StandardStateHandler::setButtonState(uint8_t buttonMask, bool pressed) {
    if (pressed)
        state.raw |= buttonMask;
    else
        state.raw &= static_cast<uint8_t>(~buttonMask);
}

void StandardStateHandler::setState(uint8_t buttonMask) { state.raw = buttonMask; }

void StandardStateHandler::saveState(StateWriter& state) const { visitState(*this, state); }
void StandardStateHandler::loadState(StateReader& state) { visitState(*this, state); }
