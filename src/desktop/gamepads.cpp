// Gamepads plugged into the desktop, and the pad bytes (and turbo buttons) they play.
#include "desktop/gamepads.h"

#include "controllers/standard.h"

Gamepads::~Gamepads() {
    for (const Pad& pad : pads) SDL_GameControllerClose(pad.controller);
    if (started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::start() {
    if (started) return true;
    // Buttons by their place on the pad: SDL would otherwise swap the face
    // buttons of Nintendo pads to match their labels.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return started;
}

std::optional<std::string> Gamepads::add(int deviceIndex) {
    // SDL may announce a pad twice: once when the layer starts, once as it plugs in.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (const Pad& pad : pads)
        if (pad.id == id) return std::nullopt;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return std::nullopt;
    const char* name = SDL_GameControllerName(controller);
    pads.push_back({controller, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)),
                    name ? name : "gamepad", freePort()});
    return pads.back().name;
}

std::optional<std::string> Gamepads::remove(SDL_JoystickID instanceId) {
    for (auto it = pads.begin(); it != pads.end(); ++it) {
        if (it->id != instanceId) continue;
        const std::string name = it->name;
        const int port = it->port;
        SDL_GameControllerClose(it->controller);
        pads.erase(it);
        if (port != 0) {
            for (Pad& pad : pads) {
                if (pad.port == 0) {
                    pad.port = port;
                    break;
                }
            }
        }
        return name;
    }
    return std::nullopt;
}

int Gamepads::freePort() const {
    for (int port = 1; port <= PORT_COUNT; port++)
        if (!drives(port)) return port;
    return 0;
}

bool Gamepads::drives(int port) const {
    for (const Pad& pad : pads)
        if (pad.port == port) return true;
    return false;
}

uint8_t Gamepads::buttonState(int port) const {
    for (const Pad& pad : pads)
        if (pad.port == port) return readButtons(pad.controller);
    return 0;
}

uint8_t Gamepads::turboState(int port) const {
    for (const Pad& pad : pads)
        if (pad.port == port) return readTurboButtons(pad.controller);
    return 0;
}

uint8_t Gamepads::readTurboButtons(SDL_GameController* controller) {
    StandardControllerState state{};
    state.a = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_Y) != 0;
    state.b = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_X) != 0;
    return state.raw;
}

uint8_t Gamepads::readButtons(SDL_GameController* controller) {
    auto held = [controller](SDL_GameControllerButton button) {
        return SDL_GameControllerGetButton(controller, button) != 0;
    };
    const int x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    StandardControllerState state{};
    // The console's pad has B on the left and A on the right: the lower and
    // the right face button of the standard layout sit the same way.
    state.a = held(SDL_CONTROLLER_BUTTON_B);
    state.b = held(SDL_CONTROLLER_BUTTON_A);
    state.select = held(SDL_CONTROLLER_BUTTON_BACK);
    state.start = held(SDL_CONTROLLER_BUTTON_START);
    // The stick's y axis grows downwards.
    state.up = held(SDL_CONTROLLER_BUTTON_DPAD_UP) || y < -STICK_DEAD_ZONE;
    state.down = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y > STICK_DEAD_ZONE;
    state.left = held(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -STICK_DEAD_ZONE;
    state.right = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > STICK_DEAD_ZONE;
    return state.raw;
}
