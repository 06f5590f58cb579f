// Where the line machine and the faithful machine differ, shown by one small program run on
// both (tests/roms/two_machines.s): open bus, the pad's undriven bits, the frame interrupt,
// an NMI raised again in vertical blank, sprite DMA's and the DMC's stalls, the reads a DMC
// fetch repeats (tests/roms/dmc_repeated_read.s); and what both share, their states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faithful/faithful_machine.h"
#include "machine/machine.h"
#include "machine/timing.h"
#include "session/session.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr int FRAMES = 5;
constexpr uint16_t DMA_INSTRUCTION = 0xC002;  // STA $4014
constexpr uint64_t STORE_CYCLES = 4;

struct Difference {
    const char* what;
    uint16_t address;
    uint8_t line;
    uint8_t faithful;
};

// clang-format off
const Difference DIFFERENCES[] = {
    {"a read of $5000, where nothing answers", 0x0620, 0x00, 0x50},
    {"a read of $4016 with no button held", 0x0621, 0x00, 0x40},
    {"the frame interrupt reached its handler", 0x0610, 0x00, 0x01},
    {"PPUCTRL bit 7 set again in vertical blank raised another NMI", 0x0630, 0x00, 0x01},
};
// clang-format on

struct Model {
    const char* name;
    MachineModel model;
};
const Model MODELS[] = {{"line", MachineModel::LINE}, {"faithful", MachineModel::FAITHFUL}};

}  // namespace

TEST(TwoMachines, DifferWhereTheConsoleDoes) {
    for (const Model& model : MODELS) {
        SCOPED_TRACE(model.name);
        Machine machine(romPath("two_machines"));
        machine.chooseModel(model.model);
        ASSERT_TRUE(machine.runFrames(FRAMES));
        for (const Difference& d : DIFFERENCES) {
            SCOPED_TRACE(d.what);
            EXPECT_EQ(machine.peek(d.address), model.model == MachineModel::LINE ? d.line : d.faithful);
        }
    }
}

// Sprite DMA takes no time on the line machine; on the faithful one the CPU
// stops 513 cycles after the store, 514 when the store fell on an odd cycle.
TEST(TwoMachines, SpriteDmaStopsOnlyTheFaithfulCpu) {
    Machine line(romPath("two_machines"));
    while (line.cpu.getPC() != DMA_INSTRUCTION) line.cpu.clock();
    const int32_t before = line.cpu.getCycles();
    line.cpu.clock();
    EXPECT_EQ(static_cast<uint64_t>(line.cpu.getCycles() - before), STORE_CYCLES);

    Machine machine(romPath("two_machines"));
    machine.chooseModel(MachineModel::FAITHFUL);
    FaithfulMachine& faithful = *machine.faithfulMachine();
    while (faithful.cpu.getPC() != DMA_INSTRUCTION) faithful.cpu.clock();
    const uint64_t start = faithful.bus.cycle();
    faithful.cpu.clock();
    const uint64_t stall = faithful.bus.cycle() - start - STORE_CYCLES;
    const bool odd = (start + STORE_CYCLES - 1 - FaithfulBus::RESET_SEQUENCE_CYCLES) & 1;
    EXPECT_EQ(stall, odd ? 514u : 513u);
}

// A faithful state loads back into the faithful machine and runs on as the
// machine would have; each model refuses the other's state and stays as it was.
TEST(TwoMachines, StatesKeepToTheirModel) {
    Machine faithful(romPath("two_machines"));
    faithful.chooseModel(MachineModel::FAITHFUL);
    ASSERT_TRUE(faithful.runFrames(2));
    std::vector<uint8_t> faithfulState;
    faithful.saveState(faithfulState);
    ASSERT_TRUE(faithful.runFrames(3));
    const uint64_t expected = faithful.frameChecksum();
    ASSERT_EQ(faithful.loadState(faithfulState), StateLoad::LOADED);
    ASSERT_TRUE(faithful.runFrames(3));
    EXPECT_EQ(faithful.frameChecksum(), expected);

    Machine line(romPath("two_machines"));
    ASSERT_TRUE(line.runFrames(2));
    std::vector<uint8_t> lineState;
    line.saveState(lineState);
    std::vector<uint8_t> lineBefore = lineState;
    EXPECT_EQ(line.loadState(faithfulState), StateLoad::OTHER_MACHINE);
    line.saveState(lineState);
    EXPECT_EQ(lineState, lineBefore);
    std::vector<uint8_t> faithfulBefore;
    faithful.saveState(faithfulBefore);
    EXPECT_EQ(faithful.loadState(lineBefore), StateLoad::OTHER_MACHINE);
    faithful.saveState(faithfulState);
    EXPECT_EQ(faithfulState, faithfulBefore);
}

// The session's rewind and run-ahead stand on the states: they work the
// same on the faithful machine. Stepping back to a frame's start and running
// it again draws the frame that was drawn; run-ahead shows the picture of a
// frame further on, then carries on from the frame it ran.
TEST(TwoMachines, RewindAndRunAheadOnTheFaithfulMachine) {
    Session session;
    ASSERT_TRUE(session.loadFile(romPath("two_machines")));
    session.setController1(STANDARD);
    session.chooseModel(MachineModel::FAITHFUL);
    session.fullReset();
    session.recordHistory = true;
    std::vector<uint64_t> hashes;
    for (int frame = 0; frame < 8; frame++) {
        ASSERT_TRUE(session.runFrame(0, 0));
        hashes.push_back(session.frameHash());
    }
    ASSERT_TRUE(session.stepBack());
    ASSERT_TRUE(session.runFrame(0, 0));
    EXPECT_EQ(session.frameHash(), hashes.back());

    session.recordHistory = false;
    ASSERT_TRUE(session.runFrame(0, 0, 2));  // frame 8, showing frame 10
    const uint64_t ahead = session.frameHash();
    ASSERT_TRUE(session.runFrame(0, 0, 0));  // frame 9
    ASSERT_TRUE(session.runFrame(0, 0, 0));  // frame 10
    EXPECT_EQ(session.frameHash(), ahead);
}

// Each fetch of the DMC's memory reader stops the faithful CPU 4 cycles: the
// one its start makes at once and each one after, a byte every 8 bits.
TEST(TwoMachines, DmcFetchesStopTheFaithfulCpu) {
    struct Case {
        uint8_t lengthCode;  // $4013: length * 16 + 1 bytes
        uint64_t fetches;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 17}}) {
        SCOPED_TRACE(static_cast<int>(c.lengthCode));
        Machine machine(romPath("two_machines"));
        machine.chooseModel(MachineModel::FAITHFUL);
        ASSERT_TRUE(machine.runFrames(3));
        FaithfulMachine& faithful = *machine.faithfulMachine();
        faithful.bus.write(APU::DMC_CONTROL, 0x0F);  // the fastest rate, 54 cycles a bit, no IRQ
        faithful.bus.write(APU::DMC_LENGTH, c.lengthCode);
        const uint64_t busStart = faithful.bus.cycle();
        const int32_t cpuStart = faithful.cpu.getCycles();
        faithful.bus.write(APU::STATUS, 0x10);
        while (faithful.cpu.getCycles() - cpuStart < 54 * 8 * 20) faithful.cpu.clock();
        const uint64_t cpuCycles = static_cast<uint64_t>(faithful.cpu.getCycles() - cpuStart);
        // The CPU's count has its instructions and interrupt sequences; the bus's its stalls too.
        EXPECT_EQ(faithful.bus.cycle() - busStart - cpuCycles, 4 * c.fetches);
    }
}

// While a DMC fetch stops the faithful CPU on a read, the CPU makes the read
// again: the pad shifts an extra bit and PPUDATA advances twice
// (tests/roms/dmc_repeated_read.s). The line machine's fetches stop nothing.
TEST(TwoMachines, DmcFetchRepeatsTheFaithfulCpusRead) {
    constexpr uint16_t BAD_PAD = 0x0300, BAD_DATA = 0x0301, DONE = 0x0302;
    constexpr int MAX_FRAMES = 60;
    for (const Model& model : MODELS) {
        SCOPED_TRACE(model.name);
        Machine machine(romPath("dmc_repeated_read"));
        machine.chooseModel(model.model);
        for (int frame = 0; frame < MAX_FRAMES && machine.peek(DONE) != 1; frame++)
            ASSERT_TRUE(machine.runFrames(1));
        ASSERT_EQ(machine.peek(DONE), 1);
        if (model.model == MachineModel::LINE) {
            EXPECT_EQ(machine.peek(BAD_PAD), 0);
            EXPECT_EQ(machine.peek(BAD_DATA), 0);
        } else {
            EXPECT_GT(machine.peek(BAD_PAD), 0);
            EXPECT_GT(machine.peek(BAD_DATA), 0);
        }
    }
}

// A DMC fetch's stall by the cycle it falls on: 4 on a read, 3 on a write
// (the CPU halts at its next read), 2 inside a sprite DMA. The fetch is put
// on the third cycle of a four-cycle instruction made of bus accesses; at
// 432 cycles a byte, a second fetch falls in the sprite DMA's 513 cycles.
TEST(TwoMachines, DmcFetchStallByTheCycleItFallsOn) {
    constexpr int FETCH_CYCLE = 2;
    constexpr int INSTRUCTION_CYCLES = 4;
    enum Access { READ, WRITE, SPRITE_DMA };
    struct Case {
        const char* what;
        Access access;
        uint64_t stall;
    };
    const Case cases[] = {
        {"a read", READ, FaithfulBus::DMC_FETCH_CYCLES},
        {"a write", WRITE, FaithfulBus::DMC_FETCH_ON_WRITE_CYCLES},
        {"a sprite DMA", SPRITE_DMA, 2 * FaithfulBus::DMC_FETCH_IN_OAM_DMA_CYCLES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine(romPath("two_machines"));
        machine.chooseModel(MachineModel::FAITHFUL);
        ASSERT_TRUE(machine.runFrames(3));
        FaithfulMachine& faithful = *machine.faithfulMachine();
        FaithfulBus& bus = faithful.bus;
        bus.write(APU::DMC_CONTROL, 0x0F);  // 54 cycles a bit, no loop, no IRQ
        bus.write(APU::DMC_LENGTH, 0x01);   // 17 bytes
        bus.write(APU::STATUS, 0x10);       // the first byte at once
        bus.clock(0);
        const int64_t fetchIn = faithful.apu.cyclesToDmcFetch();
        ASSERT_GT(fetchIn, FETCH_CYCLE);
        bus.clock(static_cast<int>(fetchIn - FETCH_CYCLE) * timing::TICKS_PER_CPU_CYCLE);
        ASSERT_EQ(faithful.apu.cyclesToDmcFetch(), FETCH_CYCLE);

        const uint64_t start = bus.cycle();
        uint64_t dma = 0;
        if (c.access == READ) bus.read(0x0000, FETCH_CYCLE);
        if (c.access == WRITE) bus.write(0x0000, 0x00, FETCH_CYCLE);
        if (c.access == SPRITE_DMA) {
            bus.write(Bus::OAMDMA, 0x02, FETCH_CYCLE - 1);
            const bool odd = (start + FETCH_CYCLE - 1 - FaithfulBus::RESET_SEQUENCE_CYCLES) & 1;
            dma = odd ? 514 : 513;
        }
        bus.clock(INSTRUCTION_CYCLES * timing::TICKS_PER_CPU_CYCLE);
        EXPECT_EQ(bus.cycle() - start - INSTRUCTION_CYCLES - dma, c.stall);
    }
}
