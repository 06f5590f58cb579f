// The emulator's main loop and its entry points: the cartridge, frames,
// the window's events, the emulation controls, the messages, and the two
// blocking input modes. Its other rooms: desktop/core_keys.cpp (the
// keyboard and the shortcut table), desktop/core_states.cpp (saved states),
// desktop/core_debugger.cpp (the debugger and the viewer),
// desktop/core_movies.cpp (recording and replaying).
#include "core.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include "desktop/debugger_text.h"
#include "output/screenshot.h"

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
    const std::string note = loadNote(*newCart);
    if (!note.empty()) addMessage(note, newCart->blank ? RED : YELLOW, MESSAGE_TIME);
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

std::string Core::labelFileFor(const std::string& romPath) { return Labels::fileBeside(romPath); }

void Core::disconnectCart() { insertCart(nullptr); }

const Cart& Core::connectCartFile(const std::string& romPath) {
    auto loaded = std::make_unique<Cart>(romPath);
    Cart& startUp = *loaded;
    takeCart(std::move(loaded));
    connectCart(&startUp);
    return startUp;
}

void Core::run() {
    if (enableWindow && window.StartWindow() != 0) {
        std::cerr << "Failed to start window!" << std::endl;
        return;
    }
    // Text input stays on: SDL makes a key's character when it reads the key
    // from the window system, and a read may take several keys at once, so
    // the characters typed right after the Semicolon come with their text
    // only if it is on before the console opens. Outside the console line
    // the text is ignored (handleTextInputEvent).
    SDL_StartTextInput();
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
    if (!idle()) {
        // The machine runs again: it is no longer where the debugger stopped it.
        debuggerStopped = false;
        makeFrame();
    }
    reportReplayEnd();
    reportDebuggerStop();
    if (const uint32_t* buffer = picture()) window.drawBuffer(shownPicture(buffer));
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
    const bool ended = script     ? makeScriptFrame()
                       : pitfalls ? makePitfallFrame()
                                  : runFrame(pads[0], pads[1], 0);
    // The frame's sound reaches the device before any frame run ahead.
    takeSamples(frameSamples);
    if (pitfalls && !script) {
        const std::vector<int16_t>& made = apu.getAudioBuffer();
        frameSamples.insert(frameSamples.end(), made.begin(), made.end());
    }
    sound.finishFrame(frameSamples);
    if (ended && runAhead > 0 && emulationSpeed != SPRINT_SPEED) states.showAhead(runAhead);
}

void Core::rewindFrame() {
    sound.stop();
    // With nothing left to go back to, the machine stays on the oldest frame.
    stepBack();
    messageList.renew("Rewinding", YELLOW, REWIND_MESSAGE_TIME);
}

bool Core::rewindHeld() const {
    return keyHeld(SDL_SCANCODE_BACKSPACE) && !isPadKey(SDL_SCANCODE_BACKSPACE) && !consoleLine.isOpen();
}

// ---- Sound ----

bool Core::soundPlaying() const {
    return sound.audibleAt(emulationSpeed) && !paused && !passFrame && !consoleLine.isOpen() &&
           !keyCapture.waiting;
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

void Core::commandSetTurboRate(int pressesPerSecond) {
    turbo.setRate(pressesPerSecond);
    addMessage("Turbo: " + std::to_string(turbo.rate()) + " presses a second", YELLOW, MESSAGE_TIME);
}

void Core::idleStep() {
    sound.stop();
    SDL_Delay(IDLE_DELAY_MS);
    if (const uint32_t* buffer = picture()) window.drawBuffer(buffer);
    handleWindowEvents();
    window.updateSurface(1.0);
    showViewer();
}

void Core::handleWindowEvents() {
    SDL_Event event;
    // A pass that serves a rebinding's wait ends its events with the key
    // taken: the keys after it stay queued for the next button.
    const bool capturing = keyCapture.waiting;
    while ((!capturing || keyCapture.waiting) && window.pollEvent(&event)) handleEvent(event);
    if (reloadOnChange && romWatcher.poll(SDL_GetTicks64())) reloadRom();
    if (window.fullscreenRefused())
        addMessage("Fullscreen failed: the window manager kept the window's size", RED, MESSAGE_TIME);
    processHeldKeys();
    updateMessages();
    renderMessages();
    // Port 1 is played from the keyboard and the first gamepad together,
    // port 2 from the second gamepad alone. The turbo buttons held press by
    // the number of the frame about to run, which saved states keep, so a
    // rewind or a state loaded fires the same presses again.
    const uint32_t frame = frameNumber();
    pads[0] = getControllerButtonState() | gamepads.buttonState(1) |
              turbo.pad(turboButtonState() | gamepads.turboState(1), frame);
    pads[1] = gamepads.buttonState(2) | turbo.pad(gamepads.turboState(2), frame);
    controller1.setState(pads[0]);
    controller2.setState(pads[1]);
    controller2.setZapper(zapperInput());
}

void Core::handleEvent(SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            commandQuit();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A rebinding waiting for a key takes it from either window.
            if (viewer.isOpen() && event.key.windowID == viewer.windowId() && !keyCapture.waiting)
                handleViewerKey(event.key);
            else
                handleKeyboardEvent(event.key);
            break;
        case SDL_WINDOWEVENT:
            handleWindowClose(event.window);
            handleMouse(event);
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            handleMouse(event);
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

// While the viewer is open, closing the main window sends this alone, no
// SDL_QUIT: it quits all the same.
void Core::handleWindowClose(const SDL_WindowEvent& windowEvent) {
    if (windowEvent.event != SDL_WINDOWEVENT_CLOSE) return;
    if (viewer.isOpen() && windowEvent.windowID == viewer.windowId())
        viewer.close();
    else
        commandQuit();
}

// ---- Emulation controls ----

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
    if (quitRefused()) return;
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

// The new program starts at once: the machine powers on and resets. An
// image that does not load leaves the running machine its cartridge.
bool Core::commandLoadROM(std::string filename) {
    // The new game would end the recording: it is written first.
    if (!recordingKept(false)) return false;
    const bool loaded = loadFile(filename);
    addMessage(loadMessage(), loaded ? GREEN : RED, MESSAGE_TIME);
    if (!loadNote().empty()) addMessage(loadNote(), loaded ? YELLOW : RED, MESSAGE_TIME);
    if (!loaded) return false;
    cartLoaded(*cart);
    fullReset();
    return true;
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
        write(addr, value);
    }
    addMessage("Randomized!", YELLOW, MESSAGE_TIME);
}

// ---- Desktop conveniences ----

void Core::commandDropFile(const std::string& path) { commandLoadROM(path); }

void Core::commandToggleFullscreen() {
    if (!window.setFullscreen(!window.isFullscreen()))
        addMessage(std::string("Fullscreen failed: ") + SDL_GetError(), RED, MESSAGE_TIME);
}

void Core::commandScreenshot() { showScreenshotResult(Screenshot::save(picture(), ".", std::time(nullptr))); }

void Core::showScreenshotResult(const Screenshot::Result& shot) {
    // The whole path: the folder it went to is the one lumavox was started in.
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(shot.name, error);
    if (shot.saved)
        addMessage("Screenshot saved: " + (error ? shot.name : where.string()), GREEN, MESSAGE_TIME);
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
    if (!gamepads.drives(2) && controller2.type == STANDARD) setController2(DISCONNECTED);
    addMessage("Gamepad disconnected: " + *name, YELLOW, MESSAGE_TIME);
}

// ---- On-screen messages (the list is a MessageList) ----

void Core::addMessage(const std::string& text, uint32_t textColor, int timeToLive) {
    messageList.add(text, textColor, timeToLive);
}

void Core::dismissMessage(size_t index) { messageList.dismiss(index); }

void Core::dismissMessage() { messageList.dismissPrompt(); }

void Core::updatePromptMessage(std::string newString) { messageList.updatePrompt(std::move(newString)); }

void Core::updateMessages() { messageList.expire(); }

void Core::renderMessages() {
    messageList.standing = debuggerStopped && paused
                               ? DebuggerText::stoppedText(debugger.labels, DebuggerText::runningPc(*this))
                               : "";
    messageList.render(window);
}

// ---- Key rebinding ----

void Core::rebindKeys() {
    paused = true;
    addMessage("Rebind mode", YELLOW, MESSAGE_TIME);
    // The buttons in the pad byte's order.
    for (int bit = 0; bit < PAD_BUTTONS; bit++) {
        const std::string name = PAD_BUTTON_NAMES[bit];
        addMessage("Press the key for " + name + " button", YELLOW, MESSAGE_TIME);
        keys[keybindOf(static_cast<PadButton>(bit))] = getScancodeOfSingleKey();
        addMessage(name + " button rebound", GREEN, MESSAGE_TIME);
    }
    addMessage("Rebind complete", GREEN, MESSAGE_TIME);
    paused = false;
}

int Core::getScancodeOfSingleKey() {
    keyCapture.start();
    // handleKeyboardEvent captures the key during one of these service passes.
    while (keyCapture.waiting) idleStep();
    return keyCapture.scancode;
}

// ---- Command console ----

std::string Core::getStrInput(std::string prompt) {
    addMessage(prompt, YELLOW, Message::UNTIL_DISMISSED);
    consoleLine.open(std::move(prompt));
    dropTextOfOpeningKey();
    // handleKeyboardEvent and handleTextInputEvent edit the line during these
    // service passes until Return or Escape.
    while (consoleLine.isOpen()) idleStep();
    dismissMessage();
    return consoleLine.line();
}

// SDL queues a key's character right behind its press. Only that one event
// goes: the characters typed after it may be in the queue already, and they
// belong to the line.
void Core::dropTextOfOpeningKey() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_TEXTINPUT)
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
}
