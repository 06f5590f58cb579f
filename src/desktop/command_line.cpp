// The window program's command line: options, usage and version.
#include "desktop/command_line.h"

CommandLine::CommandLine(int argc, const char* const* argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is no option: it is a ROM of that name.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // --watch is a setting: the options after it are read as well.
            if (arg == "--watch") {
                watch = true;
                continue;
            }
            // So are --script FILE and --script-allow-io.
            if (arg == "--script" && i + 1 < argc) {
                scriptPath = argv[++i];
                continue;
            }
            if (arg == "--script-allow-io") {
                scriptAllowIo = true;
                continue;
            }
            // And --faithful: the machine every game of the run starts on.
            if (arg == "--faithful") {
                model = MachineModel::FAITHFUL;
                continue;
            }
            if (arg == "-h" || arg == "--help") {
                action = HELP;
            } else if (arg == "--version") {
                action = VERSION;
            } else if (arg == "--headless") {
                action = HEADLESS;
                headlessArgs.assign(argv + i + 1, argv + argc);
            } else {
                action = BAD_OPTION;
                badOption = arg;
            }
            return;
        }
        romPath = arg;
        romGiven = true;
        return;
    }
}

std::string CommandLine::usage() {
    return "Usage: lumavox [--faithful] [--watch] [--script FILE [--script-allow-io]] [--] [ROM]\n"
           "       lumavox --headless [options] ROM [ROM ...]\n"
           "       lumavox --help | --version\n"
           "Runs ROM, an iNES cartridge image (mapper 0), in a window. Without a ROM\n"
           "the window opens with no cartridge; drop an image file on it to play.\n"
           "\n"
           "Options (before the ROM):\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n"
           "  --headless   run without a window: lumavox --headless --help tells more\n"
           "  --faithful   run the faithful machine (the console as the hardware behaves,\n"
           "               dot by dot) instead of the line machine, for every game loaded\n"
           "  --watch      load the ROM again, power on and reset whenever its file\n"
           "               changes (a rebuild), and read its labels (NAME.dbg) afresh\n"
           "  --script FILE  run the Lua script FILE with the game (see \"Lua scripts\")\n"
           "  --script-allow-io  let the script open files and run programs\n"
           "  --           end of options: the ROM follows, even if its name starts with -\n"
           "\n"
           "Keys and gamepad buttons: see \"Keys\" and \"Gamepads\" in README.md;\n"
           "H in the window lists the keys.\n"
           "The manual page lumavox(6) (man lumavox) tells every option, key and command.\n";
}

std::string CommandLine::version() { return std::string("lumavox ") + LUMAVOX_VERSION; }
