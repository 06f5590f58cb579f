#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apu.h"
#include "bus.h"
#include "cart.h"
#include "composite.h"
#include "controller.h"
#include "cpu.h"
#include "ppu.h"
#include "ui/message.h"
#include "window.h"

// The whole emulator: owns every component, wires them together, runs the
// main loop and carries the state the user's controls change.
class Core {
public:
    enum Keybind { A = 0, B, START, SELECT, UP, DOWN, LEFT, RIGHT };

    static constexpr uint32_t YELLOW = 0xFFFFFF00;
    static constexpr uint32_t GREEN = 0xFF00FF00;
    static constexpr uint32_t RED = 0xFFFF0000;
    static constexpr int MESSAGE_TIME = 5000;

    Core();
    ~Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void connectCart(Cart* cart);
    void disconnectCart();
    void setController1(ControllerType type);
    void setController2(ControllerType type);
    void reset();
    void powerOn();
    void fullReset();

    // Main loop
    void run();
    void handleWindowEvents();

    // Emulation controls
    void commandTogglePause();
    void commandQuit();
    void commandFrameAdvance();
    void commandSpeedUp(double factor);
    void commandSlowDown(double factor);
    void commandSetSpeed(double speed);
    void commandLoadROM(std::string filename);
    void randomizeMemory(int numBytes);

    // Keyboard
    void handleKeyboardEvent(SDL_KeyboardEvent keyEvent);
    uint8_t getControllerButtonState() const;
    void processHeldKeys();
    void rebindKeys();
    int getScancodeOfSingleKey();

    // On-screen messages
    void addMessage(const std::string& text, uint32_t textColor, int timeToLive);
    void dismissMessage(size_t index);
    void dismissMessage();
    void updatePromptMessage(std::string newString);
    void updateMessages();
    void renderMessages();

    // Command console
    std::string getStrInput(std::string prompt);
    void parseCommand(std::string command);

    Bus bus;
    CPU cpu;
    PPU ppu;
    Composite comp;
    APU apu;
    Window window;
    Controller controller1{DISCONNECTED};
    Controller controller2{DISCONNECTED};
    Cart* cart = nullptr;
    bool enableWindow = true;
    double emulationSpeed = 1.0;
    double prevEmulationSpeed = 1.0;
    bool paused = false;
    bool passFrame = false;
    std::vector<Message> messages;
    int lastKeyScancode = -1;
    bool rebindInProgress = false;
    bool awaitingTextInput = false;
    uint8_t lastKeyStates[1] = {0};
    std::string inputString;
    std::string inputPrompt;
    int keys[8] = {SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_Q,
                   SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};

private:
    // Cartridges created by loadrom; the start-up cartridge belongs to the entry point.
    std::unique_ptr<Cart> loadedCart;
};
