// Gamepads plugged into the desktop, and the pad bytes (and turbo buttons) they play.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The gamepads plugged into the computer, through SDL's game-controller
// layer and its standard button layout. The first pad drives controller
// port 1 (beside the keyboard), the second port 2; a pad plugged in while
// both are taken waits and takes the first port that another pad leaves.
class Gamepads {
public:
    static constexpr int PORT_COUNT = 2;
    // The left stick steers once it is pushed past a third of its range.
    static constexpr int STICK_DEAD_ZONE = 32767 / 3;

    Gamepads() = default;
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Starts SDL's game-controller layer, which then announces the pads
    // already plugged in as added. False when SDL cannot start it.
    bool start();

    // SDL_CONTROLLERDEVICEADDED: opens the pad at this device index and gives
    // it a free port. Its name, or nothing when the pad is open already or
    // cannot be opened.
    std::optional<std::string> add(int deviceIndex);
    // SDL_CONTROLLERDEVICEREMOVED: closes the pad with this instance id; its
    // port goes to a waiting pad, if there is one. Its name, or nothing when
    // no such pad was open.
    std::optional<std::string> remove(SDL_JoystickID instanceId);

    // True while a pad drives port (1 or 2).
    bool drives(int port) const;
    // The buttons the pad on port (1 or 2) holds, as a pad byte (bit 0 A,
    // then B, SELECT, START, up, down, left, right); 0 when no pad drives it.
    uint8_t buttonState(int port) const;
    // The turbo buttons it holds, as Turbo::pad takes them: A's bit for the
    // upper face button (turbo A, beside A), B's for the left one (turbo B,
    // beside B), as the RetroPad's X and Y sit; 0 when no pad drives it.
    uint8_t turboState(int port) const;

private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        std::string name;
        int port;  // 1 or 2; 0 while waiting for one
    };

    int freePort() const;
    static uint8_t readButtons(SDL_GameController* controller);
    static uint8_t readTurboButtons(SDL_GameController* controller);

    std::vector<Pad> pads;  // in the order they were plugged in
    bool started = false;
};
