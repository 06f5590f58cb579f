// The window program's command line: options, usage and version.
#pragma once

#include <string>
#include <vector>

#include "machine/machine.h"  // MachineModel
#include "session/turbo.h"

// What the program's arguments ask for. Options come before the ROM; "--"
// ends them, so a ROM whose name starts with '-' follows it. The first
// argument that is no option is the ROM, and any after it are ignored.
// --headless hands every argument after it to the headless runner.
class CommandLine {
public:
    enum Action {
        RUN,         // start the emulator on romPath
        HELP,        // -h, --help: print the usage, exit 0
        VERSION,     // --version: print the version, exit 0
        BAD_OPTION,  // an option not listed: name it and the usage on standard error, exit 2
        BAD_VALUE,   // an option's value it does not take: badValue and the usage on standard error, exit 2
        HEADLESS,    // --headless: the headless runner takes the arguments after it
    };

    static constexpr int EXIT_BAD_OPTION = 2;

    CommandLine(int argc, const char* const* argv);

    // How to call the program, ending with a line break.
    static std::string usage();
    // "lumavox" and its version.
    static std::string version();

    Action action = RUN;
    std::string romPath;                      // "" when no ROM was given
    bool romGiven = false;                    // a ROM argument was given (even an empty one)
    std::string badOption;                    // the option that was not understood
    std::string badValue;                     // why an option's value was refused
    bool watch = false;                       // --watch: reload the ROM when its file changes
    std::string scriptPath;                   // --script FILE: a Lua script run with the game; "" for none
    bool scriptAllowIo = false;               // --script-allow-io
    MachineModel model = MachineModel::LINE;  // --faithful: FAITHFUL
    int turboRate = Turbo::DEFAULT_RATE;      // --turbo-rate N: the turbo buttons' presses a second
    bool zapper = false;                      // --zapper: the Zapper in port 2
    std::vector<std::string> headlessArgs;    // the arguments after --headless

private:
    // Takes word as turboRate when it is a whole number from Turbo::MIN_RATE to MAX_RATE.
    bool turboRateIn(const std::string& word);
};
