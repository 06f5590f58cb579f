/*
 * Feeds command lines to an emulator core that has no window and compares the messages each one
 * leaves, text and colour, with the expected ones. Most tests go through the fixture's run helper,
 * which calls Core::parseCommand, and then look at the CPU, bus, sound or cart to see what the
 * line did or left alone. Cases in one test share one core, so later lines build on what earlier
 * ones set. The prompt and mouse tests put SDL events in the queue first and let the core take
 * them from there. The script and pitfall tests swap in another cartridge and step the core with
 * runIteration.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core.h"
#include "desktop/message_list.h"
#include "ui/font.h"
#include "front_support.h"
#include "test_support.h"

using front_support::EventQueue;
using front_support::HeldKeys;
using front_support::pushKey;
using front_support::pushText;
using front_support::texts;
using testing_support::romPath;

namespace {

constexpr uint32_t YELLOW = Core::YELLOW;
constexpr uint32_t RED = Core::RED;

// GoogleTest builds a new fixture for each test, so breakpoints, cheats, labels and memory from
// one test do not reach the next. Inside a test they stay, and several tables below depend on
// that.
class Console : public ::testing::Test {
protected:
    // The cartridge is connected before fullReset because the reset takes its start address from
    // the cartridge's vector. The messages are cleared last, so a test that reads core.messages
    // without run starts from an empty list.
    Console() : cart(romPath("reset_vector")) {
        core.setKeyboardState(held.state.data());
        core.enableWindow = false;
        core.connectCart(&cart);
        core.fullReset();
        core.messages.clear();
    }

    // The messages a line leaves, as (text, colour) pairs.
    std::vector<std::pair<std::string, uint32_t>> run(const std::string& line) {
        // Clearing first means the result holds just what this line said, in the order it was
        // said. A test that wants older messages to survive has to call the core directly, as the
        // prompt tests do.
        core.messages.clear();
        core.parseCommand(line);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const Message& m : core.messages) out.emplace_back(m.text, m.textColor);
        return out;
    }

    using Said = std::vector<std::pair<std::string, uint32_t>>;

    // Declared before core, so it is destroyed after it: the core was handed a pointer into this
    // key table, and tests change the table later to press keys.
    HeldKeys held;
    Core core;
    // The core gets this cartridge's address, which lets tests compare core.cart with &cart to see
    // whether a load replaced it.
    Cart cart;
};

}  // namespace

// A line of blanks has no first word, so it is not reported as an unknown command either.
TEST_F(Console, EmptyLinesDoNothing) {
    for (const char* line : {"", "   "}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(run(line).empty());
    }
}

TEST_F(Console, CommandsShortOfWordsShowTheirUsageAndDoNothing) {
    struct Case {
        const char* line;
        const char* usage;
    };
    // Trailing blanks do not count as a word, as in the loadrom case, and an address without a
    // value is as short as no address at all.
    const Case cases[] = {
        {"speed", "Usage: speed <speed>"},
        {"setmem", "Usage: setmem <addr> <value>"},
        {"setmem 0x10", "Usage: setmem <addr> <value>"},
        {"getmem", "Usage: getmem <addr>"},
        {"loadrom  ", "Usage: loadrom <filename>"},
        {"randomize", "Usage: randomize <bytes>"},
        {"volume", "Usage: volume <0-100>"},
        {"turbo", "Usage: turbo <5-30>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), (Said{{c.usage, YELLOW}}));
    }
    // These are the values a fresh core starts with. Had a short line been carried out with a
    // default or a zero, one of them could have changed.
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.bus.read(0x0010), 0);
    EXPECT_EQ(core.cart, &cart);
    EXPECT_EQ(core.sound.volume, 100);
}

TEST_F(Console, UnknownWordsAreNamed) {
    // Commands match whole words in lower case: RESET and speed2 are unknown although reset and
    // speed exist. The message repeats the first word as typed, without the blanks before it or
    // the words after it.
    for (const char* word : {"PowerOn", "RESET", "Help", "randomise", "speed2", "x"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(run(std::string("  ") + word + "  extra"),
                  (Said{{std::string("Unknown command: ") + word, RED}}));
    }
}

TEST_F(Console, ResetPowerAndPause) {
    // reset moves the stack pointer down by three; power (or poweron, the
    // name the help list gives it) puts it at $FD without a reset.
    EXPECT_TRUE(run("reset now").empty());
    // The fixture's fullReset leaves S at $FA, as the regs case further down shows. One more reset
    // takes three off: $FA - 3 = $F7.
    EXPECT_EQ(core.cpu.getS(), 0xF7);
    EXPECT_TRUE(run("power").empty());
    EXPECT_EQ(core.cpu.getS(), 0xFD);
    // Moves S from $FD to $FA. Without this step the next check on S would hold even if poweron
    // did nothing.
    run("reset");
    EXPECT_TRUE(run("poweron").empty());
    EXPECT_EQ(core.cpu.getS(), 0xFD);
    // No instruction has run, so the program counter is still where the reset vector pointed.
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    EXPECT_EQ(run("pause"), (Said{{"Emulation paused.", YELLOW}}));
    // The same command toggles back, and words after it are ignored.
    EXPECT_EQ(run("pause please"), (Said{{"Emulation resumed.", Core::GREEN}}));
}

TEST_F(Console, SpeedReadsALeadingNumber) {
    struct Case {
        const char* line;
        double speed;
        const char* message;
    };
    // The longest decimal number at the start counts and the rest is dropped. So 2e is 2, its
    // exponent having no digits, and 0x10 is 0 because the number ends at the x. A negative speed
    // is taken as it is, and 1e-400, too small for a double, becomes 0 instead of an error.
    const Case cases[] = {
        {"speed 2", 2.0, "Emulation speed: 2.000000x"},
        {"speed 2x", 2.0, "Emulation speed: 2.000000x"},
        {"speed   0.25  fast", 0.25, "Emulation speed: 0.250000x"},
        {"speed .5", 0.5, "Emulation speed: 0.500000x"},
        {"speed 3.", 3.0, "Emulation speed: 3.000000x"},
        {"speed -1.5e1", -15.0, "Emulation speed: -15.000000x"},
        {"speed +4E-1", 0.4, "Emulation speed: 0.400000x"},
        {"speed 2e", 2.0, "Emulation speed: 2.000000x"},
        {"speed 0x10", 0.0, "Emulation speed: 0.000000x"},
        {"speed 0", 0.0, "Emulation speed: 0.000000x"},
        {"speed 1e-400", 0.0, "Emulation speed: 0.000000x"},
        {"speed 1000", 1000.0, "Emulation speed: 1000.000000x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // No case sets 7, so a line that left the speed alone would fail here. Without it, "speed
        // 2x" could pass on the 2 left by the case before it.
        core.emulationSpeed = 7.0;
        EXPECT_EQ(run(c.line), (Said{{c.message, YELLOW}}));
        EXPECT_DOUBLE_EQ(core.emulationSpeed, c.speed);
    }
}

// The words nan and inf are refused although C's strtod would read them, and so are numbers beyond
// a double's range, such as 1e999. A point, a sign or an exponent needs a digit before it counts
// as a number. The old speed stays after each refusal.
TEST_F(Console, SpeedRejectsWhatIsNoFiniteNumber) {
    for (const char* line : {"speed abc", "speed nan", "speed inf", "speed -infinity", "speed 1e999",
                             "speed -1e400", "speed .", "speed -", "speed e5", "speed x2"}) {
        SCOPED_TRACE(line);
        core.emulationSpeed = 7.0;
        EXPECT_EQ(run(line), (Said{{"Invalid speed for speed", RED}}));
        EXPECT_EQ(core.emulationSpeed, 7.0);
    }
}

TEST_F(Console, VolumeTakesAWholeNumberFrom0To100) {
    EXPECT_EQ(core.sound.volume, 100);
    struct Case {
        const char* line;
        int volume;
    };
    // A leading decimal number, as the other commands read theirs.
    const Case cases[] = {
        {"volume 0", 0},    {"volume 100", 100}, {"volume 35", 35},      {"volume 007", 7},
        {"volume 50%", 50}, {"volume +60", 60},  {"volume 80 loud", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // 42 is the result of no case, so each line has to set the volume itself.
        core.sound.volume = 42;
        EXPECT_EQ(run(c.line), (Said{{"Volume: " + std::to_string(c.volume) + "%", YELLOW}}));
        EXPECT_EQ(core.sound.volume, c.volume);
    }
    // Out of range is refused, not clamped to 0 or 100. 4294967346 is 2^32 + 50: cut to 32 bits it
    // would pass as volume 50, so the range has to be checked before the number is narrowed.
    for (const char* line : {"volume 101", "volume -1", "volume loud", "volume %50", "volume -",
                             "volume 4294967346", "volume 99999999999999999999"}) {
        SCOPED_TRACE(line);
        core.sound.volume = 42;
        EXPECT_EQ(run(line), (Said{{"Invalid volume", RED}}));
        EXPECT_EQ(core.sound.volume, 42);
    }
}

TEST_F(Console, TurboTakesAWholeNumberFrom5To30) {
    EXPECT_EQ(core.turbo.rate(), 15);
    const struct {
        const char* line;
        int rate;
    } cases[] = {{"turbo 5", 5}, {"turbo 30", 30}, {"turbo 20", 20}, {"turbo 010", 10}, {"turbo 25/s", 25}};
    // In "turbo 010" the leading zero does not mean octal. Read as octal it would be 8, which is
    // also a valid rate, so the exact value is what tells the two readings apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        core.turbo.setRate(15);
        EXPECT_EQ(run(c.line), (Said{{"Turbo: " + std::to_string(c.rate) + " presses a second", YELLOW}}));
        EXPECT_EQ(core.turbo.rate(), c.rate);
    }
    // 4 and 31 lie just outside the range. 4294967311 is 2^32 + 15 and would look like the valid
    // rate 15 if its upper bits were lost.
    for (const char* line :
         {"turbo 4", "turbo 31", "turbo 0", "turbo -15", "turbo fast", "turbo 4294967311"}) {
        SCOPED_TRACE(line);
        // Differs from the default 15, so a refusal that put the default back would be noticed.
        core.turbo.setRate(12);
        EXPECT_EQ(run(line), (Said{{"Invalid turbo rate", RED}}));
        EXPECT_EQ(core.turbo.rate(), 12);
    }
}

TEST_F(Console, SetmemNumberRules) {
    struct Case {
        const char* line;
        const char* message;
    };
    // These numbers follow C's prefixes: 0x is hexadecimal, a leading 0 octal, anything else
    // decimal, so 010 is 8. Reading stops at the first character that does not fit: 09 gives 0, as
    // 9 is no octal digit, and 0xg gives 0 too. The address then keeps its low 16 bits and the
    // value its low 8: 0x12345 becomes 0x2345, 0x1ff becomes 0xFF, and -1 becomes 0xFFFF or 0xFF.
    const Case cases[] = {
        {"setmem 16 255", "Memory at 0x0010 set to 0xFF"},
        {"setmem 0x12345 0x1ff", "Memory at 0x2345 set to 0xFF"},
        {"setmem 010 7", "Memory at 0x0008 set to 0x07"},
        {"setmem 0X1a 0xAb", "Memory at 0x001A set to 0xAB"},
        {"setmem -1 5", "Memory at 0xFFFF set to 0x05"},
        {"setmem -0x10 1", "Memory at 0xFFF0 set to 0x01"},
        {"setmem +12 3", "Memory at 0x000C set to 0x03"},
        {"setmem 4294967295 1", "Memory at 0xFFFF set to 0x01"},
        {"setmem 0x0000FFFFffff 1", "Memory at 0xFFFF set to 0x01"},
        {"setmem 12abc 3", "Memory at 0x000C set to 0x03"},
        {"setmem 09 4", "Memory at 0x0000 set to 0x04"},
        {"setmem 0x 6", "Memory at 0x0000 set to 0x06"},
        {"setmem 0xg 6", "Memory at 0x0000 set to 0x06"},
        {"setmem 17 -1 extra words", "Memory at 0x0011 set to 0xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), (Said{{c.message, YELLOW}}));
    }
    EXPECT_EQ(core.bus.read(0x0010), 0xFF);
    EXPECT_EQ(core.bus.read(0x0008), 0x07);
    EXPECT_EQ(core.bus.read(0x001A), 0xAB);
    // Three cases wrote to address 0: first 4, then 6 twice. The last write stands.
    EXPECT_EQ(core.bus.read(0x0000), 0x06);
    EXPECT_EQ(core.bus.read(0x0011), 0xFF);
}

TEST_F(Console, SetmemRejectsBadNumbersAndWritesNothing) {
    // The size limit applies before the number is cut to 16 or 8 bits: 4294967295 is accepted in
    // the test above, while 4294967296, one more, is refused, as is its negative. Some lines have
    // a good address and a bad value, so both must be read before anything is written.
    for (const char* line : {"setmem abc 1", "setmem 1 abc", "setmem 4294967296 1", "setmem 1 4294967296",
                             "setmem 0x100000000 1", "setmem 99999999999999999999999 1",
                             "setmem -4294967296 1", "setmem - 1", "setmem 0x10 +", "setmem 8 x7"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), (Said{{"Invalid address or value for setmem", RED}}));
    }
    // Covers the whole 2 KB of internal RAM, which the cases' good addresses fall in. ASSERT stops
    // at the first changed byte instead of reporting up to 2048 of them.
    for (int addr = 0; addr < 0x800; addr++) ASSERT_EQ(core.bus.read(static_cast<uint16_t>(addr)), 0);
}

TEST_F(Console, GetmemReadsThroughTheBus) {
    core.bus.write(0x0123, 0x5A);
    EXPECT_EQ(run("getmem 0x123"), (Said{{"Memory at 0x0123 = 0x5A", YELLOW}}));
    // 0x10923 keeps its low 16 bits, 0x0923. The RAM repeats every 0x800 bytes, so that address
    // reads the byte written at 0x0123.
    EXPECT_EQ(run("getmem 0x10923"), (Said{{"Memory at 0x0923 = 0x5A", YELLOW}}));
    EXPECT_EQ(run("getmem 0xC000"), (Said{{"Memory at 0xC000 = 0xA5", YELLOW}}));
    EXPECT_EQ(run("getmem 4294967296"), (Said{{"Invalid address for getmem", RED}}));
    EXPECT_EQ(run("getmem zz"), (Said{{"Invalid address for getmem", RED}}));
    // Their own number rule (what follows the digits is ignored), and the debugger's labels.
    EXPECT_EQ(run("getmem 0x123zz"), (Said{{"Memory at 0x0123 = 0x5A", YELLOW}}));
    // The label stands for $C123, and $4C is the opcode of the JMP found there.
    EXPECT_EQ(run("getmem reset"), (Said{{"Memory at 0xC123 = 0x4C", YELLOW}}));
    EXPECT_EQ(run("getmem nowhere"), (Said{{"Invalid address for getmem", RED}}));
    EXPECT_EQ(run("setmem nowhere 1"), (Said{{"Invalid address or value for setmem", RED}}));
    EXPECT_EQ(run("setmem nmi 7"), (Said{{"Memory at 0xC126 set to 0x07", YELLOW}}));

    // A write to the sprite DMA port through setmem copies a page into sprite memory.
    core.bus.write(0x0300, 0x77);
    // The value 3 chooses the page $0300 to $03FF, so the byte written just above comes first in
    // sprite memory.
    run("setmem 0x4014 3");
    EXPECT_EQ(core.ppu.getOAM().raw[0], 0x77);
}

TEST_F(Console, LoadromJoinsTheWordsOfTheName) {
    // The two blanks between the words come back as one: the name is put together again from the
    // words, not cut out of the line. A file name with two blanks in a row therefore cannot be
    // given this way.
    EXPECT_EQ(run("loadrom my  game.nes"), (Said{{"File not found: my game.nes", RED}}));
    // A failed load leaves the old cartridge connected.
    EXPECT_EQ(core.cart, &cart);
    const std::string path = romPath("e2e_pad");
    // A successful load reports twice, the ROM and then the labels that came with it.
    EXPECT_EQ(run("loadrom " + path),
              (Said{{"ROM loaded: " + path, Core::GREEN}, {"Labels loaded: 9", Core::GREEN}}));
    EXPECT_EQ(core.cart->filename, path);
}

TEST_F(Console, RandomizeCounts) {
    EXPECT_EQ(run("randomize 5"), (Said{{"Randomized!", YELLOW}, {"Randomized memory: 5 bytes", YELLOW}}));
    // Decimal only, unlike setmem: reading 0x10 stops at the x and gives 0. Zero and negative
    // counts are accepted and repeated in the message.
    EXPECT_EQ(run("randomize 0x10"), (Said{{"Randomized!", YELLOW}, {"Randomized memory: 0 bytes", YELLOW}}));
    EXPECT_EQ(run("randomize -1"), (Said{{"Randomized!", YELLOW}, {"Randomized memory: -1 bytes", YELLOW}}));
    EXPECT_EQ(run("randomize -2147483648"),
              (Said{{"Randomized!", YELLOW}, {"Randomized memory: -2147483648 bytes", YELLOW}}));
    // The limits are those of a 32-bit int. -2147483648 was accepted above, and one below it or
    // one above 2147483647 is refused.
    for (const char* line : {"randomize x", "randomize -", "randomize 2147483648", "randomize -2147483649",
                             "randomize 99999999999999999999"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), (Said{{"Invalid number for randomize", RED}}));
    }
}

TEST_F(Console, HelpListsEveryCommand) {
    const std::vector<std::string> lines = {"available commands:",
                                            "reset - reset the rom",
                                            "poweron/power - power on, without a reset",
                                            "powercycle - power on, then reset",
                                            "pause/quit/exit - toggle pause; quit",
                                            "speed <speed> - set emulation speed",
                                            "setmem <addr> <value> - set memory",
                                            "getmem <addr> - get memory at address",
                                            "loadrom <filename> - load and start a ROM",
                                            "randomize <bytes> - write random bytes",
                                            "volume <0-100> - set the sound's volume",
                                            "turbo <5-30> - turbo presses a second",
                                            "runahead <0-4> - frames shown ahead",
                                            "savestate/loadstate <file> - state file",
                                            "record/replay [file] - movie to/from file",
                                            "help - list these commands",
                                            "cheat/uncheat/cheats - add/remove/list",
                                            "break/watch <addr> - stop at addr/write",
                                            "breaks/delete [n] - list/remove points",
                                            "step/next [n] - run n, next over calls",
                                            "continue - resume and end a step",
                                            "regs - show the registers",
                                            "dis [addr] [n] - n instructions at addr",
                                            "mem <addr> [count] - show memory",
                                            "labels <file> - load labels from a file",
                                            "script [file] - run/stop a Lua script",
                                            "pitfalls on|off - pause at each pitfall",
                                            "port2 zapper|pad|none - port 2's device"};
    // The comparison is exact in wording, order and colour, so a command added to the help has to
    // be added to the list above as well.
    Said expected;
    for (const std::string& line : lines) expected.push_back({line, YELLOW});
    EXPECT_EQ(run("help"), expected);
    // Each takes one line of the overlay, and the overlay holds them all, so
    // that all of them are seen.
    for (const std::string& line : lines) EXPECT_EQ(Core::messageLines(line).size(), 1u) << line;
    // The division drops a part row, leaving the number of full text rows below the margin. Each
    // further help line uses one, so a new command may have to share a line, as savestate and
    // loadstate do.
    EXPECT_LE(lines.size(), static_cast<size_t>((Composite::HEIGHT - MessageList::MARGIN) / FONT_CELL_HEIGHT));
}

TEST_F(Console, QuitAndExitEndTheProgram) {
    // In this style GoogleTest starts the test program again for each death check instead of only
    // forking, which is the sound way when other threads may be running. The exit happens in that
    // child, so the test itself goes on to the next check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(core.parseCommand("quit"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(core.parseCommand("exit now"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(core.handleKeyboardEvent(front_support::keyEvent(SDLK_ESCAPE)), testing::ExitedWithCode(0),
                "");
}

TEST_F(Console, TypedLineIsReturnedAndThePromptGoes) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    // A message from before the prompt, to show that ending the input removes the prompt's own
    // message and no other.
    core.addMessage("older", YELLOW, 5000);
    // All keys are queued before getStrInput is called, since the call itself takes them until
    // Return or Escape ends the line. Here Backspace removes the final x and the a replaces it, so
    // 0x2x becomes 0x2a.
    pushText("setmem 0x10 0x2x");
    pushKey(SDLK_BACKSPACE);
    pushText("a");
    pushKey(SDLK_RETURN);
    EXPECT_EQ(core.getStrInput("> "), "setmem 0x10 0x2a");
    EXPECT_FALSE(core.consoleLine.active);
    EXPECT_EQ(texts(core), std::vector<std::string>{"older"});

    // Escape abandons the line: nothing comes back.
    pushText("reset");
    pushKey(SDLK_ESCAPE);
    EXPECT_EQ(core.getStrInput("> "), "");
    EXPECT_EQ(texts(core), std::vector<std::string>{"older"});
}

TEST_F(Console, SemicolonRunsTheTypedCommand) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    pushText("setmem 0x10 0x2a");
    pushKey(SDLK_RETURN);
    // The one key event opens the prompt, reads the queued line and runs it before returning, so
    // the result can be checked at once. The command's message is then the sole one left.
    core.handleKeyboardEvent(front_support::keyEvent(SDLK_SEMICOLON));
    EXPECT_EQ(core.bus.read(0x0010), 0x2A);
    EXPECT_EQ(texts(core), std::vector<std::string>{"Memory at 0x0010 set to 0x2A"});
}

// The debugger's commands, one after the other on the reset_vector program
// (labels reset at $C123, nmi at $C126), with what each says. They say it
// on standard output too, line for line.
TEST_F(Console, DebuggerCommandsAndTheirMessages) {
    const uint32_t GREEN = Core::GREEN;
    // One line and everything it should say. A line may leave several messages, and their order
    // counts.
    struct Case {
        const char* line;
        Said said;
    };
    // The order matters, as the cases share one list of points. Breakpoints and watchpoints draw
    // on the same numbers, and a number is not given out again: after "delete" removes all five,
    // the next one is 6. Setting a point that exists answers with its old number. For dis the
    // count means instructions, so label lines come on top: "dis" alone starts at the program
    // counter and shows eight instructions in ten lines. $C125 is reset+2 because nmi begins a
    // byte later, at $C126.
    const Case cases[] = {
        {"break", {{"Usage: break <addr>", YELLOW}}},
        {"watch", {{"Usage: watch <addr>", YELLOW}}},
        {"mem", {{"Usage: mem <addr> [count]", YELLOW}}},
        {"labels", {{"Usage: labels <file>", YELLOW}}},
        {"breaks", {{"No breakpoints", YELLOW}}},
        {"break reset", {{"Breakpoint 1 at $C123 reset", GREEN}}},
        {"break 0xc000", {{"Breakpoint 2 at $C000", GREEN}}},
        {"break $C123", {{"Breakpoint 1 at $C123 reset", GREEN}}},  // the one that is there
        {"watch 768", {{"Watchpoint 3 at $0300", GREEN}}},
        {"watch -1", {{"Watchpoint 4 at $FFFF", GREEN}}},  // a number as getmem takes it
        {"break nmi extra words", {{"Breakpoint 5 at $C126 nmi", GREEN}}},
        {"break main_loop", {{"Unknown label: main_loop", RED}}},
        {"watch RESET", {{"Unknown label: RESET", RED}}},
        {"break $", {{"Invalid address", RED}}},
        {"break $zz", {{"Invalid address", RED}}},
        {"break 4294967296", {{"Invalid address", RED}}},
        {"break -", {{"Invalid address", RED}}},
        // Read whole: a number with characters after it is no address, nor a count.
        {"break 0x1ZZ", {{"Invalid address", RED}}},
        {"break $C1ZZ", {{"Invalid address", RED}}},
        {"watch 768x", {{"Invalid address", RED}}},
        {"break 09", {{"Invalid address", RED}}},
        {"break 0x", {{"Invalid address", RED}}},
        {"mem 0x10zz 2", {{"Invalid address", RED}}},
        {"mem 0 8x", {{"Invalid count for mem: 1 to 256", RED}}},
        {"step 2x", {{"Invalid count for step: 1 to 10000", RED}}},
        {"dis reset 1.5", {{"Invalid count for dis: 1 to 20", RED}}},
        {"breaks",
         {{"Breakpoint 1 at $C123 reset", YELLOW},
          {"Breakpoint 2 at $C000", YELLOW},
          {"Watchpoint 3 at $0300", YELLOW},
          {"Watchpoint 4 at $FFFF", YELLOW},
          {"Breakpoint 5 at $C126 nmi", YELLOW}}},
        {"delete 2", {{"Deleted 2", YELLOW}}},
        {"delete 2", {{"No such breakpoint: 2", RED}}},
        {"delete two", {{"No such breakpoint: two", RED}}},
        {"delete", {{"Deleted all", YELLOW}}},
        {"breaks", {{"No breakpoints", YELLOW}}},
        {"regs", {{"A=00 X=00 Y=00 P=24 S=FA PC=C123", YELLOW}, {"CYC=7 LINE=0 DOT=0", YELLOW}}},
        {"dis reset 2",
         {{"reset:", YELLOW},
          {"C123 4C 23 C1 JMP reset", YELLOW},
          {"nmi:", YELLOW},
          {"C126 40       RTI", YELLOW}}},
        {"dis",
         {{"reset:", YELLOW},
          {"C123 4C 23 C1 JMP reset", YELLOW},
          {"nmi:", YELLOW},
          {"C126 40       RTI", YELLOW},
          {"C127 FF FF FF ISC $FFFF,X", YELLOW},
          {"C12A FF FF FF ISC $FFFF,X", YELLOW},
          {"C12D FF FF FF ISC $FFFF,X", YELLOW},
          {"C130 FF FF FF ISC $FFFF,X", YELLOW},
          {"C133 FF FF FF ISC $FFFF,X", YELLOW},
          {"C136 FF FF FF ISC $FFFF,X", YELLOW}}},
        {"dis $C000 1", {{"C000 A5 5A    LDA $5A", YELLOW}}},
        {"dis nowhere", {{"Unknown label: nowhere", RED}}},
        {"dis 0xC000 0", {{"Invalid count for dis: 1 to 20", RED}}},
        {"dis 0xC000 21", {{"Invalid count for dis: 1 to 20", RED}}},
        {"mem 0xC000 3", {{"C000: A5 5A EA", YELLOW}}},
        {"mem $2002 1", {{"2002: 00", YELLOW}}},
        {"mem 0 257", {{"Invalid count for mem: 1 to 256", RED}}},
        {"mem 0 x", {{"Invalid count for mem: 1 to 256", RED}}},
        {"step 0", {{"Invalid count for step: 1 to 10000", RED}}},
        {"next 10001", {{"Invalid count for next: 1 to 10000", RED}}},
        {"labels /no/such/file.dbg", {{"Invalid label file: /no/such/file.dbg", RED}}},
        {"break reset", {{"Breakpoint 6 at $C123 reset", GREEN}}},  // the labels stayed
        // An address after a label: the label and how far after it.
        {"watch 0xC125", {{"Watchpoint 7 at $C125 reset+2", GREEN}}},
        {"delete 7x", {{"No such breakpoint: 7x", RED}}},
        {"delete 7", {{"Deleted 7", YELLOW}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each capture has to be closed by GetCapturedStdout before the next begins. The check in
        // between is an EXPECT for that reason: a failing ASSERT would leave the test with the
        // capture still open.
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(c.line), c.said);
        // Usage lines are the exception: they appear as messages but are not printed, so they are
        // left out of the expected output.
        std::string printed;
        for (const auto& [text, colour] : c.said)
            if (text.rfind("Usage: ", 0) != 0) printed += text + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
    }
    // Reading memory through them changed nothing and ran nothing.
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    // The same 7 cycles that regs showed. The refused step and next lines must not have run an
    // instruction.
    EXPECT_EQ(core.cpu.getCycles(), 7);
    EXPECT_FALSE(core.paused);
}

// 64 bytes by default, eight a line.
TEST_F(Console, MemShowsEightLinesByDefault) {
    const Said said = run("mem 0x10");
    ASSERT_EQ(said.size(), 8u);
    EXPECT_EQ(said.front().first, "0010: 00 00 00 00 00 00 00 00");
    // Eight lines of eight bytes from $0010: the last begins at $10 + 7 * 8 = $48.
    EXPECT_EQ(said.back().first, "0048: 00 00 00 00 00 00 00 00");
}

// labels FILE reads another debug file (the name may have blanks).
TEST_F(Console, LabelsReadsADebugFile) {
    // The process id in the name keeps test runs going on at the same time from sharing the file,
    // and the blank in it tests that the words of the name are joined.
    const std::string path =
        testing_support::writeTempFile("my labels " + std::to_string(getpid()) + ".dbg", {});
    // The file is already there from writeTempFile, and copy_file would report an error without
    // overwrite_existing.
    std::filesystem::copy_file(testing_support::labelPath("debug_target"), path,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run("labels " + path), (Said{{"Labels loaded: 9", Core::GREEN}}));
    EXPECT_EQ(run("break main_loop"), (Said{{"Breakpoint 1 at $C00D main_loop", Core::GREEN}}));
    EXPECT_EQ(run("break reset@clear"), (Said{{"Breakpoint 2 at $C008 reset@clear", Core::GREEN}}));
    // A ROM is no label file. The refusal must not drop the labels already loaded, which is why
    // store can still be found afterwards.
    EXPECT_EQ(run("labels " + testing_support::romPath("debug_target")),
              (Said{{"Invalid label file: " + testing_support::romPath("debug_target"), RED}}));
    EXPECT_EQ(run("break store"), (Said{{"Breakpoint 3 at $C012 store", Core::GREEN}}));
    std::remove(path.c_str());
}

// The cheat commands, one after the other on the reset_vector program (the
// marker $A5 at $C000), with what each says; the list also on standard output.
TEST_F(Console, CheatCommandsAndTheirMessages) {
    const uint32_t GREEN = Core::GREEN;
    struct Case {
        const char* line;
        Said said;
        uint8_t atC000;  // what the CPU reads at $C000 afterwards
    };
    // The cases build on each other. C000=7 goes on, and the byte reads $07 until that cheat is
    // removed; then the cartridge's own $A5 is back, so the ROM itself was not altered. "uncheat
    // C000=07" finds the cheat entered as c000=7, so codes are compared by meaning, not by
    // spelling. In the list, the part after the question mark is the value an eight-letter code
    // compares with.
    const Case cases[] = {
        {"cheat", {{"Usage: cheat <code>", YELLOW}}, 0xA5},
        {"uncheat", {{"Usage: uncheat <code|all>", YELLOW}}, 0xA5},
        {"cheats", {{"No cheats", YELLOW}}, 0xA5},
        {"cheat c000=7", {{"Cheat on: C000=7", GREEN}}, 0x07},
        {"cheat sxiopo", {{"Cheat on: SXIOPO", GREEN}}, 0x07},
        {"cheat YYEGPAZZ", {{"Cheat on: YYEGPAZZ", GREEN}}, 0x07},
        {"cheat SXIOPB", {{"Invalid cheat code: SXIOPB", RED}}, 0x07},
        {"cheat 7000=1", {{"Invalid cheat code: 7000=1", RED}}, 0x07},
        {"cheats",
         {{"C000=7: $C000=$07", YELLOW}, {"SXIOPO: $91D9=$AD", YELLOW}, {"YYEGPAZZ: $C001=$77?$22", YELLOW}},
         0x07},
        {"uncheat C000=07", {{"Cheat off: C000=07", GREEN}}, 0xA5},
        {"uncheat C000=07", {{"No such cheat: C000=07", RED}}, 0xA5},
        {"uncheat XYZ", {{"Invalid cheat code: XYZ", RED}}, 0xA5},
        {"cheat OPAGAE", {{"Cheat on: OPAGAE", GREEN}}, 0x99},
        {"uncheat all", {{"All cheats off", GREEN}}, 0xA5},
        {"cheats", {{"No cheats", YELLOW}}, 0xA5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(c.line), c.said);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Printed output is compared for the list alone. For the other commands it is captured but
        // not checked.
        if (std::string(c.line) == "cheats") {
            std::string lines;
            for (const auto& [text, colour] : c.said) lines += text + "\n";
            EXPECT_EQ(printed, lines);
        }
        // Read through the bus, where the cheats apply, and after every case, so a line that was
        // refused is also shown to have changed nothing.
        EXPECT_EQ(core.bus.read(0xC000), c.atC000);
    }
}

// script FILE runs a Lua script with the game between the window's frames,
// its pads added to the player's; its end, its error and script alone say
// so, and the game goes on without it.
TEST_F(Console, ScriptRunsWithTheGameAndEnds) {
    // A local cartridge replaces the fixture's. It has to stay alive while the core runs frames,
    // and the reset comes after connecting it so that its own program starts.
    Cart game(testing_support::romPath("headless"));
    core.connectCart(&game);
    core.setController1(STANDARD);
    core.fullReset();
    core.emulationSpeed = Core::SPRINT_SPEED;
    const std::string ends = testing_support::writeTempFile("ends-" + std::to_string(getpid()) + ".lua", {});
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before the command reads it.
    std::ofstream(ends) << "lumavox.pad(1, 'start')\nfor i = 1, 3 do lumavox.frame() end\nlumavox.stop(2)\n";
    EXPECT_EQ(run("script " + ends), (Said{{"Script started: " + ends, Core::GREEN}}));
    EXPECT_TRUE(core.scriptRunning());
    // One iteration for each of the script's three frame() calls. The script is still running
    // after them, and the next iteration carries it past the loop to stop(2).
    for (int i = 0; i < 3; i++) core.runIteration();
    EXPECT_EQ(core.bus.peek(0x0001), 0x08);  // START, held by the script
    core.messages.clear();
    core.runIteration();
    EXPECT_FALSE(core.scriptRunning());
    ASSERT_FALSE(core.messages.empty());
    EXPECT_EQ(core.messages.front().text, "Script ended: status 2");
    const int frame = core.ppu.getFrame();
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), frame + 1);  // the game goes on
    core.runIteration();
    EXPECT_EQ(core.bus.peek(0x0001), 0x00);  // and START is let go

    std::ofstream(ends) << "lumavox.frame()\nlocal t = nil\nprint(t.x)\n";
    EXPECT_EQ(run("script " + ends), (Said{{"Script started: " + ends, Core::GREEN}}));
    core.messages.clear();
    core.runIteration();
    core.runIteration();
    ASSERT_FALSE(core.messages.empty());
    EXPECT_EQ(core.messages.front().text,
              "Script error: " + ends + ":3: attempt to index a nil value (local 't')");
    EXPECT_EQ(core.messages.front().textColor, RED);

    // A script that does not end by itself, so it takes the bare command to stop it. The second
    // bare command finds nothing left to stop.
    std::ofstream(ends) << "while true do lumavox.frame() end\n";
    EXPECT_EQ(run("script " + ends), (Said{{"Script started: " + ends, Core::GREEN}}));
    core.runIteration();
    EXPECT_EQ(run("script"), (Said{{"Script stopped", YELLOW}}));
    EXPECT_EQ(run("script"), (Said{{"No script is running", YELLOW}}));
    EXPECT_EQ(run("script /no/such/script.lua"),
              (Said{{"Cannot read /no/such/script.lua: No such file or directory", RED}}));
    std::ofstream(ends) << "lumavox.frame(\n";
    EXPECT_EQ(run("script " + ends),
              (Said{{"Script error: " + ends + ":2: unexpected symbol near <eof>", RED}}));
    EXPECT_FALSE(core.scriptRunning());
    std::remove(ends.c_str());
}

// pitfalls on runs the frames through the detector and pauses the window
// at each pitfall with its line, as at a breakpoint; off ends it.
TEST_F(Console, PitfallsPauseTheWindowAtEach) {
    Cart game(testing_support::romPath("pitfalls"));
    core.connectCart(&game);
    core.setController1(STANDARD);
    core.fullReset();
    core.emulationSpeed = Core::SPRINT_SPEED;
    EXPECT_EQ(run("pitfalls"), (Said{{"Usage: pitfalls on|off", YELLOW}}));
    EXPECT_EQ(run("pitfalls maybe"), (Said{{"Usage: pitfalls on|off", YELLOW}}));
    EXPECT_EQ(run("pitfalls on"), (Said{{"Pitfalls on", YELLOW}}));
    held.press(SDL_SCANCODE_RIGHT);  // the program's stack wrap
    core.messages.clear();
    // The limit of ten makes a missed pitfall fail at the ASSERT below instead of looping forever.
    for (int i = 0; i < 10 && !core.paused; i++) core.runIteration();
    ASSERT_TRUE(core.paused);
    ASSERT_FALSE(core.messages.empty());
    // Only this part of the message is compared; what stands before the comma is left open.
    EXPECT_NE(core.messages.back().text.find(", $C113 push: the stack pointer wrapped from $00 to $FF"),
              std::string::npos)
        << core.messages.back().text;
    // Paused right after the push: the instruction after it is next.
    EXPECT_EQ(core.cpu.getPC(), 0xC114);
    EXPECT_EQ(run("pitfalls off"), (Said{{"Pitfalls off", YELLOW}}));
    EXPECT_FALSE(core.pitfallsOn());
    held.release(SDL_SCANCODE_RIGHT);
    // A movie would miss the detector's frames.
    core.startRecording();
    // The refusal has to leave the detector off as well as say so, hence the check after it.
    EXPECT_EQ(run("pitfalls on"), (Said{{"No pitfalls while a movie records or replays", RED}}));
    EXPECT_FALSE(core.pitfallsOn());
    core.stopRecording();
}

// port2 plugs the Zapper, a pad or nothing into port 2, with a message;
// while the Zapper is in, the mouse's moves aim it, its left button pulls
// the trigger, and the pointer leaving the window aims it off the picture.
// (Without a window, SDL hands the mouse's place over unscaled: the
// picture's pixels.)
TEST_F(Console, Port2PlugsTheZapperWhichTheMouseAims) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    // Queues one event and has the core handle it at once, so each check sees the state right
    // after that event. The button defaults to the left one and is ignored for moves.
    auto mouse = [this](uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
        SDL_Event event{};
        event.type = type;
        // SDL_Event is a union: motion and button share the same storage, so only the member that
        // belongs to the type may be filled in.
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.button = button;
            event.button.x = x;
            event.button.y = y;
        }
        SDL_PushEvent(&event);
        core.handleWindowEvents();
    };
    EXPECT_EQ(run("port2 zapper"), (Said{{"Zapper in port 2", Core::GREEN}}));
    EXPECT_EQ(core.controller2.type, ZAPPER);
    mouse(SDL_MOUSEMOTION, 100, 50);
    EXPECT_EQ(core.zapperInput(), ZapperInput::aimedAt(100, 50, false));
    // The press comes at a new place with no move before it, so the button event has to aim as
    // well as pull the trigger.
    mouse(SDL_MOUSEBUTTONDOWN, 101, 51);
    EXPECT_EQ(core.zapperInput(), ZapperInput::aimedAt(101, 51, true));
    mouse(SDL_MOUSEBUTTONUP, 101, 51, SDL_BUTTON_RIGHT);
    EXPECT_TRUE(core.zapperInput().trigger) << "the right button is not the trigger";
    mouse(SDL_MOUSEBUTTONUP, 101, 51);
    EXPECT_FALSE(core.zapperInput().trigger);
    // The picture's columns run from 0 to 255, so 256 is the first one outside.
    mouse(SDL_MOUSEMOTION, 256, 10);
    EXPECT_FALSE(core.zapperInput().onPicture()) << "x 256 is past the picture";
    // Brings the aim back onto the picture. It was already off after x 256, and the check after
    // the leave event would otherwise prove nothing.
    mouse(SDL_MOUSEMOTION, 10, 10);
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    SDL_PushEvent(&leave);
    core.handleWindowEvents();
    EXPECT_FALSE(core.zapperInput().onPicture());

    EXPECT_EQ(run("port2 pad"), (Said{{"Pad in port 2", Core::GREEN}}));
    EXPECT_EQ(core.controller2.type, STANDARD);
    // A place that lies on the picture, so the aim being off it comes from the Zapper being
    // unplugged.
    mouse(SDL_MOUSEMOTION, 30, 40);
    EXPECT_FALSE(core.zapperInput().onPicture()) << "the mouse aims nothing without the Zapper";
    EXPECT_EQ(run("port2 none"), (Said{{"Nothing in port 2", Core::GREEN}}));
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
    // An unknown device gets the usage line, as a missing one does, and the port keeps what it
    // had.
    EXPECT_EQ(run("port2 gun"), (Said{{"Usage: port2 zapper|pad|none", YELLOW}}));
    EXPECT_EQ(run("port2"), (Said{{"Usage: port2 zapper|pad|none", YELLOW}}));
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
}
