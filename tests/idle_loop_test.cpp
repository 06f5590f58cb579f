// The idle-loop recogniser: which loops it finds idle, their cost and
// their reads, on a memory of 64 KiB laid out by each case.

#include "machine/idle_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint16_t START = 0x8000;
constexpr uint8_t FLAG_V = 0x40;

struct Memory {
    std::array<uint8_t, 0x10000> bytes{};
    void place(uint16_t at, const std::vector<uint8_t>& code) {
        for (const uint8_t b : code) bytes[at++] = b;
    }
    uint8_t operator()(uint16_t address) const { return bytes[address]; }
};

// The pass from the registers given, then the pass from where that one
// came back: the first arrival at a loop still holds what came before it.
IdleLoop secondPass(const Memory& memory, IdleRegisters regs) {
    const IdleLoop first = IdleLoop::recognise(regs, memory);
    if (first.instructions > 0) regs = first.end;
    return IdleLoop::recognise(regs, memory);
}

struct Case {
    const char* name;
    uint16_t at;
    std::vector<uint8_t> code;
    uint8_t x;
    std::vector<std::pair<uint16_t, uint8_t>> data;  // memory the loop reads
    bool idle;
    int instructions;
    int cycles;
    unsigned sources;
    std::vector<IdleLoop::Read> reads;
};

const Case CASES[] = {
    // BIT $2002 / BPL: waits for the vertical blank.
    {"status poll",
     START,
     {0x2C, 0x02, 0x20, 0x10, 0xFB},
     0,
     {},
     true,
     2,
     7,
     IdleLoop::PPU_STATUS,
     {{0x2002, 3}}},
    // @wait: CMP $11 / BEQ @wait, A holding the frames counted: waits for
    // the NMI to count one more.
    {"frame counter",
     START,
     {0xC5, 0x11, 0xF0, 0xFC},
     0,
     {{0x11, 0}},
     true,
     2,
     6,
     IdleLoop::WORK_RAM,
     {{0x11, 2}}},
    // JMP to itself: waits for the NMI and reads nothing.
    {"jump to itself", START, {0x4C, 0x00, 0x80}, 0, {}, true, 1, 3, 0, {}},
    // BIT $2002 / BVS out / CMP $11 / BEQ back: an exit not taken on the way.
    {"sprite-zero poll",
     START,
     {0x2C, 0x02, 0x20, 0x70, 0x04, 0xC5, 0x11, 0xF0, 0xF7},
     0,
     {{0x11, 0}},
     true,
     4,
     12,
     IdleLoop::PPU_STATUS | IdleLoop::WORK_RAM,
     {{0x2002, 3}, {0x11, 8}}},
    // The branch back crosses a page: two cycles more.
    {"branch across a page",
     0x80FD,
     {0xA5, 0x10, 0xD0, 0xFC},
     0,
     {{0x10, 1}},
     true,
     2,
     3 + 4,
     IdleLoop::WORK_RAM,
     {{0x10, 2}}},
    // LDA $20FF,X with X = 3 reads $2002 first, then $2102 (the status's mirror).
    {"indexed read across a page",
     START,
     {0xBD, 0xFF, 0x20, 0x10, 0xFB},
     3,
     {},
     true,
     2,
     5 + 3,
     IdleLoop::PPU_STATUS,
     {{0x2002, 3}, {0x2102, 4}}},
    // The pads change as they are read.
    {"pad poll",
     START,
     {0xAD, 0x16, 0x40, 0x29, 0x01, 0xF0, 0xF9},
     0,
     {},
     false,
     3,
     9,
     IdleLoop::PADS,
     {{0x4016, 3}}},
    // $2007 moves on at each read.
    {"data port",
     START,
     {0xAD, 0x07, 0x20, 0xF0, 0xFB},
     0,
     {},
     false,
     2,
     7,
     IdleLoop::PPU_DATA,
     {{0x2007, 3}}},
    // DEX / BNE counts: no pass is the one before.
    {"counting", START, {0xCA, 0xD0, 0xFD}, 5, {}, false, 2, 5, 0, {}},
    // A store is no wait.
    {"store", START, {0x85, 0x10, 0x4C, 0x00, 0x80}, 0, {}, false, 0, 0, 0, {}},
    // The branch leaves the loop with the value it reads.
    {"exit taken",
     START,
     {0xA5, 0x10, 0xF0, 0xFC},
     0,
     {{0x10, 1}},
     false,
     0,
     0,
     IdleLoop::WORK_RAM,
     {{0x10, 2}}},
    // A stack instruction ends the pass.
    {"push", START, {0x48, 0x4C, 0x00, 0x80}, 0, {}, false, 0, 0, 0, {}},
};

class IdleLoopCases : public testing::TestWithParam<Case> {};

TEST_P(IdleLoopCases, AreFoundWithTheirCostAndReads) {
    const Case& c = GetParam();
    Memory memory;
    memory.place(c.at, c.code);
    for (const auto& [address, value] : c.data) memory.bytes[address] = value;
    IdleRegisters regs;
    regs.pc = c.at;
    regs.x = c.x;
    regs.s = 0xFD;
    regs.p = 0x24;
    const IdleLoop loop = secondPass(memory, regs);
    EXPECT_EQ(loop.idle, c.idle);
    EXPECT_EQ(loop.start, c.at);
    EXPECT_EQ(loop.instructions, c.instructions);
    if (c.instructions > 0) {
        EXPECT_EQ(loop.cycles, c.cycles);
    }
    EXPECT_EQ(loop.sources, c.sources);
    ASSERT_EQ(loop.readCount, static_cast<int>(c.reads.size()));
    for (size_t i = 0; i < c.reads.size(); i++) {
        EXPECT_EQ(loop.reads[i].address, c.reads[i].address) << "read " << i;
        EXPECT_EQ(loop.reads[i].cycle, c.reads[i].cycle) << "read " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, IdleLoopCases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The pass looks at the flags a branch tests as they are: with the
// vertical blank flag already set, BIT $2002 / BVC would fall through.
TEST(IdleLoop, ALoopIsIdleOnlyWhileWhatItReadsKeepsItIn) {
    Memory memory;
    memory.place(START, {0x2C, 0x02, 0x20, 0x50, 0xFB});  // BIT $2002 / BVC back
    IdleRegisters regs;
    regs.pc = START;
    regs.p = 0x24;
    EXPECT_TRUE(secondPass(memory, regs).idle);
    memory.bytes[0x2002] = FLAG_V;
    EXPECT_FALSE(secondPass(memory, regs).idle);
}

// The first arrival holds the registers of the code before the loop: not
// idle then, idle from the pass after.
TEST(IdleLoop, TheFirstArrivalIsNotYetIdle) {
    Memory memory;
    memory.place(START, {0xAD, 0x02, 0x20, 0x10, 0xFB});  // LDA $2002 / BPL back
    IdleRegisters regs;
    regs.pc = START;
    regs.a = 0x55;
    regs.p = 0x24;
    const IdleLoop first = IdleLoop::recognise(regs, memory);
    EXPECT_FALSE(first.idle);
    EXPECT_EQ(first.instructions, 2);
    const IdleLoop second = IdleLoop::recognise(first.end, memory);
    EXPECT_TRUE(second.idle);
    EXPECT_EQ(second.end, first.end);
}

TEST(IdleLoopHeads, GiveUpOnAHeadThatKeepsFailingAndForgetAgain) {
    IdleLoopHeads heads;
    for (int i = 0; i < IdleLoopHeads::GIVE_UP - 1; i++) heads.note(START, false);
    EXPECT_TRUE(heads.worthTrying(START));
    heads.note(START, true);  // an idle pass starts the count again
    for (int i = 0; i < IdleLoopHeads::GIVE_UP; i++) heads.note(START, false);
    EXPECT_FALSE(heads.worthTrying(START));
    EXPECT_TRUE(heads.worthTrying(START + 1));
    heads.forget();
    EXPECT_TRUE(heads.worthTrying(START));
}

}  // namespace
