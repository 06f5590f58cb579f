// The pitfalls report: each kind on a small program that shows it, the
// demo and a clean program that show none, and the runner's --pitfalls.

#include "debug/pitfalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/headless.h"
#include "machine/machine.h"
#include "process_support.h"
#include "test_support.h"

using testing_support::labelPath;
using testing_support::romPath;

namespace {

// The kinds the detector reports on the ROM, run from power-on for `frames`
// frames with the pad's buttons held, and its labels.
struct Detected {
    std::vector<PitfallDetector::Report> reports;
    Labels labels;
};

Detected detect(const std::string& rom, uint8_t pad, int frames) {
    Machine machine(romPath(rom));
    PitfallDetector detector(machine);
    Detected detected;
    detected.labels.load(labelPath(rom));
    for (int f = 0; f < frames; f++) {
        machine.controller1.setState(pad);
        EXPECT_TRUE(detector.runFrame()) << rom << " frame " << f;
    }
    detected.reports = detector.reports();
    return detected;
}

constexpr uint8_t A = 0x01, B = 0x02, SELECT = 0x04, START = 0x08, UP = 0x10, DOWN = 0x20, LEFT = 0x40,
                  RIGHT = 0x80;

}  // namespace

// Each kind, on a program that shows it at a labelled instruction (or, for
// the kinds a test program of the machine's shows, there).
TEST(Pitfalls, EachKindOnAProgramThatShowsIt) {
    struct Case {
        PitfallDetector::Kind kind;
        const char* rom;
        uint8_t pad;
        int frames;
        const char* where;  // the label of the instruction reported, or null
        bool alone;         // the only kind the run shows
    };
    const Case cases[] = {
        {PitfallDetector::UNWRITTEN_RAM, "debug_target", 0, 2, nullptr, false},
        {PitfallDetector::VRAM_WRITE_WHILE_RENDERING, "pitfalls", A, 6, "vram_write", true},
        {PitfallDetector::SCROLL_NOT_SET, "pitfalls", B, 6, "left_address", true},
        {PitfallDetector::WARM_UP_WRITE, "headless", 0, 6, nullptr, true},
        {PitfallDetector::PPU_TOO_EARLY, "ppu_early", 0, 6, "early_write", true},
        {PitfallDetector::SPRITE_OVERFLOW, "pitfalls", SELECT, 6, "dma", true},
        {PitfallDetector::OAM_DMA_OFFSET, "pitfalls", START, 6, "dma_offset", true},
        {PitfallDetector::NMI_REENTERED, "pitfalls", UP, 6, "spin", true},
        {PitfallDetector::DMC_PAD_READ, "pitfalls", DOWN, 6, "pad_read", true},
        {PitfallDetector::NMI_ENABLED_IN_VBLANK, "pitfalls", LEFT, 6, "enable_nmi", true},
        {PitfallDetector::IRQ_NOT_TAKEN, "pitfalls", A | B, 6, "irq_wait", true},
        {PitfallDetector::UNOFFICIAL_OPCODE, "cpu_unstable", 0, 2, nullptr, true},
        {PitfallDetector::BRK_RUN, "cpu_brk", 0, 2, nullptr, false},
        {PitfallDetector::JAM_RUN, "cpu_jam", 0, 2, nullptr, false},
        {PitfallDetector::STACK_WRAP, "pitfalls", RIGHT, 6, "push", true},
    };
    static_assert(std::size(cases) == PitfallDetector::KIND_COUNT, "a case for each kind");
    for (const Case& c : cases) {
        SCOPED_TRACE(PitfallDetector::KINDS[c.kind].name);
        const Detected detected = detect(c.rom, c.pad, c.frames);
        const auto found = std::find_if(detected.reports.begin(), detected.reports.end(),
                                        [&](const PitfallDetector::Report& r) { return r.kind == c.kind; });
        ASSERT_NE(found, detected.reports.end());
        if (c.where) {
            EXPECT_EQ(found->pc, detected.labels.find(c.where));
        }
        if (c.alone) {
            for (const PitfallDetector::Report& report : detected.reports)
                EXPECT_EQ(report.kind, c.kind) << PitfallDetector::line(report, detected.labels);
        }
    }
}

// The demo, played, and the clean start of the pitfalls program show none.
TEST(Pitfalls, CleanProgramsShowNone) {
    for (const auto& [rom, pad] :
         {std::pair{"demo", RIGHT | A}, std::pair{"demo", 0}, std::pair{"pitfalls", 0}}) {
        SCOPED_TRACE(rom);
        const Detected detected = detect(rom, static_cast<uint8_t>(pad), 300);
        for (const PitfallDetector::Report& report : detected.reports)
            ADD_FAILURE() << PitfallDetector::line(report, detected.labels);
    }
}

// Each kind once at each place, however often the program goes there; the
// frames the detector runs are the machine's own.
TEST(Pitfalls, OnceAPlaceAndTheSameFrames) {
    const Detected detected = detect("debug_target", 0, 30);
    EXPECT_EQ(detected.reports.size(), 1u);
    Machine watched(romPath("demo"));
    Machine plain(romPath("demo"));
    PitfallDetector detector(watched);
    for (int f = 0; f < 60; f++) {
        watched.controller1.setState(RIGHT);
        plain.controller1.setState(RIGHT);
        ASSERT_TRUE(detector.runFrame());
        ASSERT_TRUE(plain.runFrame());
    }
    EXPECT_EQ(watched.frameChecksum(), plain.frameChecksum());
    EXPECT_EQ(watched.cpu.getCycles(), plain.cpu.getCycles());
}

// lumavox --headless --pitfalls: a line each on standard output, status 1
// when there was one; --pitfalls-ignore accepts a kind.
TEST(Pitfalls, TheRunnersReport) {
    const std::string rom = romPath("pitfalls");
    const std::string pointer = std::string("\n") + Headless::HELP_POINTER + "\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--pitfalls", "--frames", "6", "--press", "0:right:6", rom},
         1,
         "Frame 1, $C113 push: the stack pointer wrapped from $00 to $FF: a push below $0100 or a pull above "
         "$01FF [stack-wrap]\n",
         ""},
        {{"--pitfalls", "--pitfalls-ignore", "stack-wrap", "--frames", "6", "--press", "0:right:6", rom},
         0,
         "",
         ""},
        {{"--pitfalls", "--frames", "6", rom}, 0, "", ""},
        {{"--pitfalls", "--pitfalls-ignore", "nothing", rom},
         2,
         "",
         "--pitfalls-ignore takes the name of a kind of pitfall (--pitfalls lists them: the name in "
         "brackets), "
         "not \"nothing\"" +
             pointer},
        {{"--pitfalls-ignore", "brk", rom}, 2, "", "--pitfalls-ignore is for --pitfalls" + pointer},
        {{"--pitfalls", rom, rom}, 2, "", "--pitfalls runs one ROM, without --script" + pointer},
        {{"--pitfalls", "--faithful", rom},
         2,
         "",
         "No pitfalls on the faithful machine: the report runs on the line machine" + pointer},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--headless");
        const process_support::ProgramRun run = process_support::runProgram(LUMAVOX_BINARY, args);
        EXPECT_EQ(run.status, c.status) << args[2];
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}
