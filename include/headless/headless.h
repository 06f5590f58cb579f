// The headless runner: ROMs run without a window, judged by files, output and exit status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "machine/apu_output.h"
#include "machine/machine.h"  // MachineModel
#include "session/movie.h"
#include "session/turbo.h"

class Session;
class WavFile;

// The emulator without a window, for scripts and continuous integration:
// runs ROMs as fast as the machine goes, no audio device and no pacing, with
// the pad played from the command line, and tells what happened through
// files, standard output and the exit status.
//
//   lumavox --headless [options] ROM [ROM ...]
//
// Several ROMs run one after the other (or --jobs at a time), each with the
// same options; a line each says how it went.
class Headless {
public:
    // A script's own verdict (lumavox.stop) is the status of its run; a
    // script's error gives SCRIPT_ERROR.
    enum ExitStatus { PASSED = 0, FAILED = 1, USAGE_ERROR = 2, NOT_LOADED = 3, SCRIPT_ERROR = 4 };
    // A run stopped by a signal ends by that signal; where raising it again
    // does not end the program, the shell's status for it: this plus its number.
    static constexpr int SIGNAL_STATUS_BASE = 128;
    // After a usage error's line, instead of the whole usage.
    static constexpr const char* HELP_POINTER = "Run lumavox --headless --help for the options.";

    static constexpr int DEFAULT_FRAMES = 600;
    // The sound file's rate: the audio unit's first rate, as the window plays it.
    static constexpr int WAV_RATE = static_cast<int>(ApuOutput::DEFAULT_SAMPLE_RATE);

    // Buttons (the pad byte's bits) held from frame `frame`, the first frame
    // run being 0, for `count` frames, and turbo buttons held with them
    // (`turbo`: A's bit for turbo A, B's for turbo B, as Turbo::pad takes
    // them); or one of the console's own buttons pressed as frame `frame`
    // begins (buttons 0, count 1).
    struct Press {
        int frame = 0;
        uint8_t buttons = 0;
        int count = 1;
        Movie::Button console = Movie::NO_BUTTON;
        uint8_t turbo = 0;
        // FRAME:aim@X,Y and FRAME:trigger@X,Y: the Zapper for those frames.
        std::optional<ZapperInput> zapper;
    };
    // The byte a read of `address` answers at the end; with a label, the
    // address is the one the ROM's debug file gives it.
    struct Expectation {
        std::string label;  // "" for an address given as a number
        uint16_t address = 0;
        uint8_t value = 0;
    };

    struct Options {
        int frames = DEFAULT_FRAMES;
        bool scriptGiven = false;    // --frames, --press or --input was given
        bool framesGiven = false;    // --frames was given
        std::string luaPath;         // --script: the Lua script run with the game; "" for none
        std::string luaText;         // the script's text, read as the options are
        bool luaAllowIo = false;     // --script-allow-io
        bool pitfalls = false;       // --pitfalls: report the program's pitfalls
        std::vector<std::string> pitfallsIgnored;  // --pitfalls-ignore: kinds not reported
        std::string replayPath;      // a movie played from its start; "" for none
        std::vector<Press> presses;
        std::string screenshotPath;  // "" for none
        std::string wavPath;         // "" for none
        std::string statePath;       // the state at the end is saved here; "" for none
        std::string loadStatePath;   // the run starts from this state; "" for none
        std::vector<Expectation> expectations;
        std::vector<std::string> cheats;  // codes, each one Cheats::decode takes
        std::optional<uint64_t> expectedHash;
        bool printHash = false;
        std::string untilText;  // "" runs every frame
        int jobs = 1;
        MachineModel model = MachineModel::LINE;  // --faithful: the faithful machine
        int turboRate = Turbo::DEFAULT_RATE;      // --turbo-rate: turbo's presses a second
        bool zapper = false;                      // --zapper: the Zapper in port 2
        bool skipIdleLoops = true;                // --no-skip: false
        bool help = false;
        std::vector<std::string> roms;
    };

    // Reads the arguments that follow --headless: options, which may come
    // before or after the ROMs, and the ROMs; "--" ends the options. False,
    // with the reason in error, when they make no run.
    static bool parse(const std::vector<std::string>& args, Options& options, std::string& error);

    // The whole command after --headless: reads the arguments, runs, prints
    // the hash and the outcome on out, failures and errors on err, and
    // returns the exit status.
    static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    // The --help text, its options' lines made from the option table.
    static std::string usage();
    // The options of that table (--frames, --press ...), in its order.
    static std::vector<std::string> optionNames();

private:
    // How one ROM's run went.
    struct Result {
        bool loaded = false;
        std::string loadMessage;            // why it did not load
        std::string loadNote;               // the load's second line (Session::loadNote), or ""
        uint64_t hash = 0;                  // of the last frame
        std::vector<std::string> failures;  // one line each, in the order checked
        std::string refusal;                // options this ROM cannot run with: a usage error
        int scriptStatus = 0;               // the script's verdict (lumavox.stop)
        std::string scriptError;            // the error that ended the script, "" for none
        std::vector<std::string> pitfalls;  // --pitfalls: one line each
    };

    // Runs one ROM as the options say; options' files are this ROM's.
    // A script's print and io.write go to scriptOut.
    static Result runRom(const Options& options, const std::string& rom, std::ostream* scriptOut = nullptr);
    // Puts the session at the movie's start, playing it, and the options'
    // frames to its length; false, with the message in result, when the
    // movie does not load.
    static bool startReplay(Session& session, const std::string& path, Options& options, Result& result);
    // How a run ended: its frames all ran (or one never ended), the frame
    // showing the text was drawn, or a signal stopped it.
    enum class Ending { FRAMES_RAN, TEXT_SHOWN, STOPPED };

    // Gives the expectations' labels their addresses from the ROM's debug
    // file; false, with error set ("Unknown label: NAME"), when one is not
    // there. labelsAreKnown does so for every ROM.
    static bool labelsAreKnown(const Options& options, std::string& error);
    static bool findLabels(std::vector<Expectation>& expectations, const std::string& rom,
                           std::string& error);
    // Runs for the frames and presses of the options until the frame
    // showing the text is drawn or a stop signal comes; each frame's sound
    // goes into wav when it is open.
    static Ending play(Session& session, const Options& options, WavFile& wav, Result& result);
    // The run of a script (--script) in place of play().
    static Ending playScript(Session& session, const Options& options, const std::string& rom,
                             std::ostream& out, Result& result);
    // The end of a run: the expectations checked, in order (unless a signal
    // stopped it), and the screenshot and state written.
    // Why the expectations cannot hold for this cartridge, or "": an
    // --expect of an address the board leaves unmapped would always find 0.
    static std::string refusal(const Session& session, const std::vector<Expectation>& expectations);
    static void finish(Session& session, const Options& options, const std::vector<Expectation>& expectations,
                       Ending ending, Result& result);
    // The options for the run of roms[index]: with several ROMs, each
    // writes files named after it.
    static Options forRom(const Options& options, size_t index);
    // The outcome of a run of one ROM, and of several.
    static int reportOne(const Options& options, std::ostream& out, std::ostream& err);
    static int reportMany(const Options& options, std::ostream& out, std::ostream& err);
};
