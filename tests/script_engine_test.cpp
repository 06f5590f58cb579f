// Lua scripts on the machine: each function of the lumavox table on a tiny
// ROM, checked against the same machine run without a script; the errors,
// the limits and the sandbox; and the program's --script runs, with their
// exit status and messages.

#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "faithful/faithful_machine.h"
#include "file_support.h"
#include "headless/headless.h"
#include "machine/fnv.h"
#include "process_support.h"
#include "session/session.h"
#include "test_support.h"

using file_support::ScratchFolder;
using testing_support::labelPath;
using testing_support::romPath;

namespace {

// What a finished run leaves: the engine's verdict, and the text the script printed, copied out of
// the stream.
struct ScriptRun {
    ScriptEngine::Outcome outcome;
    std::string out;
};

// The game started as the headless runner starts it, its labels read, then the script run.
ScriptRun runScript(const std::string& rom, const std::string& text,
                    const ScriptEngine::Settings& settings = ScriptEngine::Settings(),
                    MachineModel model = MachineModel::LINE) {
    Session session;
    // EXPECT and not ASSERT, because ASSERT_TRUE needs a function that returns void. A ROM that
    // does not load is reported with its name, and the run goes on.
    EXPECT_TRUE(session.loadFile(romPath(rom))) << rom;
    session.setController1(STANDARD);
    // The model is chosen before the reset, so the reset starts the machine the script will see.
    session.chooseModel(model);
    session.fullReset();
    session.debugger.labels.load(labelPath(rom));
    ScriptMachine machine(session);
    std::ostringstream out;
    ScriptRun run;
    // The second argument is the chunk's name. It becomes the start of error messages, as in
    // "test.lua:3: attempt to index a nil value", which the error tests compare word for word.
    run.outcome = ScriptEngine(machine, out, settings).run(text, "test.lua");
    run.out = out.str();
    return run;
}

// The same game without a script, after `frames` frames with the pad's buttons held.
std::unique_ptr<Machine> reference(const std::string& rom, int frames, uint8_t pad = 0) {
    auto machine = std::make_unique<Machine>(romPath(rom));
    for (int f = 0; f < frames; f++) {
        // The buttons are set before the frame starts, so the game finds them when it reads the
        // pad during that frame.
        machine->controller1.setState(pad);
        EXPECT_TRUE(machine->runFrame());
    }
    return machine;
}

// The parameter is an int, so a byte from memory or a register is printed as a decimal number and
// never as a character: 0x5A becomes "90", as Lua's print shows an integer.
std::string number(int value) { return std::to_string(value); }

// Builds the line Lua's print would write, with tabs between the values and a newline at the end:
// {"512", "true", "nil"} becomes "512\ttrue\tnil\n". The tab depends on the line so far being
// non-empty, so an empty first field would lose its separator.
std::string join(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

}  // namespace

// Each function prints what it finds; the same machine, run without a
// script, says what that must be.
TEST(ScriptEngine, EachFunctionOfTheTable) {
    struct Case {
        const char* name;
        const char* rom;
        const char* script;
        // A function and not a finished string, so the reference machine runs when its case is
        // reached and a failure inside it is reported under that case's name.
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"read, with numbers and labels", "debug_target",
         "lumavox.frame(); lumavox.frame()\n"
         "print(lumavox.read('total'), lumavox.read(0x0200), lumavox.read('counter'), lumavox.read(0xFFFC))",
         [] {
             // The script reads total once by label and once as $0200, so the same peek is
             // expected twice. The reference runs two frames, matching the script's two.
             auto m = reference("debug_target", 2);
             return join({number(m->bus.peek(0x200)), number(m->bus.peek(0x200)), number(m->bus.peek(0)),
                          number(m->bus.peek(0xFFFC))});
         }},
        {"read has no side effects: the vertical blank flag stays", "headless",
         "lumavox.frame(); print(lumavox.read(0x2002) & 0x80, lumavox.read(0x2002) & 0x80)",
         [] {
             // A real CPU read of $2002 clears bit 7, so a script read that went through the port
             // would print the flag once and then 0. The reference peeks once and expects that
             // value in both places.
             auto m = reference("headless", 1);
             const std::string flag = number(m->bus.peek(0x2002) & 0x80);
             return join({flag, flag});
         }},
        {"label: an address, or nil", "debug_target",
         "print(lumavox.label('total'), lumavox.label('add_two::done') ~= nil, lumavox.label('nothing'))",
         [] {
             // 512 is $0200. A name that is not a label gives nil here and raises no error, unlike
             // lumavox.read, which stops the script with "unknown label".
             return join({"512", "true", "nil"});
         }},
        {"write: work RAM, and the picture unit's ports with their side effects", "headless",
         "lumavox.write(0x0300, 0x5A)\n"
         "lumavox.write(0x2006, 0x21); lumavox.write(0x2006, 0x08); lumavox.write(0x2007, 0x41)\n"
         "print(lumavox.read(0x0300), lumavox.ppuread(0x2108))",
         [] {
             // 0x5A is 90. The two writes to $2006 set the video address, high byte first, to
             // $2108, and the write to $2007 stores 0x41, which is 65, there. Plain memory writes
             // that skipped the ports' side effects would not reach video memory.
             return join({"90", "65"});
         }},
        {"ppuread: patterns, nametables and palette", "demo",
         "for i = 1, 5 do lumavox.frame() end\n"
         "print(lumavox.ppuread(0x1011), lumavox.ppuread(0x2000 + 32 * 5 + 3), lumavox.ppuread(0x3F01))",
         [] {
             // 0x2000 + 32 * 5 + 3 is $20A3, the tile in row 5, column 3 of the first nametable.
             // The three addresses fall in three different memories, so the expected values come
             // from three different readers.
             auto m = reference("demo", 5);
             return join({number(m->cart->readChr(0x1011)), number(m->ppu.readNametable(0x2000 + 32 * 5 + 3)),
                          number(m->ppu.readPalette(0x3F01))});
         }},
        {"oam: sprite memory", "demo",
         "for i = 1, 5 do lumavox.frame() end\n"
         "print(lumavox.oam(0), lumavox.oam(1), lumavox.oam(2), lumavox.oam(255))",
         [] {
             // Bytes 0 to 2 belong to the first sprite, and 255 is the last byte of sprite memory,
             // the upper end of the range.
             auto m = reference("demo", 5);
             const OAM& oam = m->ppu.getOAM();
             return join({number(oam.raw[0]), number(oam.raw[1]), number(oam.raw[2]), number(oam.raw[255])});
         }},
        {"cpu: the registers", "debug_target",
         "lumavox.frame(); local c = lumavox.cpu()\n"
         "print(c.a, c.x, c.y, c.p, c.s, c.pc, c.cycles)",
         [] {
             // The cycle count is compared together with the registers, so running a frame from a
             // script must take exactly as many cycles as running it without one.
             auto m = reference("debug_target", 1);
             const CPU& c = m->cpu;
             return join({number(c.getA()), number(c.getX()), number(c.getY()), number(c.getP()),
                          number(c.getS()), number(c.getPC()), number(c.getCycles())});
         }},
        {"ppu: line, dot and frame", "debug_target",
         "lumavox.frame(); lumavox.frame(); local p = lumavox.ppu(); print(p.line, p.dot, p.frame)",
         [] {
             auto m = reference("debug_target", 2);
             return join({number(m->ppu.getScanline()), number(m->ppu.getDot()), number(m->ppu.getFrame())});
         }},
        {"pad: held from the next frame on, \"\" for none", "headless",
         "lumavox.pad(1, 'a+RIGHT'); lumavox.frame(); lumavox.frame(); local held = lumavox.read(1)\n"
         "lumavox.pad(1, ''); lumavox.frame(); lumavox.frame(); print(held, lumavox.read(1), "
         "lumavox.read(2))",
         [] {
             // RIGHT is bit 7 and A is bit 0, so both held make 128 + 1 = 129. After the release
             // address 1 falls to 0, while address 2 still reads 129 in this ROM. The button names
             // are accepted in either case.
             return join({"129", "0", "129"});
         }},
        {"hash: the frame hash's 16 digits, as --hash prints it", "demo",
         "for i = 1, 30 do lumavox.frame() end; print(lumavox.hash())",
         [] { return hashText(reference("demo", 30)->frameChecksum()) + "\n"; }},
        {"onframe: after every frame", "headless",
         "local n = 0; lumavox.onframe(function() n = n + 1 end)\n"
         "for i = 1, 5 do lumavox.frame() end; lumavox.onframe(nil); lumavox.frame(); print(n)",
         [] { return join({"5"}); }},
        {"onexec: before the instruction at the address", "debug_target",
         "local n, at = 0, 0\n"
         "lumavox.onexec('add_two', function(pc) n = n + 1; at = pc end)\n"
         "lumavox.frame(); print(n > 100, at == lumavox.label('add_two'), lumavox.cpu().pc ~= nil)",
         [] {
             // The exact number of calls in a frame depends on the ROM's loop, so the case asks
             // for more than 100 and checks that the callback receives the label's own address.
             return join({"true", "true", "true"});
         }},
        {"onwrite: the address and the value written", "debug_target",
         "local n, where, value = 0, 0, -1\n"
         "lumavox.onwrite('total', function(a, v) n = n + 1; where = a; value = v end)\n"
         "lumavox.frame(); print(n > 100, where, value == lumavox.read('total'))",
         [] {
             // The callback keeps the last value it was given. After the frame that has to equal
             // what is in memory, which ties the reported value to the real write.
             return join({"true", "512", "true"});
         }},
        {"onwrite over a range: the reset code clears $00-$07", "debug_target",
         "local seen = {}\n"
         "lumavox.onwrite(0, 7, function(a, v) seen[#seen + 1] = a .. '=' .. v end)\n"
         "lumavox.power(); lumavox.frame(); print(table.concat(seen, ' ', 1, 8))",
         [] { return join({"7=0 6=0 5=0 4=0 3=0 2=0 1=0 0=0"}); }},
        {"onread: the address and the value read", "debug_target",
         "local n, where, same = 0, 0, true\n"
         "lumavox.onread('total', function(a, v) n = n + 1; where = a; same = same and v == lumavox.read(a) "
         "end)\n"
         "lumavox.frame(); print(n > 100, where, same)",
         [] {
             // same turns false at the first call whose value differs from the byte in memory and
             // cannot turn true again, so the printed value covers all the reads seen in the
             // frame.
             return join({"true", "512", "true"});
         }},
        {"onread and onwrite taken off with nil", "debug_target",
         "local n = 0; local count = function() n = n + 1 end\n"
         "lumavox.onread('total', count); lumavox.onwrite(0x200, 0x200, count); lumavox.onexec('store', "
         "count)\n"
         "lumavox.onread('total', nil); lumavox.onwrite(0x200, 0x200, nil); lumavox.onexec('store', nil)\n"
         "lumavox.frame(); print(n)",
         [] { return join({"0"}); }},
        {"reset and power: the program starts again", "debug_target",
         "lumavox.frame(); lumavox.reset(); local afterReset = lumavox.cpu().pc\n"
         "lumavox.frame(); lumavox.power(); print(afterReset == lumavox.label('reset'), "
         "lumavox.cpu().pc == lumavox.label('reset'))",
         [] {
             // The program counter is taken straight after the reset, before another frame runs.
             // It must stand on the reset label itself, with no instruction executed yet.
             return join({"true", "true"});
         }},
        {"cheat: a code on program memory", "cheat_target",
         "lumavox.cheat('C001=99'); lumavox.frame(); print(lumavox.read(0xC001), lumavox.read(1))",
         [] {
             // 0x99 is 153. Address 1 is work RAM that the program fills, so finding 153 there as
             // well shows that the running program sees the code's value and not just the script's
             // reads.
             return join({"153", "153"});
         }},
        {"savestate and loadstate: a Lua string that takes the machine back", "headless",
         "for i = 1, 3 do lumavox.frame() end; local s = lumavox.savestate(); local h = lumavox.read(0)\n"
         "for i = 1, 3 do lumavox.frame() end; local later = lumavox.read(0)\n"
         "lumavox.loadstate(s); print(type(s), h, later, lumavox.read(0))",
         [] {
             // Address 0 goes up by one per frame: 3 when the state is taken, 6 three frames
             // later, and 3 again once the state is loaded.
             return join({"string", "3", "6", "3"});
         }},
        {"print and io.write reach the output", "headless",
         "print('a', 1, nil, true); io.write('b', 2, '\\n')", [] { return "a\t1\tnil\ttrue\nb2\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run = runScript(c.rom, c.script);
        // The error text is compared first, so a script that failed shows its message and not just
        // a wrong output.
        EXPECT_EQ(run.outcome.error, "");
        EXPECT_EQ(run.outcome.status, 0);
        EXPECT_EQ(run.out, c.expected());
    }
}

// The verdict: stop's code, 0 when the chunk ends; callbacks keep the
// frames going after the chunk until one stops the script.
TEST(ScriptEngine, VerdictsAndCallbacksAfterTheChunk) {
    struct Case {
        const char* script;
        int status;
        long long frames;
    };
    // Address 0 counts the vertical blank interrupts. The onframe case sees 12 after the twelfth
    // frame. The onexec case runs before the handler's first instruction, so it sees 7 as the
    // eighth interrupt begins, when seven frames are complete; the frame under way is not counted.
    // After stop(5) the second lumavox.frame() does not run, so the count stays at 1.
    const Case cases[] = {
        {"lumavox.frame()", 0, 1},
        {"lumavox.frame(); lumavox.stop(5); lumavox.frame()", 5, 1},
        {"lumavox.stop()", 0, 0},
        {"lumavox.onframe(function() if lumavox.read(0) == 12 then lumavox.stop(9) end end)", 9, 12},
        {"lumavox.onexec('nmi', function() if lumavox.read(0) == 7 then lumavox.stop(0) end end)", 0, 7},
        // A stop is not caught by pcall.
        {"pcall(lumavox.stop, 3); print('not reached')", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ScriptRun run = runScript("headless", c.script);
        EXPECT_EQ(run.outcome.error, "");
        EXPECT_EQ(run.outcome.status, c.status);
        EXPECT_EQ(run.outcome.frames, c.frames);
        // None of these scripts should print, so a pcall that caught the stop would show up here
        // as "not reached".
        EXPECT_EQ(run.out, "");
    }
}

// Every error ends the script with status 4 and a message that says where.
TEST(ScriptEngine, ErrorsEndTheScriptWithTheirPlace) {
    // Low limits let the endless scripts finish quickly. Both numbers appear in the expected
    // messages, so changing one here means changing those texts too.
    ScriptEngine::Settings small;
    small.instructionLimit = 200000;
    small.frameLimit = 50;
    struct Case {
        const char* name;
        const char* script;
        const char* error;  // the whole message, or its start when it ends in '*'
    };
    // In the pcall and coroutine cases the outer loop would start the inner one again for ever if
    // the limit could be caught like an ordinary error. In the last case s doubles on each pass
    // and reaches 1 GiB after 30, so memory runs out long before 200000 instructions. That message
    // and the frame limit's carry no file and line.
    const Case cases[] = {
        {"a run-time error", "lumavox.frame()\nlocal t = nil\nprint(t.x)",
         "test.lua:3: attempt to index a nil value (local 't')"},
        {"a syntax error", "lumavox.frame(\n", "test.lua:2: unexpected symbol near <eof>"},
        {"an error in a callback", "lumavox.onframe(function()\n  error('no good')\nend)",
         "test.lua:2: no good"},
        {"the instruction limit", "lumavox.frame()\nwhile true do end",
         "test.lua:2: the script ran 200000 Lua instructions without a frame (a loop that never ends?): "
         "stopped"},
        {"the limit in a callback", "lumavox.onframe(function()\n while true do end end)",
         "test.lua:2: the script ran 200000 Lua instructions without a frame (a loop that never ends?): "
         "stopped"},
        {"the limit is not caught by pcall", "while true do pcall(function() while true do end end) end",
         "test.lua:1: the script ran 200000 Lua instructions without a frame*"},
        {"nor by a coroutine",
         "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         "test.lua:1: the script ran 200000 Lua instructions without a frame*"},
        {"the frame limit", "while true do lumavox.frame() end",
         "the script ran its 50 frames (--frames) without lumavox.stop(): stopped"},
        {"a frame inside a callback", "lumavox.onframe(function() lumavox.frame() end)",
         "test.lua:1: lumavox.frame() cannot run inside a callback"},
        {"an unknown label", "print(lumavox.read('nowhere'))", "test.lua:1: unknown label: nowhere"},
        {"an address out of range", "lumavox.write(0x10000, 1)",
         "test.lua:1: bad argument #1 (an address $0000-$FFFF or a label expected, got number)"},
        {"a value out of range", "lumavox.write(0, 256)",
         "test.lua:1: bad argument #2 (a byte 0-255 expected, got number)"},
        {"an unknown button", "lumavox.pad(1, 'a+turbo')",
         "test.lua:1: bad argument #2 (buttons joined by '+'*"},
        {"a port that is none", "lumavox.pad(3, 'a')",
         "test.lua:1: bad argument #1 (a port 1 or 2 expected, got number)"},
        {"a cheat that is none", "lumavox.cheat('XYZ')", "test.lua:1: not a cheat code: XYZ*"},
        {"a state that is none", "lumavox.loadstate('junk')",
         "test.lua:1: the state does not load: not a whole state of this game"},
        {"a status out of range", "lumavox.stop(256)",
         "test.lua:1: bad argument #1 (an exit status 0-255 expected, got number)"},
        {"memory without end", "local s = 'x' while true do s = s .. s end", "not enough memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run = runScript("headless", c.script, small);
        EXPECT_EQ(run.outcome.status, ScriptEngine::ERROR_STATUS);
        const std::string expected = c.error;
        // The star is cut off and the same number of characters is taken from the start of the
        // message. This is for texts that go on with details the test does not fix, such as the
        // list of button names.
        if (expected.back() == '*')
            EXPECT_EQ(run.outcome.error.substr(0, expected.size() - 1),
                      expected.substr(0, expected.size() - 1));
        else
            EXPECT_EQ(run.outcome.error, expected);
    }
}

// No files, no processes, no code from elsewhere, unless I/O is allowed.
TEST(ScriptEngine, SandboxRefusesFilesAndProcesses) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/touched.txt";
    const std::string shot = folder.path + "/shot.png";
    // FILE stands for the scratch path, which is known only at run time. Each entry should fail
    // through the sandbox's own message, so the arguments are otherwise well formed.
    const char* refusals[] = {
        "io.open('FILE', 'w')", "io.lines('FILE')",          "io.popen('true')", "os.execute('true')",
        "os.remove('FILE')",    "os.rename('FILE', 'FILE')", "os.exit(0)",       "os.getenv('HOME')",
        "dofile('FILE')",       "loadfile('FILE')",          "require('os')",
    };
    for (const char* call : refusals) {
        std::string script = call;
        // Each search starts again from the beginning, so the loop ends only because the path put
        // in does not itself contain "FILE". os.rename needs two rounds, one for each argument.
        for (size_t at; (at = script.find("FILE")) != std::string::npos;) script.replace(at, 4, file);
        SCOPED_TRACE(script);
        const ScriptRun run = runScript("headless", script);
        EXPECT_EQ(run.outcome.status, ScriptEngine::ERROR_STATUS);
        // The message begins with the place and the name of the refused function, so the common
        // part is looked for anywhere in the text.
        EXPECT_NE(run.outcome.error.find(" is off: a script touches no files or processes unless "
                                         "--script-allow-io is given"),
                  std::string::npos)
            << run.outcome.error;
    }
    // A refusal has to come before the call acts; an error raised after io.open had created the
    // file would be caught here.
    EXPECT_FALSE(std::filesystem::exists(file));
    // What stays: time, and text chunks (a compiled chunk is refused).
    const ScriptRun kept = runScript("headless",
                                     "print(type(os.time()), type(os.clock()), load('return 1 + 1')())\n"
                                     "print(load(string.dump(function() end)))");
    // The first line shows that load still compiles source text, here to 2. On the second,
    // string.dump makes a compiled chunk, and load answers nil and a message, which is an ordinary
    // return and not an error, so the script ends with no error.
    EXPECT_EQ(kept.outcome.error, "");
    EXPECT_EQ(kept.out, "number\tnumber\t2\nnil\tattempt to load a binary chunk (mode is 't')\n");
    // A screenshot only as a .png file in the current folder or below.
    const ScriptRun outside = runScript("headless", "lumavox.screenshot('" + shot + "')");
    EXPECT_EQ(outside.outcome.error,
              "test.lua:1: lumavox.screenshot writes a .png file in the current folder or below it unless "
              "--script-allow-io is given, not " +
                  shot);
    // The second name starts by going down into a, then goes up twice, so it ends in the parent
    // folder although it does not begin with "..". The third stays in the current folder but has
    // the wrong ending.
    for (const char* name : {"../up.png", "a/../../up.png", "shot.txt"}) {
        const ScriptRun refused = runScript("headless", std::string("lumavox.screenshot('") + name + "')");
        EXPECT_EQ(refused.outcome.status, ScriptEngine::ERROR_STATUS) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(shot));

    ScriptEngine::Settings open;
    // The same two paths that were refused above must now work, which shows that the setting made
    // the difference. The screenshot is also checked for size, since an empty file would exist as
    // well.
    open.allowIo = true;
    const ScriptRun allowed = runScript("demo",
                                        "lumavox.frame(); lumavox.screenshot('" + shot +
                                            "')\n"
                                            "local f = io.open('" +
                                            file + "', 'w'); f:write('hi'); f:close()",
                                        open);
    EXPECT_EQ(allowed.outcome.error, "");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(shot), 0u);
}

// A script with no callbacks runs the frames as the runner does: the same
// pictures as the same presses without a script.
TEST(ScriptEngine, FramesAreThoseOfTheRunnerWithoutAScript) {
    // 20 frames without buttons and 40 with them make the 60 frames of the command below, where
    // the press starts at frame 20 and lasts 40. The script prints just the hash, in the form
    // --hash uses, so the two outputs can be compared whole.
    const ScriptRun run = runScript("demo",
                                    "for i = 1, 20 do lumavox.frame() end; lumavox.pad(1, 'right+a')\n"
                                    "for i = 1, 40 do lumavox.frame() end; print(lumavox.hash())");
    const process_support::ProgramRun plain = process_support::runProgram(
        LUMAVOX_BINARY,
        {"--headless", "--frames", "60", "--press", "20:right+a:40", "--hash", romPath("demo")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(run.out, plain.out);
}

namespace {

// Writes the script to test.lua in the folder, replacing the one from an earlier call, and runs
// the real program on it. The script options go in front of the caller's arguments, which may end
// with the ROM. args is taken by value because it is extended here.
process_support::ProgramRun scripted(const std::string& script, std::vector<std::string> args,
                                     const std::string& folder) {
    const std::string path = folder + "/test.lua";
    // The stream is a temporary and closes at the end of the statement, so the program finds the
    // whole script when it starts.
    std::ofstream(path) << script;
    args.insert(args.begin(), {"--headless", "--script", path});
    return process_support::runProgram(LUMAVOX_BINARY, args);
}

}  // namespace

// The program: the script's verdict is the exit status, its error is on
// standard error with status 4, and the options that cannot go with a
// script are usage errors.
TEST(ScriptRunner, ExitStatusesAndMessages) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string rom = romPath("headless");
    const std::string lua = folder.path + "/test.lua";
    struct Case {
        const char* script;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // Usage errors end with this pointer to the help on a line of its own. Script errors do not
    // have it, so the exact comparison of standard error also tells the two kinds apart.
    const std::string pointer = std::string("\n") + Headless::HELP_POINTER + "\n";
    // The statuses cover the script's own verdict (0 and 3), a failed --expect (1), wrong usage
    // (2) and a script error (4). In the --expect case three frames leave 3 at address 0 where 5
    // was asked for, so the status is 1 although the script itself ended well.
    const Case cases[] = {
        {"print(lumavox.read(0))", {rom}, 0, "0\n", ""},
        {"for i = 1, 4 do lumavox.frame() end; print(lumavox.read(0)); lumavox.stop(3)", {rom}, 3, "4\n", ""},
        {"lumavox.frame()\nerror('the game froze')",
         {rom},
         4,
         "",
         "Script error: " + lua + ":2: the game froze\n"},
        {"while true do lumavox.frame() end",
         {"--frames", "30", rom},
         4,
         "",
         "Script error: the script ran its 30 frames (--frames) without lumavox.stop(): stopped\n"},
        {"io.open('x', 'w')",
         {rom},
         4,
         "",
         "Script error: " + lua +
             ":1: io.open is off: a script touches no files or processes unless --script-allow-io is "
             "given\n"},
        // The runner's own checks hold after the script.
        {"for i = 1, 3 do lumavox.frame() end",
         {"--expect", "0=5", rom},
         1,
         "",
         "Expected $0000=$05, found $03\n"},
        {"lumavox.frame()",
         {"--press", "0:a", rom},
         2,
         "",
         "--script plays the game itself: no --press, --input, --replay, --until-text or --wav with it" +
             pointer},
        {"lumavox.frame()", {rom, rom}, 2, "", "--script runs one ROM" + pointer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const process_support::ProgramRun run = scripted(c.script, c.args, folder.path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // The remaining usage errors do not fit the table, since scripted() always writes a script and
    // passes --script: here the option comes without a script, and below the script file does not
    // exist.
    const process_support::ProgramRun alone =
        process_support::runProgram(LUMAVOX_BINARY, {"--headless", "--script-allow-io", rom});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "--script-allow-io is for --script" + pointer);
    const process_support::ProgramRun missing = process_support::runProgram(
        LUMAVOX_BINARY, {"--headless", "--script", folder.path + "/none.lua", rom});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Cannot read " + folder.path + "/none.lua: No such file or directory" + pointer);
}

// The README's CI example, on the demo: hold a button, wait for a RAM
// value to reach a mark, check the picture's hash, stop(0); the same
// script with a picture that changed fails.
TEST(ScriptRunner, ContinuousIntegrationExample) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // The picture after holding RIGHT until the player has walked 40 pixels, found without a script.
    Machine machine(romPath("demo"));
    machine.debugger.labels.load(labelPath("demo"));
    // The result is dereferenced without a check, so the demo's label file has to contain playerX.
    const uint16_t playerX = *machine.debugger.labels.find("playerX");
    // One frame runs before the start position is read, just as in the script below. Both sides
    // must follow the same order of frames and presses, or they would stop on different pictures.
    machine.runFrame();
    const int start = machine.bus.peek(playerX);
    // The limit of 600 ends the loop if the player gets stuck. The sum is not wrapped at 256, here
    // or in the script, so the walk can finish only if the start is 215 or less.
    for (int frames = 1; machine.bus.peek(playerX) < start + 40 && frames < 600; frames++) {
        machine.controller1.setState(1u << 7);  // RIGHT
        machine.runFrame();
    }
    const std::string hash = hashText(machine.frameChecksum());
    // Builds the script around the hash it should find. lumavox.stop(1) ends the script at once,
    // so the stop(0) at the end is reached only when the picture matched.
    auto script = [](const std::string& expected) {
        return "-- Walk right 40 pixels, then check the picture.\n"
               "lumavox.frame()\n"
               "local start = lumavox.read('playerX')\n"
               "lumavox.pad(1, 'right')\n"
               "repeat lumavox.frame() until lumavox.read('playerX') >= start + 40\n"
               "if lumavox.hash() ~= '" +
               expected +
               "' then\n"
               "  print('the picture changed: ' .. lumavox.hash())\n"
               "  lumavox.stop(1)\n"
               "end\n"
               "lumavox.stop(0)\n";
    };
    const process_support::ProgramRun passed = scripted(script(hash), {romPath("demo")}, folder.path);
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.out, "");
    // A well-formed hash that belongs to another picture takes the failing branch. The script then
    // prints the hash it really found, which has to be the one computed above without a script.
    const process_support::ProgramRun failed =
        scripted(script("0123456789abcdef"), {romPath("demo")}, folder.path);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "the picture changed: " + hash + "\n");
}

// The window's way: the script runs between the window's frames, each
// lumavox.frame() waiting for the next; the window's pads are added to the
// script's; what it draws is cleared as each frame begins; another's
// breakpoint pauses the frame, which then goes on.
TEST(ScriptEngine, WindowModeRunsBetweenFramesAndDraws) {
    Session session;
    ASSERT_TRUE(session.loadFile(romPath("headless")));
    session.setController1(STANDARD);
    session.fullReset();
    ScriptMachine machine(session);
    std::ostringstream out;
    ScriptEngine::Settings settings;
    // Drawing has to be switched on here; the settings are otherwise the defaults.
    settings.overlay = true;
    ScriptEngine engine(machine, out, settings);
    ASSERT_TRUE(
        engine.start("lumavox.pad(1, 'a')\n"
                     "lumavox.text(0, 0, 'L', 0xFF0000); lumavox.pixel(255, 239); lumavox.pixel(256, 0)\n"
                     "lumavox.frame()\n"
                     "print(lumavox.read(1)); lumavox.rect(10, 20, 3, 2, 0x00FF00)\n"
                     "lumavox.frame()\n"
                     "print(lumavox.read(1)); lumavox.stop(6)\n",
                     "window.lua"));
    // The reference is taken once and read again after later drives, so both helpers below look at
    // the drawing as it stands at the time of the call.
    const std::vector<uint32_t>& drawing = engine.overlayPixels();
    // Pixels are stored row by row, so (255, 239) is element 239 * 256 + 255 = 61439, the last one
    // of the picture.
    auto at = [&](int x, int y) { return drawing[static_cast<size_t>(y) * Composite::WIDTH + x]; };
    auto drawn = [&] {
        return std::count_if(drawing.begin(), drawing.end(), [](uint32_t p) { return p != 0; });
    };
    bool ended = false;
    // 0x80 is RIGHT from the window, while the script holds A. Returning true means that the
    // script has more to do, and ended tells separately whether the frame was completed.
    EXPECT_TRUE(engine.driveFrame(0x80, 0, ended));  // the window holds RIGHT
    EXPECT_TRUE(ended);
    // "L": its upright (bit 7 of rows 0-5) and its foot (row 6, five pixels), and the corner pixel in white.
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(4, 6), 0xFFFF0000u);
    EXPECT_EQ(at(255, 239), 0xFFFFFFFFu);
    // Untouched pixels are 0 and drawn ones carry a full alpha byte, so counting the values that
    // are not 0 gives exactly what the script drew: six for the upright, five for the foot and one
    // in the corner.
    EXPECT_EQ(drawn(), 6 + 5 + 1);
    EXPECT_TRUE(engine.driveFrame(0, 0, ended));
    EXPECT_EQ(out.str(), "129\n");  // A from the script, RIGHT from the window
    EXPECT_EQ(drawn(), 6);          // the text is gone, the rectangle drawn
    // The rectangle starts at (10, 20) and is 3 wide and 2 high, so (12, 21) is its last pixel.
    // The script's 0x00FF00 gains the alpha byte 0xFF on the way.
    EXPECT_EQ(at(12, 21), 0xFF00FF00u);

    // A breakpoint that is not the script's.
    session.debugger.addBreakpoint(session.cart->read(0xFFFA) | session.cart->read(0xFFFB) << 8);
    // The breakpoint stands on the address in $FFFA and $FFFB, low byte first, which is the
    // interrupt handler for vertical blank, so a further frame would run into it. The script goes
    // on first, prints 1, because the window no longer holds RIGHT, and stops with 6 before that
    // frame begins.
    EXPECT_FALSE(engine.driveFrame(0, 0, ended));  // the script stops before the frame
    EXPECT_EQ(engine.result().status, 6);
    EXPECT_EQ(out.str(), "129\n1\n");
}

// In the window a breakpoint that is not the script's pauses the frame as
// it does without a script; the next drive goes on with that frame.
TEST(ScriptEngine, WindowModePausesAtAnotherBreakpoint) {
    Session session;
    ASSERT_TRUE(session.loadFile(romPath("headless")));
    session.setController1(STANDARD);
    session.fullReset();
    session.debugger.labels.load(labelPath("headless"));
    ScriptMachine machine(session);
    std::ostringstream out;
    ScriptEngine engine(machine, out, ScriptEngine::Settings());
    // The chunk ends at once and leaves a callback behind, which keeps the script going from frame
    // to frame.
    ASSERT_TRUE(engine.start("lumavox.onframe(function() print(lumavox.read(0)) end)", "window.lua"));
    bool ended = false;
    ASSERT_TRUE(engine.driveFrame(0, 0, ended));
    EXPECT_TRUE(ended);
    const uint16_t nmi = *session.debugger.labels.find("nmi");
    session.debugger.addBreakpoint(nmi);
    // The two answers differ here: the script is still running, so the call returns true, but the
    // frame stopped in the middle, so ended is false.
    EXPECT_TRUE(engine.driveFrame(0, 0, ended));
    EXPECT_FALSE(ended);
    // The stop is handed out so the window can show it like any other break; its reason and
    // address must be those of the breakpoint added above.
    const std::optional<Debugger::Stop> stop = engine.takeOtherStop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->reason, Debugger::Stop::BREAK);
    EXPECT_EQ(stop->pc, nmi);
    EXPECT_EQ(out.str(), "1\n");  // the first frame's NMI had counted it
    // The breakpoint is taken off before the next drive, which continues the paused frame from the
    // handler's first instruction and does not start a new one. The counter therefore goes to 2
    // and not further.
    session.debugger.removeAll();
    EXPECT_TRUE(engine.driveFrame(0, 0, ended));
    EXPECT_TRUE(ended);
    EXPECT_EQ(out.str(), "1\n2\n");  // the paused frame ended, its callback answered
}

// On the faithful machine a script sees that machine: its memory, its
// picture unit's address space, sprites and beam, its registers, and the
// points of the debugger underneath the callbacks.
TEST(ScriptEngine, AnswersForTheFaithfulMachine) {
    // The reference for this test: the same game without a script, with the model switched before
    // its first frame, so the whole run takes place on the faithful machine.
    auto faithful = [](const std::string& rom, int frames) {
        auto machine = std::make_unique<Machine>(romPath(rom));
        machine->chooseModel(MachineModel::FAITHFUL);
        for (int f = 0; f < frames; f++) EXPECT_TRUE(machine->runFrame());
        return machine;
    };
    struct Case {
        const char* rom;
        const char* script;
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"demo",
         "for i = 1, 5 do lumavox.frame() end\n"
         "print(lumavox.read(0x0010), lumavox.ppuread(0x1011), lumavox.ppuread(0x2000 + 32 * 5 + 3), "
         "lumavox.ppuread(0x3F01), lumavox.oam(0), lumavox.oam(255))",
         [&] {
             // The addresses are the ones used for the line machine, but the expected values come
             // from the faithful picture unit. An engine that still asked the other model would be
             // answering for a machine that is not the one running.
             auto m = faithful("demo", 5);
             const FaithfulPpu& ppu = m->faithfulMachine()->ppu;
             return join({number(m->peek(0x0010)), number(ppu.readVideo(0x1011)),
                          number(ppu.readVideo(0x2000 + 32 * 5 + 3)), number(ppu.readVideo(0x3F01)),
                          number(ppu.getOAM().raw[0]), number(ppu.getOAM().raw[255])});
         }},
        {"debug_target",
         "lumavox.frame(); lumavox.frame(); local c = lumavox.cpu(); local p = lumavox.ppu()\n"
         "print(c.a, c.x, c.y, c.p, c.s, c.pc, c.cycles, p.line, p.dot, p.frame)",
         [&] {
             auto m = faithful("debug_target", 2);
             const FaithfulCPU& c = m->faithfulMachine()->cpu;
             const FaithfulPpu& p = m->faithfulMachine()->ppu;
             int line = 0, dot = 0;  // where the CPU stands
             // The line and dot come from the machine and not from a counter of the picture unit,
             // since lumavox.ppu() reports where the beam is at the CPU's present moment.
             m->faithfulMachine()->beamPosition(line, dot);
             return join({number(c.getA()), number(c.getX()), number(c.getY()), number(c.getP()),
                          number(c.getS()), number(c.getPC()), number(c.getCycles()), number(line),
                          number(dot), number(static_cast<int>(p.frame()))});
         }},
        {"debug_target",
         "local n, at, written = 0, 0, 0\n"
         "lumavox.onexec('add_two', function(pc) n = n + 1; at = pc end)\n"
         "lumavox.onwrite(0x200, 0x200, function(address, value) written = value end)\n"
         "lumavox.frame()\n"
         "print(n > 10, at == lumavox.label('add_two'), written == lumavox.read('total'))",
         [] {
             // Two kinds of callback are active in the same frame, one on execution and one on a
             // write, and the last value written has to be the one left in memory.
             return join({"true", "true", "true"});
         }},
        {"debug_target",
         "local seen, reads = {}, 0\n"
         "lumavox.onwrite(0, 7, function(a, v) seen[#seen + 1] = a .. '=' .. v end)\n"
         "lumavox.onread('total', function() reads = reads + 1 end)\n"
         "lumavox.power(); lumavox.frame(); print(table.concat(seen, ' ', 1, 8), reads > 100)",
         [] {
             // The first eight writes are the reset code clearing $07 down to $00. They are seen
             // because the callbacks are set before lumavox.power() starts the program again.
             return join({"7=0 6=0 5=0 4=0 3=0 2=0 1=0 0=0", "true"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The model is passed to runScript, which selects it before the reset. The outcome is not
        // compared here, but each script prints in its last statement, so an error on the way
        // would leave the output empty and fail the comparison.
        const ScriptRun run = runScript(c.rom, c.script, ScriptEngine::Settings(), MachineModel::FAITHFUL);
        EXPECT_EQ(run.out, c.expected());
    }
}
