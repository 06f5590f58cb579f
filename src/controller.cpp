// A controller port and the pad byte every front end hands it.
#include "controller.h"

#include "controllers/standard.h"
#include "controllers/zapper.h"
#include "states/state_format.h"

// Forwards a port's writes, reads and button changes to the one device chosen at construction. A
// disconnected port holds no handler, so it ignores writes and reads 0. Saving puts the device
// type ahead of its registers, and loading uses that type to decide which device reads them.
Controller::Controller(ControllerType controllerType) : type(controllerType) {
    if (controllerType == ZAPPER) {
        auto zapperDevice = std::make_unique<ZapperStateHandler>();
        // Taken before the move empties zapperDevice; stateHandler owns the object, this pointer
        // only borrows it.
        zapperHandler = zapperDevice.get();
        stateHandler = std::move(zapperDevice);
    } else if (controllerType != DISCONNECTED) {
        stateHandler = std::make_unique<StandardStateHandler>();
    }
}

void Controller::setZapper(const ZapperInput& input) {
    // Core passes port 2 an aim on every event pass, whatever is plugged in, so a null gun is
    // ordinary.
    if (ZapperStateHandler* const gun = zapper()) gun->setInput(input);
}

void Controller::write(uint8_t value) {
    if (stateHandler) stateHandler->write(value);
}

uint8_t Controller::read() { return stateHandler ? stateHandler->read() : 0; }

uint8_t Controller::peek() const { return stateHandler ? stateHandler->peek() : 0; }

void Controller::setState(uint8_t buttonMask) {
    if (stateHandler) stateHandler->setState(buttonMask);
}

void Controller::setButtonState(uint8_t buttonMask, bool pressed) {
    if (stateHandler) stateHandler->setButtonState(buttonMask, pressed);
}

void Controller::saveState(StateWriter& state) const {
    state.value(static_cast<uint8_t>(type), DISCONNECTED, ZAPPER);
    if (stateHandler) stateHandler->saveState(state);
}

void Controller::loadState(StateReader& state) {
    uint8_t savedType = DISCONNECTED;
    state.value(savedType, DISCONNECTED, state.since(2) ? ZAPPER : STANDARD);
    if (savedType == type) {
        if (stateHandler) stateHandler->loadState(state);
        return;
    }
    // Another device: its registers are read (and checked) into one that
    // is plugged in nowhere.
    Controller elsewhere(static_cast<ControllerType>(savedType));
    // This consumes the registers saveState wrote after the type, while this port keeps its own
    // device and registers.
    if (elsewhere.stateHandler) elsewhere.stateHandler->loadState(state);
}
