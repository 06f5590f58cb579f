// Movies: a play recorded frame by frame (both pads, the console's reset and
// power, the cheats turned on and off, the CPU writes made from outside, the
// CPU halted and let run), its starting point and its game, read from and
// written to text files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controllers/zapper.h"
#include "machine/machine.h"  // MachineModel

// What reading a movie file came to.
enum class MovieLoad {
    LOADED,
    INVALID,     // not a movie of this format, or not a whole one
    OTHER_GAME,  // recorded with another cartridge in the slot
};

// A recorded play. Its frames are the window's: each ends as the vertical
// blank begins, and the pads are read during it. The text form (README:
// "Movies") is one header line, then a line per fact, then the presses:
//
//   lumavox movie 1
//   game 0123456789abcdef       the cartridge's fingerprint (Cart::imageHash)
//   frames 1800                 how many frames the movie runs
//   start power                 from power-on; or "start state BASE64", a saved state
//   machine faithful            the machine it was recorded on: "line" (no such line) or "faithful"
//   0:right:30                  pad 1: FRAME:BUTTONS[:COUNT], as the headless runner's --press
//   pad2 12:a+b:4               pad 2: the same after "pad2"
//   300:reset                   the console's reset (poweron, powercycle) as frame 300 begins
//   400:cheat:SXIOPO            a cheat on as frame 400 begins (uncheat:CODE, uncheat:all: off)
//   500:write:0010=2A           a CPU write as frame 500 begins (hexadecimal address and byte)
//   600:kill                    the CPU halted as frame 600 begins (revive: let run again)
//   port2 zapper                recorded with the Zapper in port 2 (no such line: a pad)
//   700:trigger@128,96:3        the Zapper: FRAME:aim@X,Y[:COUNT] aimed there, the trigger
//                               released; trigger@X,Y pulled there; trigger@off pulled, aimed
//                               off the picture (frames with none: aimed off, released)
//
// '#' starts a comment; blank lines are skipped. Presses may come in any
// order and overlap (a button is held while any press holds it), but none
// may reach past the last frame.
struct Movie {
    static constexpr const char* FIRST_LINE = "lumavox movie 1";
    // A day of frames: more is no play, and would take the reader's memory.
    static constexpr size_t MAX_FRAMES = size_t{60} * 60 * 60 * 24;
    // The longest file read; a state and a day of changes fit many times over.
    static constexpr size_t MAX_FILE_SIZE = size_t{64} << 20;

    // The console's own buttons, pressed as a frame begins: the reset
    // button, the power switched on (POWER), and the power switched on then
    // the reset (POWER_CYCLE), as the emulator starts a game.
    enum Button : uint8_t { NO_BUTTON, RESET, POWER, POWER_CYCLE };
    // A button's word in movies and in the headless runner's presses:
    // "reset", "poweron", "powercycle".
    static const char* buttonWord(Button button);
    // The button a word names, in any case (NO_BUTTON for none). "power" is
    // no word here: it is power on in a movie and a power cycle in the
    // headless runner's presses, which each name it.
    static Button buttonNamed(const std::string& word);

    // A cheat turned on or off as a frame begins.
    struct CheatChange {
        enum Kind : uint8_t { ON, OFF, ALL_OFF };
        Kind kind = ON;
        std::string code;  // as it was typed; empty for ALL_OFF
        bool operator==(const CheatChange& other) const { return kind == other.kind && code == other.code; }
    };

    // A CPU write made as a frame begins (the console's setmem, G's random bytes).
    struct Write {
        uint16_t address = 0;
        uint8_t value = 0;
        bool operator==(const Write& other) const { return address == other.address && value == other.value; }
    };

    struct Frame {
        uint8_t pad1 = 0;  // the pad byte, as controller.h lays it out
        uint8_t pad2 = 0;
        Button button = NO_BUTTON;
        // After the button, each in the order they were made.
        std::vector<CheatChange> cheats;
        std::vector<Write> writes;
        // The CPU halted (true) or let run again (false), as K does.
        std::optional<bool> killed;
        // Port 2's Zapper, in a movie recorded with one (off the picture,
        // the trigger released, in the others).
        ZapperInput zapper;
        bool operator==(const Frame& other) const {
            return pad1 == other.pad1 && pad2 == other.pad2 && button == other.button &&
                   cheats == other.cheats && writes == other.writes && killed == other.killed &&
                   zapper == other.zapper;
        }
    };

    uint64_t game = 0;
    // The model it was recorded on and replays on; a movie without a machine
    // line is the line machine's (as every movie was before the faithful one).
    MachineModel machine = MachineModel::LINE;
    // Recorded with the Zapper in port 2 (a "port2 zapper" line); a movie
    // without that line had a pad there.
    bool zapper = false;
    // The machine's saved state where the movie starts; empty for power-on.
    std::vector<uint8_t> start;
    std::vector<Frame> frames;

    // Why a text is no movie: the line (from 1; 0 for the text as a whole)
    // and the reason ("not a press: 30:jump").
    struct Problem {
        size_t line = 0;
        std::string reason;
    };
    // The text form, and back: false, with the problem, when the text is
    // no movie; the movie is then left as it was.
    std::string text() const;
    static bool parse(const std::string& text, Movie& movie);
    static bool parse(const std::string& text, Movie& movie, Problem& problem);

    // Writes the text form to a file: an existing file is replaced only by
    // a whole movie (it is written as PATH.part, then renamed). False, with
    // the system's reason, when it cannot be written.
    bool save(const std::string& path, std::string& reason) const;
    // Reads a movie file, for the cartridge whose fingerprint is `game`;
    // `why` is then the message for a movie that did not load: "File not
    // found: PATH", "Not a regular file: PATH", "PATH:LINE: REASON" ...
    static MovieLoad load(const std::string& path, uint64_t game, Movie& movie);
    static MovieLoad load(const std::string& path, uint64_t game, Movie& movie, std::string& why);
    // The message for a movie's load or replay: "Replaying: PATH", "Movie
    // is for another game: PATH", "Invalid movie file: PATH".
    static std::string loadMessage(MovieLoad result, const std::string& path);
};

// The Zapper's presses in the press language: "aim@X,Y" (aimed at the
// picture's pixel X 0-255, Y 0-239, the trigger released), "trigger@X,Y"
// (aimed there, the trigger pulled) and "trigger@off" (pulled, aimed off
// the picture). isZapperPress: the word is meant as one (it starts "aim@"
// or "trigger@"); parseZapperPress: false, with the reason in `why`, when
// it is not a good one.
bool isZapperPress(const std::string& word);
bool parseZapperPress(const std::string& word, ZapperInput& input, std::string& why);
std::string zapperPressText(const ZapperInput& input);

// The pad's buttons as the press language names them: names from
// PAD_BUTTON_NAMES joined by '+', read in any case, written in lowercase.
bool parsePadButtons(const std::string& text, uint8_t& buttons);
std::string padButtonsText(uint8_t buttons);
