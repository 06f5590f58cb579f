// The command console's language: its commands, usage lines and help.
#include "desktop/console.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "core.h"
#include "debug/disassembler.h"
#include "desktop/debugger_text.h"
#include "machine/hex.h"
#include "text/numbers.h"

namespace {

// ---- The console's commands ----

using Words = Console::Words;

// Reaches only the overlay. The debugger's commands answer through tell, which also prints on
// standard output, so choosing between the two decides whether a reply shows in the terminal.
void say(Core& core, const std::string& text, uint32_t colour) {
    core.addMessage(text, colour, Core::MESSAGE_TIME);
}

void runReset(Core& core, const Words&) { core.pressReset(); }
void runPower(Core& core, const Words&) { core.pressPower(); }
void runPowerCycle(Core& core, const Words&) { core.pressPowerCycle(); }
void runPause(Core& core, const Words&) { core.commandTogglePause(); }
void runQuit(Core& core, const Words&) { core.commandQuit(); }

// Handlers read words[1] (and setmem words[2]) without a check, because Console::run compares the
// word count with the row's wordsNeeded before calling them. Lowering that number in the table
// means adding a size check here.
void runSpeed(Core& core, const Words& words) {
    double speed = 0.0;
    if (Numbers::parseSpeed(words[1], speed))
        core.commandSetSpeed(speed);
    else
        say(core, "Invalid speed for speed", Core::RED);
}

// A word that starts with a digit or a sign is a number to read; any other
// may be a label.
bool startsNumber(const std::string& word) {
    const char first = word.empty() ? ' ' : word[0];
    return first == '+' || first == '-' || (first >= '0' && first <= '9');
}

// getmem's and setmem's address: a number by their own rule (what follows
// its digits is ignored, and its low 16 bits are taken), or a label of the
// debugger's.
bool memoryAddress(const Core& core, const std::string& word, uint32_t& address) {
    if (startsNumber(word)) return Numbers::parseUnsigned(word, address);
    const std::optional<uint16_t> labelled = core.debugger.labels.find(word);
    if (labelled) address = *labelled;
    return labelled.has_value();
}

void runSetmem(Core& core, const Words& words) {
    uint32_t a = 0;
    uint32_t v = 0;
    if (!memoryAddress(core, words[1], a) || !Numbers::parseUnsigned(words[2], v)) {
        say(core, "Invalid address or value for setmem", Core::RED);
        return;
    }
    const auto addr = static_cast<uint16_t>(a);
    const auto value = static_cast<uint8_t>(v);
    core.write(addr, value);
    say(core, "Memory at 0x" + hexText(addr, 4) + " set to 0x" + hexText(value, 2), Core::YELLOW);
}

void runGetmem(Core& core, const Words& words) {
    uint32_t a = 0;
    if (!memoryAddress(core, words[1], a)) {
        say(core, "Invalid address for getmem", Core::RED);
        return;
    }
    const auto addr = static_cast<uint16_t>(a);
    const uint8_t value = core.bus.read(addr);
    say(core, "Memory at 0x" + hexText(addr, 4) + " = 0x" + hexText(value, 2), Core::YELLOW);
}

// A file name: every word after the command; runs of blanks in it have become one.
std::string fileName(const Words& words) {
    // Needs at least two words. Commands whose file name is optional test the size before calling.
    // The words "loadrom", "my", "game.nes" give "my game.nes".
    std::string name = words[1];
    for (size_t i = 2; i < words.size(); i++) name += " " + words[i];
    return name;
}

void runLoadrom(Core& core, const Words& words) { core.commandLoadROM(fileName(words)); }

void runRandomize(Core& core, const Words& words) {
    int n = 0;
    if (!Numbers::parseSigned(words[1], n)) {
        say(core, "Invalid number for randomize", Core::RED);
        return;
    }
    core.randomizeMemory(n);
    say(core, "Randomized memory: " + std::to_string(n) + " bytes", Core::YELLOW);
}

void runVolume(Core& core, const Words& words) {
    int percent = 0;
    // The parse comes first, so percent is compared only once it has been read. The usage and help
    // lines in the table spell the range out as text and have to follow any change of the
    // constant.
    if (!Numbers::parseSigned(words[1], percent) || percent < 0 || percent > SoundOutput::MAX_VOLUME) {
        say(core, "Invalid volume", Core::RED);
        return;
    }
    core.commandSetVolume(percent);
}

// ---- The debugger's commands ----

// Their output is also printed on standard output (Core::report).
void tell(Core& core, const std::string& text, uint32_t colour = Core::YELLOW) { core.report(text, colour); }
// Each line is a report of its own, so a listing takes one overlay message per line, all in the
// default yellow.
void tell(Core& core, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) tell(core, line);
}

// An address: a number, read whole (hexadecimal after "0x", octal after a
// leading 0, decimal otherwise; its low 16 bits), or in hexadecimal after
// '$' as the debugger writes them, or a label. Says in red what is wrong
// with it: "0x1ZZ" is no address.
std::optional<uint16_t> address(Core& core, const std::string& word) {
    const bool dollar = !word.empty() && word[0] == '$';
    if (!dollar && !startsNumber(word)) {
        const std::optional<uint16_t> labelled = core.debugger.labels.find(word);
        if (!labelled) tell(core, "Unknown label: " + word, Core::RED);
        return labelled;
    }
    uint32_t value = 0;
    const bool parsed = dollar ? word.size() > 1 && std::isxdigit(static_cast<unsigned char>(word[1])) &&
                                     Numbers::parseWholeUnsigned("0x" + word.substr(1), value)
                               : Numbers::parseWholeUnsigned(word, value);
    if (!parsed) {
        tell(core, "Invalid address", Core::RED);
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// The optional count after a command's other words: fallback when it is
// not given, otherwise a decimal number from 1 to most, read whole.
std::optional<int> count(Core& core, const Words& words, size_t at, int fallback, int most) {
    if (words.size() <= at) return fallback;
    int value = 0;
    if (Numbers::parseWholeSigned(words[at], value) && value >= 1 && value <= most) return value;
    tell(core, "Invalid count for " + words[0] + ": 1 to " + std::to_string(most), Core::RED);
    return std::nullopt;
}

std::string pointText(const Core& core, const Debugger::Point& point) {
    const char* kind = point.kind == Debugger::Kind::BREAK   ? "Breakpoint "
                       : point.kind == Debugger::Kind::WATCH ? "Watchpoint "
                                                             : "Read watchpoint ";
    return kind + std::to_string(point.number) + " at " + DebuggerText::addressText(core.debugger.labels, point.address);
}

void runBreak(Core& core, const Words& words) {
    if (const std::optional<uint16_t> at = address(core, words[1])) {
        tell(core, pointText(core, core.debugger.addBreakpoint(*at)), Core::GREEN);
    }
}

void runWatch(Core& core, const Words& words) {
    if (const std::optional<uint16_t> at = address(core, words[1])) {
        tell(core, pointText(core, core.debugger.addWatchpoint(*at)), Core::GREEN);
    }
}

void runDelete(Core& core, const Words& words) {
    if (words.size() < 2) {
        core.debugger.removeAll();
        tell(core, "Deleted all");
        return;
    }
    int number = 0;
    if (Numbers::parseWholeSigned(words[1], number) && core.debugger.remove(number))
        tell(core, "Deleted " + std::to_string(number));
    else
        tell(core, "No such breakpoint: " + words[1], Core::RED);
}

void runBreaks(Core& core, const Words&) {
    if (core.debugger.points().empty()) tell(core, "No breakpoints");
    for (const Debugger::Point& point : core.debugger.points()) tell(core, pointText(core, point));
}

// Serves both step and next, and the typed word tells them apart: "next 3" calls commandStep(3,
// true). That call only arms the debugger and unpauses; the steps run in the main loop, and
// reportDebuggerStop shows the result later.
void runStep(Core& core, const Words& words) {
    if (const std::optional<int> steps = count(core, words, 1, 1, Debugger::MAX_STEPS))
        core.commandStep(*steps, words[0] == "next");
}

void runContinue(Core& core, const Words&) { core.commandContinue(); }

void runRegs(Core& core, const Words&) { tell(core, DebuggerText::registerLines(core)); }

void runDis(Core& core, const Words& words) {
    const std::optional<uint16_t> from =
        words.size() > 1 ? address(core, words[1]) : DebuggerText::runningPc(core);
    if (!from) return;
    if (const std::optional<int> lines = count(core, words, 2, 8, 20))
        tell(core, Disassembler::lines<Machine>(core, core.debugger.labels, *from, *lines));
}

void runMem(Core& core, const Words& words) {
    const std::optional<uint16_t> from = address(core, words[1]);
    if (!from) return;
    if (const std::optional<int> bytes = count(core, words, 2, 64, 256))
        tell(core, DebuggerText::memoryLines(core, *from, *bytes));
}

void runLabels(Core& core, const Words& words) { core.commandLoadLabels(fileName(words)); }

// script FILE starts a script; script alone stops the one running.
void runScript(Core& core, const Words& words) {
    if (words.size() > 1)
        core.commandScript(fileName(words));
    else
        core.commandStopScript();
}

void runPitfalls(Core& core, const Words& words) {
    if (words[1] == "on" || words[1] == "off")
        core.commandPitfalls(words[1] == "on");
    else
        say(core, "Usage: pitfalls on|off", Core::YELLOW);
}

// port2 zapper|pad|none: what port 2 holds.
void runPort2(Core& core, const Words& words) {
    if (words[1] == "zapper")
        core.commandPort2(ZAPPER);
    else if (words[1] == "pad")
        core.commandPort2(STANDARD);
    else if (words[1] == "none")
        core.commandPort2(DISCONNECTED);
    else
        say(core, "Usage: port2 zapper|pad|none", Core::YELLOW);
}

void runRunAhead(Core& core, const Words& words) {
    int frames = 0;
    if (!Numbers::parseSigned(words[1], frames) || frames < 0 || frames > Core::MAX_RUN_AHEAD) {
        say(core, "Invalid run-ahead", Core::RED);
        return;
    }
    core.commandSetRunAhead(frames);
}

void runTurbo(Core& core, const Words& words) {
    int rate = 0;
    if (!Numbers::parseSigned(words[1], rate) || rate < Turbo::MIN_RATE || rate > Turbo::MAX_RATE) {
        say(core, "Invalid turbo rate", Core::RED);
        return;
    }
    core.commandSetTurboRate(rate);
}
static_assert(Turbo::MIN_RATE == 5 && Turbo::MAX_RATE == 30, "turbo's usage and help name the rates");

void runSaveState(Core& core, const Words& words) { core.commandSaveState(fileName(words)); }
void runLoadState(Core& core, const Words& words) { core.commandLoadState(fileName(words)); }
// The size test keeps fileName from reading a word that is not there. While a recording is
// running, commandRecord saves it under the name it was started with and ignores one given now.
void runRecord(Core& core, const Words& words) { core.commandRecord(words.size() > 1 ? fileName(words) : ""); }
void runReplay(Core& core, const Words& words) { core.commandReplay(words.size() > 1 ? fileName(words) : ""); }

// ---- Cheats ----

// A code as the cheats list shows it: in capitals.
std::string codeText(const std::string& code) {
    // Text that does not decode is returned as typed, so a message can be built for it too.
    const std::optional<Cheat> cheat = Cheats::decode(code);
    return cheat ? cheat->code : code;
}

void runCheat(Core& core, const Words& words) {
    if (core.addCheat(words[1]))
        say(core, "Cheat on: " + codeText(words[1]), Core::GREEN);
    else
        say(core, "Invalid cheat code: " + words[1], Core::RED);
}

// One line each: the code and what it does, in the raw form.
void runCheats(Core& core, const Words&) {
    if (core.cheats().empty()) tell(core, "No cheats");
    // With address $8123, value $05 and compare $00 the line ends in "$8123=$05?$00". The test
    // asks whether a compare value is present, not whether it is nonzero.
    for (const Cheat& cheat : core.cheats())
        tell(core, cheat.code + ": $" + hexText(cheat.address, 4) + "=$" + hexText(cheat.value, 2) +
                       (cheat.compare ? "?$" + hexText(*cheat.compare, 2) : ""));
}

void runUncheat(Core& core, const Words& words) {
    // "all" is tested before decoding so that it is never judged as a code. Decoding before
    // removal then lets the replies tell a malformed code from a valid one that is not in the
    // list.
    if (words[1] == "all") {
        core.removeCheats();
        say(core, "All cheats off", Core::GREEN);
    } else if (!Cheats::decode(words[1])) {
        say(core, "Invalid cheat code: " + words[1], Core::RED);
    } else if (core.removeCheat(words[1])) {
        say(core, "Cheat off: " + codeText(words[1]), Core::GREEN);
    } else {
        say(core, "No such cheat: " + codeText(words[1]), Core::RED);
    }
}

// Declared early because the table points to runHelp, while its body walks the table and must come
// after it.
void runHelp(Core& core, const Words&);

// One row per command word. A line with fewer words than the row needs (the
// command word included) shows the row's usage in yellow and runs nothing.
// help lists the rows' help lines in this order (a row next to another
// that names it, such as power after poweron, has none).
struct ConsoleCommand {
    // Matched exactly and with regard to case, so the words a user types must be in lower case
    // like these.
    const char* word;
    size_t wordsNeeded;
    // A plain function pointer keeps the table constexpr, which the compile-time checks below
    // depend on. Handlers carry no state of their own; what they change lives in Core.
    void (*run)(Core& core, const Words& words);
    // May be null only where wordsNeeded is 1, because Console::run turns it into a std::string
    // when words are missing.
    const char* usage;
    const char* help;
};

// clang-format off
constexpr ConsoleCommand CONSOLE_COMMANDS[] = {
    // word       words  run           usage                            help line
    {"reset",     1,     runReset,     nullptr,                         "reset - reset the rom"},
    {"poweron",   1,     runPower,     nullptr,                         "poweron/power - power on, without a reset"},
    {"power",     1,     runPower,     nullptr,                         nullptr},
    {"powercycle", 1,    runPowerCycle, nullptr,                        "powercycle - power on, then reset"},
    // One line for three: the list fills the overlay.
    {"pause",     1,     runPause,     nullptr,                         "pause/quit/exit - toggle pause; quit"},
    {"quit",      1,     runQuit,      nullptr,                         nullptr},
    {"exit",      1,     runQuit,      nullptr,                         nullptr},
    {"speed",     2,     runSpeed,     "Usage: speed <speed>",          "speed <speed> - set emulation speed"},
    {"setmem",    3,     runSetmem,    "Usage: setmem <addr> <value>",  "setmem <addr> <value> - set memory"},
    {"getmem",    2,     runGetmem,    "Usage: getmem <addr>",          "getmem <addr> - get memory at address"},
    {"loadrom",   2,     runLoadrom,   "Usage: loadrom <filename>",     "loadrom <filename> - load and start a ROM"},
    {"randomize", 2,     runRandomize, "Usage: randomize <bytes>",      "randomize <bytes> - write random bytes"},
    {"volume",    2,     runVolume,    "Usage: volume <0-100>",         "volume <0-100> - set the sound's volume"},
    {"turbo",     2,     runTurbo,     "Usage: turbo <5-30>",           "turbo <5-30> - turbo presses a second"},
    {"runahead",  2,     runRunAhead,  "Usage: runahead <0-4>",         "runahead <0-4> - frames shown ahead"},
    {"savestate", 2,     runSaveState, "Usage: savestate <file>",       "savestate/loadstate <file> - state file"},
    {"loadstate", 2,     runLoadState, "Usage: loadstate <file>",       nullptr},
    {"record",    1,     runRecord,    nullptr,                         "record/replay [file] - movie to/from file"},
    {"replay",    1,     runReplay,    nullptr,                         nullptr},
    {"help",      1,     runHelp,      nullptr,                         "help - list these commands"},
    {"cheat",     2,     runCheat,     "Usage: cheat <code>",           "cheat/uncheat/cheats - add/remove/list"},
    {"uncheat",   2,     runUncheat,   "Usage: uncheat <code|all>",     nullptr},
    {"cheats",    1,     runCheats,    nullptr,                         nullptr},
    // The debugger's commands.
    {"break",     2,     runBreak,     "Usage: break <addr>",           "break/watch <addr> - stop at addr/write"},
    {"watch",     2,     runWatch,     "Usage: watch <addr>",           nullptr},
    {"breaks",    1,     runBreaks,    nullptr,                         "breaks/delete [n] - list/remove points"},
    {"delete",    1,     runDelete,    nullptr,                         nullptr},
    {"step",      1,     runStep,      nullptr,                         "step/next [n] - run n, next over calls"},
    {"next",      1,     runStep,      nullptr,                         nullptr},
    {"continue",  1,     runContinue,  nullptr,                         "continue - resume and end a step"},
    {"regs",      1,     runRegs,      nullptr,                         "regs - show the registers"},
    {"dis",       1,     runDis,       nullptr,                         "dis [addr] [n] - n instructions at addr"},
    {"mem",       2,     runMem,       "Usage: mem <addr> [count]",     "mem <addr> [count] - show memory"},
    {"labels",    2,     runLabels,    "Usage: labels <file>",          "labels <file> - load labels from a file"},
    {"script",    1,     runScript,    nullptr,                         "script [file] - run/stop a Lua script"},
    {"pitfalls",  2,     runPitfalls,  "Usage: pitfalls on|off",        "pitfalls on|off - pause at each pitfall"},
    {"port2",     2,     runPort2,     "Usage: port2 zapper|pad|none",  "port2 zapper|pad|none - port 2's device"},
};
// clang-format on

// True when text holds word.
constexpr bool contains(const char* text, const char* word) {
    // Tries the word at each position of text. It is written by hand because std::strstr cannot
    // run in a constant expression. The inner loop cannot pass the end of text, since the
    // terminating zero differs from any character left in word.
    for (; *text; text++) {
        size_t i = 0;
        while (word[i] && text[i] == word[i]) i++;
        // All of word matched. This finds parts of longer words as well: "power" is already found
        // inside "poweron".
        if (!word[i]) return true;
    }
    return false;
}

// A row without a help line is named in the help line of the row before it.
constexpr bool everyCommandHasAHelpLine() {
    const char* previous = "";
    for (const ConsoleCommand& command : CONSOLE_COMMANDS) {
        if (!command.help && !contains(previous, command.word)) return false;
        // Only rows with a help line move this on, so several rows without one may follow each
        // other if the same line names them all.
        if (command.help) previous = command.help;
    }
    return true;
}
static_assert(everyCommandHasAHelpLine(), "help lists every command");

// Building a std::string from a null pointer is undefined behaviour, so a missing usage line stops
// the build here and not the program later.
constexpr bool everyRowWithArgumentsHasAUsage() {
    for (const ConsoleCommand& command : CONSOLE_COMMANDS)
        if (command.wordsNeeded > 1 && !command.usage) return false;
    return true;
}
static_assert(everyRowWithArgumentsHasAUsage(), "a command that needs words says how to give them");

// One overlay line each (the overlay holds 28 of them: the list must fit), and on standard
// output as the debugger's answers are.
void runHelp(Core& core, const Words&) {
    // This heading and the 26 help lines in the table make 27 messages. One more row with a help
    // line fills the overlay; after that, commands have to share lines, as step and next do.
    tell(core, "available commands:");
    for (const ConsoleCommand& command : CONSOLE_COMMANDS)
        if (command.help) tell(core, command.help);
}

}  // namespace

// Core's entry point for a typed line: the language is all here.
void Core::parseCommand(std::string command) { Console::run(*this, command); }

// Splits the line into words, finds the row for the first one and hands all the words, the command
// included, to its handler. Handlers report their own errors, so nothing is returned.
void Console::run(Core& core, const std::string& command) {
    Words tokens;
    std::istringstream words(command);
    // Extraction skips any whitespace and never yields an empty word. Quotes have no special
    // meaning, which is why file names are joined again in fileName.
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) return;

    for (const ConsoleCommand& entry : CONSOLE_COMMANDS) {
        if (tokens[0] != entry.word) continue;
        // Only too few words are refused; extra ones reach the handler, which may ignore them. A
        // row that needs one word cannot fail here, so its null usage is never read.
        if (tokens.size() < entry.wordsNeeded)
            say(core, entry.usage, Core::YELLOW);
        else
            entry.run(core, tokens);
        // The first matching row wins, so a second row with the same word would never run.
        return;
    }
    say(core, "Unknown command: " + tokens[0], Core::RED);
}
