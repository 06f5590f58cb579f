// The headless runner as a user runs it: the real program, what it prints
// and its exit status, and the files it writes. Most runs play
// tests/roms/headless.s, which counts its frames, keeps what the pad did in
// RAM and prints "Passed" in frame 20 and "Start" while START is held.

#include "headless/headless.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_support.h"
#include "machine/fnv.h"
#include "process_support.h"
#include "spectrum.h"
#include "states/state_keeper.h"
#include "test_support.h"
#include "text/words.h"

using file_support::readBytes;
using file_support::ScratchFolder;
using process_support::ProgramRun;
using testing_support::romPath;

namespace {

ProgramRun headless(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return process_support::runProgram(LUMAVOX_BINARY, args);
}

std::string describe(const std::vector<std::string>& args) {
    std::string line = "lumavox --headless";
    for (const std::string& arg : args) line += " '" + arg + "'";
    return line;
}

// The library's machine after `frames` frames of the ROM.
std::unique_ptr<Machine> ranFor(const std::string& rom, int frames) {
    auto machine = std::make_unique<Machine>(rom);
    EXPECT_TRUE(machine->runFrames(frames)) << rom;
    return machine;
}

std::string writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    return path;
}

uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--) value = value << 8 | bytes[at + i];
    return value;
}

}  // namespace

// Every option, and the runs that hold or fail; exit status, standard
// output and standard error exactly.
TEST(Headless, OptionsAndExitStatuses) {
    const std::string rom = romPath("headless");
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string input =
        writeText(folder.path + "/presses.txt", "# two presses\n2:a:3   # A for three frames\n\n  4:b:3\n");
    const std::string notARom = writeText(folder.path + "/notes.nes", "NOPE");
    const std::string missingFolder = folder.path + "/missing/";
    const std::string saved = folder.path + "/frame20.state";
    const std::string otherGame = folder.path + "/demo.state";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        // Frames: $00 counts them; 600 by default, which is 88 in a byte.
        {{"--frames", "30", "--expect", "0x00=30", rom}, 0, ""},
        {{"--expect", "0=88", "--expect", "0x6000=0", rom}, 0, ""},
        // Options after the ROM, the --name=value form, octal and decimal numbers.
        {{rom, "--frames=45", "--expect=0=055"}, 0, ""},
        {{"--frames", "5", "--", rom}, 0, ""},
        // A press of one frame; $01 last buttons, $02 every button, $03 frames held, $04 the first.
        {{"--frames", "10", "--press", "5:a", "--expect", "1=0", "--expect", "2=1", "--expect", "3=1",
          "--expect", "4=5", rom},
         0,
         ""},
        {{"--frames", "10", "--press", "3:UP+b:4", "--expect", "2=0x12", "--expect", "3=4", "--expect", "4=3",
          rom},
         0,
         ""},
        {{"--frames", "10", "--press", "9:right", "--expect", "1=0x80", rom}, 0, ""},
        {{"--frames", "10", "--press", "10:a", "--expect", "2=0", "--expect", "4=0xFF", rom}, 0, ""},
        // Overlapping presses hold both from frame 4 to 4: five frames held.
        {{"--frames", "10", "--press", "2:a:3", "--press", "4:b:3", "--expect", "2=3", "--expect", "3=5",
          "--expect", "4=2", rom},
         0,
         ""},
        {{"--frames", "10", "--input", input, "--expect", "2=3", "--expect", "3=5", "--expect", "4=2", rom},
         0,
         ""},
        // The text reaches the nametables in one frame and is drawn in the
        // next, in which the run stops.
        {{"--until-text", "Passed", "--expect", "0=22", "--expect", "0x6000=0", rom}, 0, ""},
        {{"--until-text", "Start", "--press", "5:start:3", "--expect", "0=7", rom}, 0, ""},
        // A label of the ld65 debug file beside the ROM, scoped and cheap
        // local ones too, for an address: the code's first bytes.
        {{"--frames", "1", "--expect", "reset=0x78", "--expect", "add_two::done=0x60", "--expect",
          "reset@clear=0x95", romPath("debug_target")},
         0,
         ""},
        {{"--frames", "1", "--expect", "reset=0", romPath("debug_target")},
         1,
         "Expected reset ($C000)=$00, found $78\n"},
        // Failures: one line each, in the order text, memory, files.
        {{"--frames", "10", "--until-text", "Passed", "--expect", "0x6000=0", "--expect", "0=10", "--expect",
          "0=11", rom},
         1,
         "Text never appeared: Passed\nExpected $6000=$00, found $80\nExpected $0000=$0B, found $0A\n"},
        {{"--frames", "1", "--screenshot", missingFolder + "shot.png", "--wav", missingFolder + "sound.wav",
          rom},
         1,
         "Cannot write " + missingFolder + "shot.png: No such file or directory\nCannot write " +
             missingFolder + "sound.wav: No such file or directory\n"},
        {{"--frames", "1", "--state", missingFolder + "end.state", rom},
         1,
         "Cannot write " + missingFolder + "end.state: No such file or directory\n"},
        // A state saved at the end of one run starts another: 20 frames, then 10 more.
        {{"--frames", "20", "--state", saved, rom}, 0, ""},
        {{"--frames", "10", "--load-state", saved, "--expect", "0=30", rom}, 0, ""},
        // ROMs, and states, that do not load.
        {{"/no/such/game.nes"}, 3, "File not found: /no/such/game.nes\n"},
        {{"--frames", "5", notARom}, 3, "Invalid ROM format: " + notARom + "\n"},
        {{"--load-state", notARom, rom}, 3, "Invalid state file: " + notARom + "\n"},
        {{"--frames", "1", "--state", otherGame, romPath("demo")}, 0, ""},
        {{"--load-state", otherGame, rom}, 3, "State is for another game: " + otherGame + "\n"},
        // The faithful machine: open bus and the frame interrupt, which the
        // line machine has not; a state of the line machine is not its own.
        {{"--faithful", "--frames", "5", "--expect", "0x0620=0x50", "--expect", "0x0610=1",
          romPath("two_machines")},
         0,
         ""},
        {{"--frames", "5", "--expect", "0x0620=0", "--expect", "0x0610=0", romPath("two_machines")}, 0, ""},
        {{"--faithful", "--load-state", saved, rom},
         3,
         "State is for the other machine (line or faithful): " + saved + "\n"},
        // The Zapper (tests/roms/zapper.s keeps what it read at $20 and $25):
        // light at the white top, none at the black bottom, on both machines.
        {{"--zapper", "--frames", "8", "--press", "2:trigger@128,60:10", "--expect", "0x20=1", "--expect",
          "0x25=0x10", romPath("zapper")},
         0,
         ""},
        {{"--zapper", "--faithful", "--frames", "8", "--press", "2:aim@128,60:10", "--expect", "0x20=1",
          "--expect", "0x25=0", romPath("zapper")},
         0,
         ""},
        {{"--zapper", "--frames", "8", "--press", "2:TRIGGER@128,200:10", "--expect", "0x20=0", "--expect",
          "0x25=0x10", romPath("zapper")},
         0,
         ""},
        {{"--zapper", "--frames", "8", "--press", "2:trigger@off:10", "--expect", "0x20=0",
          romPath("zapper")},
         0,
         ""},
        // Without --zapper port 2 is empty and reads 0: no trigger, and a
        // sensor bit that says light.
        {{"--frames", "8", "--expect", "0x20=1", "--expect", "0x25=0", romPath("zapper")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ProgramRun run = headless(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// A usage error names what is wrong, then the usage, on standard error, and
// runs nothing.
TEST(Headless, UsageErrors) {
    const std::string rom = romPath("headless");
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string badInput = writeText(folder.path + "/bad.txt", "1:a\n# fine so far\n2:jump\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "No ROM given"},
        {{"--frames", "10"}, "No ROM given"},
        {{"--bogus", rom}, "Unknown option: --bogus"},
        {{"-x", rom}, "Unknown option: -x"},
        {{rom, "--frames"}, "--frames needs a whole number from 1 up"},
        {{"--frames", "0", rom}, "--frames takes a whole number from 1 up, not \"0\""},
        {{"--frames", "1e3", rom}, "--frames takes a whole number from 1 up, not \"1e3\""},
        {{"--frames", "-5", rom}, "--frames takes a whole number from 1 up, not \"-5\""},
        {{"--frames", "99999999999", rom}, "--frames takes a whole number from 1 up, not \"99999999999\""},
        {{"--press", "5", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5\""},
        {{"--press", "5:jump", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:jump\""},
        {{"--press", "5:a++b", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:a++b\""},
        {{"--press", "5:a:0", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:a:0\""},
        {{"--press", "5:a:2:1", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:a:2:1\""},
        {{"--input", folder.path + "/none.txt", rom},
         "Cannot read " + folder.path + "/none.txt: No such file or directory"},
        {{"--input", badInput, rom}, badInput + ":3: not a press: 2:jump"},
        {{"--zapper", "--press", "5:aim@256,0", rom},
         "--press 5:aim@256,0: the Zapper's X is a whole number from 0 to 255: aim@256,0"},
        {{"--zapper", "--press", "5:trigger@0,240:3", rom},
         "--press 5:trigger@0,240:3: the Zapper's Y is a whole number from 0 to 239: trigger@0,240"},
        {{"--zapper", "--press", "5:aim@12", rom},
         "--press 5:aim@12: the Zapper's aim is X,Y (X 0-255, Y 0-239): aim@12"},
        {{"--zapper", "--press", "5:aim@1,2:0", rom},
         "--press takes FRAME:BUTTONS[:COUNT], not \"5:aim@1,2:0\""},
        {{"--press", "5:aim@1,2", rom}, "The Zapper's presses (aim@, trigger@) need --zapper"},
        {{"--zapper", "--press", "5:aim@1,2:3", "--press", "7:trigger@1,2", rom},
         "Two Zapper presses at frame 7: the Zapper is aimed at one place at a time"},
        {{"--expect", "0x6000", rom},
         "--expect takes ADDR=VALUE, an address up to 0xFFFF or a label, and a byte, not \"0x6000\""},
        {{"--expect", "0x10000=1", rom},
         "--expect takes ADDR=VALUE, an address up to 0xFFFF or a label, and a byte, not \"0x10000=1\""},
        {{"--expect", "0x6000=256", rom},
         "--expect takes ADDR=VALUE, an address up to 0xFFFF or a label, and a byte, not \"0x6000=256\""},
        {{"--expect", "$6000=0", rom},
         "--expect takes ADDR=VALUE, an address up to 0xFFFF or a label, and a byte, not \"$6000=0\""},
        {{"--expect", "total=", rom},
         "--expect takes ADDR=VALUE, an address up to 0xFFFF or a label, and a byte, not \"total=\""},
        // A label is looked up in the debug file beside the ROM.
        {{"--expect", "total=2", "--expect", "score=5", romPath("debug_target")}, "Unknown label: score"},
        {{"--expect", "nowhere=0", romPath("headless")}, "Unknown label: nowhere"},
        {{"--expect", "counter=0", romPath("demo"), romPath("debug_target")}, "Unknown label: counter"},
        {{"--expect-hash", "xyz", rom}, "--expect-hash takes up to 16 hexadecimal digits, not \"xyz\""},
        {{"--expect-hash", "0123456789abcdef0", rom},
         "--expect-hash takes up to 16 hexadecimal digits, not \"0123456789abcdef0\""},
        {{"--hash=yes", rom}, "--hash takes no value"},
        {{"--until-text", "", rom}, "--until-text takes some text, not \"\""},
        {{rom, "--until-text"}, "--until-text needs some text"},
        {{"--screenshot=", rom}, "--screenshot takes a file name, not \"\""},
        {{"--wav", "", rom}, "--wav takes a file name, not \"\""},
        {{"--jobs", "0", rom}, "--jobs takes a whole number from 1 up, not \"0\""},
        // With several ROMs each writes files named after it: two of one name would clash.
        {{"--screenshot", folder.path + "/shot.png", rom, rom},
         "--screenshot: " + rom + " and " + rom + " would both write " + folder.path + "/shot-headless.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ProgramRun run = headless(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "\nRun lumavox --headless --help for the options.\n");
    }
}

TEST(Headless, HelpPrintsTheUsage) {
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = headless({"--frames", "5", option, "--bogus"});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.out, Headless::usage()) << option;
        EXPECT_EQ(run.err, "") << option;
    }
    const std::string usage = Headless::usage();
    for (const char* word :
         {"--frames", "--press", "--input", "--screenshot", "--wav", "--expect ", "--expect-hash", "--hash",
          "--until-text", "--jobs", "--script", "--script-allow-io", "Exit status"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    // Every option of the table has its line, which starts with it, and
    // every one is an option the runner takes (a value follows or not).
    const std::vector<std::string> names = Headless::optionNames();
    for (const std::string& name : names) {
        EXPECT_TRUE(usage.find("\n  " + name + " ") != std::string::npos ||
                    usage.find("\n  " + name + "\n") != std::string::npos)
            << name;
        Headless::Options options;
        std::string error;
        Headless::parse({name}, options, error);
        EXPECT_EQ(error.find("Unknown option"), std::string::npos) << name << ": " << error;
    }
    // The lines fit a terminal of 80 columns.
    for (const std::string& line : Words::split(usage, '\n')) EXPECT_LE(line.size(), 80u) << line;
}

// --hash prints the checksum that the benchmark prints for the same ROM and
// frames; --expect-hash holds the run to it.
TEST(Headless, HashIsTheBenchmarksChecksumOfTheLastFrame) {
    const std::string rom = romPath("demo");
    const ProgramRun bench = process_support::runProgram(LUMAVOX_BENCH, {rom, "30"});
    const std::string key = "frame checksum: ";
    const size_t at = bench.out.find(key);
    ASSERT_NE(at, std::string::npos) << bench.out;
    const std::string hash = bench.out.substr(at + key.size(), 16);
    EXPECT_EQ(hash, hashText(ranFor(rom, 30)->frameChecksum()));

    const ProgramRun printed = headless({"--frames", "30", "--hash", rom});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, hash + "\n");
    EXPECT_EQ(printed.err, "");

    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& expected : {hash, "0x" + upper}) {
        const ProgramRun held = headless({"--frames", "30", "--expect-hash", expected, rom});
        EXPECT_EQ(held.status, 0) << expected;
        EXPECT_EQ(held.err, "") << expected;
    }
    const ProgramRun failed = headless({"--frames", "30", "--expect-hash", "1", rom});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Expected hash 0000000000000001, found " + hash + "\n");
}

// The PNG holds the frame the benchmark draws for the same ROM and frames.
TEST(Headless, ScreenshotIsTheLastFrame) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string rom = romPath("demo");
    const std::string path = folder.path + "/last.png";
    const ProgramRun run = headless({"--frames", "30", "--screenshot", path, rom});
    ASSERT_EQ(run.status, 0) << run.err;
    Machine machine(rom);
    ASSERT_TRUE(machine.runFrames(30));
    const file_support::Picture picture = file_support::readPng(path);
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.pixels, file_support::opaque(machine.comp.getBuffer()));
}

// The WAV file holds all the sound of the run, the samples the machine makes
// at 48000 Hz, and its tone has the pitch the program plays.
TEST(Headless, WavHoldsTheSoundOfTheRun) {
    constexpr int FRAMES = 70;
    constexpr int SETTLE_FRAMES = 10;  // the program sets up and the filters settle
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string rom = romPath("apu_pulse");
    const std::string path = folder.path + "/tone.wav";
    const ProgramRun run = headless({"--frames", std::to_string(FRAMES), "--wav", path, rom});
    ASSERT_EQ(run.status, 0) << run.err;

    Machine machine(rom);
    std::vector<int16_t> made;
    size_t settled = 0;
    for (int f = 0; f < FRAMES; f++) {
        ASSERT_TRUE(machine.runFrame());
        const std::vector<int16_t>& frame = machine.apu.getAudioBuffer();
        made.insert(made.end(), frame.begin(), frame.end());
        if (f + 1 == SETTLE_FRAMES) settled = made.size();
    }

    const std::vector<uint8_t> file = readBytes(path);
    ASSERT_EQ(file.size(), 44 + 2 * made.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(littleEndian(file, 4, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(littleEndian(file, 22, 2), 1u);      // mono
    EXPECT_EQ(littleEndian(file, 24, 4), 48000u);  // samples a second
    EXPECT_EQ(littleEndian(file, 34, 2), 16u);     // bits a sample
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(littleEndian(file, 40, 4), 2 * made.size());
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < file.size(); at += 2)
        samples.push_back(static_cast<int16_t>(littleEndian(file, at, 2)));
    EXPECT_EQ(samples, made);

    // Pulse 1 at timer period 111: 1789773 / (16 x 112) Hz.
    const double hz = 1789773.0 / (16.0 * 112);
    const std::vector<int16_t> tone(samples.begin() + static_cast<std::ptrdiff_t>(settled), samples.end());
    ASSERT_GE(tone.size(), 47000u);
    const double found = spectrum::strongestNear(tone, 48000.0, hz, 20);
    EXPECT_NEAR(found / hz, 1.0, 0.005) << "found " << found << " Hz";
}

// Several ROMs: a line each in the order given, then the count; the same
// lines whether they run one or two at a time.
TEST(Headless, SeveralRomsGetALineEachWhateverTheJobs) {
    const std::string pass = romPath("headless");
    const std::string demo = romPath("demo");
    const std::string pad = romPath("e2e_pad");
    const std::vector<std::string> roms = {pass, demo, "/no/such/game.nes", pad, pass};
    // The test program shows "Passed" in frame 21, $00 counting 22 frames; the others run all 30.
    const std::unique_ptr<Machine> passEnd = ranFor(pass, 22);
    const std::unique_ptr<Machine> demoEnd = ranFor(demo, 30);
    const std::unique_ptr<Machine> padEnd = ranFor(pad, 30);
    auto expected = [&](bool hash) {
        auto hashLine = [&](Machine& end, const std::string& rom) {
            return hash ? hashText(end.frameChecksum()) + "  " + rom + "\n" : "";
        };
        auto found = [](Machine& end) {
            char text[8];
            std::snprintf(text, sizeof text, "$%02X", end.bus.peek(0));
            return std::string(text);
        };
        const std::string passLines = hashLine(*passEnd, pass) + "PASS " + pass + "\n";
        return passLines + hashLine(*demoEnd, demo) + "FAIL " + demo +
               ": Text never appeared: Passed; Expected $0000=$16, found " + found(*demoEnd) + "\n" +
               "FAIL /no/such/game.nes: File not found: /no/such/game.nes\n" + hashLine(*padEnd, pad) +
               "FAIL " + pad + ": Text never appeared: Passed; Expected $0000=$16, found " + found(*padEnd) +
               "\n" + passLines + "2 passed, 3 failed\n";
    };

    for (bool hash : {false, true}) {
        std::vector<std::string> args = {"--frames", "30", "--until-text", "Passed", "--expect", "0=22"};
        if (hash) args.push_back("--hash");
        args.insert(args.end(), roms.begin(), roms.end());
        const ProgramRun one = headless(args);
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.out, expected(hash));
        EXPECT_EQ(one.err, "");
        args.insert(args.begin(), {"--jobs", "2"});
        SCOPED_TRACE(describe(args));
        const ProgramRun two = headless(args);
        EXPECT_EQ(two.status, one.status);
        EXPECT_EQ(two.out, one.out);
        EXPECT_EQ(two.err, one.err);
    }
}

// With several ROMs, --screenshot and --wav write a file for each, named
// after it.
TEST(Headless, SeveralRomsWriteFilesNamedAfterThem) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string demo = romPath("demo");
    const std::string pulse = romPath("apu_pulse");
    const ProgramRun run = headless({"--frames", "12", "--screenshot", folder.path + "/shot.png", "--wav",
                                     folder.path + "/sound.wav", demo, pulse});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "PASS " + demo + "\nPASS " + pulse + "\n2 passed, 0 failed\n");
    for (const std::string& rom : {demo, pulse}) {
        const std::string name = rom.substr(rom.rfind('/') + 1, rom.size() - rom.rfind('/') - 5);
        SCOPED_TRACE(name);
        Machine machine(rom);
        ASSERT_TRUE(machine.runFrames(12));
        EXPECT_EQ(file_support::readPng(folder.path + "/shot-" + name + ".png").pixels,
                  file_support::opaque(machine.comp.getBuffer()));
        EXPECT_GT(readBytes(folder.path + "/sound-" + name + ".wav").size(), 44u + 2 * 11 * 800);
    }
}

// --until-text ends once the frame showing the text is drawn, so that the
// screenshot shows it; the text is found with the tiles read as ASCII codes
// or as codes less 32 (tests/roms/until_text.s prints "Passed" one way in
// frame 20, "Done" the other in frame 30, in solid tiles).
TEST(Headless, UntilTextEndsOnceTheTextIsDrawn) {
    constexpr int TILE = 8;
    constexpr int COLUMN = 2;
    struct Case {
        std::string text;
        int row;
        int frames;  // what $00 counts at the end
    };
    const Case cases[] = {{"Passed", 4, 22}, {"Done", 8, 32}};
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const Case& c : cases) {
        const std::string path = folder.path + "/" + c.text + ".png";
        const std::vector<std::string> args = {
            "--until-text", c.text, "--expect",           "0=" + std::to_string(c.frames),
            "--screenshot", path,   romPath("until_text")};
        SCOPED_TRACE(describe(args));
        const ProgramRun run = headless(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const file_support::Picture picture = file_support::readPng(path);
        ASSERT_EQ(picture.error, "");
        const uint32_t backdrop = picture.pixels[0];
        auto pixel = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y * picture.width + x)]; };
        int drawn = 0;
        const int left = COLUMN * TILE;
        const int right = left + static_cast<int>(c.text.size()) * TILE;
        for (int y = c.row * TILE; y < (c.row + 1) * TILE; y++)
            for (int x = left; x < right; x++) drawn += pixel(x, y) != backdrop;
        EXPECT_EQ(drawn, (right - left) * TILE) << "pixels of the text drawn";
        EXPECT_EQ(pixel(right, c.row * TILE), backdrop);
    }
}

// SIGINT or SIGTERM stops a run at a frame's end: the WAV file holds every
// sample of the frames run, its header says so, the screenshot and the
// state are written, and the program ends by the signal.
// What is no regular file is never read (a FIFO with no writer would hold
// the run for ever) and never replaced by a file (a device is written,
// and a folder refused).
TEST(Headless, FilesThatAreNoRegularFilesAreNeitherWaitedOnNorReplaced) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string rom = romPath("reset_vector");
    const std::string notRegular = "Not a regular file: " + fifo + "\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{fifo}, 3, notRegular},
        {{"--load-state", fifo, rom}, 3, notRegular},
        {{"--replay", fifo, rom}, 3, notRegular},
        {{"--input", fifo, rom}, 2, notRegular + "Run lumavox --headless --help for the options.\n"},
        {{"--screenshot", folder.path, rom}, 1, "Cannot write " + folder.path + ": Not a regular file\n"},
        {{"--state", fifo, rom}, 1, "Cannot write " + fifo + ": No such device or address\n"},
        {{"--wav", "/dev/null", rom}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ProgramRun run = headless(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    }
    if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const ProgramRun full = headless({"--state", "/dev/full", rom});
    EXPECT_EQ(full.err, "Cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A ROM cut short runs, with zeros for what is missing, and a line on
// standard error says so; a CPU that jams makes frames without sound, and
// the WAV file holds the header alone.
TEST(Headless, AShortRomIsToldAndAJammedOneWritesAnEmptyWav) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::vector<uint8_t> image = readBytes(romPath("reset_vector"));
    image.resize(image.size() - 100);
    const std::string shortRom = folder.path + "/short.nes";
    std::ofstream(shortRom, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const ProgramRun cut = headless({"--frames", "2", shortRom});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.err, "ROM shorter than its header: 100 bytes missing (filled with zeros)\n");

    const std::string wav = folder.path + "/jammed.wav";
    const ProgramRun jammed = headless({"--frames", "10", "--wav", wav, romPath("cpu_jam")});
    EXPECT_EQ(jammed.status, 0) << jammed.err;
    const std::vector<uint8_t> file = readBytes(wav);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(littleEndian(file, 40, 4), 0u);
}

TEST(Headless, ASignalFinishesTheFilesOfTheRun) {
    using namespace std::chrono_literals;
    const std::string rom = romPath("apu_pulse");
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ScratchFolder folder;
        ASSERT_FALSE(folder.path.empty());
        const std::string wav = folder.path + "/sound.wav";
        const std::string shot = folder.path + "/shot.png";
        const std::string state = folder.path + "/end.state";
        process_support::StartedProgram program(
            LUMAVOX_BINARY, {"--headless", "--frames", "100000000", "--wav", wav, "--screenshot", shot,
                             "--state", state, rom});
        ASSERT_TRUE(program.started());
        // Stopped once some sound is written: a second's, at most a minute's
        // wait. The file grows beside its place until the run ends.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto written = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(wav + ".part", error);
            return error ? 0 : size;
        };
        while (written() < 44 + 2 * 48000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        program.signal(signal);
        const ProgramRun run = program.finish();
        EXPECT_TRUE(WIFSIGNALED(program.waitStatus) && WTERMSIG(program.waitStatus) == signal)
            << "wait status " << program.waitStatus;
        EXPECT_EQ(run.out, "");
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        const std::string prefix = "Stopped by " + name + " before frame ";
        ASSERT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
        const int frames = std::stoi(run.err.substr(prefix.size()));
        EXPECT_EQ(run.err, prefix + std::to_string(frames) + "\n");

        // The sound of exactly those frames.
        Machine machine(rom);
        size_t samples = 0;
        for (int f = 0; f < frames; f++) {
            ASSERT_TRUE(machine.runFrame());
            samples += machine.apu.getAudioBuffer().size();
        }
        const std::vector<uint8_t> file = readBytes(wav);
        ASSERT_GE(file.size(), 44u + 2 * 48000);
        EXPECT_EQ(file.size(), 44 + 2 * samples);
        EXPECT_EQ(littleEndian(file, 4, 4), file.size() - 8);
        EXPECT_EQ(littleEndian(file, 40, 4), file.size() - 44);
        // The last frame's picture and state.
        EXPECT_EQ(file_support::readPng(shot).pixels, file_support::opaque(machine.comp.getBuffer()));
        Machine loaded(rom);
        ASSERT_EQ(StateKeeper::loadFile(loaded, state), StateLoad::LOADED);
        EXPECT_EQ(loaded.cpu.getCycles(), machine.cpu.getCycles());
    }
}

// The public test ROMs print their verdicts as text; those that pass today
// show "Passed" well within their 40 seconds.
TEST(Headless, UntilTextFindsThePublicTestRomsVerdicts) {
    const std::string shared = testing_support::sharedRomDir();
    if (shared.empty()) GTEST_SKIP() << "the public test ROMs (../shared/roms) are absent";
    std::vector<std::string> args = {"--frames", "2400", "--until-text", "Passed", "--jobs", "2"};
    std::string expected;
    for (const char* name : {"1-len_ctr", "2-len_table", "3-irq_flag", "7-dmc_basics", "8-dmc_rates"}) {
        args.push_back(shared + "/timing/apu_test/" + name + ".nes");
        expected += "PASS " + args.back() + "\n";
    }
    const ProgramRun run = headless(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected + "5 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
}

// The press language's words for the console's buttons: "power" is the
// power switched off and on, as it always was here (power on, then reset),
// "poweron" and "powercycle" are the movies' words.
TEST(Headless, ConsoleButtonWords) {
    const std::pair<const char*, Movie::Button> words[] = {
        {"7:reset", Movie::RESET},
        {"7:power", Movie::POWER_CYCLE},
        {"7:POWERON", Movie::POWER},
        {"7:powercycle", Movie::POWER_CYCLE},
    };
    for (const auto& [press, button] : words) {
        Headless::Options options;
        std::string error;
        ASSERT_TRUE(Headless::parse({"--press", press, "game.nes"}, options, error))
            << press << ": " << error;
        ASSERT_EQ(options.presses.size(), 1u);
        EXPECT_EQ(options.presses[0].frame, 7) << press;
        EXPECT_EQ(options.presses[0].console, button) << press;
    }
}

// The turbo buttons' words: they combine with the pad's buttons, in any
// case, and are no console button's.
TEST(Headless, TurboButtonWords) {
    const struct {
        const char* press;
        uint8_t buttons;
        uint8_t turbo;
        int count;
    } words[] = {
        {"7:turboa", 0x00, 0x01, 1},          {"7:TurboB:30", 0x00, 0x02, 30},
        {"7:turboa+turbob:2", 0x00, 0x03, 2}, {"7:a+turbob+RIGHT", 0x81, 0x02, 1},
        {"7:turboa+a", 0x01, 0x01, 1},
    };
    for (const auto& w : words) {
        Headless::Options options;
        std::string error;
        ASSERT_TRUE(Headless::parse({"--press", w.press, "game.nes"}, options, error))
            << w.press << ": " << error;
        ASSERT_EQ(options.presses.size(), 1u);
        EXPECT_EQ(options.presses[0].frame, 7) << w.press;
        EXPECT_EQ(options.presses[0].buttons, w.buttons) << w.press;
        EXPECT_EQ(options.presses[0].turbo, w.turbo) << w.press;
        EXPECT_EQ(options.presses[0].count, w.count) << w.press;
        EXPECT_EQ(options.presses[0].console, Movie::NO_BUTTON) << w.press;
        EXPECT_EQ(options.turboRate, Turbo::DEFAULT_RATE);
    }
    for (const char* press :
         {"7:turbo", "7:turboc", "7:turbo+a", "7:turboa+", "7:turboa+reset", "7:turbo a"}) {
        Headless::Options options;
        std::string error;
        EXPECT_FALSE(Headless::parse({"--press", press, "game.nes"}, options, error)) << press;
        EXPECT_EQ(error, "--press takes FRAME:BUTTONS[:COUNT], not \"" + std::string(press) + "\"");
    }
    for (const auto& [rate, taken] : {std::pair{"5", 5}, std::pair{"30", 30}, std::pair{"17", 17}}) {
        Headless::Options options;
        std::string error;
        EXPECT_TRUE(Headless::parse({"--turbo-rate", rate, "game.nes"}, options, error))
            << rate << ": " << error;
        EXPECT_EQ(options.turboRate, taken);
    }
    for (const char* rate : {"4", "31", "0", "-15", "15.5", "fast", ""}) {
        Headless::Options options;
        std::string error;
        EXPECT_FALSE(Headless::parse({"--turbo-rate", rate, "game.nes"}, options, error)) << rate;
        EXPECT_EQ(error, "--turbo-rate takes a whole number from 5 to 30, not \"" + std::string(rate) + "\"");
    }
}

// Turbo held presses its button at its rate, over the machine's frames:
// netplay_pads.s counts in $00 the frames in which a button is down that
// was up the frame before. Frame 12 falls in a released half at every
// rate below, so each press held from there counts whole.
TEST(Headless, TurboButtonsPressAtTheirRate) {
    const std::string rom = romPath("netplay_pads");
    const struct {
        std::vector<std::string> args;
        int presses;
    } cases[] = {
        // 60 frames, a second less 2 ms: 15 presses at 15 a second.
        {{"--press", "12:turboa:60"}, 15},
        {{"--press", "12:turbob:60"}, 15},
        {{"--faithful", "--press", "12:turboa:60"}, 15},
        // Both fire together: one press a time.
        {{"--press", "12:turboa+turbob:60"}, 15},
        // B held throughout is one press more, as it goes down.
        {{"--press", "12:b+turboa:60"}, 16},
        // 300 frames, 4.99 seconds: 150 at 30 (none lost by the game).
        {{"--turbo-rate", "30", "--press", "12:turboa:300"}, 150},
        // 600 frames, 9.98 seconds: 50 at 5.
        {{"--turbo-rate", "5", "--press", "12:turbob:600"}, 50},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        const std::string want = std::to_string(c.presses % 256);
        for (const std::string& more :
             {std::string("--frames"), std::string("700"), std::string("--expect"), "0=" + want, rom})
            args.push_back(more);
        SCOPED_TRACE(describe(args));
        const ProgramRun run = headless(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// The console's reset and power buttons in the press language, cheats from
// the start, and expectations of addresses that nothing on the cartridge
// answers. headless.s counts frames in $00 from its reset code on;
// cheat_target.s copies $C000 ($11) to $00 and $C001 ($22) to $01, and has
// no cartridge RAM.
TEST(Headless, ConsoleButtonsCheatsAndUnmappedAddresses) {
    const std::string rom = romPath("headless");
    const std::string cheatRom = romPath("cheat_target");
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string input =
        writeText(folder.path + "/presses.txt", "2:a\n20:RESET   # as a test ROM asks\n25:b\n");
    const std::string unmapped =
        "--expect $6000: this cartridge has nothing at $6000 (no RAM there), so a read "
        "there always answers 0\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        // A reset as frame 20 begins: the count starts again, 10 frames to go.
        {{"--frames", "30", "--press", "20:reset", "--expect", "0=10", rom}, 0, ""},
        // The reset code forgets the buttons seen ($02) before it: B alone stays.
        {{"--frames", "30", "--input", input, "--expect", "0=10", "--expect", "2=2", rom}, 0, ""},
        {{"--frames", "30", "--press", "20:power", "--expect", "0=10", rom}, 0, ""},
        {{"--frames", "30", "--press", "0:reset", "--press", "29:Power", "--expect", "0=1", rom}, 0, ""},
        {{"--frames", "30", "--press", "20:poweron", "--expect", "0=10", rom}, 0, ""},
        {{"--frames", "30", "--press", "20:PowerCycle", "--expect", "0=10", rom}, 0, ""},
        // Cheats, a compare code among them, from the first instruction on.
        {{"--frames", "1", "--cheat", "C000=99", "--cheat", "YYEGPAZZ", "--expect", "0=0x99", "--expect",
          "1=0x77", cheatRom},
         0,
         ""},
        {{"--frames", "1", "--cheat", "opagae", "--expect", "0=0x99", "--expect", "1=0x22", cheatRom}, 0, ""},
        // Nothing answers at $6000 without cartridge RAM (nor at $4020-$5FFF
        // on any board here): such an expectation would always pass on 0,
        // so it is refused before the run.
        {{"--expect", "0x6000=0", cheatRom}, 2, unmapped},
        {{"--expect", "0=0", "--expect", "0x7FFF=0x80", cheatRom},
         2,
         "--expect $7FFF: this cartridge has nothing at $7FFF (no RAM there), so a read there always answers "
         "0\n"},
        {{"--expect", "0x5000=0", rom},
         2,
         "--expect $5000: this cartridge has nothing at $5000 (no RAM there), so a read there always answers "
         "0\n"},
        {{"--frames", "30", "--expect", "0x6000=0", "--expect", "0x4017=0", rom}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const ProgramRun run = headless(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }

    // With several ROMs the refused one fails its line, and the others run.
    const ProgramRun several = headless({"--expect", "0x6000=0", rom, cheatRom});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.out, "PASS " + rom + "\nFAIL " + cheatRom + ": " +
                               unmapped.substr(0, unmapped.size() - 1) + "\n1 passed, 1 failed\n");

    // Bad codes and console buttons with a count are usage errors.
    const std::string cheatUsage =
        "--cheat takes a cheat code: six or eight letters, or ADDR=VALUE[?COMPARE] in hexadecimal, not ";
    const std::pair<std::vector<std::string>, std::string> usageErrors[] = {
        {{"--cheat", "SXIOPB", rom}, cheatUsage + "\"SXIOPB\""},
        {{"--cheat", "7FFF=00", rom}, cheatUsage + "\"7FFF=00\""},
        {{"--press", "5:reset:2", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:reset:2\""},
        {{"--press", "5:reset+a", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:reset+a\""},
        {{"--press", "5:powercycle:2", rom}, "--press takes FRAME:BUTTONS[:COUNT], not \"5:powercycle:2\""},
    };
    for (const auto& [args, message] : usageErrors) {
        SCOPED_TRACE(describe(args));
        const ProgramRun run = headless(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, message + "\nRun lumavox --headless --help for the options.\n");
    }
}

// --no-skip runs every instruction of the loops a program waits in: the
// WAV file, the state file and the hash are the same byte for byte, on
// both machines, with presses and a reset among the frames.
TEST(Headless, NoSkipWritesTheSameFiles) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const char* name : {"demo", "idle_loops", "e2e_sound"}) {
        for (const bool faithful : {false, true}) {
            std::vector<std::vector<uint8_t>> files[2];
            std::string hashes[2];
            for (const bool skipping : {true, false}) {
                const std::string stem = folder.path + "/" + name + (skipping ? "-skip" : "-run");
                std::vector<std::string> args = {"--frames",    "240",       "--press",       "30:right:60",
                                                 "--press",     "150:reset", "--hash",        "--wav",
                                                 stem + ".wav", "--state",   stem + ".state", romPath(name)};
                if (faithful) args.push_back("--faithful");
                if (!skipping) args.push_back("--no-skip");
                SCOPED_TRACE(describe(args));
                const ProgramRun run = headless(args);
                ASSERT_EQ(run.status, 0) << run.err;
                hashes[skipping] = run.out;
                files[skipping] = {readBytes(stem + ".wav"), readBytes(stem + ".state")};
                EXPECT_GT(files[skipping][0].size(), 44u);
            }
            EXPECT_EQ(hashes[0], hashes[1]);
            EXPECT_EQ(files[0][0], files[1][0]) << name << ": the WAV files differ";
            EXPECT_EQ(files[0][1], files[1][1]) << name << ": the state files differ";
        }
    }
}
