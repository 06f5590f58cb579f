// The CPU: start-up state, memory and stack, flags, addressing and cycle
// costs, interrupts and the jammed state. Single instructions run from work
// RAM ($0200) on a machine whose vectors point there; the assembled programs
// in tests/roms/cpu_*.s cover what needs a whole program.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "cpu_harness.h"
#include "test_support.h"

using namespace testing_support;
using namespace cpu_harness;

namespace {

// Status bits.
constexpr uint8_t FC = 0x01, FZ = 0x02, FI = 0x04, FD = 0x08, FB = 0x10, FU = 0x20, FV = 0x40, FN = 0x80;

constexpr uint8_t RIGHT = 0x5A;  // planted where the 6502 looks
constexpr uint8_t DECOY = 0xA5;  // planted where a wrong carry would look

// One address and byte, used both for memory planted before a run and for memory expected after
// it.
struct Poke {
    uint16_t addr;
    uint8_t val;
};

// GoogleTest builds a new fixture for each TEST_F, so every such test starts from the start-up
// state. The table-driven tests below still make their own machine for each row, since one fixture
// serves the whole loop.
struct CpuTest : ::testing::Test {
    RamMachine m;
    // Refers into m, so m has to stay declared above it: members are initialised in declaration
    // order.
    CPU& cpu = m.cpu;

    // Leaves S, the program counter and the cycle count as they are; tests that depend on those
    // set them separately.
    void setRegisters(uint8_t a, uint8_t x, uint8_t y, uint8_t p) {
        CPUTestAccess::setA(cpu, a);
        CPUTestAccess::setX(cpu, x);
        CPUTestAccess::setY(cpu, y);
        CPUTestAccess::setP(cpu, p);
    }
    void poke(const std::vector<Poke>& pokes) {
        for (const Poke& p : pokes) m.bus.write(p.addr, p.val);
    }
    void expectMemory(const std::vector<Poke>& pokes) {
        for (const Poke& p : pokes) EXPECT_EQ(m.bus.read(p.addr), p.val) << "at $" << std::hex << p.addr;
    }
};

}  // namespace

// ---- Start-up ----

TEST_F(CpuTest, PowerOnThenResetIsTheStartUpState) {
    EXPECT_EQ(cpu.getA(), 0);
    EXPECT_EQ(cpu.getX(), 0);
    EXPECT_EQ(cpu.getY(), 0);
    // 0x24 is FU | FI: interrupts disabled and the unused bit set.
    EXPECT_EQ(cpu.getP(), 0x24);
    // Power on leaves 0xFD and the reset after it takes 3 away: 0xFD - 3 = 0xFA.
    EXPECT_EQ(cpu.getS(), 0xFA);
    EXPECT_EQ(cpu.getCycles(), 7);
    EXPECT_EQ(cpu.getPC(), PROGRAM_START);
    EXPECT_FALSE(cpu.isJammed());
}

TEST_F(CpuTest, PowerOnAloneLeavesTheStackAtFD) {
    // Dirties the registers first, so that the zeros and 0x24 below can come only from powerOn().
    setRegisters(1, 2, 3, 0xFF);
    cpu.powerOn();
    EXPECT_EQ(cpu.getS(), 0xFD);
    EXPECT_EQ(cpu.getP(), 0x24);
    EXPECT_EQ(cpu.getA(), 0);
    EXPECT_EQ(cpu.getCycles(), 7);
}

TEST_F(CpuTest, ResetDropsTheStackBy3SetsIClearsDAndKeepsTheRest) {
    // Low enough for the drop by 3 to wrap: 0x01 - 3 = 0xFE in eight bits.
    CPUTestAccess::setS(cpu, 0x01);
    setRegisters(0x11, 0x22, 0x33, FN | FV | FU | FD | FZ | FC);
    CPUTestAccess::setCycles(cpu, 1234);
    CPUTestAccess::setPC(cpu, 0x0345);
    cpu.reset();
    EXPECT_EQ(cpu.getS(), 0xFE);
    EXPECT_EQ(cpu.getP(), FN | FV | FU | FI | FZ | FC);
    EXPECT_EQ(cpu.getA(), 0x11);
    EXPECT_EQ(cpu.getX(), 0x22);
    EXPECT_EQ(cpu.getY(), 0x33);
    EXPECT_EQ(cpu.getCycles(), 7);
    EXPECT_EQ(cpu.getPC(), PROGRAM_START);
    // With S at 0x01, three real pushes would go to $0101, $0100 and, after the wrap, $01FF.
    EXPECT_EQ(m.bus.read(0x01FF), 0) << "reset writes nothing to the stack";
}

// ---- Memory and stack ----

TEST_F(CpuTest, StackWrapsWithinPageOne) {
    // The push stores at $0100 and then steps S down to 0xFF. The pull steps S up first, back to
    // 0x00, and so reads the same cell instead of $0200.
    CPUTestAccess::setS(cpu, 0x00);
    cpu.push(0x42);
    EXPECT_EQ(m.bus.read(0x0100), 0x42);
    EXPECT_EQ(cpu.getS(), 0xFF);
    EXPECT_EQ(cpu.pull(), 0x42);
    EXPECT_EQ(cpu.getS(), 0x00);
}

TEST_F(CpuTest, WordsGoOnTheStackHighByteFirst) {
    CPUTestAccess::setS(cpu, 0xFD);
    // 0x12 goes to $01FD and 0x34 to $01FC, so the word lies in memory low byte first, as the 6502
    // keeps its words, and S ends two lower at 0xFB.
    cpu.push16(0x1234);
    EXPECT_EQ(m.bus.read(0x01FD), 0x12);
    EXPECT_EQ(m.bus.read(0x01FC), 0x34);
    EXPECT_EQ(cpu.getS(), 0xFB);
    EXPECT_EQ(cpu.pull16(), 0x1234);
    EXPECT_EQ(cpu.getS(), 0xFD);
}

TEST_F(CpuTest, WordReadsAndWrites) {
    m.bus.write(0x0000, 0x77);
    // $FFFF holds the high byte of the IRQ vector; the next byte is $0000.
    EXPECT_EQ(cpu.readMem16(0xFFFF), 0x7700 | (IRQ_HANDLER >> 8));

    // Written low byte first: 0xEF to $07FF, the last byte of work RAM, and 0xBE to the address
    // after it.
    cpu.writeMem16(0x07FF, 0xBEEF);  // the high byte goes to $0800, a mirror of $0000
    EXPECT_EQ(m.bus.read(0x07FF), 0xEF);
    EXPECT_EQ(m.bus.read(0x0000), 0xBE);

    // The 0x99 bytes sit where a read that carries into the next page would find its high byte.
    // The wrapping read at $02FF takes 0x34 there and 0x12 from $0200, while the plain read takes
    // 0x99 from $0300.
    poke({{0x02FF, 0x34}, {0x0200, 0x12}, {0x0300, 0x99}, {0x00FF, 0x56}, {0x0000, 0x78}, {0x0100, 0x99}});
    poke({{0x0280, 0xCD}, {0x0281, 0xAB}});
    EXPECT_EQ(cpu.readMem16Wrap(0x02FF), 0x1234);
    EXPECT_EQ(cpu.readMem16Wrap(0x00FF), 0x7856);
    EXPECT_EQ(cpu.readMem16Wrap(0x0280), 0xABCD);
    EXPECT_EQ(cpu.readMem16(0x02FF), 0x9934);
}

TEST(CpuWithoutBus, ReadsZeroAndClocksWithoutTime) {
    CPU cpu;
    cpu.powerOn();
    EXPECT_EQ(cpu.readMem(0x1234), 0);
    // The reset vector reads as zero too, so execution starts at $0000.
    EXPECT_EQ(cpu.getPC(), 0);
    cpu.writeMem(0x0000, 0x55);
    EXPECT_FALSE(cpu.clock());  // executes BRK from the zeros it reads
    // 7 cycles from power on plus 7 for BRK: the CPU's own count advances even with no bus
    // attached.
    EXPECT_EQ(cpu.getCycles(), 7 + 7);
}

// ---- Flags ----

namespace {

// One instruction at $0200; a memory operand lives at $0010.
struct FlagCase {
    const char* name;
    // Must be exactly as long as the instruction, because the test derives the expected program
    // counter from its size.
    std::vector<uint8_t> code;
    // m is planted at $0010 in every row, also where the instruction has no memory operand. "ASL
    // accumulator" plants 0x33 there and expects 0x33 back, which shows that memory was left
    // alone.
    uint8_t a, x, m, p;              // before
    uint8_t aOut, xOut, mOut, pOut;  // after
};

// Each case: name, code, then A, X, M and P before, and A, X, M and P after.
const FlagCase FLAG_CASES[] = {
    {"ADC signed overflow", {0x65, 0x10}, 0x50, 0, 0x50, FU, 0xA0, 0, 0x50, FU | FN | FV},
    {"ADC carry out to zero", {0x65, 0x10}, 0xFF, 0, 0x01, FU, 0x00, 0, 0x01, FU | FZ | FC},
    {"ADC adds the carry", {0x65, 0x10}, 0x01, 0, 0x01, FU | FC, 0x03, 0, 0x01, FU},
    {"ADC ignores decimal mode", {0x65, 0x10}, 0x09, 0, 0x01, FU | FD, 0x0A, 0, 0x01, FU | FD},
    {"ADC negative plus negative", {0x65, 0x10}, 0x80, 0, 0xFF, FU, 0x7F, 0, 0xFF, FU | FV | FC},
    {"SBC borrow", {0xE5, 0x10}, 0x00, 0, 0x01, FU | FC, 0xFF, 0, 0x01, FU | FN},
    {"SBC signed overflow", {0xE5, 0x10}, 0x80, 0, 0x01, FU | FC, 0x7F, 0, 0x01, FU | FV | FC},
    {"SBC subtracts the borrow", {0xE5, 0x10}, 0x05, 0, 0x02, FU, 0x02, 0, 0x02, FU | FC},
    {"SBC immediate", {0xE9, 0x01}, 0x80, 0, 0x00, FU | FC, 0x7F, 0, 0x00, FU | FV | FC},
    {"USBC is SBC immediate", {0xEB, 0x01}, 0x80, 0, 0x00, FU | FC, 0x7F, 0, 0x00, FU | FV | FC},
    {"CMP equal", {0xC5, 0x10}, 0x42, 0, 0x42, FU | FV, 0x42, 0, 0x42, FU | FV | FZ | FC},
    {"CMP is unsigned", {0xC5, 0x10}, 0x01, 0, 0xFF, FU | FC, 0x01, 0, 0xFF, FU},
    {"CMP greater", {0xC9, 0x10}, 0x90, 0, 0x00, FU, 0x90, 0, 0x00, FU | FN | FC},
    {"CPX less", {0xE4, 0x10}, 0x00, 0x10, 0x20, FU | FC, 0x00, 0x10, 0x20, FU | FN},
    {"BIT copies bits 7 and 6", {0x24, 0x10}, 0x00, 0, 0xC0, FU, 0x00, 0, 0xC0, FU | FN | FV | FZ},
    {"BIT clears N and V", {0x24, 0x10}, 0x01, 0, 0x01, FU | FN | FV | FZ, 0x01, 0, 0x01, FU},
    {"ASL memory", {0x06, 0x10}, 0x00, 0, 0x81, FU, 0x00, 0, 0x02, FU | FC},
    {"ASL accumulator", {0x0A}, 0x80, 0, 0x33, FU, 0x00, 0, 0x33, FU | FZ | FC},
    {"LSR to zero", {0x46, 0x10}, 0x00, 0, 0x01, FU | FN, 0x00, 0, 0x00, FU | FZ | FC},
    {"ROL takes the carry in", {0x2A}, 0x80, 0, 0x00, FU | FC, 0x01, 0, 0x00, FU | FC},
    {"ROR accumulator", {0x6A}, 0x01, 0, 0x00, FU | FC, 0x80, 0, 0x00, FU | FN | FC},
    {"ROR memory", {0x66, 0x10}, 0x00, 0, 0x02, FU | FZ, 0x00, 0, 0x01, FU},
    {"INC wraps to zero", {0xE6, 0x10}, 0x00, 0, 0xFF, FU, 0x00, 0, 0x00, FU | FZ},
    {"DEC wraps to FF", {0xC6, 0x10}, 0x00, 0, 0x00, FU, 0x00, 0, 0xFF, FU | FN},
    {"DEX wraps to FF", {0xCA}, 0x00, 0x00, 0x00, FU, 0x00, 0xFF, 0x00, FU | FN},
    {"LDA zero", {0xA9, 0x00}, 0x55, 0, 0x00, FU | FN, 0x00, 0, 0x00, FU | FZ},
    {"AND", {0x25, 0x10}, 0xF0, 0, 0x8F, FU, 0x80, 0, 0x8F, FU | FN},
    {"ORA", {0x05, 0x10}, 0x00, 0, 0x00, FU, 0x00, 0, 0x00, FU | FZ},
    {"EOR", {0x45, 0x10}, 0xFF, 0, 0x0F, FU, 0xF0, 0, 0x0F, FU | FN},
    {"TAX", {0xAA}, 0x80, 0x00, 0x00, FU | FZ, 0x80, 0x80, 0x00, FU | FN},
    {"SLO", {0x07, 0x10}, 0x01, 0, 0x81, FU, 0x03, 0, 0x02, FU | FC},
    {"RLA", {0x27, 0x10}, 0xFF, 0, 0x80, FU | FC, 0x01, 0, 0x01, FU | FC},
    {"SRE", {0x47, 0x10}, 0x01, 0, 0x03, FU, 0x00, 0, 0x01, FU | FZ | FC},
    {"RRA adds the carry it produced", {0x67, 0x10}, 0x10, 0, 0x02, FU | FC, 0x91, 0, 0x81, FU | FN},
    {"DCP", {0xC7, 0x10}, 0xFF, 0, 0x00, FU, 0xFF, 0, 0xFF, FU | FZ | FC},
    {"ISC", {0xE7, 0x10}, 0x05, 0, 0xFF, FU | FC, 0x05, 0, 0x00, FU | FC},
    {"LAX", {0xA7, 0x10}, 0x00, 0x00, 0x80, FU | FZ, 0x80, 0x80, 0x80, FU | FN},
    {"SAX stores A AND X, no flags", {0x87, 0x10}, 0xF0, 0x3C, 0x00, FU | FZ, 0xF0, 0x3C, 0x30, FU | FZ},
    {"ANC negative", {0x0B, 0xFF}, 0x80, 0, 0x00, FU, 0x80, 0, 0x00, FU | FN | FC},
    {"ANC2 zero", {0x2B, 0x7F}, 0x80, 0, 0x00, FU | FC, 0x00, 0, 0x00, FU | FZ},
    {"ALR", {0x4B, 0x03}, 0xFF, 0, 0x00, FU | FN, 0x01, 0, 0x00, FU | FC},
    {"ARR all ones", {0x6B, 0xFF}, 0xFF, 0, 0x00, FU | FC, 0xFF, 0, 0x00, FU | FN | FC},
    {"ARR overflow from bits 6 and 5", {0x6B, 0x40}, 0xFF, 0, 0x00, FU, 0x20, 0, 0x00, FU | FV},
    {"SBX borrow", {0xCB, 0x10}, 0xFF, 0x0F, 0x00, FU | FC, 0xFF, 0xFF, 0x00, FU | FN},
    {"SBX equal keeps V", {0xCB, 0x0F}, 0xFF, 0x0F, 0x00, FU | FV, 0xFF, 0x00, 0x00, FU | FV | FZ | FC},
    {"ANE changes nothing", {0x8B, 0xFF}, 0x12, 0x34, 0x00, FU | FC, 0x12, 0x34, 0x00, FU | FC},
    {"LXA changes nothing", {0xAB, 0xFF}, 0x12, 0x34, 0x00, FU | FC, 0x12, 0x34, 0x00, FU | FC},
};

}  // namespace

// Runs each row on its own machine and compares all of P, so a flag that should have stayed put
// counts as much as one that should change. Example, RRA with carry set: 0x02 rotates right to
// 0x81 with carry out 0, then 0x10 + 0x81 + 0 = 0x91, which sets N and clears C.
TEST_F(CpuTest, FlagsAndResults) {
    for (const FlagCase& c : FLAG_CASES) {
        SCOPED_TRACE(c.name);
        RamMachine fresh;
        for (size_t i = 0; i < c.code.size(); i++) fresh.bus.write(PROGRAM_START + i, c.code[i]);
        fresh.bus.write(0x0010, c.m);
        CPUTestAccess::setA(fresh.cpu, c.a);
        CPUTestAccess::setX(fresh.cpu, c.x);
        CPUTestAccess::setP(fresh.cpu, c.p);
        // The returned cycle count is ignored here; costs are checked by the addressing table.
        fresh.step();
        EXPECT_EQ(fresh.cpu.getA(), c.aOut);
        EXPECT_EQ(fresh.cpu.getX(), c.xOut);
        EXPECT_EQ(fresh.bus.read(0x0010), c.mOut);
        EXPECT_EQ(fresh.cpu.getP(), c.pOut);
        EXPECT_EQ(fresh.cpu.getPC(), PROGRAM_START + c.code.size());
    }
}

TEST_F(CpuTest, StackPointerTransfers) {
    // TXS leaves the flags alone; TSX sets N and Z.
    m.load(PROGRAM_START, {0x9A, 0xBA});
    // X is 0 and Z is clear, so a TXS that wrongly set flags would show up as Z in P.
    setRegisters(0, 0x00, 0, FU);
    m.step();
    EXPECT_EQ(cpu.getS(), 0x00);
    EXPECT_EQ(cpu.getP(), FU);
    // Gives TSX a value other than the 0 already in X, with bit 7 set so that N must appear.
    CPUTestAccess::setS(cpu, 0xF0);
    m.step();
    EXPECT_EQ(cpu.getX(), 0xF0);
    EXPECT_EQ(cpu.getP(), FU | FN);
}

TEST_F(CpuTest, LasAndsTheStackPointerIntoThreeRegisters) {
    m.load(PROGRAM_START, {0xBB, 0x00, 0x05});  // LAS $0500,Y
    m.bus.write(0x0500, 0x3C);
    CPUTestAccess::setS(cpu, 0xF0);
    // Y is 0 from start-up, so no page is crossed and the cost is 4. The result is memory AND S:
    // 0x3C & 0xF0 = 0x30, placed in A, X and S alike.
    EXPECT_EQ(m.step(), 4u);
    EXPECT_EQ(cpu.getA(), 0x30);
    EXPECT_EQ(cpu.getX(), 0x30);
    EXPECT_EQ(cpu.getS(), 0x30);
}

TEST_F(CpuTest, TasOnlyStepsOverItsOperand) {
    m.load(PROGRAM_START, {0x9B, 0x60, 0x05});  // TAS $0560,Y
    m.bus.write(0x0560, 0x99);
    // A AND X is 0xFF, which differs from both S (0xF0) and the planted byte (0x99), so a TAS that
    // stored or transferred anything would be seen.
    setRegisters(0xFF, 0xFF, 0, FU);
    CPUTestAccess::setS(cpu, 0xF0);
    EXPECT_EQ(m.step(), 5u);
    EXPECT_EQ(cpu.getPC(), PROGRAM_START + 3);
    EXPECT_EQ(cpu.getS(), 0xF0);
    EXPECT_EQ(m.bus.read(0x0560), 0x99);
    EXPECT_EQ(cpu.getP(), FU);
}

// ---- Addressing and cycle costs ----

namespace {

// One instruction with its registers and memory before and after, plus its full cost. As with the
// flag table, code must be exactly one instruction long, since its size gives the expected program
// counter.
struct AddressingCase {
    const char* name;
    std::vector<uint8_t> code;  // at $0200
    uint8_t a, x, y;
    std::vector<Poke> memory;  // planted before
    uint32_t cycles;
    uint8_t aOut, xOut, yOut;
    // May also name cells that must not change: "SHY across a page" expects its value at $0600 and
    // the planted 0x11 still at $0500.
    std::vector<Poke> expect;  // memory after
};

// Indexed reads pay one cycle more for a crossing: $04FF + 1 = $0500 costs 5 instead of 4, and
// dropping the carry would read the decoy at $0400. A pointer at $FF takes its high byte from
// $0000, giving $0500, not from $0100, which would give $0400. SHA at $0650 stores 0xFF & 0xF3 &
// (0x06 + 1) = 0x03.
const AddressingCase ADDRESSING_CASES[] = {
    {"ZPX stays in page zero", {0xB5, 0xFF}, 0, 1, 0, {{0x0000, RIGHT}, {0x0100, DECOY}}, 4, RIGHT, 1, 0, {}},
    {"ZPY stays in page zero", {0xB6, 0xFF}, 0, 0, 1, {{0x0000, RIGHT}, {0x0100, DECOY}}, 4, 0, RIGHT, 1, {}},
    {"LDY ZPX costs 4 whatever the sum", {0xB4, 0xFF}, 0, 1, 0, {{0x0000, RIGHT}}, 4, 0, 1, RIGHT, {}},
    {"ABX within the page", {0xBD, 0x00, 0x05}, 0, 1, 0, {{0x0501, RIGHT}}, 4, RIGHT, 1, 0, {}},
    {"ABX across a page",
     {0xBD, 0xFF, 0x04},
     0,
     1,
     0,
     {{0x0500, RIGHT}, {0x0400, DECOY}},
     5,
     RIGHT,
     1,
     0,
     {}},
    {"ABX wraps past $FFFF", {0xBD, 0xFF, 0xFF}, 0, 1, 0, {{0x0000, RIGHT}}, 5, RIGHT, 1, 0, {}},
    {"ABY with Y = 0 never crosses", {0xB9, 0xFF, 0x04}, 0, 0, 0, {{0x04FF, RIGHT}}, 4, RIGHT, 0, 0, {}},
    {"ABY across a page", {0xB9, 0xFF, 0x04}, 0, 0, 1, {{0x0500, RIGHT}}, 5, RIGHT, 0, 1, {}},
    {"LDX ABY across a page", {0xBE, 0xFF, 0x04}, 0, 0, 1, {{0x0500, RIGHT}}, 5, 0, RIGHT, 1, {}},
    {"LDY ABX across a page", {0xBC, 0xFF, 0x04}, 0, 1, 0, {{0x0500, RIGHT}}, 5, 0, 1, RIGHT, {}},
    {"INY pointer at $FF wraps to $00",
     {0xB1, 0xFF},
     0,
     0,
     0,
     {{0x00FF, 0x00}, {0x0000, 0x05}, {0x0100, 0x04}, {0x0500, RIGHT}, {0x0400, DECOY}},
     5,
     RIGHT,
     0,
     0,
     {}},
    {"INY across a page",
     {0xB1, 0x10},
     0,
     0,
     0x20,
     {{0x10, 0xF0}, {0x11, 0x04}, {0x0510, RIGHT}},
     6,
     RIGHT,
     0,
     0x20,
     {}},
    {"INX pointer at $FF wraps to $00",
     {0xA1, 0xFE},
     0,
     1,
     0,
     {{0x00FF, 0x00}, {0x0000, 0x05}, {0x0100, 0x04}, {0x0500, RIGHT}, {0x0400, DECOY}},
     6,
     RIGHT,
     1,
     0,
     {}},
    {"INX operand plus X wraps",
     {0xA1, 0x80},
     0,
     0x81,
     0,
     {{0x01, 0x40}, {0x02, 0x05}, {0x0540, RIGHT}},
     6,
     RIGHT,
     0x81,
     0,
     {}},
    {"LAX INY across a page",
     {0xB3, 0x10},
     0,
     0,
     0x20,
     {{0x10, 0xF0}, {0x11, 0x04}, {0x0510, RIGHT}},
     6,
     RIGHT,
     RIGHT,
     0x20,
     {}},
    {"LAX ABY across a page", {0xBF, 0xFF, 0x04}, 0, 0, 1, {{0x0500, RIGHT}}, 5, RIGHT, RIGHT, 1, {}},
    // Stores and read-modify-write instructions carry their whole cost in the table.
    {"STA ABX across a page costs 5", {0x9D, 0xFF, 0x04}, 0x77, 1, 0, {}, 5, 0x77, 1, 0, {{0x0500, 0x77}}},
    {"STA INY across a page costs 6",
     {0x91, 0x10},
     0x77,
     0,
     0x20,
     {{0x10, 0xF0}, {0x11, 0x04}},
     6,
     0x77,
     0,
     0x20,
     {{0x0510, 0x77}}},
    {"INC ABX across a page costs 7",
     {0xFE, 0xFF, 0x04},
     0,
     1,
     0,
     {{0x0500, 0x41}},
     7,
     0,
     1,
     0,
     {{0x0500, 0x42}}},
    {"SLO ABY across a page costs 7",
     {0x1B, 0xFF, 0x04},
     0,
     0,
     1,
     {{0x0500, 0x01}},
     7,
     0x02,
     0,
     1,
     {{0x0500, 0x02}}},
    {"DCP INY across a page costs 8",
     {0xD3, 0x10},
     0,
     0,
     0x20,
     {{0x10, 0xF0}, {0x11, 0x04}, {0x0510, 0x01}},
     8,
     0,
     0,
     0x20,
     {{0x0510, 0x00}}},
    // NOPs step over their operands; only the ABX form pays for a crossing.
    {"NOP implied", {0xEA}, 0, 0, 0, {}, 2, 0, 0, 0, {}},
    {"NOP $F2 is one byte and costs 2", {0xF2}, 0, 0, 0, {}, 2, 0, 0, 0, {}},
    {"NOP immediate", {0x80, 0x12}, 0, 0, 0, {}, 2, 0, 0, 0, {}},
    {"NOP zero page", {0x04, 0x12}, 0, 0, 0, {}, 3, 0, 0, 0, {}},
    {"NOP zero page X", {0x14, 0x12}, 0, 0, 0, {}, 4, 0, 0, 0, {}},
    {"NOP absolute", {0x0C, 0x00, 0x05}, 0, 0, 0, {}, 4, 0, 0, 0, {}},
    {"NOP ABX within the page", {0x1C, 0x00, 0x05}, 0, 1, 0, {}, 4, 0, 1, 0, {}},
    {"NOP ABX across a page", {0x1C, 0xFF, 0x04}, 0, 1, 0, {}, 5, 0, 1, 0, {}},
    // The unstable stores AND in the high byte of the target plus one and keep the address.
    {"SHX", {0x9E, 0xF0, 0x06}, 0, 0xFF, 0, {}, 5, 0, 0xFF, 0, {{0x06F0, 0x07}}},
    {"SHY across a page",
     {0x9C, 0xFF, 0x05},
     0,
     1,
     0xFF,
     {{0x0500, 0x11}},
     5,
     0,
     1,
     0xFF,
     {{0x0600, 0x07}, {0x0500, 0x11}}},
    {"SHA ABY", {0x9F, 0x50, 0x06}, 0xFF, 0xF3, 0, {}, 5, 0xFF, 0xF3, 0, {{0x0650, 0x03}}},
    {"SHA INY across a page",
     {0x93, 0x10},
     0xFF,
     0xFF,
     0x20,
     {{0x10, 0xF0}, {0x11, 0x05}},
     6,
     0xFF,
     0xFF,
     0x20,
     {{0x0610, 0x07}}},
};

}  // namespace

TEST_F(CpuTest, AddressingModesAndCycleCosts) {
    for (const AddressingCase& c : ADDRESSING_CASES) {
        SCOPED_TRACE(c.name);
        RamMachine fresh;
        for (size_t i = 0; i < c.code.size(); i++) fresh.bus.write(PROGRAM_START + i, c.code[i]);
        // Planted in list order before the registers are set; an address given twice would keep
        // its last value.
        for (const Poke& p : c.memory) fresh.bus.write(p.addr, p.val);
        CPUTestAccess::setA(fresh.cpu, c.a);
        CPUTestAccess::setX(fresh.cpu, c.x);
        CPUTestAccess::setY(fresh.cpu, c.y);
        // step() returns the cycles used, so this one comparison covers both the table entry and
        // any cost added for a page crossing.
        EXPECT_EQ(fresh.step(), c.cycles);
        EXPECT_EQ(fresh.cpu.getPC(), PROGRAM_START + c.code.size());
        EXPECT_EQ(fresh.cpu.getA(), c.aOut);
        EXPECT_EQ(fresh.cpu.getX(), c.xOut);
        EXPECT_EQ(fresh.cpu.getY(), c.yOut);
        for (const Poke& p : c.expect)
            EXPECT_EQ(fresh.bus.read(p.addr), p.val) << "at $" << std::hex << p.addr;
    }
}

TEST_F(CpuTest, JmpIndirectTakesTheHighByteFromTheSamePage) {
    m.load(PROGRAM_START, {0x6C, 0xFF, 0x10});  // JMP ($10FF)
    // The low byte 0x34 comes from $10FF and the high byte 0x12 from $1000. Carrying into the next
    // page would take 0x99 from $1100 and jump to $9934.
    poke({{0x10FF, 0x34}, {0x1000, 0x12}, {0x1100, 0x99}});
    EXPECT_EQ(m.step(), 5u);
    EXPECT_EQ(cpu.getPC(), 0x1234);
}

namespace {

// A branch placed at a chosen address with a chosen status; pc is where execution must continue,
// whether or not the branch was taken.
struct BranchCase {
    const char* name;
    uint16_t at;
    uint8_t opcode, offset, p;
    uint16_t pc;
    uint32_t cycles;
};

// The target is at + 2 plus the signed offset. From $02FE the next address is $0300: offset 0x01
// gives $0301 on the same page for 3 cycles, while 0xFF, which is -1, gives $02FF on the page
// before for 4. A branch not taken costs 2.
const BranchCase BRANCH_CASES[] = {
    {"not taken", 0x0200, 0xD0, 0x05, FU | FZ, 0x0202, 2},
    {"taken within the page", 0x0200, 0xD0, 0x05, FU, 0x0207, 3},
    // The crossing is measured from the address after the offset byte.
    {"taken forward from the page's last bytes", 0x02FE, 0xD0, 0x01, FU, 0x0301, 3},
    {"taken backward across a page", 0x02FE, 0xD0, 0xFF, FU, 0x02FF, 4},
    {"taken backward to itself", 0x0200, 0xD0, 0xFE, FU, 0x0200, 3},
    {"to itself at the end of a page", 0x02FE, 0xD0, 0xFE, FU, 0x02FE, 4},
    {"taken forward across a page", 0x02F0, 0xF0, 0x7F, FU | FZ, 0x0371, 4},
    {"BPL on N clear", 0x0200, 0x10, 0x10, FU, 0x0212, 3},
    {"BPL on N set", 0x0200, 0x10, 0x10, FU | FN, 0x0202, 2},
    {"BMI on N set", 0x0200, 0x30, 0x10, FU | FN, 0x0212, 3},
    {"BVC on V clear", 0x0200, 0x50, 0x10, FU, 0x0212, 3},
    {"BVS on V clear", 0x0200, 0x70, 0x10, FU, 0x0202, 2},
    {"BVS on V set", 0x0200, 0x70, 0x10, FU | FV, 0x0212, 3},
    {"BCC on C set", 0x0200, 0x90, 0x10, FU | FC, 0x0202, 2},
    {"BCS on C set", 0x0200, 0xB0, 0x10, FU | FC, 0x0212, 3},
    {"BEQ on Z clear", 0x0200, 0xF0, 0x10, FU, 0x0202, 2},
};

}  // namespace

TEST_F(CpuTest, BranchesAndTheirCycles) {
    for (const BranchCase& c : BRANCH_CASES) {
        SCOPED_TRACE(c.name);
        RamMachine fresh;
        fresh.bus.write(c.at, c.opcode);
        fresh.bus.write(static_cast<uint16_t>(c.at + 1), c.offset);
        // Needed because some rows start near the end of a page instead of at the address the
        // reset vector gives.
        CPUTestAccess::setPC(fresh.cpu, c.at);
        CPUTestAccess::setP(fresh.cpu, c.p);
        EXPECT_EQ(fresh.step(), c.cycles);
        EXPECT_EQ(fresh.cpu.getPC(), c.pc);
    }
}

// Every opcode that does not jump consumes the bytes its addressing mode says
// and, without a page crossing, costs its table entry.
TEST_F(CpuTest, EveryOpcodeConsumesItsOperandBytes) {
    // BRK, JSR, RTI, JMP, RTS and JMP indirect: the program counter after them does not follow
    // from their length.
    const std::vector<uint8_t> jumps = {0x00, 0x20, 0x40, 0x4C, 0x60, 0x6C};
    for (int opcode = 0; opcode < 256; opcode++) {
        const CPU::AddressingMode mode = CPU::OPCODE_ADDRESSING_MAP[opcode];
        // Branches have their own table, and the zero-cost entries are the JAM opcodes, which halt
        // instead of running on.
        if (mode == CPU::REL || CPU::OPCODE_CYCLES_MAP[opcode] == 0) continue;
        if (std::find(jumps.begin(), jumps.end(), opcode) != jumps.end()) continue;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << opcode);
        RamMachine fresh;
        // X and Y are 0 from start-up, so absolute operands resolve to $0510 with or without an
        // index. No page is crossed and the cost is the bare table entry.
        fresh.load(PROGRAM_START, {static_cast<uint8_t>(opcode), 0x10, 0x05});
        // One byte without an operand, three for the absolute modes and two for whatever remains.
        // The indirect jump, also three bytes, has already been skipped.
        const int length = mode == CPU::IMP || mode == CPU::ACC                       ? 1
                           : mode == CPU::ABS || mode == CPU::ABX || mode == CPU::ABY ? 3
                                                                                      : 2;
        EXPECT_EQ(fresh.step(), CPU::OPCODE_CYCLES_MAP[opcode]);
        EXPECT_EQ(fresh.cpu.getPC(), PROGRAM_START + length);
        EXPECT_FALSE(fresh.cpu.isJammed());
    }
}

TEST(CpuTables, JamOpcodesAloneAreFree) {
    // $F2 is left out on purpose: this CPU runs it as a one-byte NOP, and the last check pins its
    // cost at 2.
    const std::vector<int> jams = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2};
    for (int opcode = 0; opcode < 256; opcode++) {
        const bool jam = std::find(jams.begin(), jams.end(), opcode) != jams.end();
        // Ties three things together: a cost of zero, the JAM mnemonic and membership of the list
        // must agree for all 256 opcodes. The opcode test above relies on the zero to skip these
        // entries.
        EXPECT_EQ(CPU::OPCODE_CYCLES_MAP[opcode] == 0, jam) << std::hex << opcode;
        EXPECT_EQ(std::string(CPU::OPCODE_MNEMONIC_MAP[opcode]) == "JAM", jam) << std::hex << opcode;
        // The trace prints the mnemonic in a three-character column, so a longer or shorter name
        // would shift the rest of the line.
        EXPECT_EQ(std::string(CPU::OPCODE_MNEMONIC_MAP[opcode]).size(), 3u) << std::hex << opcode;
    }
    EXPECT_EQ(CPU::OPCODE_CYCLES_MAP[0xF2], 2);
}

// ---- Subroutines, stack instructions and interrupts ----

TEST_F(CpuTest, JsrPushesItsLastByteAndRtsReturnsAfterIt) {
    m.load(0x0200, {0x20, 0x80, 0x02});  // JSR $0280
    m.load(0x0280, {0x60});              // RTS
    CPUTestAccess::setS(cpu, 0xFD);
    EXPECT_EQ(m.step(), 6u);
    EXPECT_EQ(cpu.getPC(), 0x0280);
    // JSR occupies $0200 to $0202 and pushes the address of its last byte, $0202, so both halves
    // are 0x02. RTS adds 1 to what it pulls and lands on $0203.
    EXPECT_EQ(m.bus.read(0x01FD), 0x02);
    EXPECT_EQ(m.bus.read(0x01FC), 0x02);
    EXPECT_EQ(cpu.getS(), 0xFB);
    EXPECT_EQ(m.step(), 6u);
    EXPECT_EQ(cpu.getPC(), 0x0203);
    EXPECT_EQ(cpu.getS(), 0xFD);
}

TEST_F(CpuTest, PhpPushesBAndUAndPlpClearsB) {
    m.load(PROGRAM_START, {0x08, 0x28, 0x28});  // PHP, PLP, PLP
    // Even U is clear here, so B and U in the pushed byte can come only from PHP itself.
    setRegisters(0, 0, 0, 0x00);
    EXPECT_EQ(m.step(), 3u);
    // S points at the next free cell, so the byte pushed last is one above it.
    EXPECT_EQ(m.bus.read(0x0100 + cpu.getS() + 1), FB | FU);
    EXPECT_EQ(m.step(), 4u);
    EXPECT_EQ(cpu.getP(), FU);
    // Swaps the byte for one with every bit set. The second PLP then has to drop B alone: 0xFF
    // without 0x10 is 0xEF.
    m.bus.write(0x0100 + cpu.getS() + 1, 0xFF);
    m.step();
    EXPECT_EQ(cpu.getP(), 0xEF);
}

TEST_F(CpuTest, PhaAndPlaSetsNZ) {
    m.load(PROGRAM_START, {0x48, 0xA9, 0x01, 0x68});  // PHA, LDA #1, PLA
    // PHA saves 0x00, then LDA #1 makes A nonzero with Z clear. Both the 0 in A and the Z flag at
    // the end must therefore come from PLA.
    setRegisters(0x00, 0, 0, FU);
    EXPECT_EQ(m.step(), 3u);
    m.step();
    EXPECT_EQ(m.step(), 4u);
    EXPECT_EQ(cpu.getA(), 0x00);
    EXPECT_EQ(cpu.getP(), FU | FZ);
}

TEST_F(CpuTest, BrkPushesBAndRtiResumesPastThePaddingByte) {
    m.load(PROGRAM_START, {0x00, 0xEA});  // BRK and its skipped byte
    m.load(IRQ_HANDLER, {0x40});          // RTI
    setRegisters(0, 0, 0, FN | FU | FD | FC);
    const uint8_t s = cpu.getS();
    EXPECT_EQ(m.step(), 7u);
    EXPECT_EQ(cpu.getPC(), IRQ_HANDLER);
    // The frame is the high byte, the low byte and then the status, downwards from the old S. The
    // address is $0200 + 2 = $0202, which is where RTI resumes; unlike RTS, it adds nothing.
    EXPECT_EQ(m.bus.read(0x0100 + s), 0x02);
    EXPECT_EQ(m.bus.read(0x0100 + s - 1), 0x02);
    EXPECT_EQ(m.bus.read(0x0100 + s - 2), FN | FU | FB | FD | FC);
    EXPECT_EQ(cpu.getP(), FN | FU | FD | FI | FC) << "I set, D untouched";

    EXPECT_EQ(m.step(), 6u);
    EXPECT_EQ(cpu.getPC(), PROGRAM_START + 2);
    EXPECT_EQ(cpu.getP(), FN | FU | FD | FC) << "B clear after the pull";
    EXPECT_EQ(cpu.getS(), s);
}

TEST_F(CpuTest, NmiPushesTheFrameWithoutBAndCostsNothing) {
    struct Case {
        const char* name;
        uint8_t p;
    };
    for (const Case& c : {Case{"I clear", FU | FD | FZ}, Case{"I set, still taken", FU | FI | FV}}) {
        SCOPED_TRACE(c.name);
        RamMachine fresh;
        CPUTestAccess::setPC(fresh.cpu, 0x0234);
        CPUTestAccess::setP(fresh.cpu, c.p);
        const uint8_t s = fresh.cpu.getS();
        // Takes effect within the call: the frame is on the stack and the program counter at the
        // handler before any further clock().
        fresh.cpu.triggerNMI();
        EXPECT_EQ(fresh.cpu.getPC(), NMI_HANDLER);
        EXPECT_EQ(fresh.bus.read(0x0100 + s), 0x02);
        EXPECT_EQ(fresh.bus.read(0x0100 + s - 1), 0x34);
        EXPECT_EQ(fresh.bus.read(0x0100 + s - 2), (c.p & ~FB) | FU);
        EXPECT_EQ(fresh.cpu.getP(), c.p | FI);
        EXPECT_EQ(fresh.cpu.getS(), static_cast<uint8_t>(s - 3));
        // Still the 7 from start-up, so entering the handler adds nothing to the count.
        EXPECT_EQ(fresh.cpu.getCycles(), 7);
    }
}

// ---- The jammed state ----

TEST(CpuJam, EveryJamOpcodeHaltsUntilReset) {
    for (uint8_t opcode : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2}) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(opcode));
        RamMachine m;
        PPU ppu;
        // With a PPU on the bus, any time the CPU passes on becomes visible as dots.
        m.bus.connectPPU(&ppu);
        // The NOP is bait: a CPU that failed to halt would run it and move both the program
        // counter and the cycle count.
        m.load(PROGRAM_START, {opcode, 0xEA});
        m.cpu.clock();
        EXPECT_TRUE(m.cpu.isJammed());
        EXPECT_EQ(m.cpu.getPC(), PROGRAM_START + 1);
        EXPECT_EQ(m.cpu.getCycles(), 7);
        EXPECT_EQ(ppu.getDot(), 0) << "the JAM itself passes no time";
        // A jammed CPU returns true from clock(), the same answer that ends a run in
        // clockUntilFrame, so a caller waiting for it does not wait forever.
        for (int i = 0; i < 3; i++) EXPECT_TRUE(m.cpu.clock());
        EXPECT_EQ(m.cpu.getPC(), PROGRAM_START + 1);
        EXPECT_EQ(m.cpu.getCycles(), 7);
        EXPECT_EQ(ppu.getDot(), 0);

        m.cpu.reset();
        EXPECT_FALSE(m.cpu.isJammed());
        EXPECT_EQ(m.cpu.getPC(), PROGRAM_START);
    }
}

TEST(CpuJam, PowerOnAndTheKillToggleEndIt) {
    RamMachine m;
    m.load(PROGRAM_START, {0x02});
    m.cpu.clock();
    ASSERT_TRUE(m.cpu.isJammed());
    m.cpu.powerOn();
    EXPECT_FALSE(m.cpu.isJammed());
    // The flag is set by hand here, with no JAM opcode executed, and must halt the CPU in the same
    // way.
    m.cpu.jammed = true;
    EXPECT_TRUE(m.cpu.clock());
    m.cpu.jammed = false;
    // powerOn() left the program counter at PROGRAM_START and the halted clock() did not move it,
    // so clearing the flag lets this NOP run next.
    m.load(PROGRAM_START, {0xEA});
    EXPECT_EQ(m.step(), 2u);
}

// ---- The cycle count ----

TEST(CpuCycles, TheCountWrapsWithoutDisturbingTime) {
    RamMachine m;
    PPU ppu;
    m.bus.connectPPU(&ppu);
    m.load(PROGRAM_START, {0xEA, 0xEA});
    CPUTestAccess::setCycles(m.cpu, INT32_MAX);
    m.cpu.clock();
    // INT32_MAX + 2 wraps round to INT32_MIN + 1. The PPU's progress must depend on the
    // instruction's cost and not on this total, which has just jumped.
    EXPECT_EQ(m.cpu.getCycles(), INT32_MIN + 1);
    EXPECT_EQ(ppu.getDot(), 6) << "2 CPU cycles are 6 dots";
    m.cpu.clock();
    EXPECT_EQ(m.cpu.getCycles(), INT32_MIN + 3);
    EXPECT_EQ(ppu.getDot(), 12);
}

// ---- Accesses within the instruction ----

namespace {

// The RAM machine with the audio unit and the PPU on its bus; the CPU's
// steps advance both. The audio unit is where the cycle of an access
// within its instruction shows: it sets its frame interrupt flag from cycle
// 29822 after power on, and clears it when $4015 is read.
struct DeviceMachine {
    static constexpr int64_t FRAME_FLAG = 29822;
    // The operands in the tables below rely on this address: (zp),Y rows name $10 directly, and
    // (zp,X) rows use $0E with X = 2.
    static constexpr uint16_t POINTER = 0x0010;

    RamMachine m;
    APU apu;
    PPU ppu;

    // The bus is given the addresses of this object's own members, so a copied or moved machine
    // would still be tied to the devices of the first one.
    DeviceMachine() {
        m.bus.connectAPU(&apu);
        m.bus.connectPPU(&ppu);
    }
    // One instruction at PROGRAM_START with these registers and (a), a
    // zero-page pointer at POINTER, starting when the audio unit has run
    // `start` cycles.
    void run(const std::vector<uint8_t>& code, uint8_t x, uint8_t y, uint16_t pointer, int start) {
        for (size_t i = 0; i < code.size(); i++)
            m.bus.write(static_cast<uint16_t>(PROGRAM_START + i), code[i]);
        m.bus.write(POINTER, static_cast<uint8_t>(pointer));
        m.bus.write(POINTER + 1, static_cast<uint8_t>(pointer >> 8));
        // A is not set and keeps its start-up 0. The STA rows rely on that to write $00, and the
        // BIT row needs A free of the status bit.
        CPUTestAccess::setX(m.cpu, x);
        CPUTestAccess::setY(m.cpu, y);
        // Runs the audio unit ahead by itself; the CPU and the PPU stay where they were until the
        // instruction steps them.
        apu.step(start);
        m.step();
    }
};

// One register access, together with the cycle of the instruction on which it must happen.
struct AccessCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x, y;
    uint16_t pointer;  // at DeviceMachine::POINTER, for the (zp) modes
    int cycle;         // of the access that reaches the register, 0 being the opcode's
};

// Each reads $4015 (into a, or into V for BIT).
const AccessCase STATUS_READS[] = {
    {"LDA abs", {0xAD, 0x15, 0x40}, 0, 0, 0, 3},
    {"LDA abs,X", {0xBD, 0x00, 0x40}, 0x15, 0, 0, 3},
    {"LDA abs,X across a page", {0xBD, 0x16, 0x3F}, 0xFF, 0, 0, 4},
    {"LDA (zp),Y", {0xB1, 0x10}, 0, 0x15, 0x4000, 4},
    {"LDA (zp),Y across a page", {0xB1, 0x10}, 0, 0xFF, 0x3F16, 5},
    {"LDA (zp,X)", {0xA1, 0x0E}, 0x02, 0, 0x4015, 5},
    {"BIT abs", {0x2C, 0x15, 0x40}, 0, 0, 0, 3},
    {"LAX abs,Y across a page", {0xBF, 0x16, 0x3F}, 0, 0xFF, 0, 4},
};

// Each writes a four-step value ($00 or $01) to $4017, last on `cycle`.
const AccessCase FRAME_COUNTER_WRITES[] = {
    {"STA abs", {0x8D, 0x17, 0x40}, 0, 0, 0, 3},      {"STA abs,X", {0x9D, 0x00, 0x40}, 0x17, 0, 0, 4},
    {"STA abs,Y", {0x99, 0x00, 0x40}, 0, 0x17, 0, 4}, {"STA (zp),Y", {0x91, 0x10}, 0, 0x17, 0x4000, 5},
    {"STA (zp,X)", {0x81, 0x0E}, 0x02, 0, 0x4017, 5}, {"INC abs", {0xEE, 0x17, 0x40}, 0, 0, 0, 5},
    {"INC abs,X", {0xFE, 0x00, 0x40}, 0x17, 0, 0, 6}, {"SLO (zp),Y", {0x13, 0x10}, 0, 0x17, 0x4000, 7},
};

}  // namespace

// The read sees the flag when the audio unit's clock at the instruction's
// start plus the read's cycle reaches the flag's cycle.
TEST(CpuAccessCycles, ARegisterReadLandsOnItsOwnCycle) {
    for (const AccessCase& c : STATUS_READS) {
        // Two runs one cycle apart bracket the access. A read on a later cycle would see the flag
        // in the early run, and one on an earlier cycle would miss it in the other.
        for (int early = 0; early <= 1; early++) {
            SCOPED_TRACE(std::string(c.name) + (early ? ", a cycle early" : ""));
            DeviceMachine d;
            // LDA abs reads on cycle 3, so it starts at 29822 - 3 = 29819 and reads just as the
            // flag appears. Started at 29818, it reads at 29821 and sees nothing.
            d.run(c.code, c.x, c.y, c.pointer, static_cast<int>(DeviceMachine::FRAME_FLAG) - c.cycle - early);
            // The loads bring the flag into A, while BIT leaves A alone and copies bit 6 into V. P
            // is planted by neither the row nor run(), so V starts clear.
            const bool sawFlag = (d.m.cpu.getA() & APU::STATUS_FRAME_INTERRUPT) || (d.m.cpu.getP() & FV);
            EXPECT_EQ(sawFlag, !early);
        }
    }
}

// The write restarts the frame sequence 3 cycles after it, or 4 to start on
// an even cycle (the unit was powered on at cycle 0); the flag then comes
// 29828 cycles after the start. Run from an even and an odd cycle, the two
// starts tell the write's cycle.
TEST(CpuAccessCycles, ARegisterWriteLandsOnItsOwnCycle) {
    for (const AccessCase& c : FRAME_COUNTER_WRITES) {
        // One start is not enough, because the rounding to an even cycle hides a shift by one.
        // With STA abs the restarts are 6 and 8; a write one cycle too early would give 6 and 6.
        for (int start = 0; start <= 1; start++) {
            SCOPED_TRACE(std::string(c.name) + " from cycle " + std::to_string(start));
            DeviceMachine d;
            d.run(c.code, c.x, c.y, c.pointer, start);
            int64_t restart = start + c.cycle + APU::FRAME_RESTART_DELAY;
            // Rounds an odd cycle up and leaves an even one alone: 1 + 3 + 3 = 7 becomes 8, while
            // 0 + 3 + 3 stays 6.
            restart += restart & 1;
            // The instruction has already moved the audio unit on by its full cost, which has to
            // be taken off the remaining distance.
            const int64_t now = start + CPU::OPCODE_CYCLES_MAP[c.code[0]];
            // Stops one cycle short of the flag. For STA abs from cycle 0 that is 6 + 29827 - 4 =
            // 29829 steps, ending at 29833.
            d.apu.step(static_cast<int>(restart + 29827 - now));
            // Reading the status clears the frame flag, which is harmless here because the flag
            // must not be set yet.
            EXPECT_EQ(d.apu.readStatus(), 0);
            d.apu.step(1);
            EXPECT_EQ(d.apu.readStatus(), APU::STATUS_FRAME_INTERRUPT);
        }
    }
}

namespace {

// One instruction and whether it reads $4015 on its way, be it at its final address or at the one
// formed before the carry.
struct DummyReadCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x, y;
    uint16_t pointer;
    bool readsStatus;  // $4015, whose read clears the frame interrupt flag
};

// $4016 + 0xFF is $4115, but adding the low bytes alone gives $4015, which is read first. Loads
// and NOPs do this only when a page is crossed; indexed stores and read-modify-write instructions
// do it regardless, so STA $4000,X with X = 0x15 reads $4015 and then writes it.
const DummyReadCase DUMMY_READS[] = {
    {"LDA abs,X within the page reads once", {0xBD, 0x00, 0x40}, 0x18, 0, 0, false},
    {"LDA abs,X across a page reads before the carry", {0xBD, 0x16, 0x40}, 0xFF, 0, 0, true},
    {"LDA (zp),Y within the page reads once", {0xB1, 0x10}, 0, 0x18, 0x4000, false},
    {"LDA (zp),Y across a page reads before the carry", {0xB1, 0x10}, 0, 0xFF, 0x4016, true},
    {"LDA (zp,X) reads its target only", {0xA1, 0x0E}, 0x02, 0, 0x4018, false},
    {"LAS abs,Y across a page", {0xBB, 0x16, 0x40}, 0, 0xFF, 0, true},
    {"NOP abs,X across a page", {0x1C, 0x16, 0x40}, 0xFF, 0, 0, true},
    {"NOP abs,X within the page reads nothing", {0x1C, 0x00, 0x40}, 0x15, 0, 0, false},
    {"STA abs only writes", {0x8D, 0x15, 0x40}, 0, 0, 0, false},
    {"STA abs,X reads first, also within the page", {0x9D, 0x00, 0x40}, 0x15, 0, 0, true},
    {"STA abs,X across a page", {0x9D, 0x16, 0x40}, 0xFF, 0, 0, true},
    {"STA (zp),Y reads first", {0x91, 0x10}, 0, 0x15, 0x4000, true},
    {"SHY abs,X reads before the carry", {0x9C, 0x16, 0x40}, 0xFF, 0, 0, true},
    {"TAS abs,Y reads before the carry", {0x9B, 0x16, 0x40}, 0, 0xFF, 0, true},
    {"INC abs,X reads before the carry", {0xFE, 0x16, 0x40}, 0xFF, 0, 0, true},
};

}  // namespace

// The indexed modes' reads at the address before the carry reach the
// register there, with its side effect.
TEST(CpuDummyAccesses, IndexedModesReadBeforeTheCarry) {
    for (const DummyReadCase& c : DUMMY_READS) {
        SCOPED_TRACE(c.name);
        DeviceMachine d;
        d.run(c.code, c.x, c.y, c.pointer, 30000);  // the frame interrupt flag is set
        // This check reads the status and so clears the flag itself; it can be made just once per
        // run.
        EXPECT_EQ(d.apu.readStatus() & APU::STATUS_FRAME_INTERRUPT,
                  c.readsStatus ? 0 : APU::STATUS_FRAME_INTERRUPT);
    }
}

// A read-modify-write instruction writes the value it read back, then the
// new one: OAMDATA, which moves its address on at each write, keeps both.
TEST(CpuDummyAccesses, ReadModifyWriteWritesTheOldValueFirst) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        // The value after modification, expected in the second cell: 0x41 + 1 = 0x42 for INC and
        // ISC, 0x41 shifted left = 0x82 for ASL and SLO.
        uint8_t written;
    };
    const Case cases[] = {
        {"INC abs", {0xEE, 0x04, 0x20}, 0, 0, 0x42},
        {"ASL abs,X", {0x1E, 0x00, 0x20}, 0x04, 0, 0x82},
        {"ISC abs", {0xEF, 0x04, 0x20}, 0, 0, 0x42},
        {"SLO (zp),Y", {0x13, 0x10}, 0, 0x04, 0x82},
    };
    constexpr uint8_t OLD = 0x41;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceMachine d;
        d.ppu.OAMADDRwrite(0x10);
        d.ppu.OAMDATAwrite(OLD);
        // Writing OLD moved the OAM address on to 0x11. It has to go back to 0x10 so that the
        // instruction reads OLD and writes it there again.
        d.ppu.OAMADDRwrite(0x10);
        // The pointer $2000 is passed in every case but matters to SLO alone, which adds Y = 4 to
        // reach OAMDATA at $2004.
        d.run(c.code, c.x, c.y, 0x2000, 0);
        EXPECT_EQ(d.ppu.getOAM().raw[0x10], OLD);
        EXPECT_EQ(d.ppu.getOAM().raw[0x11], c.written);
        // Two steps from 0x10: exactly two writes took place, and the read did not move the
        // address.
        EXPECT_EQ(d.ppu.OAMADDRread(), 0x12);
    }
}

// ---- Whole programs ----

namespace {

// Start of the block where the assembled programs leave their results, which the tests read back
// through the bus.
constexpr uint16_t RESULT = 0x0600;
// A program stores 1 here as its end marker; a polling loop must see exactly that value.
constexpr uint16_t DONE = 0x06FF;

// Steps until the program marks its end; false when it does not within the limit.
bool runUntilDone(Machine& machine, long maxInstructions = 200000) {
    // The limit counts clock() calls, not cycles. It also ends the wait when a program jams, since
    // a halted CPU never gets to write the marker.
    for (long i = 0; i < maxInstructions; i++) {
        if (machine.bus.read(DONE) == 1) return true;
        machine.cpu.clock();
    }
    // Looks once more, because the last permitted instruction may be the one that wrote the
    // marker.
    return machine.bus.read(DONE) == 1;
}

uint16_t word(Machine& machine, uint16_t addr) {
    // Low byte first, as the 6502 stores words. The shift binds tighter than the OR, so it applies
    // to the high byte alone.
    return static_cast<uint16_t>(machine.bus.read(addr) | machine.bus.read(addr + 1) << 8);
}

}  // namespace

TEST(CpuRom, BrkAndRti) {
    Machine machine(romPath("cpu_brk"));
    // ASSERT instead of EXPECT, so that a blank cartridge ends the test here and not in a string
    // of misleading mismatches.
    ASSERT_FALSE(machine.cart->blank);
    ASSERT_TRUE(runUntilDone(machine));
    EXPECT_FALSE(machine.cpu.isJammed());
    EXPECT_EQ(machine.bus.read(RESULT + 0), FN | FU | FB | FD | FC) << "status pushed by BRK";
    EXPECT_EQ(word(machine, RESULT + 1), word(machine, RESULT + 5)) << "BRK pushes its address + 2";
    // A program can copy P to memory only by way of the stack, and PHP sets B in the byte it
    // pushes. That is why B appears here and in the status after RTI, although the register itself
    // does not keep it.
    EXPECT_EQ(machine.bus.read(RESULT + 3), FN | FU | FB | FD | FI | FC) << "status in the handler";
    EXPECT_EQ(machine.bus.read(RESULT + 4), FN | FU | FB | FD | FC) << "status after RTI";
}

TEST(CpuRom, JamHaltsUntilReset) {
    Machine machine(romPath("cpu_jam"));
    ASSERT_FALSE(machine.cart->blank);
    for (int i = 0; i < 100 && !machine.cpu.isJammed(); i++) machine.cpu.clock();
    ASSERT_TRUE(machine.cpu.isJammed());
    EXPECT_EQ(machine.bus.read(machine.cpu.getPC() - 1), 0x02) << "pc rests one past the JAM opcode";
    EXPECT_EQ(machine.bus.read(RESULT), 0x11);

    // Position and time are recorded once halted; ten more calls must leave all four values as
    // they are.
    const uint16_t pc = machine.cpu.getPC();
    const int32_t cycles = machine.cpu.getCycles();
    const int dot = machine.ppu.getDot();
    const int scanline = machine.ppu.getScanline();
    for (int i = 0; i < 10; i++) EXPECT_TRUE(machine.cpu.clock());
    EXPECT_EQ(machine.cpu.getPC(), pc);
    EXPECT_EQ(machine.cpu.getCycles(), cycles);
    EXPECT_EQ(machine.ppu.getDot(), dot);
    EXPECT_EQ(machine.ppu.getScanline(), scanline);

    // A CPU reset does not clear work RAM, so the count of starts survives and reaches 2, and this
    // second run gets through to the end marker.
    machine.cpu.reset();
    ASSERT_TRUE(runUntilDone(machine));
    EXPECT_EQ(machine.bus.read(RESULT + 1), 2) << "the program started twice";
    EXPECT_EQ(machine.bus.read(RESULT), 0x11) << "nothing after the JAM ran";
}

// clockUntilFrame is clock() called in a row: the same calls, the same
// state, in chunks of every size, through code in work RAM, code in the
// cartridge, a JAM and the calls after it.
TEST(CpuRom, ClockUntilFrameIsClockInARow) {
    // The JAM is the tenth instruction: in the middle of a chunk, and the
    // last of one.
    const std::vector<long> chunkings[] = {{1, 2, 1, 3, 5, 2, 1, 4}, {1, 2, 1, 3, 3, 2, 1, 4}};
    // Both lists begin with 1 + 2 + 1 + 3 = 7 calls. The next chunk starts at the eighth, so the
    // tenth is third of five in one list and last of three in the other. The chunks after that
    // begin with the CPU already halted.
    for (const std::vector<long>& chunks : chunkings) {
        Machine bulk(romPath("cpu_jam"));
        Machine single(romPath("cpu_jam"));
        ASSERT_FALSE(bulk.cart->blank);
        // The program's entry point from the reset vector, low byte first. It becomes the target
        // of the JMP planted in work RAM.
        const uint16_t start = static_cast<uint16_t>(bulk.bus.read(0xFFFC) | bulk.bus.read(0xFFFD) << 8);
        for (Machine* m : {&bulk, &single}) {
            // LDA #$05, NOP, JMP start: from work RAM into the program, which jams.
            const uint8_t ramCode[] = {
                0xA9, 0x05, 0xEA, 0x4C, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)};
            for (uint16_t i = 0; i < sizeof(ramCode); i++)
                m->bus.write(static_cast<uint16_t>(0x0300 + i), ramCode[i]);
            CPUTestAccess::setPC(m->cpu, 0x0300);
        }
        long calls = 0;
        for (long chunk : chunks) {
            SCOPED_TRACE(testing::Message() << "chunk of " << chunk << " after " << calls << " calls");
            // Starts out true, the opposite of singleEnded, so that clockUntilFrame has to store
            // false itself when nothing ended the chunk.
            bool ended = true;
            const long made = bulk.cpu.clockUntilFrame(chunk, ended);
            long singleMade = 0;
            bool singleEnded = false;
            // Spells out what the bulk call must match: stop after `chunk` calls or after the
            // first that returns true, counting that one too. Once the CPU is jammed, a chunk of 4
            // therefore makes a single call.
            while (singleMade < chunk && !singleEnded) {
                singleEnded = single.cpu.clock();
                singleMade++;
            }
            EXPECT_EQ(made, singleMade);
            EXPECT_EQ(ended, singleEnded);
            EXPECT_EQ(bulk.cpu.getPC(), single.cpu.getPC());
            EXPECT_EQ(bulk.cpu.getA(), single.cpu.getA());
            EXPECT_EQ(bulk.cpu.getCycles(), single.cpu.getCycles());
            EXPECT_EQ(bulk.cpu.isJammed(), single.cpu.isJammed());
            EXPECT_EQ(bulk.ppu.getDot(), single.ppu.getDot());
            // Adds the calls really made, which can be fewer than the chunk asked for.
            calls += made;
        }
        EXPECT_TRUE(bulk.cpu.isJammed()) << "the program reached its JAM";
        EXPECT_EQ(bulk.bus.read(RESULT), 0x11);
    }
}

TEST(CpuRom, PointersAndZeroPageIndexesWrapWithinTheirPage) {
    Machine machine(romPath("cpu_wrap"));
    ASSERT_FALSE(machine.cart->blank);
    // The byte at $06FE is shown when the program does not finish.
    ASSERT_TRUE(runUntilDone(machine)) << "fail marker: " << int(machine.bus.read(0x06FE));
    EXPECT_EQ(machine.bus.read(RESULT + 0), 1) << "JMP ($10FF)";
    EXPECT_EQ(machine.bus.read(RESULT + 1), 0x5A) << "LDA ($FF),Y";
    EXPECT_EQ(machine.bus.read(RESULT + 2), 0x3C) << "LDA ($FE,X)";
    // $80 + $81 = $101, which wraps to $01, so the pointer comes from $01 and $02.
    EXPECT_EQ(machine.bus.read(RESULT + 3), 0xC3) << "LDA ($80,X) with X = $81";
    EXPECT_EQ(machine.bus.read(RESULT + 4), 0x06) << "LDA $FF,X";
    EXPECT_EQ(machine.bus.read(RESULT + 5), 0x06) << "LDX $FF,Y";
    EXPECT_EQ(machine.bus.read(RESULT + 6), 0x77) << "STA $F0,X";
}

TEST(CpuRom, UnstableStoresAndSkips) {
    Machine machine(romPath("cpu_unstable"));
    ASSERT_FALSE(machine.cart->blank);
    ASSERT_TRUE(runUntilDone(machine));
    // This program keeps its results at $0640, apart from the block at RESULT that the other
    // programs use.
    const uint16_t base = 0x0640;
    EXPECT_EQ(machine.bus.read(base + 0), 0x07) << "SHX $06F0,Y";
    EXPECT_EQ(machine.bus.read(base + 1), 0x07) << "SHY $05FF,X stores at $0600";
    // X = 1 carries $05FF into $0600. The value stored is Y AND (0x05 + 1 + 1), taken from the
    // high byte after the carry.
    EXPECT_EQ(machine.bus.read(base + 2), 0x03) << "SHA $0650,Y";
    EXPECT_EQ(machine.bus.read(base + 3), 0x07) << "SHA ($10),Y stores at $0610";
    EXPECT_EQ(machine.bus.read(base + 4), 0x12) << "A after ANE and LXA";
    EXPECT_EQ(machine.bus.read(base + 5), 0x34) << "X after ANE and LXA";
    // Byte 6 holds the flags from before the two instructions and byte 7 those from after, so the
    // test needs no fixed status value.
    EXPECT_EQ(machine.bus.read(base + 7), machine.bus.read(base + 6)) << "flags after ANE and LXA";
    EXPECT_EQ(machine.bus.read(base + 8), 0xF0) << "S after TAS";
    EXPECT_EQ(machine.bus.read(base + 9), 0x99) << "memory after TAS";
}

// The PPU raises the NMI when line 241 begins, inside the bus step of the
// instruction that reached it.
TEST(CpuRom, VerticalBlankNmiFallsBetweenInstructions) {
    Machine machine(romPath("cpu_nmi"));
    ASSERT_FALSE(machine.cart->blank);
    // The NMI vector, low byte first. Finding the program counter here after a clock() is how the
    // loop recognises an interrupt.
    const uint16_t handler = static_cast<uint16_t>(machine.bus.read(0xFFFA) | machine.bus.read(0xFFFB) << 8);
    int nmis = 0;
    for (long i = 0; i < 200000 && machine.bus.read(DONE) != 1; i++) {
        const int32_t before = machine.cpu.getCycles();
        // Has to be read before clock(), which moves the program counter on and, when the NMI
        // arrives, replaces it with the handler's address.
        const uint8_t opcode = machine.bus.read(machine.cpu.getPC());
        machine.cpu.clock();
        // Each NMI is counted once, because the handler's first instruction moves the program
        // counter off this address.
        if (machine.cpu.getPC() != handler) continue;
        nmis++;
        // The NMI came inside the bus step of the instruction just run; it adds no cycles.
        EXPECT_EQ(static_cast<uint32_t>(machine.cpu.getCycles() - before), CPU::OPCODE_CYCLES_MAP[opcode]);
        EXPECT_EQ(opcode, 0x4C) << "interrupted the spin loop's JMP";
    }
    ASSERT_EQ(machine.bus.read(DONE), 1);
    // Counted from outside by watching the program counter; the program's own count at RESULT + 3
    // has to agree.
    EXPECT_EQ(nmis, 2);
    EXPECT_EQ(machine.bus.read(RESULT + 3), 2);
    // Compares just the three bits that the interrupt decides; N, Z and the others depend on what
    // the program was doing.
    EXPECT_EQ(machine.bus.read(RESULT + 0) & (FB | FU | FI), FU | FI)
        << "pushed status: B clear, U and I set";
    EXPECT_EQ(word(machine, RESULT + 1), word(machine, RESULT + 5)) << "returns to the spin loop";
}
