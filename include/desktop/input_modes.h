// The window's two modes beside play: a console line being typed, and a
// rebinding waiting for a key. While one is open the main loop hands it the
// keys; Core's getStrInput and getScancodeOfSingleKey open one and serve the
// window until it closes.
#pragma once

#include <SDL.h>

#include <string>

// A console line: its prompt, the text typed so far, and the keys that
// steer it. The characters arrive as typed text (Shift and the keyboard
// layout applied); the keys end or edit the line.
class ConsoleLine {
public:
    void open(std::string prompt);
    bool isOpen() const { return active; }
    // Escape drops the line and closes it, Return closes it, Backspace takes
    // back one character (which in UTF-8 may be several bytes).
    void key(SDL_Keycode key);
    void type(const char* text) { typed += text; }
    // The prompt message: the prompt and the text after it.
    std::string shown() const { return prompt + typed; }
    const std::string& line() const { return typed; }

    bool active = false;
    std::string typed;

private:
    std::string prompt;
};

// A rebinding's wait for the key of one button: the first key that Core
// does not refuse (Core::captureKey) is the one.
class KeyCapture {
public:
    void start() {
        waiting = true;
        scancode = -1;
    }
    void take(int code) {
        if (!waiting) return;
        scancode = code;
        waiting = false;
    }

    bool waiting = false;
    int scancode = -1;
};
