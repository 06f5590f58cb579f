#include "core.h"

#include <iostream>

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
    const char* prefix = "Empty ROM: ";
    switch (newCart->loadStatus) {
        case Cart::LOAD_FILE_NOT_FOUND: prefix = "File not found: "; break;
        case Cart::LOAD_INVALID_FORMAT: prefix = "Invalid ROM format: "; break;
        case Cart::LOAD_UNSUPPORTED_MAPPER: prefix = "Unsupported mapper: "; break;
        default: break;
    }
    addMessage(prefix + newCart->filename, RED, MESSAGE_TIME);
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
}

void Core::handleWindowEvents() {}
void Core::commandTogglePause() {}
void Core::commandQuit() {}
void Core::commandFrameAdvance() {}
void Core::commandSpeedUp(double) {}
void Core::commandSlowDown(double) {}
void Core::commandSetSpeed(double) {}
void Core::commandLoadROM(std::string) {}
void Core::randomizeMemory(int) {}
void Core::handleKeyboardEvent(SDL_KeyboardEvent) {}
uint8_t Core::getControllerButtonState() const { return 0; }
void Core::processHeldKeys() {}
void Core::rebindKeys() {}
int Core::getScancodeOfSingleKey() { return lastKeyScancode; }
void Core::renderMessages() {}
std::string Core::getStrInput(std::string) { return ""; }
void Core::parseCommand(std::string) {}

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
