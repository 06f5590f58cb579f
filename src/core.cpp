#include "core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>

#include "machine.h"
#include "screenshot.h"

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

Core::Core() { Machine::wire(bus, cpu, ppu, comp, apu, controller1, controller2); }

std::string Core::loadMessage(const Cart& cart) {
    if (!cart.blank) return "ROM loaded: " + cart.filename;
    return loadFailurePrefix(cart.loadStatus) + cart.filename;
}

void Core::connectCart(Cart* newCart) {
    cart = newCart;
    Machine::wireCart(bus, ppu, comp, newCart);
    if (!newCart) return;
    addMessage(loadMessage(*newCart), newCart->blank ? RED : GREEN, MESSAGE_TIME);
}

void Core::disconnectCart() {
    cart = nullptr;
    Machine::wireCart(bus, ppu, comp, nullptr);
}

void Core::setController1(ControllerType type) { controller1 = Controller(type); }
void Core::setController2(ControllerType type) { controller2 = Controller(type); }

// The console's reset and power lines reach the audio unit too: a reset
// silences every channel, a power cycle clears the whole unit.
void Core::reset() {
    cpu.reset();
    apu.reset();
}
void Core::powerOn() {
    cpu.powerOn();
    apu.powerOn();
}
void Core::fullReset() {
    powerOn();
    reset();
}

void Core::run() {
    if (enableWindow && window.StartWindow() != 0) {
        std::cerr << "Failed to start window!" << std::endl;
        return;
    }
    // Typed text is taken only while the console is open (getStrInput).
    SDL_StopTextInput();
    // Without gamepads the keyboard still plays.
    if (!gamepads.start()) std::cout << "Failed to start gamepads: " << SDL_GetError() << std::endl;
    // Without a device the emulator runs as it would with one, silently.
    if (enableWindow &&
        !window.initAudio(SOUND_FREQUENCY, AUDIO_S16SYS, SOUND_CHANNELS, SOUND_DEVICE_SAMPLES))
        addMessage("Sound off: no audio device", YELLOW, MESSAGE_TIME);
    fullReset();
    for (;;) runIteration();
}

void Core::runIteration() {
    if ((paused || emulationSpeed == 0.0) && !passFrame) {
        idleStep();
        return;
    }
    startFrameSound();
    // Nothing but the CPU runs between two frame ends: input, drawing,
    // sound and pacing all wait for the frame to finish.
    while (!cpu.clock()) {
    }
    finishFrame();
}

void Core::finishFrame() {
    if (uint32_t* buffer = comp.getBuffer()) window.drawBuffer(buffer);
    queueFrameSound(apu.getAudioBuffer());
    handleWindowEvents();
    // A frame advance is shown at once, whatever the speed.
    window.updateSurface(passFrame ? FRAME_ADVANCE_SPEED : emulationSpeed);
    passFrame = false;
}

// ---- Sound ----

bool Core::soundPlaying() const {
    return window.hasAudioDevice() && soundOn && !paused && !passFrame && !awaitingTextInput &&
           !rebindInProgress && emulationSpeed >= MIN_SOUND_SPEED && emulationSpeed <= MAX_SOUND_SPEED;
}

void Core::startFrameSound() {
    if (!soundPlaying()) {
        stopSound();
        return;
    }
    // A device that has stopped taking samples would hold every frame back.
    if (soundFlowing && window.queuedAudioMs() > AudioRateControl::MAX_QUEUED_MS) soundFlowing = false;
    if (!soundFlowing) {
        // The queue starts at its level, with silence, so that it has
        // something left to play whenever a frame comes a little late.
        window.clearAudioQueue();
        const auto primer =
            static_cast<size_t>(AudioRateControl::TARGET_MS * window.audioFrequency() / 1000.0);
        deviceSamples.assign(primer, 0);
        window.queueAudio(&deviceSamples);
        audioRate.restart();
        apu.setSampleOutput(true);
        window.setAudioClock(true);
        soundFlowing = true;
    }
    const double adjustment = audioRate.update(window.queuedAudioMs());
    apu.setSampleRate(
        AudioRateControl::emulatedSampleRate(window.audioFrequency(), emulationSpeed, adjustment));
}

void Core::stopSound() {
    // The audio unit runs on without making samples.
    apu.setSampleOutput(false);
    window.setAudioClock(false);
    if (!soundFlowing) return;
    window.clearAudioQueue();
    soundFlowing = false;
}

void Core::queueFrameSound(const std::vector<int16_t>& samples) {
    if (!soundFlowing) return;
    deviceSamples.resize(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        deviceSamples[i] = static_cast<int16_t>(samples[i] * volume / MAX_VOLUME);
    window.queueAudio(&deviceSamples);
}

void Core::commandToggleSound() {
    if (!window.hasAudioDevice()) {
        addMessage("Sound off: no audio device", YELLOW, MESSAGE_TIME);
        return;
    }
    soundOn = !soundOn;
    addMessage(soundOn ? "Sound on" : "Sound off", YELLOW, MESSAGE_TIME);
}

void Core::commandSetVolume(int percent) {
    volume = percent;
    addMessage("Volume: " + std::to_string(percent) + "%", YELLOW, MESSAGE_TIME);
}

void Core::idleStep() {
    stopSound();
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
                break;  // not reached: the process has ended
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                handleKeyboardEvent(event.key);
                break;
            case SDL_TEXTINPUT:
                handleTextInputEvent(event.text);
                break;
            case SDL_DROPFILE: {
                // SDL allocated the name; it is ours to free.
                const std::string path = event.drop.file ? event.drop.file : "";
                SDL_free(event.drop.file);
                commandDropFile(path);
                break;
            }
            case SDL_DROPTEXT:
                SDL_free(event.drop.file);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                plugGamepad(event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                unplugGamepad(event.cdevice.which);
                break;
            default:
                break;
        }
    }
    processHeldKeys();
    updateMessages();
    renderMessages();
    // Port 1 is played from the keyboard and the first gamepad together,
    // port 2 from the second gamepad alone.
    controller1.setState(getControllerButtonState() | gamepads.buttonState(1));
    controller2.setState(gamepads.buttonState(2));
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

bool Core::commandLoadROM(std::string filename) {
    auto newCart = std::make_unique<Cart>(filename);
    if (newCart->loadStatus != Cart::LOAD_SUCCESS) {
        // The running machine keeps its cartridge.
        addMessage(loadMessage(*newCart), RED, MESSAGE_TIME);
        return false;
    }
    // Nothing is reset: the new program starts at the next reset or power-on.
    connectCart(newCart.get());
    // The cartridge of an earlier load is released only now that nothing points at it.
    loadedCart = std::move(newCart);
    return true;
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

// ---- Desktop conveniences ----

void Core::commandDropFile(const std::string& path) {
    if (commandLoadROM(path)) fullReset();
}

void Core::commandToggleFullscreen() {
    if (!window.setFullscreen(!window.isFullscreen()))
        addMessage(std::string("Fullscreen failed: ") + SDL_GetError(), RED, MESSAGE_TIME);
}

void Core::commandScreenshot() {
    const Screenshot::Result shot = Screenshot::save(comp.getBuffer(), ".", std::time(nullptr));
    if (shot.saved)
        addMessage("Screenshot saved: " + shot.name, GREEN, MESSAGE_TIME);
    else
        addMessage("Screenshot failed: " + shot.error, RED, MESSAGE_TIME);
}

void Core::plugGamepad(int deviceIndex) {
    const std::optional<std::string> name = gamepads.add(deviceIndex);
    if (!name) return;
    if (gamepads.drives(2) && controller2.type == DISCONNECTED) setController2(STANDARD);
    addMessage("Gamepad connected: " + *name, YELLOW, MESSAGE_TIME);
}

void Core::unplugGamepad(SDL_JoystickID instanceId) {
    const std::optional<std::string> name = gamepads.remove(instanceId);
    if (!name) return;
    if (!gamepads.drives(2) && controller2.type != DISCONNECTED) setController2(DISCONNECTED);
    addMessage("Gamepad disconnected: " + *name, YELLOW, MESSAGE_TIME);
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

bool Core::isPadKey(int scancode) const {
    for (const int padKey : keys)
        if (padKey == scancode) return true;
    return false;
}

bool Core::altHeld() const { return keyHeld(SDL_SCANCODE_LALT) || keyHeld(SDL_SCANCODE_RALT); }

// Three modes: a console line being typed takes every key; otherwise a key
// runs its shortcut, and a key without one (or the Period key, after its
// sprint) ends a rebinding wait.
void Core::handleKeyboardEvent(SDL_KeyboardEvent keyEvent) {
    // Only a fresh press acts: releases and auto-repeats do nothing.
    if (keyEvent.type != SDL_KEYDOWN || keyEvent.repeat != 0) return;
    if (awaitingTextInput) {
        editInputLine(keyEvent.keysym.sym);
        return;
    }
    if (!runShortcut(keyEvent.keysym)) captureRebindKey(keyEvent.keysym.scancode);
}

// True when the key is a shortcut that leaves nothing for a rebinding wait.
bool Core::runShortcut(const SDL_Keysym& key) {
    switch (key.sym) {
        case SDLK_ESCAPE:
            commandQuit();
            return true;  // not reached: the process has ended
        case SDLK_MINUS:
            commandSlowDown(1.1);
            return true;
        case SDLK_EQUALS:
            commandSpeedUp(1.1);
            return true;
        case SDLK_PERIOD:
            // Sprint lasts while the key is held; processHeldKeys ends it.
            prevEmulationSpeed = emulationSpeed;
            emulationSpeed = SPRINT_SPEED;
            return false;  // the Period key can also be captured by a rebinding
        case SDLK_SEMICOLON:
            parseCommand(getStrInput("> "));
            return true;
        case SDLK_b:
            if (rebindDepth < MAX_REBIND_NESTING) rebindKeys();
            return true;
        case SDLK_f:
            commandFrameAdvance();
            return true;
        case SDLK_g:
            randomizeMemory(100);
            return true;
        case SDLK_h:
            showHelp();
            return true;
        case SDLK_k:
            toggleKilled();
            return true;
        case SDLK_m:
            // A rebinding may take M for the pad, and then M plays the pad only.
            if (rebindInProgress || isPadKey(key.scancode)) return false;
            commandToggleSound();
            return true;
        case SDLK_p:
            commandTogglePause();
            return true;
        case SDLK_r:
            // Shift+R power-cycles first.
            if (keyHeld(SDL_SCANCODE_LSHIFT) || keyHeld(SDL_SCANCODE_RSHIFT)) powerOn();
            reset();
            return true;
        case SDLK_F11:
            commandToggleFullscreen();
            return true;
        case SDLK_RETURN:
            // Alt+Return toggles fullscreen; Return alone is a plain key.
            if (!altHeld()) return false;
            commandToggleFullscreen();
            return true;
        case SDLK_F12:
            commandScreenshot();
            return true;
        default:
            return false;
    }
}

void Core::captureRebindKey(SDL_Scancode scancode) {
    if (!rebindInProgress) return;
    lastKeyScancode = scancode;
    rebindInProgress = false;
}

void Core::toggleKilled() {
    cpu.jammed = !cpu.jammed;
    if (cpu.jammed)
        addMessage("CPU killed", RED, MESSAGE_TIME);
    else
        addMessage("CPU revived??", GREEN, MESSAGE_TIME);
}

// The keys that steer the line; the characters arrive as text (handleTextInputEvent).
void Core::editInputLine(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) {
        awaitingTextInput = false;
        inputString.clear();
    } else if (key == SDLK_RETURN) {
        awaitingTextInput = false;
    } else if (key == SDLK_BACKSPACE) {
        // One character, which in UTF-8 may be several bytes: its
        // continuation bytes (10xxxxxx), then the byte that starts it.
        while (!inputString.empty() && (static_cast<unsigned char>(inputString.back()) & 0xC0) == 0x80)
            inputString.pop_back();
        if (!inputString.empty()) inputString.pop_back();
    }
    updatePromptMessage(inputPrompt + inputString);
}

void Core::handleTextInputEvent(const SDL_TextInputEvent& textEvent) {
    if (!awaitingTextInput) return;
    inputString += textEvent.text;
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
        "F11, Alt+Return - Toggle Fullscreen",
        "F12 - Save Screenshot",
        "M - Toggle Sound",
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
    // Typed text, with Shift and the keyboard layout applied, while the line is open.
    // If text was being taken already, the key that opened the console has
    // its character waiting behind it: that is no part of the line.
    const bool textWasOn = SDL_IsTextInputActive();
    SDL_StartTextInput();
    if (textWasOn) SDL_FlushEvent(SDL_TEXTINPUT);
    // handleKeyboardEvent and handleTextInputEvent edit the line during these
    // service passes until Return or Escape.
    while (awaitingTextInput) idleStep();
    SDL_StopTextInput();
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

// ---- The console's commands ----

using Words = std::vector<std::string>;

void say(Core& core, const std::string& text, uint32_t colour) {
    core.addMessage(text, colour, Core::MESSAGE_TIME);
}

void runReset(Core& core, const Words&) { core.reset(); }
void runPower(Core& core, const Words&) { core.powerOn(); }
void runPause(Core& core, const Words&) { core.commandTogglePause(); }
void runQuit(Core& core, const Words&) { core.commandQuit(); }

void runSpeed(Core& core, const Words& words) {
    double speed = 0.0;
    if (parseSpeed(words[1], speed))
        core.commandSetSpeed(speed);
    else
        say(core, "Invalid speed for speed", Core::RED);
}

void runSetmem(Core& core, const Words& words) {
    uint32_t a = 0;
    uint32_t v = 0;
    if (!parseUnsigned(words[1], a) || !parseUnsigned(words[2], v)) {
        say(core, "Invalid address or value for setmem", Core::RED);
        return;
    }
    const auto addr = static_cast<uint16_t>(a);
    const auto value = static_cast<uint8_t>(v);
    core.bus.write(addr, value);
    say(core, "Memory at 0x" + hex(addr, 4) + " set to 0x" + hex(value, 2), Core::YELLOW);
}

void runGetmem(Core& core, const Words& words) {
    uint32_t a = 0;
    if (!parseUnsigned(words[1], a)) {
        say(core, "Invalid address for getmem", Core::RED);
        return;
    }
    const auto addr = static_cast<uint16_t>(a);
    const uint8_t value = core.bus.read(addr);
    say(core, "Memory at 0x" + hex(addr, 4) + " = 0x" + hex(value, 2), Core::YELLOW);
}

void runLoadrom(Core& core, const Words& words) {
    // Every word after the command is the name; runs of blanks in it have become one.
    std::string filename = words[1];
    for (size_t i = 2; i < words.size(); i++) filename += " " + words[i];
    core.commandLoadROM(filename);
}

void runRandomize(Core& core, const Words& words) {
    int n = 0;
    if (!parseSigned(words[1], n)) {
        say(core, "Invalid number for randomize", Core::RED);
        return;
    }
    core.randomizeMemory(n);
    say(core, "Randomized memory: " + std::to_string(n) + " bytes", Core::YELLOW);
}

void runVolume(Core& core, const Words& words) {
    int percent = 0;
    if (!parseSigned(words[1], percent) || percent < 0 || percent > Core::MAX_VOLUME) {
        say(core, "Invalid volume", Core::RED);
        return;
    }
    core.commandSetVolume(percent);
}

void runHelp(Core& core, const Words&);

// One row per command word. A line with fewer words than the row needs (the
// command word included) shows the row's usage in yellow and runs nothing.
// help lists the rows that have a help line, in this order.
struct ConsoleCommand {
    const char* word;
    size_t wordsNeeded;
    void (*run)(Core& core, const Words& words);
    const char* usage;
    const char* help;
};

// clang-format off
constexpr ConsoleCommand CONSOLE_COMMANDS[] = {
    // word       words  run           usage                            help line
    {"reset",     1,     runReset,     nullptr,                         "reset - reset the rom"},
    {"poweron",   1,     runPower,     nullptr,                         "poweron - power cycle the emulator"},
    {"power",     1,     runPower,     nullptr,                         nullptr},
    {"pause",     1,     runPause,     nullptr,                         "pause - toggle pause/unpause"},
    {"quit",      1,     runQuit,      nullptr,                         "quit/exit - quit the emulator"},
    {"exit",      1,     runQuit,      nullptr,                         nullptr},
    {"speed",     2,     runSpeed,     "Usage: speed <speed>",          "speed <speed> - set emulation speed"},
    {"setmem",    3,     runSetmem,    "Usage: setmem <addr> <value>",  "setmem <addr> <value> - set memory"},
    {"getmem",    2,     runGetmem,    "Usage: getmem <addr>",          "getmem <addr> - get memory at address"},
    {"loadrom",   2,     runLoadrom,   "Usage: loadrom <filename>",     "loadrom <filename> - load ROM from file"},
    {"randomize", 2,     runRandomize, "Usage: randomize <bytes>",      nullptr},
    {"volume",    2,     runVolume,    "Usage: volume <0-100>",         nullptr},
    {"help",      1,     runHelp,      nullptr,                         nullptr},
};
// clang-format on

constexpr bool everyRowWithArgumentsHasAUsage() {
    for (const ConsoleCommand& command : CONSOLE_COMMANDS)
        if (command.wordsNeeded > 1 && !command.usage) return false;
    return true;
}
static_assert(everyRowWithArgumentsHasAUsage(), "a command that needs words says how to give them");

void runHelp(Core& core, const Words&) {
    say(core, "available commands:", Core::YELLOW);
    for (const ConsoleCommand& command : CONSOLE_COMMANDS)
        if (command.help) say(core, command.help, Core::YELLOW);
}

}  // namespace

void Core::parseCommand(std::string command) {
    Words tokens;
    std::istringstream words(command);
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) return;

    for (const ConsoleCommand& entry : CONSOLE_COMMANDS) {
        if (tokens[0] != entry.word) continue;
        if (tokens.size() < entry.wordsNeeded)
            addMessage(entry.usage, YELLOW, MESSAGE_TIME);
        else
            entry.run(*this, tokens);
        return;
    }
    addMessage("Unknown command: " + tokens[0], RED, MESSAGE_TIME);
}
