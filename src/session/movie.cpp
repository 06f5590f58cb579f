// Movies in text: the writer, the reader (the press language of the pads
// and the console's buttons), base64 for the starting state, and the files.
#include "session/movie.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

#include "controller.h"
#include "files/files.h"
#include "machine/cheats.h"
#include "machine/fnv.h"
#include "machine/hex.h"
#include "text/words.h"

namespace {

using Words::split;
using Words::trim;

// Turns a Movie into lines of text and back. The writer puts out the header, then the events frame
// by frame, then held buttons and the Zapper as runs of equal frames. The reader takes the header
// lines in any order after the first, keeps the press lines aside, and lays them over the frames
// once the length is known. It fills a Movie of its own and hands it over only when the whole text
// was accepted. Saving and loading wrap files around the two, and writer and reader share the word
// constants, so a changed word changes both.
constexpr const char* BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* PAD2_WORD = "pad2";
// Indexed by Movie::Button, so the words must stand in the order of the enum. The first slot holds
// no word, which is why Movie::text tests for NO_BUTTON before it looks here.
constexpr const char* BUTTON_WORDS[] = {nullptr, "reset", "poweron", "powercycle"};
// A movie's "power" is the power switched on: the console's power command.
constexpr const char* OLD_POWER_WORD = "power";
// The console's words for the cheats: cheat CODE, uncheat CODE, uncheat all.
constexpr const char* CHEAT_WORD = "cheat";
constexpr const char* UNCHEAT_WORD = "uncheat";
constexpr const char* ALL_CHEATS_WORD = "all";
// FRAME:write:ADDR=VALUE, both in hexadecimal.
constexpr const char* WRITE_WORD = "write";
constexpr int ADDRESS_DIGITS = 4;
constexpr int VALUE_DIGITS = 2;
// FRAME:kill and FRAME:revive: the CPU halted and let run again.
constexpr const char* KILL_WORD = "kill";
constexpr const char* REVIVE_WORD = "revive";
// machine line, machine faithful: the model the movie was recorded on.
constexpr const char* MACHINE_WORD = "machine";
constexpr const char* LINE_WORD = "line";
constexpr const char* FAITHFUL_WORD = "faithful";
// port2 zapper: recorded with the Zapper in port 2.
constexpr const char* PORT2_WORD = "port2";
constexpr const char* ZAPPER_WORD = "zapper";
// The Zapper's presses: aim@X,Y, trigger@X,Y, trigger@off.
constexpr const char* AIM_WORD = "aim@";
constexpr const char* TRIGGER_WORD = "trigger@";
constexpr const char* OFF_PICTURE_WORD = "off";

std::string base64(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Every started group of three bytes takes four characters: 3 bytes need 4, and 4 bytes need
    // 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (left > 1) group |= uint32_t{bytes[i + 1]} << 8;
        if (left > 2) group |= bytes[i + 2];
        // With `left` bytes remaining, left + 1 characters carry data and the rest are "=". A
        // single last byte 0x4D gives the sextets 19 and 16, so "TQ==".
        for (size_t k = 0; k < 4; k++) text += k <= left ? BASE64[group >> (18 - 6 * k) & 0x3F] : '=';
    }
    return text;
}

// Whole groups of four; the last may end in "=" or "==".
bool unbase64(const std::string& text, std::vector<uint8_t>& bytes) {
    // Empty text is refused, so a decoded state has at least one byte. That matters because an
    // empty Movie::start means a start from power.
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last group. An "=" anywhere else is looked up in the
        // alphabet like any character, is not found there, and fails the text.
        const size_t padding = !last || text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; k++) {
            const char c = text[i + k];
            // strchr also finds the terminating zero of the alphabet, so a zero character in the
            // text has to be ruled out first.
            const char* at = c ? std::strchr(BASE64, c) : nullptr;
            if (k < 4 - padding && !at) return false;
            group = group << 6 | (k < 4 - padding ? static_cast<uint32_t>(at - BASE64) : 0);
        }
        // Each "=" takes one byte off the group's three: "TQ==" has a padding of 2 and gives back
        // the one byte 0x4D.
        for (size_t k = 0; k < 3 - padding; k++) bytes.push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
    }
    return true;
}

// A whole decimal number from `least` up, every character a digit.
bool parseCount(const std::string& word, size_t least, size_t& result) {
    const char* end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, result);
    // The number must reach the end of the word, so "12x" fails, and one too large for size_t
    // fails through the error code. A number below `least` has already been stored in `result`
    // when false is returned, so callers must go by the answer.
    return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && error == std::errc() &&
           last == end && result >= least;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A press line's words, as a movie's reader keeps them until it knows the length.
struct Press {
    size_t frame = 0;
    // Stays 1 when the line gives no count, and for the events that cannot have one, so parse()
    // can lay every press down with the same loop.
    size_t count = 1;
    uint8_t buttons = 0;
    int pad = 1;
    Movie::Button button = Movie::NO_BUTTON;
    std::optional<Movie::CheatChange> cheat;
    std::optional<Movie::Write> write;
    // Empty means that the line says nothing about the CPU, which differs from false, a revive.
    std::optional<bool> killed;
    std::optional<ZapperInput> zapper;
};

// One to `most` hexadecimal digits, and nothing else.
bool parseHex(const std::string& text, int most, unsigned& value) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value, 16);
    // A prefix such as in "0x10" fails, because reading stops at the x. The limit on the length is
    // what lets parseWrite narrow the values: four digits fit 16 bits and two fit 8.
    return !text.empty() && text.size() <= static_cast<size_t>(most) &&
           std::isxdigit(static_cast<unsigned char>(text[0])) && error == std::errc() && last == end;
}

// ADDR=VALUE of FRAME:write:ADDR=VALUE.
bool parseWrite(const std::string& text, std::optional<Movie::Write>& write) {
    const std::vector<std::string> sides = split(text, '=');
    unsigned address = 0, value = 0;
    if (sides.size() != 2 || !parseHex(sides[0], ADDRESS_DIGITS, address) ||
        !parseHex(sides[1], VALUE_DIGITS, value))
        return false;
    write = Movie::Write{static_cast<uint16_t>(address), static_cast<uint8_t>(value)};
    return true;
}

// FRAME:cheat:CODE, FRAME:uncheat:CODE or FRAME:uncheat:all.
bool parseCheatChange(const std::vector<std::string>& parts, std::optional<Movie::CheatChange>& change) {
    const std::string word = lower(parts[1]);
    if (word != CHEAT_WORD && word != UNCHEAT_WORD) return false;
    if (parts.size() != 3) return false;
    // Tested before the code is decoded, since "all" is a word here and not a code. It has this
    // meaning only after uncheat; "cheat:all" goes on to the decoder like any other code.
    if (word == UNCHEAT_WORD && lower(parts[2]) == ALL_CHEATS_WORD) {
        change = Movie::CheatChange{Movie::CheatChange::ALL_OFF, ""};
        return true;
    }
    // A code that cannot be decoded fails the movie while it is read. The change keeps the code as
    // it was typed, not its decoded form.
    if (!Cheats::decode(parts[2])) return false;
    change =
        Movie::CheatChange{word == CHEAT_WORD ? Movie::CheatChange::ON : Movie::CheatChange::OFF, parts[2]};
    return true;
}

// FRAME:BUTTONS[:COUNT] (after "pad2" for pad 2), FRAME:reset, FRAME:power
// (FRAME:poweron), FRAME:powercycle, a cheat's change, a write, FRAME:kill or
// FRAME:revive.
bool parsePress(const std::vector<std::string>& words, Press& press) {
    if (words.size() == 2 && words[0] == PAD2_WORD) press.pad = 2;
    // The pad's number is also the number of words allowed: "10:BUTTONS" is one word for pad 1,
    // "pad2 10:BUTTONS" two words for pad 2. Two words that do not begin with pad2 leave pad at 1
    // and fail here.
    if (words.size() != static_cast<size_t>(press.pad)) return false;
    const std::vector<std::string> parts = split(words.back(), ':');
    // Two parts are FRAME and what happens, a third is a count, a code or a write's ADDR=VALUE.
    // Frames count from 0.
    if (parts.size() < 2 || parts.size() > 3 || !parseCount(parts[0], 0, press.frame)) return false;
    const std::string word = lower(parts[1]);
    press.button = word == OLD_POWER_WORD ? Movie::POWER : Movie::buttonNamed(word);
    // The console's buttons act on one frame and belong to no pad, so a count or a pad2 in front
    // refuses the line.
    if (press.button != Movie::NO_BUTTON) return parts.size() == 2 && press.pad == 1;
    if (word == CHEAT_WORD || word == UNCHEAT_WORD)
        return press.pad == 1 && parseCheatChange(parts, press.cheat);
    if (word == WRITE_WORD) return press.pad == 1 && parts.size() == 3 && parseWrite(parts[2], press.write);
    if (word == KILL_WORD || word == REVIVE_WORD) {
        press.killed = word == KILL_WORD;
        return press.pad == 1 && parts.size() == 2;
    }
    // The Zapper's words are tried before the pad's buttons. "0:aim@10,20:30" aims at 10,20 for 30
    // frames starting with frame 0.
    if (isZapperPress(parts[1])) {
        ZapperInput aimed;
        std::string why;
        if (press.pad != 1 || !parseZapperPress(parts[1], aimed, why)) return false;
        press.zapper = aimed;
        return parts.size() == 2 || parseCount(parts[2], 1, press.count);
    }
    // A press must hold at least one button and last at least one frame; a count of 0 is refused.
    return parsePadButtons(parts[1], press.buttons) && press.buttons != 0 &&
           (parts.size() == 2 || parseCount(parts[2], 1, press.count));
}

// FRAME:cheat:CODE and the others, as parseCheatChange reads them.
std::string cheatChangeText(const Movie::CheatChange& change) {
    switch (change.kind) {
        case Movie::CheatChange::ON:
            return std::string(CHEAT_WORD) + ":" + change.code;
        case Movie::CheatChange::OFF:
            return std::string(UNCHEAT_WORD) + ":" + change.code;
        default:
            return std::string(UNCHEAT_WORD) + ":" + ALL_CHEATS_WORD;
    }
}

// The runs of one pad's held buttons, as presses: a run of frames holding
// the same buttons makes one line.
void writePresses(std::ostringstream& out, const std::vector<Movie::Frame>& frames, int pad) {
    auto buttonsOf = [pad](const Movie::Frame& f) { return pad == 1 ? f.pad1 : f.pad2; };
    for (size_t first = 0; first < frames.size();) {
        const uint8_t buttons = buttonsOf(frames[first]);
        size_t end = first + 1;
        while (end < frames.size() && buttonsOf(frames[end]) == buttons) end++;
        // Runs with nothing held are left out, as the reader starts each frame with no buttons.
        // Frames 5 to 7 held alike become "5:BUTTONS:3", while a run of one frame has no count,
        // which reads back as 1.
        if (buttons != 0) {
            out << (pad == 2 ? std::string(PAD2_WORD) + " " : "") << first << ':' << padButtonsText(buttons);
            if (end - first > 1) out << ':' << end - first;
            out << '\n';
        }
        first = end;
    }
}

// The runs of frames whose Zapper is the same, as presses (none for the
// Zapper aimed off the picture with the trigger released).
void writeZapperPresses(std::ostringstream& out, const std::vector<Movie::Frame>& frames) {
    for (size_t first = 0; first < frames.size();) {
        const ZapperInput& zapper = frames[first].zapper;
        size_t end = first + 1;
        while (end < frames.size() && frames[end].zapper == zapper) end++;
        // The skipped value is the one a new Frame has, so frames without a line read back the
        // same.
        if (zapper != ZapperInput{}) {
            out << first << ':' << zapperPressText(zapper);
            if (end - first > 1) out << ':' << end - first;
            out << '\n';
        }
        first = end;
    }
}

// A decimal number from 0 to `most`.
bool parseCoordinate(const std::string& word, int most, int16_t& value) {
    size_t number = 0;
    // The range is checked on the wide number, before the cast to int16_t could cut it down.
    if (!parseCount(word, 0, number) || number > static_cast<size_t>(most)) return false;
    value = static_cast<int16_t>(number);
    return true;
}

}  // namespace

bool isZapperPress(const std::string& word) {
    const std::string low = lower(word);
    // Looks at the beginning only. A word such as "aim@nonsense" counts as a Zapper press here and
    // is then turned down by parseZapperPress, which can say why.
    return low.rfind(AIM_WORD, 0) == 0 || low.rfind(TRIGGER_WORD, 0) == 0;
}

bool parseZapperPress(const std::string& word, ZapperInput& input, std::string& why) {
    const std::string low = lower(word);
    const bool pulled = low.rfind(TRIGGER_WORD, 0) == 0;
    if (!pulled && low.rfind(AIM_WORD, 0) != 0) {
        why = "not a Zapper press (aim@X,Y or trigger@X,Y): " + word;
        return false;
    }
    const std::string where = low.substr(std::strlen(pulled ? TRIGGER_WORD : AIM_WORD));
    // Built apart from `input`, which therefore stays as it was whenever false is returned.
    ZapperInput aimed;
    aimed.trigger = pulled;
    // Leaves the aim at ZapperInput's default. Only the trigger has this word: "aim@off" goes on
    // to the split, yields one piece instead of two, and is refused.
    if (pulled && where == OFF_PICTURE_WORD) {
        input = aimed;
        return true;
    }
    const std::vector<std::string> xy = split(where, ',');
    if (xy.size() != 2) {
        why = "the Zapper's aim is X,Y (X 0-" + std::to_string(ZapperInput::WIDTH - 1) + ", Y 0-" +
              std::to_string(ZapperInput::HEIGHT - 1) + "): " + word;
        return false;
    }
    if (!parseCoordinate(xy[0], ZapperInput::WIDTH - 1, aimed.x)) {
        why = "the Zapper's X is a whole number from 0 to " + std::to_string(ZapperInput::WIDTH - 1) + ": " +
              word;
        return false;
    }
    if (!parseCoordinate(xy[1], ZapperInput::HEIGHT - 1, aimed.y)) {
        why = "the Zapper's Y is a whole number from 0 to " + std::to_string(ZapperInput::HEIGHT - 1) + ": " +
              word;
        return false;
    }
    input = aimed;
    return true;
}

std::string zapperPressText(const ZapperInput& input) {
    const std::string where =
        input.onPicture() ? std::to_string(input.x) + "," + std::to_string(input.y) : OFF_PICTURE_WORD;
    return (input.trigger ? TRIGGER_WORD : AIM_WORD) + where;
}

const char* Movie::buttonWord(Button button) { return BUTTON_WORDS[button]; }

Movie::Button Movie::buttonNamed(const std::string& word) {
    // Names just the buttons that have a word, so the empty slot is never compared with a string.
    for (Button button : {RESET, POWER, POWER_CYCLE})
        if (lower(word) == BUTTON_WORDS[button]) return button;
    return NO_BUTTON;
}

bool parsePadButtons(const std::string& text, uint8_t& buttons) {
    buttons = 0;
    // Upper and lower case are both accepted, and a button named twice sets the same bit again. On
    // an unknown name, `buttons` keeps the bits found so far, so it counts only when the answer is
    // true.
    for (std::string name : split(text, '+')) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const auto* found = std::find(std::begin(PAD_BUTTON_NAMES), std::end(PAD_BUTTON_NAMES), name);
        if (found == std::end(PAD_BUTTON_NAMES)) return false;
        // The bit is the name's place in PAD_BUTTON_NAMES: the name at index 3 sets 0x08.
        // padButtonsText relies on the same order.
        buttons |= static_cast<uint8_t>(1u << (found - std::begin(PAD_BUTTON_NAMES)));
    }
    return true;
}

std::string padButtonsText(uint8_t buttons) {
    std::string text;
    // Goes from the lowest bit up, so the same buttons give the same text whatever order they were
    // typed in. With no bit set the text is empty, which is not a press the reader accepts.
    for (int b = 0; b < PAD_BUTTONS; b++)
        if (buttons >> b & 1) text += (text.empty() ? "" : "+") + lower(PAD_BUTTON_NAMES[b]);
    return text;
}

std::string Movie::text() const {
    std::ostringstream out;
    out << FIRST_LINE << '\n' << "game " << hashText(game) << '\n' << "frames " << frames.size() << '\n';
    out << "start " << (start.empty() ? "power" : "state " + base64(start)) << '\n';
    // Only the faithful model gets a line; without one the reader leaves the machine as a new
    // Movie has it.
    if (machine == MachineModel::FAITHFUL) out << MACHINE_WORD << ' ' << FAITHFUL_WORD << '\n';
    if (zapper) out << PORT2_WORD << ' ' << ZAPPER_WORD << '\n';
    for (size_t f = 0; f < frames.size(); f++) {
        if (frames[f].button != NO_BUTTON) out << f << ':' << BUTTON_WORDS[frames[f].button] << '\n';
        // The order within a frame is kept in both directions: lines are written in the order of
        // the list, and the reader appends them in the order of the lines.
        for (const CheatChange& change : frames[f].cheats) out << f << ':' << cheatChangeText(change) << '\n';
        for (const Write& write : frames[f].writes)
            out << f << ':' << WRITE_WORD << ':' << hexText(write.address, ADDRESS_DIGITS) << '='
                << hexText(write.value, VALUE_DIGITS) << '\n';
        if (frames[f].killed) out << f << ':' << (*frames[f].killed ? KILL_WORD : REVIVE_WORD) << '\n';
    }
    writePresses(out, frames, 1);
    writePresses(out, frames, 2);
    writeZapperPresses(out, frames);
    return out.str();
}

bool Movie::parse(const std::string& text, Movie& movie) {
    Problem problem;
    return parse(text, movie, problem);
}

bool Movie::parse(const std::string& text, Movie& movie, Problem& problem) {
    auto refuse = [&problem](size_t line, std::string reason) {
        problem = {line, std::move(reason)};
        return false;
    };
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return refuse(0, "empty, not a movie");
    if (trim(line) != FIRST_LINE)
        return refuse(1, "not a movie: the first line is not \"" + std::string(FIRST_LINE) + "\"");
    Movie read;
    bool hasGame = false, hasStart = false, hasFrames = false, hasMachine = false;
    size_t length = 0;
    std::vector<std::pair<size_t, Press>> presses;  // with their lines
    // Starts at 2 because the first line has been read already. Blank and comment lines are
    // counted too, so the number matches what an editor shows.
    for (size_t number = 2; std::getline(in, line); number++) {
        const std::string text = trim(line.substr(0, line.find('#')));
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        if (w[0] == "game" && w.size() == 2 && !hasGame) {
            const char* end = w[1].data() + w[1].size();
            const auto [last, error] = std::from_chars(w[1].data(), end, read.game, 16);
            // Exactly 16 digits are asked for, which fill the 64 bits, so short fingerprints need
            // their leading zeros.
            if (w[1].size() != 16 || error != std::errc() || last != end)
                return refuse(number, "not a game's fingerprint (16 hexadecimal digits): " + w[1]);
            hasGame = true;
        } else if (w[0] == "frames" && w.size() == 2 && !hasFrames) {
            // The limit is checked before the frames are allocated further down, so a huge number
            // in the text cannot ask for that much memory.
            if (!parseCount(w[1], 0, length) || length > MAX_FRAMES)
                return refuse(number,
                              "not a count of frames (0 to " + std::to_string(MAX_FRAMES) + "): " + w[1]);
            hasFrames = true;
        } else if (w[0] == "start" && !hasStart) {
            // The state is decoded straight into read.start. A failure halfway does no harm to the
            // caller's movie, because `read` is then dropped.
            if (!(w.size() == 2 && w[1] == "power") &&
                !(w.size() == 3 && w[1] == "state" && unbase64(w[2], read.start)))
                return refuse(number, "not a start (\"start power\" or \"start state BASE64\"): " + text);
            hasStart = true;
        } else if (w[0] == MACHINE_WORD && !hasMachine) {
            if (w.size() != 2 || (w[1] != LINE_WORD && w[1] != FAITHFUL_WORD))
                return refuse(number, "not a machine (\"machine line\" or \"machine faithful\"): " + text);
            read.machine = w[1] == FAITHFUL_WORD ? MachineModel::FAITHFUL : MachineModel::LINE;
            hasMachine = true;
        } else if (w[0] == PORT2_WORD && !read.zapper) {
            if (w.size() != 2 || w[1] != ZAPPER_WORD)
                return refuse(number, "not a device for port 2 (\"port2 zapper\"): " + text);
            read.zapper = true;
        } else if (w[0] == "game" || w[0] == "frames" || w[0] == "start" || w[0] == MACHINE_WORD ||
                   w[0] == PORT2_WORD) {
            return refuse(number, "a second " + w[0] + " line: " + text);
        } else {
            Press press;
            if (!parsePress(w, press)) return refuse(number, "not a press: " + text);
            // Kept with its line number, since a frames or port2 line may still follow and the
            // checks that need them have to name this line.
            presses.emplace_back(number, press);
        }
    }
    // A line that was found puts a null in the list and is passed over. The machine and port2
    // lines are optional and are not asked for.
    for (const char* missing :
         {hasGame ? nullptr : "game", hasFrames ? nullptr : "frames", hasStart ? nullptr : "start"})
        if (missing) return refuse(0, "no " + std::string(missing) + " line");
    read.frames.resize(length);
    for (const auto& [number, press] : presses) {
        if (press.zapper && !read.zapper)
            return refuse(number, "a Zapper press in a movie without a \"port2 zapper\" line");
        // Compares with what is left after the first frame instead of adding, as frame + count
        // could overflow. In a movie of 100 frames a press at 90 may last 10 frames, not 11. The
        // test of the frame comes first, so the subtraction cannot go below zero.
        if (press.frame >= length || press.count > length - press.frame)
            return refuse(number,
                          "a press past the last frame (the movie has " + std::to_string(length) + ")");
        for (size_t f = press.frame; f < press.frame + press.count; f++) {
            // Lines that meet on one frame combine: pad buttons add up, and cheats and writes
            // queue. For a console button, kill or revive, and the Zapper, the later line replaces
            // the earlier one.
            Frame& frame = read.frames[f];
            (press.pad == 1 ? frame.pad1 : frame.pad2) |= press.buttons;
            if (press.button != NO_BUTTON) frame.button = press.button;
            if (press.cheat) frame.cheats.push_back(*press.cheat);
            if (press.write) frame.writes.push_back(*press.write);
            if (press.killed) frame.killed = press.killed;
            if (press.zapper) frame.zapper = *press.zapper;
        }
    }
    movie = std::move(read);
    return true;
}

bool Movie::save(const std::string& path, std::string& reason) const {
    // Held in a local so that the bytes stay in place while the file is written.
    const std::string contents = text();
    return Files::writeWhole(path, reinterpret_cast<const uint8_t*>(contents.data()), contents.size(),
                             reason);
}

MovieLoad Movie::load(const std::string& path, uint64_t game, Movie& movie) {
    std::string why;
    return load(path, game, movie, why);
}

MovieLoad Movie::load(const std::string& path, uint64_t game, Movie& movie, std::string& why) {
    std::vector<uint8_t> bytes;
    switch (Files::readWhole(path, MAX_FILE_SIZE, bytes)) {
        case Files::Read::OK:
            break;
        case Files::Read::NOT_FOUND:
            why = "File not found: " + path;
            return MovieLoad::INVALID;
        case Files::Read::NOT_REGULAR:
            why = std::string(Files::NOT_REGULAR_REASON) + ": " + path;
            return MovieLoad::INVALID;
        case Files::Read::TOO_LARGE:
            // The shift by 20 turns bytes into MiB.
            why = path + ": larger than a movie can be (" + std::to_string(MAX_FILE_SIZE >> 20) + " MiB)";
            return MovieLoad::INVALID;
        default:
            why = loadMessage(MovieLoad::INVALID, path);
            return MovieLoad::INVALID;
    }
    Movie read;
    Problem problem;
    if (!parse(std::string(bytes.begin(), bytes.end()), read, problem)) {
        why = path + (problem.line ? ":" + std::to_string(problem.line) : "") + ": " + problem.reason;
        return MovieLoad::INVALID;
    }
    // The fingerprint stands inside the text, so a damaged movie is reported as invalid even if it
    // also belongs to another game.
    if (read.game != game) {
        why = loadMessage(MovieLoad::OTHER_GAME, path);
        return MovieLoad::OTHER_GAME;
    }
    // Reached only on success; with any other result the caller's movie is unchanged.
    movie = std::move(read);
    return MovieLoad::LOADED;
}

std::string Movie::loadMessage(MovieLoad result, const std::string& path) {
    switch (result) {
        case MovieLoad::LOADED:
            return "Replaying: " + path;
        case MovieLoad::OTHER_GAME:
            return "Movie is for another game: " + path;
        default:
            return "Invalid movie file: " + path;
    }
}
