#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apu.h"
#include "audio_rate_control.h"
#include "bus.h"
#include "cart.h"
#include "composite.h"
#include "controller.h"
#include "cpu.h"
#include "gamepads.h"
#include "ppu.h"
#include "ui/message.h"
#include "window.h"

// The whole emulator: owns every component, wires them together (through
// Machine::wire and Machine::wireCart, as the windowless machine does), runs
// the main loop and carries the state the user's controls change.
class Core {
public:
    enum Keybind { A = 0, B, START, SELECT, UP, DOWN, LEFT, RIGHT };

    static constexpr uint32_t YELLOW = 0xFFFFFF00;
    static constexpr uint32_t GREEN = 0xFF00FF00;
    static constexpr uint32_t RED = 0xFFFF0000;
    static constexpr int MESSAGE_TIME = 5000;

    // Speed limits of the speed-up and slow-down keys, and the speeds that
    // present without waiting.
    static constexpr double MAX_SPEED = 50.0;
    static constexpr double MIN_SPEED = 0.1;
    static constexpr double FRAME_ADVANCE_SPEED = 9999.0;
    static constexpr double SPRINT_SPEED = 99999.0;
    // Each turn of an idle loop (paused, or waiting for a key or a line) sleeps this long.
    static constexpr uint32_t IDLE_DELAY_MS = 100;
    // B during a rebinding starts a nested one; past this depth B is ignored,
    // so that no run of key presses can exhaust the stack.
    static constexpr int MAX_REBIND_NESTING = 16;

    // The audio device asked for: 48000 samples a second, signed 16-bit,
    // mono, taken from the queue in blocks of this many samples (about 11 ms).
    static constexpr int SOUND_FREQUENCY = 48000;
    static constexpr int SOUND_CHANNELS = 1;
    static constexpr int SOUND_DEVICE_SAMPLES = 512;
    // Sound plays at speeds from MIN_SOUND_SPEED to MAX_SOUND_SPEED, its
    // pitch following the speed; at other speeds the emulator is silent.
    static constexpr double MIN_SOUND_SPEED = 0.5;
    static constexpr double MAX_SOUND_SPEED = 2.0;
    static constexpr int MAX_VOLUME = 100;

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
    // One turn of the main loop: an idle step while paused (or at speed 0),
    // otherwise the machine runs to the next frame end, which is shown and
    // paced. run() repeats it for ever.
    void runIteration();
    void handleWindowEvents();

    // Emulation controls
    void commandTogglePause();
    [[noreturn]] void commandQuit();
    void commandFrameAdvance();
    void commandSpeedUp(double factor);
    void commandSlowDown(double factor);
    void commandSetSpeed(double speed);
    // True when the image loaded and is now the machine's cartridge.
    bool commandLoadROM(std::string filename);
    void randomizeMemory(int numBytes);
    // M: sound on or off ("Sound on" / "Sound off").
    void commandToggleSound();
    // The console's volume: 0 to 100 percent of the audio unit's level.
    void commandSetVolume(int percent);
    // True while the machine's sound reaches the device: a device is open,
    // sound is on, and the machine runs at a speed from 0.5 to 2.0, neither
    // paused nor advancing one frame, nor waiting for a key or a line.
    bool soundPlaying() const;

    // Desktop conveniences
    // A file dropped on the window loads as loadrom loads it; a game that
    // loaded starts at once (power on, then reset).
    void commandDropFile(const std::string& path);
    void commandToggleFullscreen();
    // Saves the emulated picture as a PNG file in the current folder.
    void commandScreenshot();
    // SDL_CONTROLLERDEVICEADDED / SDL_CONTROLLERDEVICEREMOVED.
    void plugGamepad(int deviceIndex);
    void unplugGamepad(SDL_JoystickID instanceId);

    // The message that reports a cartridge's load outcome: "ROM loaded: "
    // and its name, or the reason it is blank.
    static std::string loadMessage(const Cart& cart);

    // Keyboard
    void handleKeyboardEvent(SDL_KeyboardEvent keyEvent);
    // Typed text (Shift and the keyboard layout applied) goes into an open
    // console line; outside the console it is ignored.
    void handleTextInputEvent(const SDL_TextInputEvent& textEvent);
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
    bool soundOn = true;
    int volume = MAX_VOLUME;
    std::vector<Message> messages;
    int lastKeyScancode = -1;
    bool rebindInProgress = false;
    bool awaitingTextInput = false;
    uint8_t lastKeyStates[1] = {0};
    std::string inputString;
    std::string inputPrompt;
    int keys[8] = {SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_Q,
                   SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
    // The first gamepad plays port 1 with the keyboard, the second port 2.
    Gamepads gamepads;

    // Where the keyboard's held state is read from: SDL's array by default.
    // Tests point it at their own array of SDL_NUM_SCANCODES bytes.
    void setKeyboardState(const uint8_t* state) { keyboardState = state; }

private:
    // The four steps of every idle loop: wait, show the last frame, serve the
    // window, present without further pacing.
    void idleStep();
    // Shows the frame that has just ended, serves the window and paces the present.
    void finishFrame();
    // Before a frame runs: the audio unit makes samples for it, at the rate
    // that keeps the device's queue level, or (when sound is not playing)
    // none, and the queue is emptied.
    void startFrameSound();
    // Every silent state: nothing stale is left queued to play later.
    void stopSound();
    // The frame's samples, at the volume, go to the device.
    void queueFrameSound(const std::vector<int16_t>& samples);
    // The three modes of handleKeyboardEvent.
    void editInputLine(SDL_Keycode key);
    bool runShortcut(const SDL_Keysym& key);
    void captureRebindKey(SDL_Scancode scancode);
    // The K shortcut: halts the CPU or lets it run again.
    void toggleKilled();
    void showHelp();
    bool keyHeld(int scancode) const;
    // True when the key map plays a pad button from this key.
    bool isPadKey(int scancode) const;
    bool altHeld() const;

    // Cartridges created by loadrom; the start-up cartridge belongs to the entry point.
    std::unique_ptr<Cart> loadedCart;
    const uint8_t* keyboardState = SDL_GetKeyboardState(nullptr);
    int rebindDepth = 0;

    // True from the first frame of sound to the next silent state.
    bool soundFlowing = false;
    AudioRateControl audioRate;
    // The samples handed to the device, at the volume (reused every frame).
    std::vector<int16_t> deviceSamples;
};
