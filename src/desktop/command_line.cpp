// The window program's command line: options, usage and version.
#include "desktop/command_line.h"

#include <charconv>

// Reads the arguments from left to right in the constructor and leaves the outcome in members.
// Settings add up and the scan goes on, while a ROM name, help, version, headless, an unknown
// option or a refused turbo rate ends it. Nothing is printed or loaded here: usage() and version()
// only build text. The rates stand as plain digits in two strings, so a changed constant stops the
// build here.
static_assert(Turbo::MIN_RATE == 5 && Turbo::MAX_RATE == 30 && Turbo::DEFAULT_RATE == 15,
              "the usage and --turbo-rate's message name the rates");

// turboRate is written only once the whole word has passed, so a refused word leaves the earlier
// rate in place.
bool CommandLine::turboRateIn(const std::string& word) {
    int rate = 0;
    const char* end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, rate);
    // from_chars stops at the first character it can't use, so "15x" gives 15 with last short of
    // end and is refused. A number too big for an int comes back as an error.
    if (word.empty() || word[0] == '-' || error != std::errc() || last != end || rate < Turbo::MIN_RATE ||
        rate > Turbo::MAX_RATE)
        return false;
    turboRate = rate;
    return true;
}

CommandLine::CommandLine(int argc, const char* const* argv) {
    // Once set, every word is a ROM name, even one such as "-x.nes" or a second "--".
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
                // The file name is stepped over here, so it is taken as it stands even if it
                // starts with "-". With no word after it, --script falls through to the unknown
                // options.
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
            // And --turbo-rate N, whose N must be a rate turbo takes.
            if (arg == "--turbo-rate") {
                // i moves only after the rate is accepted, because the message below still quotes
                // argv[i + 1].
                if (i + 1 < argc && turboRateIn(argv[i + 1])) {
                    i++;
                    continue;
                }
                action = BAD_VALUE;
                badValue = i + 1 < argc ? "--turbo-rate takes a whole number from 5 to 30, not \"" +
                                              std::string(argv[i + 1]) + "\""
                                        : "--turbo-rate needs a whole number from 5 to 30";
                return;
            }
            // And --zapper: the Zapper in port 2 from the start.
            if (arg == "--zapper") {
                zapper = true;
                continue;
            }
            if (arg == "-h" || arg == "--help") {
                action = HELP;
            } else if (arg == "--version") {
                action = VERSION;
            } else if (arg == "--headless") {
                action = HEADLESS;
                // The words after --headless are handed on unread: "--watch --headless a.nes
                // b.nes" sets watch and passes on the two names. The list is empty when --headless
                // comes last.
                headlessArgs.assign(argv + i + 1, argv + argc);
            } else {
                action = BAD_OPTION;
                badOption = arg;
            }
            // The first of these options wins: "--help --version" gives HELP.
            return;
        }
        romPath = arg;
        // Kept apart from romPath because an empty argument also lands here and counts as given.
        romGiven = true;
        // Words after the ROM are not read, so "game.nes --watch" does not set watch.
        return;
    }
}

// Apart from the rates, nothing ties this text to the constructor's comparisons: a new option has
// to be added in both.
std::string CommandLine::usage() {
    return "Usage: lumavox [--faithful] [--zapper] [--watch] [--script FILE [--script-allow-io]]\n"
           "               [--turbo-rate N] [--] [ROM]\n"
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
           "  --zapper     plug the Zapper into port 2: the mouse aims it, the left button\n"
           "               pulls its trigger (the console's port2 changes it)\n"
           "  --watch      load the ROM again, power on and reset whenever its file\n"
           "               changes (a rebuild), and read its labels (NAME.dbg) afresh\n"
           "  --script FILE  run the Lua script FILE with the game (see \"Lua scripts\")\n"
           "  --script-allow-io  let the script open files and run programs\n"
           "  --turbo-rate N  the turbo keys press A or B N times a second, 5 to 30\n"
           "               (15 by default; the console's turbo changes it)\n"
           "  --           end of options: the ROM follows, even if its name starts with -\n"
           "\n"
           "Keys and gamepad buttons: see \"Keys\" and \"Gamepads\" in README.md;\n"
           "H in the window lists the keys.\n"
           "The manual page lumavox(6) (man lumavox) tells every option, key and command.\n";
}

// Core::showHelp appends to this text on the same overlay line, so it should not end in a line
// break.
std::string CommandLine::version() { return std::string("lumavox ") + LUMAVOX_VERSION; }
