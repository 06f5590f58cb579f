// Core's keyboard: the keys held, the shortcut table and its help, the
// console line's keys, and the pad byte read from the key map.
#include <iterator>
#include <string>
#include <utility>

#include "core.h"
#include "desktop/command_line.h"
#include "text/words.h"

bool Core::keyHeld(int scancode) const {
    return keyboardState && scancode >= 0 && scancode < SDL_NUM_SCANCODES && keyboardState[scancode] != 0;
}

bool Core::isPadKey(int scancode) const {
    for (const int padKey : keys)
        if (padKey == scancode) return true;
    return false;
}

bool Core::altHeld() const { return keyHeld(SDL_SCANCODE_LALT) || keyHeld(SDL_SCANCODE_RALT); }

bool Core::shiftHeld() const { return keyHeld(SDL_SCANCODE_LSHIFT) || keyHeld(SDL_SCANCODE_RSHIFT); }

// Three modes: a console line being typed takes every key; a rebinding
// waiting for a key takes it for the pad or refuses it; otherwise a key runs
// its shortcut.
void Core::handleKeyboardEvent(SDL_KeyboardEvent keyEvent) {
    // Only a fresh press acts: releases and auto-repeats do nothing.
    if (keyEvent.type != SDL_KEYDOWN || keyEvent.repeat != 0) return;
    if (consoleLine.isOpen()) {
        editInputLine(keyEvent.keysym.sym);
        return;
    }
    if (keyCapture.waiting) {
        captureKey(keyEvent.keysym);
        return;
    }
    runShortcut(keyEvent.keysym);
}

// In the order of the help list; each row's help is its lines there.
// clang-format off
const Core::Shortcut Core::SHORTCUTS[] = {
    // Shift+R power-cycles (power on, then reset).
    {SDLK_r,         false, [](Core& core) { core.shiftHeld() ? core.pressPowerCycle() : core.pressReset(); },
     "R - Reset\nShift+R - Power Cycle, then Reset"},
    {SDLK_ESCAPE,    false, [](Core& core) { core.commandQuit(); },           "ESC - Quit"},
    {SDLK_p,         false, [](Core& core) { core.commandTogglePause(); },    "P - Pause/Unpause"},
    {SDLK_b,         false, [](Core& core) { core.rebindKeys(); },            "B - Rebind Controller Keys"},
    {SDLK_f,         false, [](Core& core) { core.commandFrameAdvance(); },   "F - Advance Single Frame (when paused)"},
    {SDLK_k,         false, [](Core& core) { core.toggleKilled(); },          "K - Toggle CPU killed state"},
    {SDLK_g,         false, [](Core& core) { core.randomizeMemory(100); },    "G - Randomize 100 Bytes in Memory"},
    // Sprint lasts while the key is held; processHeldKeys ends it.
    {SDLK_PERIOD,    true,  [](Core& core) { core.startSprint(); },           ". - Sprint while held"},
    {SDLK_EQUALS,    false, [](Core& core) { core.commandSpeedUp(1.1); },     "+ - Increase Emulation Speed"},
    {SDLK_MINUS,     false, [](Core& core) { core.commandSlowDown(1.1); },    "- - Decrease Emulation Speed"},
    {SDLK_SEMICOLON, false, [](Core& core) { core.parseCommand(core.getStrInput("> ")); },
     "; - Command line mode"},
    {SDLK_h,         false, [](Core& core) { core.showHelp(); },              "H - Show this list"},
    // Alt+Return too (runShortcut).
    {SDLK_F11,       false, [](Core& core) { core.commandToggleFullscreen(); }, "F11, Alt+Return - Toggle Fullscreen"},
    {SDLK_F12,       false, [](Core& core) { core.commandScreenshot(); },     "F12 - Save Screenshot"},
    {SDLK_m,         true,  [](Core& core) { core.commandToggleSound(); },    "M - Toggle Sound"},
    // The digits choose the slot (runShortcut).
    {SDLK_F5,        true,  [](Core& core) { core.commandSaveSlot(); },       "F5/F7 - Save/Load State, 0-9 - Slot"},
    {SDLK_F7,        true,  [](Core& core) { core.commandLoadSlot(); },       nullptr},
    // Rewinds while held (rewindHeld), unless it plays the pad.
    {SDLK_BACKSPACE, true,  nullptr,                                          "Backspace - Rewind while held"},
    {SDLK_v,         true,  [](Core& core) { core.commandToggleViewer(); },   "V - Open/Close the PPU Viewer"},
    // Turbo A and B while held (turboButtonState), unless they play the pad.
    {SDLK_x,         true,  nullptr,                                          "X - Turbo A while held"},
    {SDLK_z,         true,  nullptr,                                          "Z - Turbo B while held"},
};
// clang-format on
const size_t Core::SHORTCUT_COUNT = std::size(SHORTCUTS);

void Core::runShortcut(const SDL_Keysym& key) {
    // A rebinding may take the player's keys (and the period) for the pad,
    // and then they play the pad only.
    const bool playerKeyFree = !isPadKey(key.scancode);
    if (key.sym == SDLK_RETURN) {
        // Alt+Return toggles fullscreen; Return alone is a plain key.
        if (altHeld()) commandToggleFullscreen();
        return;
    }
    if (key.sym >= SDLK_0 && key.sym <= SDLK_9) {
        if (playerKeyFree) commandChooseSlot(key.sym - SDLK_0);
        return;
    }
    for (const Shortcut& shortcut : SHORTCUTS) {
        if (shortcut.key != key.sym) continue;
        if (shortcut.playerKey && !playerKeyFree) return;
        if (shortcut.run) shortcut.run(*this);
        return;
    }
}

// A key whose action steers the emulator (pause, kill, reset, the console,
// fullscreen ...) would lose it to the pad: it is refused, in red, and the
// wait goes on. The player's keys, the period and the keys without an
// action are taken. Only Escape still acts.
void Core::captureKey(const SDL_Keysym& key) {
    if (key.sym == SDLK_ESCAPE) {
        commandQuit();
        return;
    }
    bool refused = key.sym == SDLK_RETURN && altHeld();
    for (const Shortcut& shortcut : SHORTCUTS)
        if (shortcut.key == key.sym && !shortcut.playerKey) refused = true;
    if (!refused) {
        keyCapture.take(key.scancode);
        return;
    }
    const std::string name = std::string(key.sym == SDLK_RETURN ? "Alt+" : "") + SDL_GetKeyName(key.sym);
    addMessage(name + " cannot be bound: it has an action", RED, MESSAGE_TIME);
}

void Core::toggleKilled() {
    setKilled(!cpu.jammed);
    if (cpu.jammed)
        addMessage("CPU killed", RED, MESSAGE_TIME);
    else
        addMessage("CPU revived??", GREEN, MESSAGE_TIME);
}

// The keys that steer the line; the characters arrive as text (handleTextInputEvent).
void Core::editInputLine(SDL_Keycode key) {
    consoleLine.key(key);
    updatePromptMessage(consoleLine.shown());
}

void Core::handleTextInputEvent(const SDL_TextInputEvent& textEvent) {
    if (!consoleLine.isOpen()) return;
    consoleLine.type(textEvent.text);
    updatePromptMessage(consoleLine.shown());
}

void Core::startSprint() {
    prevEmulationSpeed = emulationSpeed;
    emulationSpeed = SPRINT_SPEED;
}

// The shortcut table's lines, in its order, then the pad's keys, the
// version and the machine that runs.
void Core::showHelp() {
    addMessage("Keybinds:", YELLOW, MESSAGE_TIME);
    for (const Shortcut& shortcut : SHORTCUTS)
        if (shortcut.help)
            for (const std::string& line : Words::split(shortcut.help, '\n'))
                addMessage(line, YELLOW, MESSAGE_TIME);
    addMessage(padKeysLine(), YELLOW, MESSAGE_TIME);
    addMessage(CommandLine::version() + " - the manual: man lumavox", YELLOW, MESSAGE_TIME);
    addMessage(machineLine(), YELLOW, MESSAGE_TIME);
}

std::string Core::machineLine() const {
    return model() == MachineModel::FAITHFUL ? "Machine: faithful" : "Machine: line";
}

std::string Core::padKeysLine() const {
    auto name = [this](Keybind button) {
        return std::string(SDL_GetScancodeName(SDL_Scancode(keys[button])));
    };
    std::string line = name(A) + " " + name(B) + " " + name(SELECT) + " " + name(START) + ", ";
    const bool arrows = keys[UP] == SDL_SCANCODE_UP && keys[DOWN] == SDL_SCANCODE_DOWN &&
                        keys[LEFT] == SDL_SCANCODE_LEFT && keys[RIGHT] == SDL_SCANCODE_RIGHT;
    line += arrows ? "arrows" : name(UP) + " " + name(DOWN) + " " + name(LEFT) + " " + name(RIGHT);
    return line + ": the pad; B rebinds";
}

void Core::processHeldKeys() {
    // A period that plays the pad does not sprint.
    if (isPadKey(SDL_SCANCODE_PERIOD)) return;
    if (keyHeld(SDL_SCANCODE_PERIOD)) {
        lastKeyStates[0] = 1;
    } else if (lastKeyStates[0]) {
        // The sprint key went up since the last pass: back to the saved speed.
        emulationSpeed = prevEmulationSpeed;
        lastKeyStates[0] = 0;
    }
}

uint8_t Core::getControllerButtonState() const {
    uint8_t state = 0;
    for (int bind = 0; bind < PAD_BUTTONS; bind++)
        if (keyHeld(keys[bind])) state |= padBit(KEYBIND_BUTTONS[bind]);
    return state;
}

uint8_t Core::turboButtonState() const {
    uint8_t held = 0;
    for (const auto& [key, button] : {std::pair{TURBO_A_KEY, PAD_A}, std::pair{TURBO_B_KEY, PAD_B}})
        if (keyHeld(key) && !isPadKey(key)) held |= padBit(button);
    return held;
}

Core::Keybind Core::keybindOf(PadButton button) {
    int bind = 0;
    while (KEYBIND_BUTTONS[bind] != button) bind++;
    return static_cast<Keybind>(bind);
}
