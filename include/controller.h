#pragma once

#include <cstdint>
#include <memory>

#include "controllers/statehandler.h"

enum ControllerType : int32_t { DISCONNECTED = 0, STANDARD = 1 };

// One controller port. A disconnected port answers 0 and ignores writes.
class Controller {
public:
    explicit Controller(ControllerType controllerType = DISCONNECTED);

    void write(uint8_t value);
    uint8_t read();
    // What read() would answer, without shifting.
    uint8_t peek() const;
    void setState(uint8_t buttonMask);
    void setButtonState(uint8_t buttonMask, bool pressed);

    std::unique_ptr<ControllerStateHandler> stateHandler;
    ControllerType type;
};
