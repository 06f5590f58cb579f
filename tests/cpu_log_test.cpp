// The instruction trace: the exact text of a line, and when "cpu.log" is
// written, emptied or left alone. Each test runs in its own empty working
// directory, where the trace file lands.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpu_harness.h"

using namespace cpu_harness;

namespace {

// Compares the text the CPU appends to "cpu.log" with whole expected lines, and checks when that
// file is written, emptied or left alone. The layout test runs one instruction per table row on a
// fresh machine, with registers and cycle count planted through CPUTestAccess. The other tests run
// short programs and look at the file between calls to clock(), reset() and powerOn(). Tracing has
// to be switched on before the clock() whose line is wanted, and the file is looked up by its
// relative name, so the working directory must be set up first.
struct TraceLineCase {
    const char* name;
    // May hold more bytes than the instruction uses: NOP is followed by 0x11 and 0x22, which must
    // not show up in the printed bytes.
    std::vector<uint8_t> code;  // at $0200
    uint8_t a, x, y, p, s;
    int32_t cycles;
    const char* line;
};

const TraceLineCase TRACE_LINE_CASES[] = {
    {"three bytes at start-up",
     {0x4C, 0xF5, 0xC5},
     0x00,
     0x00,
     0x00,
     0x24,
     0xFA,
     7,
     "0200 4C F5 C5 JMP a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"one byte, seven blanks",
     {0xEA, 0x11, 0x22},
     0x00,
     0x00,
     0x00,
     0x24,
     0xFA,
     7,
     "0200 EA       NOP a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"two bytes, four blanks",
     {0xA9, 0x00, 0x22},
     0x00,
     0x00,
     0x00,
     0x24,
     0xFA,
     7,
     "0200 A9 00    LDA a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"registers in hex, status bits from N down to C",
     {0xE8},
     0xAB,
     0x0C,
     0xFF,
     0xC3,
     0x01,
     123456,
     "0200 E8       INX a:AB x:0C y:FF p:11000011 sp:01 cyc:123456"},
    {"negative cycle count",
     {0xEA},
     0,
     0,
     0,
     0x24,
     0xFA,
     -5,
     "0200 EA       NOP a:00 x:00 y:00 p:00100100 sp:FA cyc:-5"},
    {"USBC prints USB",
     {0xEB, 0x01},
     0,
     0,
     0,
     0x24,
     0xFA,
     7,
     "0200 EB 01    USB a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"ANC2 prints ANC",
     {0x2B, 0x01},
     0,
     0,
     0,
     0x24,
     0xFA,
     7,
     "0200 2B 01    ANC a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"JAM", {0x92}, 0, 0, 0, 0x24, 0xFA, 7, "0200 92       JAM a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"$F2 is a one-byte NOP",
     {0xF2, 0x01},
     0,
     0,
     0,
     0x24,
     0xFA,
     7,
     "0200 F2       NOP a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
    {"indirect jump, three bytes",
     {0x6C, 0x00, 0x03},
     0,
     0,
     0,
     0x24,
     0xFA,
     7,
     "0200 6C 00 03 JMP a:00 x:00 y:00 p:00100100 sp:FA cyc:7"},
};

}  // namespace

TEST(CpuLog, LineLayout) {
    for (const TraceLineCase& c : TRACE_LINE_CASES) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, because lines are appended: with a shared one, the second
        // row would find two lines and the comparison with a single line would fail.
        ScopedWorkDir workDir;
        RamMachine m;
        for (size_t i = 0; i < c.code.size(); i++)
            m.bus.write(static_cast<uint16_t>(PROGRAM_START + i), c.code[i]);
        CPUTestAccess::setA(m.cpu, c.a);
        CPUTestAccess::setX(m.cpu, c.x);
        CPUTestAccess::setY(m.cpu, c.y);
        CPUTestAccess::setP(m.cpu, c.p);
        CPUTestAccess::setS(m.cpu, c.s);
        CPUTestAccess::setCycles(m.cpu, c.cycles);
        m.cpu.enableLogging(true);
        m.cpu.clock();
        EXPECT_EQ(readLines("cpu.log"), std::vector<std::string>{c.line});
    }
}

TEST(CpuLog, EachLineShowsTheStateBeforeItsInstruction) {
    ScopedWorkDir workDir;
    RamMachine m;
    // LDX #1; LDA $04FF,X (crosses a page: 5); BNE -128 (taken into another page: 4); NOP at $0187.
    m.load(PROGRAM_START, {0xA2, 0x01, 0xBD, 0xFF, 0x04, 0xD0, 0x80});
    m.load(0x0187, {0xEA});
    // $04FF + X = $0500, so LDA loads 0x80. That sets N and leaves Z clear, which makes BNE branch
    // and turns p from 00100100 into 10100100 on the next line.
    m.bus.write(0x0500, 0x80);
    m.cpu.enableLogging(true);
    for (int i = 0; i < 4; i++) m.cpu.clock();
    // Each cyc is the previous one plus the cost of the instruction above it: 7 + 2 = 9, 9 + 5 =
    // 14, 14 + 4 = 18. The branch target is $0207 - 128 = $0187.
    EXPECT_EQ(readLines("cpu.log"), (std::vector<std::string>{
                                        "0200 A2 01    LDX a:00 x:00 y:00 p:00100100 sp:FA cyc:7",
                                        "0202 BD FF 04 LDA a:00 x:01 y:00 p:00100100 sp:FA cyc:9",
                                        "0205 D0 80    BNE a:80 x:01 y:00 p:10100100 sp:FA cyc:14",
                                        "0187 EA       NOP a:80 x:01 y:00 p:10100100 sp:FA cyc:18",
                                    }));
}

TEST(CpuLog, BytesAfterFFFFComeFromTheStartOfMemory) {
    ScopedWorkDir workDir;
    RamMachine m;
    // $FFFF holds the IRQ vector's high byte, $03: SLO ($nn,X), two bytes.
    m.bus.write(0x0000, 0x44);
    // Lies just past the two-byte instruction, so 55 must stay out of the line.
    m.bus.write(0x0001, 0x55);
    CPUTestAccess::setPC(m.cpu, 0xFFFF);
    m.cpu.enableLogging(true);
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log"),
              std::vector<std::string>{"FFFF 03 44    SLO a:00 x:00 y:00 p:00100100 sp:FA cyc:7"});
}

TEST(CpuLog, LinesAreAppendedAndPowerOnEmptiesTheFile) {
    ScopedWorkDir workDir;
    RamMachine m;
    m.load(PROGRAM_START, {0xEA, 0xEA, 0xEA});
    m.cpu.enableLogging(true);
    m.cpu.clock();
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log").size(), 2u);

    m.cpu.reset();  // leaves the trace alone
    EXPECT_EQ(readLines("cpu.log").size(), 2u);
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log").size(), 3u);

    m.cpu.powerOn();
    // Checked first because file_size throws when the file does not exist; an emptied trace is
    // still a file.
    ASSERT_TRUE(std::filesystem::exists("cpu.log"));
    EXPECT_EQ(std::filesystem::file_size("cpu.log"), 0u);
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log"),
              std::vector<std::string>{"0200 EA       NOP a:00 x:00 y:00 p:00100100 sp:FD cyc:7"});
}

TEST(CpuLog, OffByDefaultAndOffMeansNoFileAtAll) {
    ScopedWorkDir workDir;
    {
        // The inner scope closes the stream, so the text is on disk before the CPU exists.
        std::ofstream old("cpu.log");
        old << "kept\n";
    }
    RamMachine m;  // powers on and resets with the trace off
    m.load(PROGRAM_START, {0xEA, 0xEA});
    m.cpu.clock();
    m.cpu.powerOn();
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log"), std::vector<std::string>{"kept"});

    // Switching the trace on and off again with no instruction in between must not touch the old
    // content either.
    m.cpu.enableLogging(true);
    m.cpu.enableLogging(false);
    m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log"), std::vector<std::string>{"kept"});
}

TEST(CpuLog, AJammedCpuWritesNothing) {
    ScopedWorkDir workDir;
    RamMachine m;
    m.load(PROGRAM_START, {0x02});
    m.cpu.enableLogging(true);
    m.cpu.clock();
    // The JAM opcode itself is traced, which gives the one line; these further calls find the CPU
    // halted and add none.
    for (int i = 0; i < 5; i++) m.cpu.clock();
    EXPECT_EQ(readLines("cpu.log").size(), 1u);
}

TEST(CpuLog, AnUnwritableTraceIsSkippedSilently) {
    ScopedWorkDir workDir;
    // A directory in the trace file's place cannot be opened for writing, even by root.
    std::filesystem::create_directory("cpu.log");
    RamMachine m;
    m.load(PROGRAM_START, {0xA9, 0x42, 0xE8});
    m.cpu.enableLogging(true);
    // Covers the emptying of the file as well as the appending, and both must fail without
    // stopping the program: LDA #$42 and INX still take effect.
    m.cpu.powerOn();
    m.cpu.clock();
    m.cpu.clock();
    EXPECT_EQ(m.cpu.getA(), 0x42);
    EXPECT_EQ(m.cpu.getX(), 0x01);
    EXPECT_TRUE(std::filesystem::is_directory("cpu.log"));
    EXPECT_TRUE(std::filesystem::is_empty("cpu.log"));
}
