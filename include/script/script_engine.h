// Lua scripts that drive a game: the lumavox table, the callbacks, the sandbox and the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script/script_machine.h"

struct lua_State;

// Runs a Lua 5.4 script against a machine (through a ScriptMachine). The
// script is given one table, lumavox, whose functions run frames, press
// the pads, read and write memory, set callbacks and press the console's
// buttons (the README lists them). It runs until its chunk ends; a chunk
// that ran no frame itself and set callbacks has the frames run for them
// then, until one of them calls lumavox.stop.
//
// A script is outside input: it is kept in a sandbox (no files, no
// processes, no loading of other code; print and io.write reach `out`)
// unless the settings allow I/O; it may run at most instructionLimit Lua
// instructions between two frames, and at most frameLimit frames, so that
// it never hangs the program that runs it; and its memory is capped.
class ScriptEngine {
public:
    static constexpr long DEFAULT_INSTRUCTION_LIMIT = 10'000'000;
    static constexpr long long DEFAULT_FRAME_LIMIT = 216'000;  // an hour of play
    static constexpr size_t MEMORY_LIMIT = size_t{256} << 20;
    // The exit status of a script that stops with an error.
    static constexpr int ERROR_STATUS = 4;

    struct Settings {
        bool allowIo = false;
        // False: lumavox.screenshot refuses to write (the fuzz target's runs).
        bool screenshots = true;
        long instructionLimit = DEFAULT_INSTRUCTION_LIMIT;
        long long frameLimit = DEFAULT_FRAME_LIMIT;
        // Asked before each frame: true ends the script at once (a signal came).
        bool (*interrupted)() = nullptr;
        // The window's overlay, which lumavox.text, rect and pixel draw on;
        // without it they draw nothing.
        bool overlay = false;
    };
    // How a script ended: its verdict, and the error that ended it ("" for none).
    struct Outcome {
        int status = 0;
        std::string error;
        bool interrupted = false;  // settings.interrupted ended it
        long long frames = 0;      // the frames it ran
    };

    ScriptEngine(ScriptMachine& machine, std::ostream& out, const Settings& settings);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs the script's text; `name` is its file's name, in error messages.
    Outcome run(const std::string& text, const std::string& name);

    // The window's way: the window runs the frames, and the script runs
    // between them. start() loads the chunk (false when it does not load:
    // outcome() says why); each frame of the window is then driveFrame(),
    // which runs the script until it asks for a frame (lumavox.frame()
    // yields), then that frame, its callbacks answered, with the window's
    // pads added to the script's. False once the script has ended (its
    // chunk ended with no callbacks to run, or a stop, or an error):
    // nothing ran then. A stop of a break- or watchpoint that is not the
    // script's ends the frame early (frameEnded false) and is kept for
    // takeOtherStop(); the next driveFrame goes on with that frame.
    bool start(const std::string& text, const std::string& name);
    bool driveFrame(uint8_t pad1, uint8_t pad2, bool& frameEnded);
    std::optional<Debugger::Stop> takeOtherStop();
    const Outcome& result() const { return outcome; }
    // The overlay, Composite::WIDTH x Composite::HEIGHT words 0xAARRGGBB
    // (0 where nothing is drawn), cleared as each frame begins.
    const std::vector<uint32_t>& overlayPixels() const { return overlay; }

private:
    friend struct ScriptApi;

    // A callback on a point of the debugger: the Lua function's reference
    // and the point's number.
    struct Watch {
        int function;
        int point;
    };
    using Watches = std::map<uint16_t, Watch>;

    void openLibraries();
    // Runs one frame with the callbacks; false when the script must end
    // (an error, a stop or the frame limit), as `halted` then says, or
    // when a stop that is not the script's came (otherStop set).
    bool runFrame();
    // Calls the function referenced with the integers given; false when it
    // stopped the script.
    bool call(int function, int first, int second, int count);
    void halt(int status, const std::string& error);
    bool hasCallbacks() const;
    Watches& watchesOf(Debugger::Kind kind);
    void setWatch(Debugger::Kind kind, uint16_t address, int function);

    ScriptMachine& machine;
    std::ostream& out;
    Settings settings;
    lua_State* lua = nullptr;
    size_t memoryUsed = 0;

    uint8_t pads[2] = {0, 0};
    long long framesRun = 0;
    long instructionsLeft = 0;
    bool inCallback = false;
    int frameCallback = -1;  // the reference of onframe's function; -1 for none
    Watches execWatches, readWatches, writeWatches;

    bool halted = false;
    Outcome outcome;

    // The window's way: the chunk runs in its own thread, which yields for each frame.
    lua_State* chunk = nullptr;
    bool driven = false;
    bool chunkEnded = false;
    bool midFrame = false;
    std::optional<Debugger::Stop> otherStop;
    std::vector<uint32_t> overlay;

    static void* allocate(void* self, void* block, size_t oldSize, size_t newSize);
};
