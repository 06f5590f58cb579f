// The emulator with its window: the main loop, the user controls and their messages.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cart.h"
#include "debug/pitfalls.h"
#include "desktop/gamepads.h"
#include "desktop/input_modes.h"
#include "desktop/message_list.h"
#include "desktop/ppu_viewer.h"
#include "desktop/rom_watcher.h"
#include "desktop/sound_output.h"
#include "output/screenshot.h"
#include "script/script_engine.h"
#include "script/script_machine.h"
#include "session/session.h"
#include "session/turbo.h"
#include "window.h"

// The whole emulator: the console (the Session it is, with the machine's
// parts core.cpu, core.bus ...), the window it is shown in, the main loop,
// and the state the user's controls change.
class Core : public Session {
public:
    enum Keybind { A = 0, B, START, SELECT, UP, DOWN, LEFT, RIGHT };
    // The pad's button of each entry of the key map, whose bit in the pad
    // byte is the button's (controller.h): the map lists START before
    // SELECT, the byte SELECT first.
    static constexpr PadButton KEYBIND_BUTTONS[PAD_BUTTONS] = {PAD_A,  PAD_B,    PAD_START, PAD_SELECT,
                                                               PAD_UP, PAD_DOWN, PAD_LEFT,  PAD_RIGHT};
    // The key map's entry for a button.
    static Keybind keybindOf(PadButton button);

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
    // Run-ahead: how many frames the picture may be shown ahead of the machine.
    static constexpr int MAX_RUN_AHEAD = 4;
    static constexpr int DEFAULT_RUN_AHEAD = 1;
    // "Rewinding" stays this long after the last frame it went back.
    static constexpr int REWIND_MESSAGE_TIME = 300;

    // The overlay's messages start this far from the picture's top-left corner.
    static constexpr int MESSAGE_MARGIN = MessageList::MARGIN;
    // Shown after "Empty ROM: " when the emulator starts without a ROM.
    static constexpr const char* NO_ROM_HINT = "Drop a ROM here, or ;loadrom FILE";

    Core();
    ~Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // reset(), powerOn() and fullReset() are the Machine's;
    // setController1() and setController2() the Session's.
    void connectCart(Cart* cart);
    void disconnectCart();
    // The start-up cartridge, from the image at romPath: the machine owns
    // it, and it is connected as connectCart connects one, blank or not.
    const Cart& connectCartFile(const std::string& romPath);

    // Main loop
    void run();
    // One turn of the main loop: an idle step while paused (or at speed 0),
    // otherwise the machine runs to the next frame end, which is shown and
    // paced. run() repeats it for ever.
    void runIteration();
    void handleWindowEvents();

    // Emulation controls
    void commandTogglePause();
    // Ends the program; a recording is written first (see quitRefused).
    void commandQuit();
    void commandFrameAdvance();
    void commandSpeedUp(double factor);
    void commandSlowDown(double factor);
    void commandSetSpeed(double speed);
    // True when the image loaded and is now the machine's cartridge; its
    // program then starts at once (power on, then reset).
    bool commandLoadROM(std::string filename);
    void randomizeMemory(int numBytes);
    // M: sound on or off ("Sound on" / "Sound off").
    void commandToggleSound();
    // The console's volume: 0 to 100 percent of the audio unit's level.
    void commandSetVolume(int percent);
    // The console's turbo: how many times a second the turbo buttons press
    // ("Turbo: N presses a second"; Turbo::MIN_RATE to MAX_RATE).
    void commandSetTurboRate(int pressesPerSecond);
    // True while the machine's sound reaches the device: a device is open,
    // sound is on, and the machine runs at a speed from 0.5 to 2.0, neither
    // paused nor advancing one frame, nor waiting for a key or a line.
    bool soundPlaying() const;

    // Debugging (the console's commands are in Console)
    // A message on the overlay that is also printed, as a line, on standard
    // output, so that a terminal keeps a record of what the debugger said.
    void report(const std::string& text, uint32_t textColor);
    // Runs count instructions (over a JSR's whole subroutine with
    // overCalls) and pauses, showing the next instruction and the registers.
    void commandStep(int count, bool overCalls);
    // Resumes a machine that a stop or P paused, and ends a step.
    void commandContinue();
    // Replaces the labels with a debug file's: "Labels loaded: N" or
    // "Invalid label file: FILE" in red (the labels are then kept).
    bool commandLoadLabels(const std::string& path);
    // The debug file beside a ROM: its name with ".dbg" for its extension.
    static std::string labelFileFor(const std::string& romPath);
    // --script and the console's script: runs a Lua script with the game,
    // in place of the one running ("Script started: FILE"; one that cannot
    // be read or does not load says why in red). The window runs the
    // frames, the script runs between them, its pads added to the player's,
    // and its drawing shows over the picture.
    void commandScript(const std::string& path, bool allowIo = false);
    // The console's script without a file: "Script stopped", or "No script
    // is running" in yellow.
    void commandStopScript();
    bool scriptRunning() const { return script != nullptr; }
    // The console's pitfalls on|off: while on, the frames run through the
    // pitfall detector, and the window pauses at each pitfall, its line on
    // the overlay and the terminal, as at a breakpoint ("Pitfalls on",
    // "Pitfalls off"). A running script's frames are not watched.
    void commandPitfalls(bool on);
    bool pitfallsOn() const { return pitfalls != nullptr; }
    // V: opens the picture unit's viewer, or closes it.
    void commandToggleViewer();
    // With --watch: a ROM file that changed on disk is loaded again and the
    // console powered on and reset ("ROM reloaded: NAME"); a file that
    // does not load leaves the game running and says why in red.
    bool reloadOnChange = false;
    RomWatcher romWatcher;
    PpuViewer viewer;

    // Saved states, rewind and run-ahead (see StateKeeper)
    // F5 and F7: the chosen slot's state saved or loaded; 0-9 choose the slot.
    void commandSaveSlot();
    void commandLoadSlot();
    void commandChooseSlot(int slot);
    // The console's savestate and loadstate.
    void commandSaveState(const std::string& file);
    void commandLoadState(const std::string& file);
    // While a movie records or replays, a state is not loaded: the player is
    // told why in red. (Rewinding cuts a recording back instead: Session::stepBack.)
    bool stateLoadRefused();
    // The console's runahead: 0 to MAX_RUN_AHEAD frames.
    void commandSetRunAhead(int frames);
    // True while Backspace (unless it plays the pad) runs the game backwards.
    bool rewindHeld() const;

    // Movies (session/movie.h). record FILE starts recording (refused, with
    // the reason, when FILE cannot be written), or stops the recording and
    // writes it to FILE; record alone writes it to the file it started with.
    // A recording that cannot be written goes on, so nothing recorded is
    // lost. replay FILE plays a movie from its start; replay alone stops a replay.
    void commandRecord(const std::string& file);
    void commandReplay(const std::string& file);

    // Desktop conveniences
    // A file dropped on the window loads as loadrom loads it.
    void commandDropFile(const std::string& path);
    void commandToggleFullscreen();
    // The console's port2 and --zapper: plugs the Zapper, a pad or nothing
    // into port 2 ("Zapper in port 2" ...). While the Zapper is plugged in,
    // the mouse aims it at the picture under the pointer (off the picture:
    // in the bars beside it, or outside the window) and the left button
    // pulls its trigger.
    void commandPort2(ControllerType type);
    // Saves the emulated picture as a PNG file in the current folder.
    void commandScreenshot();
    // SDL_CONTROLLERDEVICEADDED / SDL_CONTROLLERDEVICEREMOVED.
    void plugGamepad(int deviceIndex);
    void unplugGamepad(SDL_JoystickID instanceId);

    // Keyboard
    void handleKeyboardEvent(SDL_KeyboardEvent keyEvent);
    // Typed text (Shift and the keyboard layout applied) goes into an open
    // console line; outside the console it is ignored.
    void handleTextInputEvent(const SDL_TextInputEvent& textEvent);
    uint8_t getControllerButtonState() const;
    // The turbo buttons held on the keyboard, as Turbo::pad takes them.
    uint8_t turboButtonState() const;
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
    // A message's lines on the overlay (see MessageList::lines).
    static std::vector<std::string> messageLines(const std::string& text) { return MessageList::lines(text); }

    // Command console
    std::string getStrInput(std::string prompt);
    void parseCommand(std::string command);

    Window window;
    bool enableWindow = true;
    double emulationSpeed = 1.0;
    double prevEmulationSpeed = 1.0;
    bool paused = false;
    bool passFrame = false;
    // The overlay's messages (messages is the list's own vector).
    MessageList messageList;
    std::vector<Message>& messages = messageList.items;
    // The two modes beside play: a console line open (getStrInput), a
    // rebinding waiting for a key (getScancodeOfSingleKey).
    ConsoleLine consoleLine;
    KeyCapture keyCapture;
    uint8_t lastKeyStates[1] = {0};
    int keys[8] = {SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_Q,
                   SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
    // The first gamepad plays port 1 with the keyboard, the second port 2.
    Gamepads gamepads;
    // The turbo buttons, by their place on the keyboard as the pad keys are:
    // X, below S (A), is turbo A; Z, below A (B), is turbo B. A rebinding
    // may take them for the pad, and then they play the pad only.
    static constexpr SDL_Scancode TURBO_A_KEY = SDL_SCANCODE_X;
    static constexpr SDL_Scancode TURBO_B_KEY = SDL_SCANCODE_Z;
    // Their presses, at the rate of the console's turbo and --turbo-rate.
    Turbo turbo;
    // The machine's sound on its way to the audio device.
    SoundOutput sound{window, apu};
    // The save slots, the rewind history and run-ahead are the Session's (states, runAhead).
    int stateSlot = 1;
    // The pads' buttons as the last service pass found them: port 1, port 2.
    uint8_t pads[2] = {0, 0};

    // Where the keyboard's held state is read from: SDL's array by default.
    // Tests point it at their own array of SDL_NUM_SCANCODES bytes.
    void setKeyboardState(const uint8_t* state) { keyboardState = state; }

    // A key of the shortcut table, and what it does. The player's keys
    // (slots, states, sound, viewer) can be taken for the pad by a
    // rebinding, and then yield to it; the others are refused.
    struct Shortcut {
        SDL_Keycode key;
        bool playerKey;
        void (*run)(Core& core);  // null for a key that acts while held
        // Its lines in the help list ('\n' between two), or null for a key
        // that the row before names (F7 on F5's line).
        const char* help;
    };
    // The keys with an action of their own, in the order the help list names them.
    static const Shortcut SHORTCUTS[];
    static const size_t SHORTCUT_COUNT;

private:
    // The four steps of every idle loop: wait, show the last frame, serve the
    // window, present without further pacing.
    void idleStep();
    // True while the machine stands still: paused or at speed 0, and no frame advance waits.
    bool idle() const;
    // One frame of the machine, with its sound, kept in the rewind history;
    // with run-ahead, the picture of a frame still to come is shown.
    void makeFrame();
    // Holding Backspace: one frame back, shown, silent.
    void rewindFrame();
    // After a state is loaded: its picture, made by running ahead of it.
    void showLoadedState();
    // What a state load came to, as a message naming where it came from.
    void reportStateLoad(StateLoad result, const std::string& from);
    // Writes the recording to path and ends it ("Recorded N frames: PATH");
    // one that cannot be written goes on, and the messages say so. With
    // print the messages are printed on standard output too.
    bool writeRecording(const std::string& path, bool print);
    // True when no recording runs, or it was written to its file: what is
    // about to end it (a quit, a replay, another ROM) may go on.
    bool recordingKept(bool print);
    // A quit while recording writes the recording first; when it cannot be
    // written, the first quit is refused and a second quits without it.
    bool quitRefused();
    // "Replay ended" once the replay's last frame has run.
    void reportReplayEnd();
    // Pauses at the debugger's stop, if the last frame ended in one, and says why.
    void reportDebuggerStop();
    // The ROM file changed on disk (--watch): load it again.
    void reloadRom();
    // After a cartridge is loaded: its labels, when a debug file lies beside
    // it, and the file to watch.
    void cartLoaded(const Cart& loaded);
    // Keys pressed while the viewer's window has the keyboard.
    void handleViewerKey(const SDL_KeyboardEvent& keyEvent);
    void showViewer();
    // "Screenshot saved: PATH" (the whole path) or "Screenshot failed: why".
    void showScreenshotResult(const Screenshot::Result& shot);
    // One event of the window's queue; a window's close button.
    void handleEvent(SDL_Event& event);
    void handleWindowClose(const SDL_WindowEvent& windowEvent);
    // The mouse's moves and left button, and its leaving the window: the Zapper's aim and trigger.
    void handleMouse(const SDL_Event& event);
    // The console line's editing keys.
    void editInputLine(SDL_Keycode key);
    // The console was opened by a key press: its character, next in the
    // queue, is no part of the line.
    void dropTextOfOpeningKey();
    // A key pressed in play: its shortcut, if it has one.
    void runShortcut(const SDL_Keysym& key);
    // A key pressed while a rebinding waits: taken for the pad or refused.
    void captureKey(const SDL_Keysym& key);
    // The K shortcut: halts the CPU or lets it run again.
    void toggleKilled();
    void showHelp();
    // The period: the speed that presents without waiting, until it is released.
    void startSprint();
    // The help list's line after the keys, before the version's: which keys
    // play the pad, as they are bound now ("S A Q W, arrows: the pad; B
    // rebinds" at first).
    std::string padKeysLine() const;
    // The help list's last line: the machine that runs, "Machine: line" or
    // "Machine: faithful" (lumavox --faithful).
    std::string machineLine() const;
    bool keyHeld(int scancode) const;
    // True when the key map plays a pad button from this key.
    bool isPadKey(int scancode) const;
    bool altHeld() const;
    bool shiftHeld() const;

    // The frame of a running script: false when it did not end. A script
    // that has ended is reported and taken away; its frame is then the
    // window's own.
    bool makeScriptFrame();
    void endScript(const std::string& message, uint32_t colour);
    // The picture with the script's drawing over it, or the picture alone.
    const uint32_t* shownPicture(const uint32_t* picture);
    // A frame through the pitfall detector: false when it did not end.
    bool makePitfallFrame();
    std::unique_ptr<PitfallDetector> pitfalls;
    std::unique_ptr<ScriptMachine> scriptMachine;
    std::unique_ptr<ScriptEngine> script;
    std::vector<uint32_t> pictureWithDrawing;

    // The samples of the last frame, on their way to the sound output.
    std::vector<int16_t> frameSamples;
    const uint8_t* keyboardState = SDL_GetKeyboardState(nullptr);
    // The file the recording goes to.
    std::string movieFile;
    // True from a debugger's stop until the machine runs again: while it
    // stands still, "Stopped at ..." stays on the picture.
    bool debuggerStopped = false;
    // Set by a quit refused because the recording could not be written.
    bool quitWithoutRecording = false;
};
