#include "core.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include "desktop/console.h"
#include "output/screenshot.h"
#include "ui/font.h"

Core::Core() {
    // Frames are shown as soon as the picture is whole (see runIteration).
    ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
    recordHistory = true;
    runAhead = DEFAULT_RUN_AHEAD;
}

void Core::connectCart(Cart* newCart) {
    insertCart(newCart);
    if (!newCart) return;
    addMessage(loadMessage(*newCart), newCart->blank ? RED : GREEN, MESSAGE_TIME);
    // Started without a ROM: say how to give it one.
    if (newCart->loadStatus == Cart::LOAD_EMPTY) addMessage(NO_ROM_HINT, YELLOW, MESSAGE_TIME);
    cartLoaded(*newCart);
}

// The labels belong to the program: a ROM without a debug file beside it has none.
// A ROM that is not there yet is watched too, so that its first build starts it.
void Core::cartLoaded(const Cart& loaded) {
    // The states kept so far are of the game that was in the slot.
    states.forget();
    if (reloadOnChange && !loaded.filename.empty()) romWatcher.watch(loaded.filename, SDL_GetTicks64());
    std::error_code error;
    const std::string labelFile = labelFileFor(loaded.filename);
    if (!loaded.blank && std::filesystem::is_regular_file(labelFile, error))
        commandLoadLabels(labelFile);
    else
        debugger.labels.clear();
}

std::string Core::labelFileFor(const std::string& romPath) {
    return std::filesystem::path(romPath).replace_extension(".dbg").string();
}

void Core::disconnectCart() { insertCart(nullptr); }

void Core::run() {
    if (enableWindow && window.StartWindow() != 0) {
        std::cerr << "Failed to start window!" << std::endl;
        return;
    }
    // Typed text is taken only while the console is open (getStrInput).
    SDL_StopTextInput();
    // Without gamepads the keyboard still plays.
    if (!gamepads.start()) std::cout << "Failed to start gamepads: " << SDL_GetError() << std::endl;
    // Without a device the emulator runs as it would with one, silently.
    if (enableWindow && !sound.open()) addMessage("Sound off: no audio device", YELLOW, MESSAGE_TIME);
    fullReset();
    for (;;) runIteration();
}

bool Core::idle() const { return (paused || emulationSpeed == 0.0) && !passFrame; }

// A frame is made as late as its deadline allows, so that what the player
// did reaches the picture soonest: the wait comes first, then the input (the
// service pass), then the frame, which is presented as soon as it is made.
// The machine's frames end as the vertical blank begins (see Core()), so
// the input is there for the NMI in which games read the pad, and the
// picture presented is the one drawn after it.
void Core::runIteration() {
    if (idle()) {
        idleStep();
        return;
    }
    // A frame advance is shown at once, whatever the speed; rewinding goes
    // back at the console's own pace, or as fast as it can while sprinting.
    const bool rewindPaced = rewindHeld() && emulationSpeed != SPRINT_SPEED;
    window.waitForFrame(passFrame ? FRAME_ADVANCE_SPEED : rewindPaced ? 1.0 : emulationSpeed);
    const bool wasRunning = !paused;
    handleWindowEvents();
    // Paused (by P or F) in this pass: the machine stops at the frame on screen.
    if (paused && wasRunning) passFrame = false;
    if (!idle()) makeFrame();
    reportDebuggerStop();
    if (uint32_t* buffer = comp.getBuffer()) window.drawBuffer(buffer);
    window.present();
    showViewer();
    passFrame = false;
}

void Core::makeFrame() {
    if (rewindHeld()) {
        rewindFrame();
        return;
    }
    sound.startFrame(soundPlaying(), emulationSpeed);
    // Nothing but the machine runs until the frame ends (or the debugger
    // stops it). Sprinting shows the frames the machine makes, as fast as it
    // makes them, without running ahead.
    runFrame(pads[0], pads[1], emulationSpeed != SPRINT_SPEED ? runAhead : 0);
    takeSamples(frameSamples);
    sound.finishFrame(frameSamples);
}

void Core::rewindFrame() {
    sound.stop();
    // With nothing left to go back to, the machine stays on the oldest frame.
    states.stepBack();
    for (Message& message : messages) {
        if (message.text == "Rewinding") {
            message.timestamp = static_cast<time_t>(SDL_GetTicks64());
            return;
        }
    }
    addMessage("Rewinding", YELLOW, REWIND_MESSAGE_TIME);
}

bool Core::rewindHeld() const {
    return keyHeld(SDL_SCANCODE_BACKSPACE) && !isPadKey(SDL_SCANCODE_BACKSPACE) && !awaitingTextInput;
}

// ---- Sound ----

bool Core::soundPlaying() const {
    return sound.audibleAt(emulationSpeed) && !paused && !passFrame && !awaitingTextInput &&
           !rebindInProgress;
}

void Core::commandToggleSound() {
    if (!sound.hasDevice()) {
        addMessage("Sound off: no audio device", YELLOW, MESSAGE_TIME);
        return;
    }
    sound.on = !sound.on;
    addMessage(sound.on ? "Sound on" : "Sound off", YELLOW, MESSAGE_TIME);
}

void Core::commandSetVolume(int percent) {
    sound.volume = percent;
    addMessage("Volume: " + std::to_string(percent) + "%", YELLOW, MESSAGE_TIME);
}

void Core::idleStep() {
    sound.stop();
    SDL_Delay(IDLE_DELAY_MS);
    if (uint32_t* buffer = comp.getBuffer()) window.drawBuffer(buffer);
    handleWindowEvents();
    window.updateSurface(1.0);
    showViewer();
}

void Core::handleWindowEvents() {
    SDL_Event event;
    while (window.pollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                commandQuit();
                break;  // not reached: the process has ended
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (viewer.isOpen() && event.key.windowID == viewer.windowId())
                    handleViewerKey(event.key);
                else
                    handleKeyboardEvent(event.key);
                break;
            case SDL_WINDOWEVENT:
                // While the viewer is open, closing the main window sends
                // this alone, no SDL_QUIT: it quits all the same.
                if (event.window.event != SDL_WINDOWEVENT_CLOSE) break;
                if (viewer.isOpen() && event.window.windowID == viewer.windowId())
                    viewer.close();
                else
                    commandQuit();
                break;
            case SDL_TEXTINPUT:
                handleTextInputEvent(event.text);
                break;
            case SDL_DROPFILE: {
                // SDL allocated the name; it is ours to free.
                const std::string path = event.drop.file ? event.drop.file : "";
                SDL_free(event.drop.file);
                commandDropFile(path);
                break;
            }
            case SDL_DROPTEXT:
                SDL_free(event.drop.file);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                plugGamepad(event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                unplugGamepad(event.cdevice.which);
                break;
            default:
                break;
        }
    }
    if (reloadOnChange && romWatcher.poll(SDL_GetTicks64())) reloadRom();
    processHeldKeys();
    updateMessages();
    renderMessages();
    // Port 1 is played from the keyboard and the first gamepad together,
    // port 2 from the second gamepad alone.
    pads[0] = getControllerButtonState() | gamepads.buttonState(1);
    pads[1] = gamepads.buttonState(2);
    controller1.setState(pads[0]);
    controller2.setState(pads[1]);
}

// ---- Emulation controls ----

void Core::commandTogglePause() {
    paused = !paused;
    // Pausing ends a step that has not finished (a JSR that does not return).
    if (paused) debugger.cancelStep();
    if (paused)
        addMessage("Emulation paused.", YELLOW, MESSAGE_TIME);
    else
        addMessage("Emulation resumed.", GREEN, MESSAGE_TIME);
}

void Core::commandQuit() {
    viewer.close();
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

// Nothing is reset: the new program starts at the next reset or power-on.
// An image that does not load leaves the running machine its cartridge.
bool Core::commandLoadROM(std::string filename) {
    const bool loaded = loadFile(filename);
    addMessage(loadMessage(), loaded ? GREEN : RED, MESSAGE_TIME);
    if (loaded) cartLoaded(*cart);
    return loaded;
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

// ---- Saved states ----

void Core::commandChooseSlot(int slot) {
    stateSlot = slot;
    addMessage("Slot " + std::to_string(slot), YELLOW, MESSAGE_TIME);
}

void Core::commandSaveSlot() {
    states.saveSlot(stateSlot);
    addMessage("State saved: slot " + std::to_string(stateSlot), GREEN, MESSAGE_TIME);
}

void Core::commandLoadSlot() {
    if (states.slotEmpty(stateSlot)) {
        addMessage("Slot " + std::to_string(stateSlot) + " is empty", YELLOW, MESSAGE_TIME);
        return;
    }
    reportStateLoad(states.loadSlot(stateSlot), "slot " + std::to_string(stateSlot));
}

void Core::commandSaveState(const std::string& file) {
    std::string reason;
    if (StateKeeper::saveFile(*this, file, reason))
        addMessage("State saved: " + file, GREEN, MESSAGE_TIME);
    else
        addMessage("Could not save state: " + reason, RED, MESSAGE_TIME);
}

void Core::commandLoadState(const std::string& file) {
    reportStateLoad(StateKeeper::loadFile(*this, file), file);
}

void Core::reportStateLoad(StateLoad result, const std::string& from) {
    const bool loaded = result == StateLoad::LOADED;
    addMessage(stateLoadMessage(result, from), loaded ? GREEN : RED, MESSAGE_TIME);
    if (loaded) showLoadedState();
}

// A state holds no picture: the frame after it is run and shown, and the
// machine put back, as run-ahead does (so a paused game shows it at once).
void Core::showLoadedState() { states.showAhead(std::max(1, runAhead)); }

void Core::commandSetRunAhead(int frames) {
    runAhead = frames;
    addMessage("Run-ahead: " + std::to_string(frames) + " frames", YELLOW, MESSAGE_TIME);
}

// ---- Desktop conveniences ----

void Core::commandDropFile(const std::string& path) {
    if (commandLoadROM(path)) fullReset();
}

void Core::commandToggleFullscreen() {
    if (!window.setFullscreen(!window.isFullscreen()))
        addMessage(std::string("Fullscreen failed: ") + SDL_GetError(), RED, MESSAGE_TIME);
}

void Core::commandScreenshot() {
    showScreenshotResult(Screenshot::save(comp.getBuffer(), ".", std::time(nullptr)));
}

void Core::showScreenshotResult(const Screenshot::Result& shot) {
    if (shot.saved)
        addMessage("Screenshot saved: " + shot.name, GREEN, MESSAGE_TIME);
    else
        addMessage("Screenshot failed: " + shot.error, RED, MESSAGE_TIME);
}

void Core::plugGamepad(int deviceIndex) {
    const std::optional<std::string> name = gamepads.add(deviceIndex);
    if (!name) return;
    if (gamepads.drives(2) && controller2.type == DISCONNECTED) setController2(STANDARD);
    addMessage("Gamepad connected: " + *name, YELLOW, MESSAGE_TIME);
}

void Core::unplugGamepad(SDL_JoystickID instanceId) {
    const std::optional<std::string> name = gamepads.remove(instanceId);
    if (!name) return;
    if (!gamepads.drives(2) && controller2.type != DISCONNECTED) setController2(DISCONNECTED);
    addMessage("Gamepad disconnected: " + *name, YELLOW, MESSAGE_TIME);
}

// ---- Debugging ----

void Core::report(const std::string& text, uint32_t textColor) {
    addMessage(text, textColor, MESSAGE_TIME);
    std::cout << text << std::endl;
}

void Core::reportDebuggerStop() {
    const std::optional<Debugger::Stop> stop = debugger.takeStop();
    if (!stop) return;
    paused = true;
    for (const std::string& line : debugger.describe(*stop, cpu, ppu, bus)) report(line, YELLOW);
}

// The steps run in the main loop's next frame, which stops when they are done.
void Core::commandStep(int count, bool overCalls) {
    debugger.step(count, overCalls);
    paused = false;
}

void Core::commandContinue() {
    debugger.cancelStep();
    if (paused) commandTogglePause();
}

bool Core::commandLoadLabels(const std::string& path) {
    if (!debugger.labels.load(path)) {
        report("Invalid label file: " + path, RED);
        return false;
    }
    report("Labels loaded: " + std::to_string(debugger.labels.size()), GREEN);
    return true;
}

// Break- and watchpoints stay; the labels are read again.
void Core::reloadRom() {
    if (!loadFile(romWatcher.path())) {
        report(loadMessage(), RED);
        return;
    }
    fullReset();
    report("ROM reloaded: " + cart->filename, GREEN);
    cartLoaded(*cart);
}

void Core::commandToggleViewer() {
    if (viewer.isOpen()) {
        viewer.close();
        return;
    }
    if (!viewer.open()) {
        addMessage(std::string("Viewer failed: ") + SDL_GetError(), RED, MESSAGE_TIME);
        return;
    }
    showViewer();
}

void Core::showViewer() {
    if (!viewer.isOpen()) return;
    viewer.draw(ppu, cart);
    viewer.present();
}

// The viewer's own keys: 1-8 choose the pattern tables' palette, V closes
// it, F12 saves its picture as a screenshot.
void Core::handleViewerKey(const SDL_KeyboardEvent& keyEvent) {
    if (keyEvent.type != SDL_KEYDOWN || keyEvent.repeat != 0) return;
    const SDL_Keycode key = keyEvent.keysym.sym;
    if (key >= SDLK_1 && key < SDLK_1 + PpuViewer::PALETTES)
        viewer.choosePalette(key - SDLK_1);
    else if (key == SDLK_v)
        commandToggleViewer();
    else if (key == SDLK_F12)
        showScreenshotResult(Screenshot::save(viewer.picture().data(), PpuViewer::WIDTH, PpuViewer::HEIGHT,
                                              ".", std::time(nullptr)));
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
    window.clearText();
    int y = MESSAGE_MARGIN;
    for (const Message& message : messages) {
        for (const std::string& line : messageLines(message.text)) {
            window.drawText(MESSAGE_MARGIN, y, line, message.textColor);
            y += FONT_CELL_HEIGHT;
        }
    }
}

std::vector<std::string> Core::messageLines(const std::string& text) {
    constexpr size_t fits = (WIDTH - MESSAGE_MARGIN) / FONT_CELL_WIDTH;
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > fits) {
        // After the last blank or '/' that fits, or where the line is full.
        const size_t breakAt = rest.find_last_of(" /", fits - 1);
        const size_t length = breakAt == std::string::npos ? fits : breakAt + 1;
        lines.push_back(rest.substr(0, length));
        rest.erase(0, length);
    }
    lines.push_back(rest);
    return lines;
}

// ---- Keyboard ----

bool Core::keyHeld(int scancode) const {
    return keyboardState && scancode >= 0 && scancode < SDL_NUM_SCANCODES && keyboardState[scancode] != 0;
}

bool Core::isPadKey(int scancode) const {
    for (const int padKey : keys)
        if (padKey == scancode) return true;
    return false;
}

bool Core::altHeld() const { return keyHeld(SDL_SCANCODE_LALT) || keyHeld(SDL_SCANCODE_RALT); }

// Three modes: a console line being typed takes every key; otherwise a key
// runs its shortcut, and a key without one (or the Period key, after its
// sprint) ends a rebinding wait.
void Core::handleKeyboardEvent(SDL_KeyboardEvent keyEvent) {
    // Only a fresh press acts: releases and auto-repeats do nothing.
    if (keyEvent.type != SDL_KEYDOWN || keyEvent.repeat != 0) return;
    if (awaitingTextInput) {
        editInputLine(keyEvent.keysym.sym);
        return;
    }
    if (!runShortcut(keyEvent.keysym)) captureRebindKey(keyEvent.keysym.scancode);
}

// True when the key is a shortcut that leaves nothing for a rebinding wait.
bool Core::runShortcut(const SDL_Keysym& key) {
    switch (key.sym) {
        case SDLK_PERIOD:
            // Sprint lasts while the key is held; processHeldKeys ends it.
            prevEmulationSpeed = emulationSpeed;
            emulationSpeed = SPRINT_SPEED;
            return false;  // the Period key can also be captured by a rebinding
        case SDLK_RETURN:
            // Alt+Return toggles fullscreen; Return alone is a plain key.
            if (!altHeld()) return false;
            commandToggleFullscreen();
            return true;
        default:
            break;
    }
    // A rebinding may take these for the pad, and then they play the pad only.
    if (!rebindInProgress && !isPadKey(key.scancode) && runPlayerShortcut(key.sym)) return true;
    return runControlShortcut(key.sym);
}

bool Core::runPlayerShortcut(SDL_Keycode key) {
    if (key >= SDLK_0 && key <= SDLK_9) {
        commandChooseSlot(key - SDLK_0);
        return true;
    }
    switch (key) {
        case SDLK_m:
            commandToggleSound();
            return true;
        case SDLK_v:
            commandToggleViewer();
            return true;
        case SDLK_F5:
            commandSaveSlot();
            return true;
        case SDLK_F7:
            commandLoadSlot();
            return true;
        default:
            return false;
    }
}

bool Core::runControlShortcut(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            commandQuit();
        case SDLK_MINUS:
            commandSlowDown(1.1);
            return true;
        case SDLK_EQUALS:
            commandSpeedUp(1.1);
            return true;
        case SDLK_SEMICOLON:
            parseCommand(getStrInput("> "));
            return true;
        case SDLK_b:
            if (rebindDepth < MAX_REBIND_NESTING) rebindKeys();
            return true;
        case SDLK_f:
            commandFrameAdvance();
            return true;
        case SDLK_g:
            randomizeMemory(100);
            return true;
        case SDLK_h:
            showHelp();
            return true;
        case SDLK_k:
            toggleKilled();
            return true;
        case SDLK_p:
            commandTogglePause();
            return true;
        case SDLK_r:
            // Shift+R power-cycles first.
            if (keyHeld(SDL_SCANCODE_LSHIFT) || keyHeld(SDL_SCANCODE_RSHIFT)) powerOn();
            reset();
            return true;
        case SDLK_F11:
            commandToggleFullscreen();
            return true;
        case SDLK_F12:
            commandScreenshot();
            return true;
        default:
            return false;
    }
}

void Core::captureRebindKey(SDL_Scancode scancode) {
    if (!rebindInProgress) return;
    lastKeyScancode = scancode;
    rebindInProgress = false;
}

void Core::toggleKilled() {
    cpu.jammed = !cpu.jammed;
    if (cpu.jammed)
        addMessage("CPU killed", RED, MESSAGE_TIME);
    else
        addMessage("CPU revived??", GREEN, MESSAGE_TIME);
}

// The keys that steer the line; the characters arrive as text (handleTextInputEvent).
void Core::editInputLine(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) {
        awaitingTextInput = false;
        inputString.clear();
    } else if (key == SDLK_RETURN) {
        awaitingTextInput = false;
    } else if (key == SDLK_BACKSPACE) {
        // One character, which in UTF-8 may be several bytes: its
        // continuation bytes (10xxxxxx), then the byte that starts it.
        while (!inputString.empty() && (static_cast<unsigned char>(inputString.back()) & 0xC0) == 0x80)
            inputString.pop_back();
        if (!inputString.empty()) inputString.pop_back();
    }
    updatePromptMessage(inputPrompt + inputString);
}

void Core::handleTextInputEvent(const SDL_TextInputEvent& textEvent) {
    if (!awaitingTextInput) return;
    inputString += textEvent.text;
    updatePromptMessage(inputPrompt + inputString);
}

void Core::showHelp() {
    static const char* const lines[] = {
        "Keybinds:",
        "R - Reset",
        "ESC - Quit",
        "P - Pause/Unpause",
        "B - Rebind Controller Keys",
        "F - Advance Single Frame (when paused)",
        "K - Toggle CPU killed state",
        "G - Randomize 100 Bytes in Memory",
        ". - Sprint while held",
        "+ - Increase Emulation Speed",
        "- - Decrease Emulation Speed",
        "; - Command line mode",
        "F11, Alt+Return - Toggle Fullscreen",
        "F12 - Save Screenshot",
        "M - Toggle Sound",
        "F5/F7 - Save/Load State, 0-9 - Slot",
        "Backspace - Rewind while held",
    };
    for (const char* line : lines) addMessage(line, YELLOW, MESSAGE_TIME);
    addMessage(padKeysLine(), YELLOW, MESSAGE_TIME);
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
    if (keyHeld(SDL_SCANCODE_PERIOD)) {
        lastKeyStates[0] = 1;
    } else if (lastKeyStates[0]) {
        // The sprint key went up since the last pass: back to the saved speed.
        emulationSpeed = prevEmulationSpeed;
        lastKeyStates[0] = 0;
    }
}

uint8_t Core::getControllerButtonState() const {
    // The pad byte has SELECT in bit 2 and START in bit 3; the key map lists START first.
    static constexpr Keybind BIT_ORDER[8] = {A, B, SELECT, START, UP, DOWN, LEFT, RIGHT};
    uint8_t state = 0;
    for (int bit = 0; bit < 8; bit++)
        if (keyHeld(keys[BIT_ORDER[bit]])) state |= static_cast<uint8_t>(1 << bit);
    return state;
}

// ---- Key rebinding ----

void Core::rebindKeys() {
    struct Step {
        Keybind button;
        const char* name;
    };
    // The pad's bit order: SELECT comes before START.
    static constexpr Step steps[8] = {{A, "A"},   {B, "B"},       {SELECT, "SELECT"}, {START, "START"},
                                      {UP, "UP"}, {DOWN, "DOWN"}, {LEFT, "LEFT"},     {RIGHT, "RIGHT"}};
    rebindDepth++;
    paused = true;
    addMessage("Rebind mode", YELLOW, MESSAGE_TIME);
    for (const Step& step : steps) {
        addMessage(std::string("Press the key for ") + step.name + " button", YELLOW, MESSAGE_TIME);
        keys[step.button] = getScancodeOfSingleKey();
        addMessage(std::string(step.name) + " button rebound", GREEN, MESSAGE_TIME);
    }
    addMessage("Rebind complete", GREEN, MESSAGE_TIME);
    paused = false;
    rebindDepth--;
}

int Core::getScancodeOfSingleKey() {
    rebindInProgress = true;
    lastKeyScancode = -1;
    // handleKeyboardEvent captures the key during one of these service passes.
    while (rebindInProgress) idleStep();
    return lastKeyScancode;
}

// ---- Command console ----

std::string Core::getStrInput(std::string prompt) {
    awaitingTextInput = true;
    inputString.clear();
    addMessage(prompt, YELLOW, Message::UNTIL_DISMISSED);
    inputPrompt = std::move(prompt);
    // Typed text, with Shift and the keyboard layout applied, while the line is open.
    // If text was being taken already, the key that opened the console has
    // its character waiting behind it: that is no part of the line.
    const bool textWasOn = SDL_IsTextInputActive();
    SDL_StartTextInput();
    if (textWasOn) SDL_FlushEvent(SDL_TEXTINPUT);
    // handleKeyboardEvent and handleTextInputEvent edit the line during these
    // service passes until Return or Escape.
    while (awaitingTextInput) idleStep();
    SDL_StopTextInput();
    dismissMessage();
    return inputString;
}

void Core::parseCommand(std::string command) { Console::run(*this, command); }
