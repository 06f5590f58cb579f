#pragma once

// Helpers for the front-end tests: environment switches, the message list as
// text, keyboard events and a keyboard state that the tests hold themselves.

#include <SDL.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"

namespace front_support {

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        const char* old = std::getenv(name);
        hadOld = old != nullptr;
        if (hadOld) oldValue = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (hadOld)
            setenv(name, oldValue.c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    bool hadOld = false;
    std::string oldValue;
};

inline std::vector<std::string> texts(const Core& core) {
    std::vector<std::string> out;
    for (const Message& m : core.messages) out.push_back(m.text);
    return out;
}

inline std::string lastText(const Core& core) {
    return core.messages.empty() ? "" : core.messages.back().text;
}

inline uint32_t lastColor(const Core& core) {
    return core.messages.empty() ? 0 : core.messages.back().textColor;
}

// A keyboard event as SDL delivers it. The scancode defaults to the one SDL
// gives the key on a US layout.
inline SDL_KeyboardEvent keyEvent(SDL_Keycode sym, uint32_t type = SDL_KEYDOWN, uint8_t repeat = 0,
                                  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_KeyboardEvent event{};
    event.type = type;
    event.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.repeat = repeat;
    event.keysym.sym = sym;
    event.keysym.scancode = scancode != SDL_SCANCODE_UNKNOWN ? scancode : SDL_GetScancodeFromKey(sym);
    return event;
}

inline void pushKey(SDL_Keycode sym, uint32_t type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.key = keyEvent(sym, type);
    SDL_PushEvent(&event);
}

// Typed text as SDL delivers it while text input is on.
inline SDL_TextInputEvent textEvent(const std::string& text) {
    SDL_TextInputEvent event{};
    event.type = SDL_TEXTINPUT;
    std::snprintf(event.text, sizeof event.text, "%s", text.c_str());
    return event;
}

// Typing text: each character's key press, then the character as text.
inline void pushText(const std::string& text) {
    for (char c : text) {
        pushKey(static_cast<SDL_Keycode>(std::tolower(static_cast<unsigned char>(c))));
        SDL_Event event{};
        event.text = textEvent(std::string(1, c));
        SDL_PushEvent(&event);
    }
}

// Which keys are held, as SDL's keyboard state array would say.
struct HeldKeys {
    std::array<uint8_t, SDL_NUM_SCANCODES> state{};
    void press(SDL_Scancode key) { state[key] = 1; }
    void release(SDL_Scancode key) { state[key] = 0; }
};

// Starts SDL's event queue (on the dummy video driver) for one test and
// leaves it empty, with text input on as the emulator keeps it.
class EventQueue {
public:
    EventQueue() : ok(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_StartTextInput();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    ~EventQueue() {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    const bool ok;
};

}  // namespace front_support
