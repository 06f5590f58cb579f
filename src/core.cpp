#include "core.h"

#include <cstdlib>
#include <iostream>
#include <random>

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
    std::vector<unsigned char> audio = apu.getAudioBuffer();
    window.queueAudio(&audio);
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

void Core::handleKeyboardEvent(SDL_KeyboardEvent) {}
uint8_t Core::getControllerButtonState() const { return 0; }
void Core::processHeldKeys() {}
void Core::rebindKeys() {}
int Core::getScancodeOfSingleKey() { return lastKeyScancode; }
void Core::editInputLine(SDL_Keycode) {}
void Core::showHelp() {}
bool Core::keyHeld(int) const { return false; }

// ---- Command console ----

std::string Core::getStrInput(std::string) { return ""; }
void Core::parseCommand(std::string) {}
