// The headless runner: ROMs run without a window, judged by files, output and exit status.
#include "headless/headless.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "controller.h"
#include "debug/labels.h"
#include "debug/pitfalls.h"
#include "files/files.h"
#include "machine/cheats.h"
#include "machine/fnv.h"
#include "machine/hex.h"
#include "output/screenshot.h"
#include "output/wav_file.h"
#include "script/script_engine.h"
#include "script/script_machine.h"
#include "session/movie.h"
#include "session/session.h"
#include "states/state_keeper.h"
#include "text/numbers.h"
#include "text/words.h"

namespace {

using Words::split;
using Words::trim;

constexpr int BUTTON_COUNT = PAD_BUTTONS;

constexpr int HASH_DIGITS = 16;

using Options = Headless::Options;

// A whole decimal number from `least` up to INT_MAX, every character a digit.
bool parseCount(const std::string& word, int least, int& result) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])) || error != std::errc() ||
        last != end || value < least)
        return false;
    result = value;
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The turbo buttons' words, and the pad button each fires.
constexpr struct {
    const char* word;
    PadButton fires;
} TURBO_WORDS[] = {{"turboa", PAD_A}, {"turbob", PAD_B}};

// Button names joined by '+', in any case: the pad byte's (controller.h),
// as movies name them, and the turbo buttons' words, which are the
// runner's alone (a movie holds the presses turbo made).
bool parseButtons(const std::string& text, uint8_t& buttons, uint8_t& turbo) {
    buttons = 0;
    turbo = 0;
    for (const std::string& name : split(text, '+')) {
        const auto* found = std::find_if(std::begin(TURBO_WORDS), std::end(TURBO_WORDS),
                                         [&name](const auto& t) { return lower(name) == t.word; });
        uint8_t padButton = 0;
        if (found != std::end(TURBO_WORDS))
            turbo |= padBit(found->fires);
        else if (parsePadButtons(name, padButton))
            buttons |= padButton;
        else
            return false;
    }
    return true;
}

// A press's "power" is the power switch turned off and on: the console then
// starts as the emulator starts it (its words are the movies' otherwise).
constexpr const char* POWER_CYCLE_WORD = "power";

// FRAME:aim@X,Y[:COUNT] and FRAME:trigger@X,Y[:COUNT] (FRAME:trigger@off[:COUNT]):
// the Zapper's presses, their words the movies' own; why, when it is not one.
bool parseZapperAim(const std::vector<std::string>& parts, Headless::Press& press, std::string& why) {
    ZapperInput aimed;
    if (!parseZapperPress(parts[1], aimed, why)) return false;
    press.zapper = aimed;
    return parts.size() == 2 || parseCount(parts[2], 1, press.count);
}

// FRAME:BUTTONS[:COUNT], or FRAME:reset, FRAME:poweron and FRAME:powercycle
// (FRAME:power), or the Zapper's presses. `why` is set when there is more
// to say than that the text is no press.
bool parsePress(const std::string& text, Headless::Press& press, std::string& why) {
    const std::vector<std::string> parts = split(text, ':');
    if ((parts.size() != 2 && parts.size() != 3) || !parseCount(parts[0], 0, press.frame)) return false;
    if (isZapperPress(parts[1])) return parseZapperAim(parts, press, why);
    const std::string name = lower(parts[1]);
    press.console = name == POWER_CYCLE_WORD ? Movie::POWER_CYCLE : Movie::buttonNamed(name);
    if (press.console != Movie::NO_BUTTON) return parts.size() == 2;
    return parseButtons(parts[1], press.buttons, press.turbo) &&
           (parts.size() == 2 || parseCount(parts[2], 1, press.count));
}

// ADDR=VALUE, each number as the console's getmem reads it; the address
// must fit in 16 bits and the value in 8. ADDR may be a label instead (a
// word that does not start as a number does), looked up once the ROM is
// known.
bool parseExpectation(const std::string& text, Headless::Expectation& expectation) {
    const size_t equals = text.find('=');
    uint32_t address = 0;
    uint32_t value = 0;
    if (equals == std::string::npos || !Numbers::parseUnsigned(text.substr(equals + 1), value) ||
        value > UINT8_MAX)
        return false;
    const std::string where = text.substr(0, equals);
    const bool label =
        !where.empty() && (std::isalpha(static_cast<unsigned char>(where[0])) || where[0] == '_');
    if (label)
        expectation.label = where;
    else if (!Numbers::parseUnsigned(where, address) || address > UINT16_MAX)
        return false;
    expectation.address = static_cast<uint16_t>(address);
    expectation.value = static_cast<uint8_t>(value);
    return true;
}

// Up to 16 hexadecimal digits, after an optional "0x".
bool parseHash(const std::string& text, uint64_t& hash) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = prefixed ? text.substr(2) : text;
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, hash, 16);
    return !digits.empty() && digits.size() <= HASH_DIGITS && error == std::errc() && last == end;
}

// The presses of an --input file: one a line; '#' starts a comment, and
// blank lines are skipped.
// The longest --input file read: far more presses than any run holds.
constexpr size_t MAX_INPUT_FILE_SIZE = size_t{64} << 20;

bool readInputFile(const std::string& path, std::vector<Headless::Press>& presses, std::string& error) {
    std::vector<uint8_t> bytes;
    switch (Files::readWhole(path, MAX_INPUT_FILE_SIZE, bytes)) {
        case Files::Read::OK:
            break;
        case Files::Read::NOT_REGULAR:
            error = std::string(Files::NOT_REGULAR_REASON) + ": " + path;
            return false;
        case Files::Read::TOO_LARGE:
            error = "Cannot read " + path + ": " + std::strerror(EFBIG);
            return false;
        default:
            error = "Cannot read " + path + ": " + std::strerror(errno);
            return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        const std::string text = trim(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        Headless::Press press;
        std::string why;
        if (!parsePress(text, press, why)) {
            error = path + ":" + std::to_string(number) + ": " + (why.empty() ? "not a press: " + text : why);
            return false;
        }
        presses.push_back(press);
    }
    return true;
}

// A whole file's text: a script given with --script.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
        error = "Cannot read " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in && !in.bad()) return true;
    error = "Cannot read " + path + ": " + std::strerror(errno);
    return false;
}

// An option, the value it takes (for the message when a value is not one),
// and what it does with the value; false when the value is not one it
// takes, error set when there is more to say.
struct OptionRule {
    const char* name;
    const char* value;  // null for an option that takes no value
    // The usage's lines: the option as it is written, and what it does
    // ('\n' between the lines of its column).
    const char* synopsis;
    const char* help;
    bool (*apply)(const std::string& value, Options& options, std::string& error);
};

// Keeps a text that must not be empty.
bool keepText(const std::string& text, std::string& kept) {
    kept = text;
    return !text.empty();
}

// Parses the value and keeps it at the end of a list.
template <typename T>
bool addParsed(const std::string& text, std::vector<T>& list, bool (*parse)(const std::string&, T&)) {
    T item;
    if (!parse(text, item)) return false;
    list.push_back(item);
    return true;
}

// The usage's words for turbo's rates.
static_assert(Turbo::MIN_RATE == 5 && Turbo::MAX_RATE == 30 && Turbo::DEFAULT_RATE == 15,
              "--turbo-rate's lines name the rates");

// In the order of the usage, which is made of their lines.
const OptionRule OPTION_RULES[] = {
    {"--frames", "a whole number from 1 up", "--frames N", "run N frames (600 by default)",
     [](const std::string& v, Options& o, std::string&) {
         o.scriptGiven = true;
         o.framesGiven = true;
         return parseCount(v, 1, o.frames);
     }},
    {"--press", "FRAME:BUTTONS[:COUNT]", "--press FRAME:BUTTONS[:COUNT]",
     "hold BUTTONS from frame FRAME (the first is 0) for\n"
     "COUNT frames (1 by default); BUTTONS joined by '+'\n"
     "from a, b, select, start, up, down, left, right,\n"
     "and turboa, turbob: A or B pressed and let go\n"
     "again and again (see --turbo-rate);\n"
     "FRAME:reset, FRAME:poweron and FRAME:powercycle\n"
     "(FRAME:power) press the console's buttons as frame\n"
     "FRAME begins; FRAME:aim@X,Y[:COUNT] aims the Zapper\n"
     "(--zapper) at the picture's pixel X 0-255, Y 0-239,\n"
     "FRAME:trigger@X,Y[:COUNT] pulls its trigger there\n"
     "(trigger@off: aimed off the picture)",
     [](const std::string& v, Options& o, std::string& e) {
         o.scriptGiven = true;
         Headless::Press press;
         std::string why;
         if (!parsePress(v, press, why)) {
             if (!why.empty()) e = "--press " + v + ": " + why;
             return false;
         }
         o.presses.push_back(press);
         return true;
     }},
    {"--input", "a file of presses", "--input FILE", "presses from FILE, one a line; '#' starts a comment",
     [](const std::string& v, Options& o, std::string& e) {
         o.scriptGiven = true;
         return readInputFile(v, o.presses, e);
     }},
    {"--turbo-rate", "a whole number from 5 to 30", "--turbo-rate N",
     "turboa and turbob press N times a second (5 to 30;\n"
     "15 by default)",
     [](const std::string& v, Options& o, std::string&) {
         return parseCount(v, Turbo::MIN_RATE, o.turboRate) && o.turboRate <= Turbo::MAX_RATE;
     }},
    {"--until-text", "some text", "--until-text TEXT",
     "stop once the frame showing TEXT is drawn (the\n"
     "frame after the one in which TEXT reached the\n"
     "nametables; tiles read as ASCII codes, or as codes\n"
     "less 32); fail if it never shows",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.untilText); }},
    {"--expect", "ADDR=VALUE, an address up to 0xFFFF or a label, and a byte", "--expect ADDR=VALUE",
     "fail unless a read of ADDR answers VALUE at the end\n"
     "(0x1F hexadecimal, 017 octal, 31 decimal); ADDR may\n"
     "be a label of the ld65 debug file beside the ROM\n"
     "(game.dbg for game.nes), as in --expect score=5\n"
     "(refused when the cartridge has nothing at ADDR)",
     [](const std::string& v, Options& o, std::string&) {
         return addParsed(v, o.expectations, parseExpectation);
     }},
    {"--expect-hash", "up to 16 hexadecimal digits", "--expect-hash HEX",
     "fail unless the last frame's hash is HEX",
     [](const std::string& v, Options& o, std::string&) { return parseHash(v, o.expectedHash.emplace()); }},
    {"--hash", nullptr, "--hash", "print the last frame's hash (16 hex digits)",
     [](const std::string&, Options& o, std::string&) {
         o.printHash = true;
         return true;
     }},
    {"--screenshot", "a file name", "--screenshot FILE.png", "save the last frame as a PNG image",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.screenshotPath); }},
    {"--wav", "a file name", "--wav FILE.wav", "save the sound of the run (48000 Hz, 16-bit mono)",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.wavPath); }},
    {"--state", "a file name", "--state FILE", "save the machine's state at the end, as savestate does",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.statePath); }},
    {"--load-state", "a file name", "--load-state FILE", "start from a state saved by --state or savestate",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.loadStatePath); }},
    {"--cheat", "a cheat code: six or eight letters, or ADDR=VALUE[?COMPARE] in hexadecimal", "--cheat CODE",
     "a cheat on from the start: six or eight letters of\n"
     "the code cartridge, or ADDR=VALUE[?COMPARE] in hex",
     [](const std::string& v, Options& o, std::string&) {
         if (!Cheats::decode(v)) return false;
         o.cheats.push_back(v);
         return true;
     }},
    {"--replay", "a movie file", "--replay FILE",
     "play a movie (the console's record): from its start,\n"
     "with its pads, to its last frame; no --frames,\n"
     "--press, --input or --load-state with it",
     [](const std::string& v, Options& o, std::string&) { return keepText(v, o.replayPath); }},
    {"--jobs", "a whole number from 1 up", "--jobs N", "run N ROMs at a time",
     [](const std::string& v, Options& o, std::string&) { return parseCount(v, 1, o.jobs); }},
    {"--script", "a Lua script file", "--script FILE.lua",
     "run one ROM under a Lua script, which plays it and\n"
     "gives the exit status (lumavox.stop); no --press,\n"
     "--input, --replay, --until-text or --wav with it",
     [](const std::string& v, Options& o, std::string& e) {
         o.luaPath = v;
         return keepText(v, o.luaPath) && readWholeFile(v, o.luaText, e);
     }},
    {"--script-allow-io", nullptr, "--script-allow-io", "let the script open files and run programs",
     [](const std::string&, Options& o, std::string&) {
         o.luaAllowIo = true;
         return true;
     }},
    {"--pitfalls", nullptr, "--pitfalls",
     "report the console's pitfalls the program runs into,\n"
     "a line each, and fail when there was one (one ROM)",
     [](const std::string&, Options& o, std::string&) {
         o.pitfalls = true;
         return true;
     }},
    {"--pitfalls-ignore", "the name of a kind of pitfall (--pitfalls lists them: the name in brackets)",
     "--pitfalls-ignore NAME", "do not report the kind NAME (the name in brackets)",
     [](const std::string& v, Options& o, std::string&) {
         if (PitfallDetector::kindNamed(v) == PitfallDetector::KIND_COUNT) return false;
         o.pitfallsIgnored.push_back(v);
         return true;
     }},
    {"--faithful", nullptr, "--faithful",
     "run the faithful machine (the console as the\n"
     "hardware behaves, dot by dot) instead of the line\n"
     "machine",
     [](const std::string&, Options& o, std::string&) {
         o.model = MachineModel::FAITHFUL;
         return true;
     }},
    {"--zapper", nullptr, "--zapper",
     "plug the Zapper into port 2 (aimed and pulled by\n"
     "--press's aim@ and trigger@)",
     [](const std::string&, Options& o, std::string&) {
         o.zapper = true;
         return true;
     }},
    {"--no-skip", nullptr, "--no-skip",
     "run every instruction of the loops in which the\n"
     "program only waits (the same frames, sound and\n"
     "state, more slowly)",
     [](const std::string&, Options& o, std::string&) {
         o.skipIdleLoops = false;
         return true;
     }},
};

bool failWith(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// PATH with the ROM's name before its extension: shot.png and games/x.nes
// make shot-x.png.
std::string pathForRom(const std::string& path, const std::string& rom) {
    const std::filesystem::path file(path);
    const std::string name =
        file.stem().string() + "-" + std::filesystem::path(rom).stem().string() + file.extension().string();
    return (file.parent_path() / name).string();
}

// With several ROMs, no two may write the same file.
bool filesAreDistinct(const Options& options, std::string& error) {
    if (options.roms.size() < 2) return true;
    for (const auto& [option, path] :
         {std::pair{"--screenshot", options.screenshotPath}, std::pair{"--wav", options.wavPath},
          std::pair{"--state", options.statePath}}) {
        if (path.empty()) continue;
        std::map<std::string, const std::string*> writers;
        for (const std::string& rom : options.roms) {
            const auto [at, added] = writers.emplace(pathForRom(path, rom), &rom);
            if (!added)
                return failWith(error, std::string(option) + ": " + *at->second + " and " + rom +
                                           " would both write " + at->first);
        }
    }
    return true;
}

// The pad's buttons frame by frame (or the turbo buttons', with
// &Press::turbo): each press adds its buttons at its first frame and takes
// them away after its last, and a button is held while any press holds it.
class PadScript {
public:
    explicit PadScript(const std::vector<Headless::Press>& presses,
                       uint8_t Headless::Press::*held = &Headless::Press::buttons) {
        for (const Headless::Press& press : presses) {
            changes.push_back({press.frame, press.*held, 1});
            changes.push_back({int64_t{press.frame} + press.count, press.*held, -1});
        }
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.frame < b.frame; });
    }

    // The buttons of frame `frame`; asked for frames 0, 1, 2 ... in turn.
    uint8_t buttonsAt(int64_t frame) {
        for (; next < changes.size() && changes[next].frame <= frame; next++)
            for (int b = 0; b < BUTTON_COUNT; b++)
                if (changes[next].buttons >> b & 1) held[b] += changes[next].delta;
        uint8_t buttons = 0;
        for (int b = 0; b < BUTTON_COUNT; b++)
            if (held[b] > 0) buttons |= static_cast<uint8_t>(1u << b);
        return buttons;
    }

private:
    struct Change {
        int64_t frame;
        uint8_t buttons;
        int delta;
    };
    std::vector<Change> changes;
    size_t next = 0;
    std::array<int, BUTTON_COUNT> held{};  // the presses holding each button
};

// The Zapper frame by frame: aimed and pulled as the press that holds the
// frame says (presses never overlap: Headless::parse sees to it), else
// aimed off the picture, the trigger released.
class ZapperScript {
public:
    explicit ZapperScript(const std::vector<Headless::Press>& presses) {
        std::copy_if(presses.begin(), presses.end(), std::back_inserter(aims),
                     [](const Headless::Press& press) { return press.zapper.has_value(); });
        std::sort(aims.begin(), aims.end(),
                  [](const Headless::Press& a, const Headless::Press& b) { return a.frame < b.frame; });
    }

    // Asked for frames 0, 1, 2 ... in turn.
    ZapperInput at(int64_t frame) {
        while (next < aims.size() && int64_t{aims[next].frame} + aims[next].count <= frame) next++;
        if (next < aims.size() && aims[next].frame <= frame) return *aims[next].zapper;
        return ZapperInput{};
    }

private:
    std::vector<Headless::Press> aims;
    size_t next = 0;
};

// Two Zapper presses on the same frame: the Zapper is in one place at a time.
bool zapperPressesApart(const Options& options, std::string& error) {
    std::vector<Headless::Press> aims;
    std::copy_if(options.presses.begin(), options.presses.end(), std::back_inserter(aims),
                 [](const Headless::Press& press) { return press.zapper.has_value(); });
    if (!aims.empty() && !options.zapper)
        return failWith(error, "The Zapper's presses (aim@, trigger@) need --zapper");
    std::sort(aims.begin(), aims.end(),
              [](const Headless::Press& a, const Headless::Press& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < aims.size(); i++)
        if (int64_t{aims[i - 1].frame} + aims[i - 1].count > aims[i].frame)
            return failWith(error, "Two Zapper presses at frame " + std::to_string(aims[i].frame) +
                                       ": the Zapper is aimed at one place at a time");
    return true;
}

// The text in any nametable, read in either of the two ways test programs
// lay out their fonts: tile numbers as ASCII codes, or a font whose tile 0
// is the blank, each tile 32 below its character's code (read as ASCII, its
// "Passed" would be "0ASSED").
std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "Cannot write " + path + ": " + reason;
}

// SIGINT and SIGTERM end a run at the next frame's end instead of the
// program, so that the files it writes are finished; the signal is raised
// again once they are.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the handler sets a lock-free atomic");
std::atomic<int> stopSignal{0};

extern "C" void noteStopSignal(int signal) { stopSignal = signal; }

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Catches the stop signals while it lives, those the program was started
// to ignore left ignored.
class StopSignalCatch {
public:
    StopSignalCatch() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(STOP_SIGNALS); i++) {
            sigaction(STOP_SIGNALS[i], nullptr, &before[i]);
            if (before[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
        }
    }
    ~StopSignalCatch() {
        for (size_t i = 0; i < std::size(STOP_SIGNALS); i++) sigaction(STOP_SIGNALS[i], &before[i], nullptr);
    }
    StopSignalCatch(const StopSignalCatch&) = delete;
    StopSignalCatch& operator=(const StopSignalCatch&) = delete;

private:
    struct sigaction before[std::size(STOP_SIGNALS)]{};
};

}  // namespace

bool Headless::parse(const std::vector<std::string>& args, Options& options, std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // A lone "-" is no option: it is a ROM of that name.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.roms.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return true;
        }
        // --name VALUE, or --name=VALUE.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto* rule = std::find_if(std::begin(OPTION_RULES), std::end(OPTION_RULES),
                                        [&](const OptionRule& r) { return name == r.name; });
        if (rule == std::end(OPTION_RULES)) return failWith(error, "Unknown option: " + arg);
        std::string value;
        if (!rule->value) {
            if (equals != std::string::npos) return failWith(error, name + " takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return failWith(error, name + " needs " + rule->value);
        }
        if (!rule->apply(value, options, error))
            return error.empty() ? failWith(error, name + " takes " + rule->value + ", not \"" + value + "\"")
                                 : false;
    }
    if (options.roms.empty()) return failWith(error, "No ROM given");
    if (!options.replayPath.empty() && (options.scriptGiven || !options.loadStatePath.empty()))
        return failWith(error,
                        "--replay takes its frames, presses and start from the movie: "
                        "no --frames, --press, --input or --load-state with it");
    if (options.luaAllowIo && options.luaPath.empty())
        return failWith(error, "--script-allow-io is for --script");
    if (!options.pitfallsIgnored.empty() && !options.pitfalls)
        return failWith(error, "--pitfalls-ignore is for --pitfalls");
    if (options.pitfalls && (options.roms.size() > 1 || !options.luaPath.empty()))
        return failWith(error, "--pitfalls runs one ROM, without --script");
    if (options.pitfalls && options.model == MachineModel::FAITHFUL)
        return failWith(error, PitfallDetector::FAITHFUL_REFUSAL);
    if (!options.luaPath.empty()) {
        if (options.roms.size() > 1) return failWith(error, "--script runs one ROM");
        if (!options.presses.empty() || !options.replayPath.empty() || !options.untilText.empty() ||
            !options.wavPath.empty())
            return failWith(error,
                            "--script plays the game itself: no --press, --input, --replay, "
                            "--until-text or --wav with it");
    }
    return zapperPressesApart(options, error) && filesAreDistinct(options, error);
}

int Headless::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string error;
    if (!parse(args, options, error) || !labelsAreKnown(options, error)) {
        err << error << '\n' << HELP_POINTER << '\n';
        return USAGE_ERROR;
    }
    if (options.help) {
        out << usage();
        return PASSED;
    }
    int status = 0;
    {
        const StopSignalCatch signals;
        status = options.roms.size() == 1 ? reportOne(options, out, err) : reportMany(options, out, err);
    }
    // Stopped by a signal: the files are finished, and the program ends as
    // the signal would have ended it.
    if (const int signal = stopSignal.exchange(0)) {
        out.flush();
        err.flush();
        std::raise(signal);
        return SIGNAL_STATUS_BASE + signal;
    }
    return status;
}

int Headless::reportOne(const Options& options, std::ostream& out, std::ostream& err) {
    const Result result = runRom(options, options.roms[0], &out);
    if (!result.refusal.empty()) {
        err << result.refusal << '\n';
        return USAGE_ERROR;
    }
    if (!result.loaded) {
        err << result.loadMessage << '\n';
        if (!result.loadNote.empty()) err << result.loadNote << '\n';
        return NOT_LOADED;
    }
    if (!result.loadNote.empty()) err << result.loadNote << '\n';
    if (options.printHash) out << hashText(result.hash) << '\n';
    for (const std::string& line : result.pitfalls) out << line << '\n';
    for (const std::string& failure : result.failures) err << failure << '\n';
    if (!result.pitfalls.empty() && result.failures.empty()) return FAILED;
    if (!result.scriptError.empty()) {
        err << "Script error: " << result.scriptError << '\n';
        return SCRIPT_ERROR;
    }
    if (result.scriptStatus != PASSED) return result.scriptStatus;
    return result.failures.empty() ? PASSED : FAILED;
}

// The ROMs run on `jobs` threads, each taking the next ROM not yet taken;
// the lines come out in the order the ROMs were given, each as soon as its
// run and those before it are done.
int Headless::reportMany(const Options& options, std::ostream& out, std::ostream& err) {
    const size_t count = options.roms.size();
    std::vector<std::promise<Result>> results(count);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < count;)
            results[i].set_value(runRom(forRom(options, i), options.roms[i]));
    };
    std::vector<std::thread> workers;
    for (size_t j = 0; j < std::min(count, static_cast<size_t>(options.jobs)); j++)
        workers.emplace_back(work);

    size_t failed = 0;
    for (size_t i = 0; i < count; i++) {
        const std::string& rom = options.roms[i];
        const Result result = results[i].get_future().get();
        std::string reasons = result.refusal.empty() ? result.loadMessage : result.refusal;
        if (!result.loaded && !result.loadNote.empty()) reasons += " (" + result.loadNote + ")";
        if (result.loaded && !result.loadNote.empty()) err << rom << ": " << result.loadNote << std::endl;
        for (const std::string& failure : result.failures) reasons += (reasons.empty() ? "" : "; ") + failure;
        if (options.printHash && result.loaded) out << hashText(result.hash) << "  " << rom << '\n';
        out << (reasons.empty() ? "PASS " + rom : "FAIL " + rom + ": " + reasons) << std::endl;
        if (!reasons.empty()) failed++;
    }
    for (std::thread& worker : workers) worker.join();
    out << count - failed << " passed, " << failed << " failed\n";
    return failed == 0 ? PASSED : FAILED;
}

Headless::Options Headless::forRom(const Options& options, size_t index) {
    Options own = options;
    if (options.roms.size() > 1) {
        const std::string& rom = options.roms[index];
        for (std::string* path : {&own.screenshotPath, &own.wavPath, &own.statePath, &own.loadStatePath})
            if (!path->empty()) *path = pathForRom(*path, rom);
    }
    return own;
}

Headless::Result Headless::runRom(const Options& options, const std::string& rom, std::ostream* scriptOut) {
    Result result;
    if (const int signal = stopSignal.load()) {
        result.loadMessage = "Not run: stopped by " + std::string(signalName(signal));
        return result;
    }
    Session session;
    const bool loaded = session.loadFile(rom);
    result.loadNote = session.loadNote();
    if (!loaded) {
        result.loadMessage = session.loadMessage();
        return result;
    }
    std::vector<Expectation> expectations = options.expectations;
    if (!findLabels(expectations, rom, result.loadMessage)) return result;
    result.refusal = refusal(session, expectations);
    if (!result.refusal.empty()) return result;
    session.setController1(STANDARD);
    if (options.zapper) session.setController2(ZAPPER);
    // The codes are in before the game starts, as a code cartridge's were.
    for (const std::string& code : options.cheats) session.addCheat(code);
    session.chooseModel(options.model);
    session.skipIdleLoops(options.skipIdleLoops);
    session.fullReset();
    if (!options.loadStatePath.empty()) {
        const StateLoad loaded = StateKeeper::loadFile(session, options.loadStatePath);
        if (loaded != StateLoad::LOADED) {
            result.loadMessage = Session::stateLoadMessage(loaded, options.loadStatePath);
            return result;
        }
    }
    Options own = options;
    if (!options.replayPath.empty() && !startReplay(session, options.replayPath, own, result)) return result;
    result.loaded = true;

    WavFile wav;
    if (!options.wavPath.empty()) wav.open(options.wavPath, WAV_RATE);
    const Ending ending = options.luaPath.empty() || !scriptOut
                              ? play(session, own, wav, result)
                              : playScript(session, own, rom, *scriptOut, result);
    result.hash = session.frameHash();
    finish(session, own, expectations, ending, result);
    if (!options.wavPath.empty() && !wav.close())
        result.failures.push_back(cannotWrite(options.wavPath, wav.error()));
    return result;
}

bool Headless::startReplay(Session& session, const std::string& path, Options& options, Result& result) {
    Movie movie;
    MovieLoad loaded = Movie::load(path, session.gameHash(), movie, result.loadMessage);
    if (loaded != MovieLoad::LOADED) return false;
    loaded = session.startReplay(movie);
    if (loaded != MovieLoad::LOADED) {
        result.loadMessage = Movie::loadMessage(loaded, path);
        return false;
    }
    // The run ends on the movie's last frame.
    options.frames = static_cast<int>(movie.frames.size());
    return true;
}

Headless::Ending Headless::play(Session& session, const Options& options, WavFile& wav, Result& result) {
    // Samples are made only for a file that takes them.
    session.setSampleOutput(wav.isOpen());
    session.setSampleRate(WAV_RATE);
    PadScript pad(options.presses);
    PadScript turboHeld(options.presses, &Press::turbo);
    const Turbo turbo(options.turboRate);
    ZapperScript zapper(options.presses);
    std::vector<int16_t> samples;
    std::vector<Press> consolePresses;
    std::copy_if(options.presses.begin(), options.presses.end(), std::back_inserter(consolePresses),
                 [](const Press& press) { return press.console != Movie::NO_BUTTON; });
    std::stable_sort(consolePresses.begin(), consolePresses.end(),
                     [](const Press& a, const Press& b) { return a.frame < b.frame; });
    auto nextConsolePress = consolePresses.begin();
    // --pitfalls: the detector runs the frames, from power-on (or from the state loaded).
    std::unique_ptr<PitfallDetector> pitfalls;
    if (options.pitfalls) {
        pitfalls = std::make_unique<PitfallDetector>(session, !options.loadStatePath.empty());
        for (const std::string& name : options.pitfallsIgnored)
            pitfalls->ignore(PitfallDetector::kindNamed(name));
        session.debugger.labels.load(Labels::fileBeside(options.roms[0]));
    }
    struct PitfallLines {
        ~PitfallLines() {
            if (detector)
                for (const PitfallDetector::Report& report : detector->reports())
                    lines.push_back(PitfallDetector::line(report, labels));
        }
        const PitfallDetector* detector;
        const Labels& labels;
        std::vector<std::string>& lines;
    } pitfallLines{pitfalls.get(), session.debugger.labels, result.pitfalls};
    // The text is searched for again only when the nametables have changed.
    uint32_t searchedNametables = session.nametableChanges() - 1;
    // The text reaches the nametables in one frame and is drawn in the
    // next: the run ends when that one is whole.
    bool textFound = false;
    for (int frame = 0; frame < options.frames; frame++) {
        if (const int signal = stopSignal.load()) {
            result.failures.push_back("Stopped by " + std::string(signalName(signal)) + " before frame " +
                                      std::to_string(frame));
            return Ending::STOPPED;
        }
        for (; nextConsolePress != consolePresses.end() && nextConsolePress->frame == frame;
             ++nextConsolePress)
            session.press(nextConsolePress->console);
        // Turbo's presses follow the machine's frame count, which a loaded state carries on.
        const uint8_t buttons =
            pad.buttonsAt(frame) | turbo.pad(turboHeld.buttonsAt(frame), session.frameNumber());
        if (!session.replaying()) session.setZapper(zapper.at(frame));
        if (pitfalls) {
            session.controller1.setState(buttons);
            session.controller2.setZapper(session.zapperInput());
        }
        if (!(pitfalls ? pitfalls->runFrame() : session.runFrame(buttons, 0))) {
            result.failures.push_back("Frame " + std::to_string(frame) + " never ended");
            return Ending::FRAMES_RAN;
        }
        session.takeSamples(samples);
        if (wav.isOpen()) wav.write(samples);
        if (textFound) return Ending::TEXT_SHOWN;
        if (options.untilText.empty() || session.nametableChanges() == searchedNametables) continue;
        searchedNametables = session.nametableChanges();
        textFound = session.showsText(options.untilText);
    }
    return textFound ? Ending::TEXT_SHOWN : Ending::FRAMES_RAN;
}

Headless::Ending Headless::playScript(Session& session, const Options& options, const std::string& rom,
                                      std::ostream& out, Result& result) {
    session.apu.setSampleOutput(false);
    session.debugger.labels.load(Labels::fileBeside(rom));
    ScriptEngine::Settings settings;
    settings.allowIo = options.luaAllowIo;
    if (options.framesGiven) settings.frameLimit = options.frames;
    settings.interrupted = [] { return stopSignal.load() != 0; };
    ScriptMachine machine(session);
    const ScriptEngine::Outcome outcome =
        ScriptEngine(machine, out, settings).run(options.luaText, options.luaPath);
    out.flush();
    if (outcome.interrupted) {
        result.failures.push_back("Stopped by " + std::string(signalName(stopSignal.load())) +
                                  " before frame " + std::to_string(outcome.frames));
        return Ending::STOPPED;
    }
    result.scriptStatus = outcome.status;
    result.scriptError = outcome.error;
    return Ending::FRAMES_RAN;
}

// Before anything runs; a ROM that is not there has no labels, and its
// run says it is not there.
bool Headless::labelsAreKnown(const Options& options, std::string& error) {
    std::error_code absent;
    for (const std::string& rom : options.roms) {
        std::vector<Expectation> expectations = options.expectations;
        if (std::filesystem::exists(rom, absent) && !findLabels(expectations, rom, error)) return false;
    }
    return true;
}

bool Headless::findLabels(std::vector<Expectation>& expectations, const std::string& rom,
                          std::string& error) {
    Labels labels;
    bool loaded = false;
    for (Expectation& expected : expectations) {
        if (expected.label.empty()) continue;
        if (!loaded) labels.load(Labels::fileBeside(rom));
        loaded = true;
        const std::optional<uint16_t> address = labels.find(expected.label);
        if (!address) return failWith(error, "Unknown label: " + expected.label);
        expected.address = *address;
    }
    return true;
}

std::string Headless::refusal(const Session& session, const std::vector<Expectation>& expectations) {
    for (const Expectation& expected : expectations) {
        if (session.answersAt(expected.address)) continue;
        const std::string at = "$" + hexText(expected.address, 4);
        return "--expect " + at + ": this cartridge has nothing at " + at +
               " (no RAM there), so a read there always answers 0";
    }
    return "";
}

void Headless::finish(Session& session, const Options& options, const std::vector<Expectation>& expectations,
                      Ending ending, Result& result) {
    std::vector<std::string>& failures = result.failures;
    // A run stopped short has only its files finished: it is no verdict.
    if (ending != Ending::STOPPED) {
        if (!options.untilText.empty() && ending != Ending::TEXT_SHOWN)
            failures.push_back("Text never appeared: " + options.untilText);
        for (const Expectation& expected : expectations) {
            const uint8_t found = session.peek(expected.address);
            const std::string where = "$" + hexText(expected.address, 4);
            const std::string named = expected.label.empty() ? where : expected.label + " (" + where + ")";
            if (found != expected.value)
                failures.push_back("Expected " + named + "=$" + hexText(expected.value, 2) + ", found $" +
                                   hexText(found, 2));
        }
        if (options.expectedHash && result.hash != *options.expectedHash)
            failures.push_back("Expected hash " + hashText(*options.expectedHash) + ", found " +
                               hashText(result.hash));
    }
    if (!options.screenshotPath.empty()) {
        const Screenshot::Result shot = Screenshot::saveAs(session.picture(), options.screenshotPath);
        if (!shot.saved) failures.push_back(cannotWrite(options.screenshotPath, shot.error));
    }
    std::string reason;
    if (!options.statePath.empty() && !StateKeeper::saveFile(session, options.statePath, reason))
        failures.push_back(cannotWrite(options.statePath, reason));
}

std::vector<std::string> Headless::optionNames() {
    std::vector<std::string> names;
    for (const OptionRule& rule : OPTION_RULES) names.push_back(rule.name);
    return names;
}

// The options' lines, from their table: each option in the first column,
// what it does in the second (an option too long for the first column has a
// line of its own).
std::string Headless::usage() {
    std::string text =
        "Usage: lumavox --headless [options] ROM [ROM ...]\n"
        "Runs each ROM without a window or a sound device, as fast as it goes, and\n"
        "tells what happened through files, standard output and the exit status.\n"
        "\n"
        "Options (before or after the ROMs):\n";
    constexpr size_t HELP_COLUMN = 25;
    for (const OptionRule& rule : OPTION_RULES) {
        std::string indent = "  " + std::string(rule.synopsis);
        indent += indent.size() < HELP_COLUMN - 1 ? std::string(HELP_COLUMN - indent.size(), ' ')
                                                  : "\n" + std::string(HELP_COLUMN, ' ');
        for (const std::string& part : split(rule.help, '\n')) {
            text += indent + part + "\n";
            indent = std::string(HELP_COLUMN, ' ');
        }
    }
    text +=
        "  -h, --help             show this help and exit\n"
        "  --                     end of options: ROMs follow, even if named -...\n"
        "--press, --expect and --cheat may be given many times.\n"
        "\n"
        "Each ROM of several runs with the same options and gets a line, \"PASS ROM\"\n"
        "or \"FAIL ROM: reason\", then \"N passed, N failed\". Their --screenshot,\n"
        "--wav, --state and --load-state files are named after them (shot.png:\n"
        "shot-ROM.png), and --hash prints \"HASH  ROM\" before each line.\n"
        "\n"
        "SIGINT or SIGTERM stops the runs at the end of a frame: the files are\n"
        "finished (the WAV's lengths, --screenshot and --state), then the program\n"
        "ends by the signal.\n"
        "\n"
        "Exit status: 0 when every expectation held; 1 when one did not (each\n"
        "failure on standard error); 2 for a usage error; 3 when the ROM, the\n"
        "state of --load-state or the movie of --replay does not load; with\n"
        "--script, the script's code (lumavox.stop), or 4 for an error in it.\n";
    return text;
}
