#include "core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

namespace {
// The red message that names a cartridge which could not be loaded starts with this.
std::string loadFailurePrefix(int loadStatus) {
    switch (loadStatus) {
        case Cart::LOAD_FILE_NOT_FOUND:
            return "File not found: ";
        case Cart::LOAD_INVALID_FORMAT:
            return "Invalid ROM format: ";
        case Cart::LOAD_UNSUPPORTED_MAPPER:
            return "Unsupported mapper: ";
        default:
            return "Empty ROM: ";
    }
}
}  // namespace

Core::Core() {
    cpu.connectBus(&bus);
    bus.connectAPU(&apu);
    apu.connectBus(&bus);
    bus.connectPPU(&ppu);
    ppu.connectComposite(&comp);
    ppu.connectCPU(&cpu);
    comp.connectPPU(&ppu);
    bus.connectController1(&controller1);
    bus.connectController2(&controller2);
}

void Core::connectCart(Cart* newCart) {
    cart = newCart;
    bus.connectCart(newCart);
    comp.connectCart(newCart);
    ppu.connectCart(newCart);
    if (!newCart) return;
    if (!newCart->blank) {
        addMessage("ROM loaded: " + newCart->filename, GREEN, MESSAGE_TIME);
        return;
    }
    addMessage(loadFailurePrefix(newCart->loadStatus) + newCart->filename, RED, MESSAGE_TIME);
}

void Core::disconnectCart() {
    cart = nullptr;
    bus.disconnectCart();
    comp.disconnectCart();
    ppu.disconnectCart();
}

void Core::setController1(ControllerType type) { controller1 = Controller(type); }
void Core::setController2(ControllerType type) { controller2 = Controller(type); }

void Core::reset() { cpu.reset(); }
void Core::powerOn() { cpu.powerOn(); }
void Core::fullReset() {
    cpu.powerOn();
    cpu.reset();
}

void Core::run() {
    if (enableWindow && window.StartWindow() != 0) {
        std::cerr << "Failed to start window!" << std::endl;
        return;
    }
    cpu.powerOn();
    cpu.reset();
    for (;;) runIteration();
}

void Core::runIteration() {
    if ((paused || emulationSpeed == 0.0) && !passFrame) {
        idleStep();
        return;
    }
    // Nothing but the CPU runs between two frame ends: input, drawing and
    // pacing all wait for the frame to finish.
    while (!cpu.clock()) {
    }
    finishFrame();
}

void Core::finishFrame() {
    if (uint32_t* buffer = comp.getBuffer()) window.drawBuffer(buffer);
    window.queueAudio(&apu.getAudioBuffer());
    handleWindowEvents();
    // A frame advance is shown at once, whatever the speed.
    window.updateSurface(passFrame ? FRAME_ADVANCE_SPEED : emulationSpeed);
    passFrame = false;
}

void Core::idleStep() {
    SDL_Delay(IDLE_DELAY_MS);
    if (uint32_t* buffer = comp.getBuffer()) window.drawBuffer(buffer);
    handleWindowEvents();
    window.updateSurface(1.0);
}

void Core::handleWindowEvents() {
    SDL_Event event;
    while (window.pollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                commandQuit();
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                handleKeyboardEvent(event.key);
                break;
            default:
                break;
        }
    }
    processHeldKeys();
    updateMessages();
    renderMessages();
    // Only port 1 is played from the keyboard.
    controller1.setState(getControllerButtonState());
}

// ---- Emulation controls ----

void Core::commandTogglePause() {
    paused = !paused;
    if (paused)
        addMessage("Emulation paused.", YELLOW, MESSAGE_TIME);
    else
        addMessage("Emulation resumed.", GREEN, MESSAGE_TIME);
}

void Core::commandQuit() {
    window.closeWindow();
    std::exit(0);
}

void Core::commandFrameAdvance() {
    passFrame = true;
    paused = true;
}

namespace {
std::string speedMessage(double speed) {
    // to_string prints a double the way "%f" does: six decimals, zeros kept.
    return "Emulation speed: " + std::to_string(speed) + "x";
}
}  // namespace

void Core::commandSpeedUp(double factor) {
    emulationSpeed *= factor;
    if (emulationSpeed > MAX_SPEED) emulationSpeed = MAX_SPEED;
    addMessage(speedMessage(emulationSpeed), YELLOW, MESSAGE_TIME);
}

void Core::commandSlowDown(double factor) {
    emulationSpeed /= factor;
    if (emulationSpeed < MIN_SPEED) emulationSpeed = MIN_SPEED;
    addMessage(speedMessage(emulationSpeed), YELLOW, MESSAGE_TIME);
}

void Core::commandSetSpeed(double speed) {
    emulationSpeed = speed;
    addMessage(speedMessage(emulationSpeed), YELLOW, MESSAGE_TIME);
}

void Core::commandLoadROM(std::string filename) {
    auto newCart = std::make_unique<Cart>(filename);
    if (newCart->loadStatus != Cart::LOAD_SUCCESS) {
        // The running machine keeps its cartridge.
        addMessage(loadFailurePrefix(newCart->loadStatus) + newCart->filename, RED, MESSAGE_TIME);
        return;
    }
    // Nothing is reset: the new program starts at the next reset or power-on.
    connectCart(newCart.get());
    // The cartridge of an earlier load is released only now that nothing points at it.
    loadedCart = std::move(newCart);
}

void Core::randomizeMemory(int numBytes) {
    std::random_device device;
    std::mt19937 engine(device());
    std::uniform_int_distribution<int> addressDist(0, 0xFFFF);
    std::uniform_int_distribution<int> valueDist(0, 0xFF);
    for (int i = 0; i < numBytes; i++) {
        const auto addr = static_cast<uint16_t>(addressDist(engine));
        const auto value = static_cast<uint8_t>(valueDist(engine));
        // Through the CPU's memory map, with every side effect of a CPU write.
        bus.write(addr, value);
    }
    addMessage("Randomized!", YELLOW, MESSAGE_TIME);
}

// ---- On-screen messages ----

void Core::addMessage(const std::string& text, uint32_t textColor, int timeToLive) {
    messages.emplace_back(text, textColor, timeToLive);
}

void Core::dismissMessage(size_t index) {
    if (index < messages.size()) messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(index));
}

void Core::dismissMessage() {
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (it->timeToLive == Message::UNTIL_DISMISSED) {
            messages.erase(it);
            return;
        }
    }
}

void Core::updatePromptMessage(std::string newString) {
    for (Message& message : messages) {
        if (message.timeToLive == Message::UNTIL_DISMISSED) {
            message.text = std::move(newString);
            return;
        }
    }
}

void Core::updateMessages() {
    size_t i = 0;
    while (i < messages.size()) {
        const Message& message = messages[i];
        const int64_t age = static_cast<int64_t>(SDL_GetTicks64()) - static_cast<int64_t>(message.timestamp);
        if (message.timeToLive != Message::UNTIL_DISMISSED && age >= message.timeToLive)
            messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
        else
            i++;
    }
}

void Core::renderMessages() {
    int yOffset = 10;
    for (const Message& message : messages) {
        window.drawText(10, yOffset, message.text, message.textColor);
        yOffset += 8;
    }
}

// ---- Keyboard ----

bool Core::keyHeld(int scancode) const {
    return keyboardState && scancode >= 0 && scancode < SDL_NUM_SCANCODES && keyboardState[scancode] != 0;
}

void Core::handleKeyboardEvent(SDL_KeyboardEvent keyEvent) {
    // Only a fresh press acts: releases and auto-repeats do nothing.
    const bool pressed = keyEvent.type == SDL_KEYDOWN && keyEvent.repeat == 0;
    const bool modShift = keyHeld(SDL_SCANCODE_LSHIFT) || keyHeld(SDL_SCANCODE_RSHIFT);

    if (awaitingTextInput) {
        if (pressed) editInputLine(keyEvent.keysym.sym);
        return;
    }
    if (!pressed) return;

    switch (keyEvent.keysym.sym) {
        case SDLK_ESCAPE:
            commandQuit();
        case SDLK_MINUS:
            commandSlowDown(1.1);
            return;
        case SDLK_EQUALS:
            commandSpeedUp(1.1);
            return;
        case SDLK_PERIOD:
            // Sprint lasts while the key is held; processHeldKeys ends it.
            prevEmulationSpeed = emulationSpeed;
            emulationSpeed = SPRINT_SPEED;
            break;  // the Period key can also be captured by a rebinding
        case SDLK_SEMICOLON: {
            const std::string input = getStrInput("> ");
            parseCommand(input);
            return;
        }
        case SDLK_b:
            if (rebindDepth < MAX_REBIND_NESTING) rebindKeys();
            return;
        case SDLK_f:
            commandFrameAdvance();
            return;
        case SDLK_g:
            randomizeMemory(100);
            return;
        case SDLK_h:
            showHelp();
            return;
        case SDLK_k:
            cpu.jammed = !cpu.jammed;
            if (cpu.jammed)
                addMessage("CPU killed", RED, MESSAGE_TIME);
            else
                addMessage("CPU revived??", GREEN, MESSAGE_TIME);
            return;
        case SDLK_p:
            commandTogglePause();
            return;
        case SDLK_r:
            if (modShift) powerOn();
            reset();
            return;
        default:
            break;
    }

    // A key without a shortcut (or the Period key) ends a rebinding wait.
    if (rebindInProgress) {
        lastKeyScancode = keyEvent.keysym.scancode;
        rebindInProgress = false;
    }
}

void Core::editInputLine(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) {
        awaitingTextInput = false;
        inputString.clear();
    } else if (key == SDLK_RETURN) {
        awaitingTextInput = false;
    } else if (key == SDLK_BACKSPACE) {
        if (!inputString.empty()) inputString.pop_back();
    } else if (key >= 32 && key <= 126) {
        // Keycodes, not text: Shift changes nothing, letters stay lower case.
        inputString += static_cast<char>(key);
    }
    updatePromptMessage(inputPrompt + inputString);
}

void Core::showHelp() {
    static const char* const lines[] = {
        "Keybinds:",
        "R - Reset",
        "ESC - Quit",
        "P - Pause/Unpause",
        "B - Rebind Controller Keys",
        "F - Advance Single Frame (when paused)",
        "K - Toggle CPU killed state",
        "G - Randomize 100 Bytes in Memory",
        ". - Sprint while held",
        "+ - Increase Emulation Speed",
        "- - Decrease Emulation Speed",
        "; - Command line mode",
    };
    for (const char* line : lines) addMessage(line, YELLOW, MESSAGE_TIME);
}

void Core::processHeldKeys() {
    if (keyHeld(SDL_SCANCODE_PERIOD)) {
        lastKeyStates[0] = 1;
    } else if (lastKeyStates[0]) {
        // The sprint key went up since the last pass: back to the saved speed.
        emulationSpeed = prevEmulationSpeed;
        lastKeyStates[0] = 0;
    }
}

uint8_t Core::getControllerButtonState() const {
    // The pad byte has SELECT in bit 2 and START in bit 3; the key map lists START first.
    static constexpr Keybind BIT_ORDER[8] = {A, B, SELECT, START, UP, DOWN, LEFT, RIGHT};
    uint8_t state = 0;
    for (int bit = 0; bit < 8; bit++)
        if (keyHeld(keys[BIT_ORDER[bit]])) state |= static_cast<uint8_t>(1 << bit);
    return state;
}

// ---- Key rebinding ----

void Core::rebindKeys() {
    struct Step {
        Keybind button;
        const char* name;
    };
    // The pad's bit order: SELECT comes before START.
    static constexpr Step steps[8] = {{A, "A"},   {B, "B"},       {SELECT, "SELECT"}, {START, "START"},
                                      {UP, "UP"}, {DOWN, "DOWN"}, {LEFT, "LEFT"},     {RIGHT, "RIGHT"}};
    rebindDepth++;
    paused = true;
    addMessage("Rebind mode", YELLOW, MESSAGE_TIME);
    for (const Step& step : steps) {
        addMessage(std::string("Press the key for ") + step.name + " button", YELLOW, MESSAGE_TIME);
        keys[step.button] = getScancodeOfSingleKey();
        addMessage(std::string(step.name) + " button rebound", GREEN, MESSAGE_TIME);
    }
    addMessage("Rebind complete", GREEN, MESSAGE_TIME);
    paused = false;
    rebindDepth--;
}

int Core::getScancodeOfSingleKey() {
    rebindInProgress = true;
    lastKeyScancode = -1;
    // handleKeyboardEvent captures the key during one of these service passes.
    while (rebindInProgress) idleStep();
    return lastKeyScancode;
}

// ---- Command console ----

std::string Core::getStrInput(std::string prompt) {
    awaitingTextInput = true;
    inputString.clear();
    addMessage(prompt, YELLOW, Message::UNTIL_DISMISSED);
    inputPrompt = std::move(prompt);
    // handleKeyboardEvent edits the line during these service passes until Return or Escape.
    while (awaitingTextInput) idleStep();
    dismissMessage();
    return inputString;
}

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// An unsigned 32-bit number: optional sign, then hexadecimal after "0x",
// octal after a leading 0, decimal otherwise. Reading stops at the first
// character that is not a digit of the base. A minus sign negates modulo 2^32.
bool parseUnsigned(const std::string& word, uint32_t& result) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    int base = 10;
    if (i + 2 < word.size() && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X') &&
        digitValue(word[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (i < word.size() && word[i] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    for (; i < word.size() && digitValue(word[i]) < base; i++) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(word[i]));
        if (value > UINT32_MAX) return false;
        anyDigit = true;
    }
    if (!anyDigit) return false;
    result = static_cast<uint32_t>(value);
    if (negative) result = 0u - result;
    return true;
}

// A signed 32-bit decimal number: optional sign, then digits up to the first other character.
bool parseSigned(const std::string& word, int& result) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; i++) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(word[i] - '0');
        if (magnitude > limit) return false;
        anyDigit = true;
    }
    if (!anyDigit) return false;
    result = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

// A decimal floating-point number: optional sign, digits with an optional
// fraction, an optional exponent; text after it is ignored. Words spelling
// infinity or "not a number", and values beyond a double's range, are not numbers.
bool parseSpeed(const std::string& word, double& result) {
    size_t i = 0;
    auto digits = [&]() {
        const size_t start = i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') i++;
        return i - start;
    };
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) i++;
    size_t mantissaDigits = digits();
    if (i < word.size() && word[i] == '.') {
        i++;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        const size_t beforeExponent = i++;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) i++;
        if (digits() == 0) i = beforeExponent;  // "2e" is 2 followed by text
    }
    const double value = std::strtod(word.substr(0, i).c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    result = value;
    return true;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace

void Core::parseCommand(std::string command) {
    std::vector<std::string> tokens;
    std::istringstream words(command);
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) return;

    const std::string& name = tokens[0];
    if (name == "reset") {
        reset();
    } else if (name == "power") {
        powerOn();
    } else if (name == "pause") {
        commandTogglePause();
    } else if (name == "quit" || name == "exit") {
        commandQuit();
    } else if (name == "speed") {
        if (tokens.size() < 2) return;
        double speed = 0.0;
        if (parseSpeed(tokens[1], speed))
            commandSetSpeed(speed);
        else
            addMessage("Invalid speed for speed", RED, MESSAGE_TIME);
    } else if (name == "setmem") {
        if (tokens.size() < 3) return;
        uint32_t a = 0;
        uint32_t v = 0;
        if (!parseUnsigned(tokens[1], a) || !parseUnsigned(tokens[2], v)) {
            addMessage("Invalid address or value for setmem", RED, MESSAGE_TIME);
            return;
        }
        const auto addr = static_cast<uint16_t>(a);
        const auto value = static_cast<uint8_t>(v);
        bus.write(addr, value);
        addMessage("Memory at 0x" + hex(addr, 4) + " set to 0x" + hex(value, 2), YELLOW, MESSAGE_TIME);
    } else if (name == "getmem") {
        if (tokens.size() < 2) return;
        uint32_t a = 0;
        if (!parseUnsigned(tokens[1], a)) {
            addMessage("Invalid address for getmem", RED, MESSAGE_TIME);
            return;
        }
        const auto addr = static_cast<uint16_t>(a);
        const uint8_t value = bus.read(addr);
        addMessage("Memory at 0x" + hex(addr, 4) + " = 0x" + hex(value, 2), YELLOW, MESSAGE_TIME);
    } else if (name == "loadrom") {
        if (tokens.size() < 2) return;
        // Runs of blanks in the name have become one.
        std::string filename = tokens[1];
        for (size_t i = 2; i < tokens.size(); i++) filename += " " + tokens[i];
        commandLoadROM(filename);
    } else if (name == "randomize") {
        if (tokens.size() < 2) {
            addMessage("Usage: randomize <bytes>", YELLOW, MESSAGE_TIME);
            return;
        }
        int n = 0;
        if (!parseSigned(tokens[1], n)) {
            addMessage("Invalid number for randomize", RED, MESSAGE_TIME);
            return;
        }
        randomizeMemory(n);
        addMessage("Randomized memory: " + std::to_string(n) + " bytes", YELLOW, MESSAGE_TIME);
    } else if (name == "help") {
        static const char* const lines[] = {
            "available commands:",
            "reset - reset the rom",
            "poweron - power cycle the emulator",
            "pause - toggle pause/unpause",
            "quit/exit - quit the emulator",
            "speed <speed> - set emulation speed",
            "setmem <addr> <value> - set memory",
            "getmem <addr> - get memory at address",
            "loadrom <filename> - load ROM from file",
        };
        for (const char* line : lines) addMessage(line, YELLOW, MESSAGE_TIME);
    } else {
        addMessage("Unknown command: " + name, RED, MESSAGE_TIME);
    }
}
