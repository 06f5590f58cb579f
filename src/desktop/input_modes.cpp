// The console line's editing keys (the key capture is all in its header).
#include "desktop/input_modes.h"

void ConsoleLine::open(std::string newPrompt) {
    active = true;
    typed.clear();
    prompt = std::move(newPrompt);
}

void ConsoleLine::key(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) {
        active = false;
        typed.clear();
    } else if (key == SDLK_RETURN) {
        active = false;
    } else if (key == SDLK_BACKSPACE) {
        // Its continuation bytes (10xxxxxx), then the byte that starts it.
        while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) typed.pop_back();
        if (!typed.empty()) typed.pop_back();
    }
}
