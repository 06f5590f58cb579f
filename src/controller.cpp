#include "controller.h"

#include "controllers/standard.h"

Controller::Controller(ControllerType controllerType) : type(controllerType) {
    if (controllerType != DISCONNECTED) stateHandler = std::make_unique<StandardStateHandler>();
}

void Controller::write(uint8_t value) {
    if (stateHandler) stateHandler->write(value);
}

uint8_t Controller::read() {
    return stateHandler ? stateHandler->read() : 0;
}

uint8_t Controller::peek() const { return stateHandler ? stateHandler->peek() : 0; }

void Controller::setState(uint8_t buttonMask) {
    if (stateHandler) stateHandler->setState(buttonMask);
}

void Controller::setButtonState(uint8_t buttonMask, bool pressed) {
    if (stateHandler) stateHandler->setButtonState(buttonMask, pressed);
}
