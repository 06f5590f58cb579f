// The faithful machine's memory map: the line machine's addresses, with the picture unit run
// to the dot of each access, open bus, OAM DMA's stall and the CPU's interrupt inputs.
#pragma once

#include <cstdint>

#include "apu.h"
#include "bus.h"
#include "cart.h"
#include "cpu.h"
#include "faithful/faithful_ppu.h"
#include "machine/idle_loop.h"
#include "machine/memory_reader.h"
#include "machine/timing.h"
#include "machine/write_watcher.h"

class Cheats;
class Controller;
class StateReader;
class StateWriter;

// The CPU's address space as the console wires it: 2 KiB of work RAM, the
// picture unit's registers, the audio unit, sprite DMA, the pads and the
// cartridge, at the addresses Bus uses. Time is counted in CPU cycles since
// power-on; `now` is where the running instruction began, and an access on
// its cycle accessCycle happens at now + accessCycle, the picture unit run to
// that cycle's dot first. The data bus keeps the last value it carried:
// what nothing answers reads as that (open bus).
class FaithfulBus final : public MemoryReader {
public:
    // The CPU polls its interrupt inputs here (see BasicCPU).
    static constexpr bool FAITHFUL = true;

    // The picture unit's dot at the start of CPU cycle 0. The CPU and the
    // unit share the master clock; where their cycles fall against each
    // other at power is chance on the console, fixed here as the vertical
    // blank and NMI timing tests measure it.
    static constexpr uint64_t DOT_AT_CYCLE_0 = 0;
    // A CPU cycle's three dots: a read takes the unit's registers as they
    // stand at the cycle's first dot, a write lands a dot later. So an NMI
    // that a write enables in vertical blank rises after the CPU sampled its
    // input in that cycle, and waits for the next instruction; the vertical
    // blank's own rise on the cycle's first dot is seen in it. (Tuned on the
    // ppu_vbl_nmi programs.)
    static constexpr uint64_t WRITE_DOT = 1;
    // OAM DMA: the CPU stops this long after the $4014 write, one cycle
    // more when the write fell on an odd cycle.
    static constexpr int OAM_DMA_CYCLES = 513;
    // Each fetch of the DMC's memory reader stops the CPU this long: the
    // CPU halts on a read cycle, waits a cycle, realigns and yields the bus
    // for the fetch. A fetch that falls on a write cycle halts at the next
    // read, a cycle sooner done; one that falls in a sprite DMA needs only
    // the bus's cycle for its byte and one to realign the copy.
    static constexpr int DMC_FETCH_CYCLES = 4;
    static constexpr int DMC_FETCH_ON_WRITE_CYCLES = 3;
    static constexpr int DMC_FETCH_IN_OAM_DMA_CYCLES = 2;
    // The CPU's reset sequence, the first cycles after power: the audio
    // unit counts its cycles (and their parity, which OAM DMA's alignment
    // follows) from the first instruction after it.
    static constexpr int RESET_SEQUENCE_CYCLES = 7;
    // The IRQ line is sampled a cycle before the NMI input: an IRQ is taken
    // after an instruction when it was asserted by the end of the cycle
    // before the one whose start the NMI's edge must reach (tuned on the
    // cpu_interrupts_v2 programs).
    static constexpr int IRQ_LEAD = 1;

    FaithfulBus() = default;

    void clearMem() { memory.fill(0); }
    uint8_t* workRam() { return memory.data(); }

    // Saved states: work RAM, the time, the data bus and a pending NMI.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    uint8_t read(uint16_t addr, int accessCycle = 0) {
        const unsigned a = addr;
        if (a >= Bus::PRG_START && cartPrg) return openBus = cartPrg[a - Bus::PRG_START];
        if (a <= Bus::RAM_END) return openBus = memory[a & Bus::RAM_MASK];
        return readDevice(addr, accessCycle);
    }
    uint8_t readMemory(uint16_t address) override { return read(address); }
    // The CPU fetches every instruction byte through read(): each one is
    // on the data bus, and what an unanswered read returns.
    const uint8_t* programBytes(uint16_t) const { return nullptr; }
    // What read(addr) would answer now, without its side effects.
    uint8_t peek(uint16_t addr) const;

    // While a watcher is set (the debugger's watchpoints), every write takes
    // the out-of-line path, which shows it to the watcher before making it.
    void write(uint16_t addr, uint8_t val, int accessCycle = 0) {
        noteWriteCycle(accessCycle);
        openBus = val;
        if (addr <= Bus::RAM_END && !writeWatcher)
            memory[addr & Bus::RAM_MASK] = val;
        else
            writeDevice(addr, val, accessCycle);
    }
    // Every read the CPU makes reaches the bus on the console, the ones
    // whose value it drops too.
    void dummyRead(uint16_t addr, int accessCycle) {
        if (addr > Bus::RAM_END && addr < Bus::CART_START) readDevice(addr, accessCycle);
    }
    void writeBack(uint16_t addr, uint8_t val, int accessCycle) {
        noteWriteCycle(accessCycle);
        if (addr > Bus::RAM_END) write(addr, val, accessCycle);
    }

    // After an instruction (or an interrupt's sequence) with the master-clock
    // ticks it took: time moves on by its cycles and any DMA stall it
    // started. True when the picture unit's frame ended meanwhile.
    bool clock(int ticks);
    // The interrupt the CPU takes after the instruction now running, whose
    // check falls on its cycle checkCycle, with I as the CPU saw it then:
    // VECTOR_NMI after the NMI output rose (an edge, kept until taken),
    // VECTOR_IRQ while the IRQ line is asserted and I is clear, else
    // VECTOR_RESET (none).
    InstructionSet::InterruptVector pollInterrupt(int checkCycle, bool interruptDisable);
    // Takes a pending NMI whose edge came by cycle accessCycle (a BRK or an
    // interrupt's sequence being taken over); false when there is none.
    bool takeNmi(int accessCycle);

    uint64_t cycle() const { return now; }
    uint8_t dataBus() const { return openBus; }

    // Idle-loop skipping (see BasicCPU::_skipIdleLoop), on unless turned
    // off (Machine::skipIdleLoops). quietRead: a read of addr has no side
    // effect and answers what only the CPU's writes change (work RAM,
    // program memory read straight from the cartridge); quietLoop: the
    // loop is idle and reads nothing else, its code included, and leaves
    // the interrupt flag alone. quietUntil: the cycle (as cycle() counts)
    // from which something a waiting CPU could see may happen: the NMI's
    // rise, the frame's end, the DMC's next fetch and, with interrupts
    // enabled, the audio unit's next step that could raise its IRQ; cycle()
    // itself when skipping is off, an NMI is pending or a write watcher is
    // set. passIdle: time moves on as that many plain instructions' cycles
    // would move it (none reaching quietUntil). unevenSteps counts the steps
    // that took more than an instruction's cycles (interrupts, DMC stalls).
    // A loop head that is found not idle often is not tried again
    // (IdleLoopHeads) until the program view changes.
    void allowIdleSkipping(bool allowed) { idleSkipping = allowed; }
    bool idleSkippingAllowed() const { return idleSkipping; }
    bool quietRead(uint16_t addr) const {
        return addr <= Bus::RAM_END || (addr >= Bus::PRG_START && cartPrg);
    }
    bool quietLoop(const IdleLoop& loop) const;
    uint64_t quietUntil(bool interruptDisable) const;
    void passIdle(uint64_t cycles, uint64_t instructions);
    uint32_t unevenSteps() const { return uneven; }
    bool idleHeadWorthTrying(uint16_t pc) const { return idleHeads.worthTrying(pc); }
    void noteIdleHead(uint16_t pc, bool idle) { idleHeads.note(pc, idle); }
    // The instructions passIdle has passed since power-on (not saved: a figure).
    uint64_t idleInstructionsSkipped() const { return idleSkipped; }

    // Power: time starts at 0, nothing pending; the caches of the unit's
    // next events are taken again (also after a state loads).
    void powerOn();
    void refreshEvents();
    // The audio unit's next DMC fetch taken again (after power, a reset or
    // a state load).
    void refreshDmcFetch();

    // Null, the default, shows no write to anyone.
    void watchWrites(WriteWatcher* watcher) { writeWatcher = watcher; }

    void connectPPU(FaithfulPpu* unit) { ppu = unit; }
    void connectAPU(APU* unit) { apu = unit; }
    void connectCart(Cart* cartRef);
    void connectCheats(Cheats* active);
    void connectController1(Controller* c) { controller1 = c; }
    void connectController2(Controller* c) { controller2 = c; }

private:
    uint64_t dotAt(int accessCycle) const {
        return DOT_AT_CYCLE_0 + (now + static_cast<uint64_t>(accessCycle)) * timing::PPU_DOTS_PER_CPU_CYCLE;
    }
    // A write that names its cycle (a store's, a read-modify-write's two)
    // on the cycle the DMC fetches: the fetch waits for the next read. The
    // stack's writes (pushes, JSR, BRK, interrupts) name none, cycle 0
    // being always the opcode's read: a fetch on them counts as on a read.
    void noteWriteCycle(int accessCycle) {
        if (accessCycle > 0 && accessCycle == dmcFetchIn) dmcFetchOnWrite = true;
    }
    // While a DMC fetch stops the CPU on a read, the CPU repeats it: true
    // when the read on this cycle is one.
    bool readRepeats(int accessCycle) const { return accessCycle == dmcFetchIn; }
    // The cycles the DMC's fetch on the running instruction's cycle stops it.
    int dmcFetchStall(int64_t fetchCycle) const;
    [[gnu::noinline]] uint8_t readDevice(uint16_t addr, int accessCycle);
    [[gnu::noinline]] void writeDevice(uint16_t addr, uint8_t val, int accessCycle);
    void oamDma(uint8_t page, int accessCycle);
    void takeProgramView();
    // A rise of the NMI output at or before the dot, noted as a pending NMI
    // (the CPU's edge detector keeps it until the NMI is taken).
    void seeNmiBy(uint64_t dot);
    // Runs the unit to the dot, noting when that passes the frame's end.
    void runPpuTo(uint64_t dot);
    // A port's answer: a pad's next bit, or a Zapper's bits as it sees the
    // picture where the unit stands.
    uint8_t portBits(Controller* port);
    uint8_t peekPortBits(const Controller* port) const;

    std::array<uint8_t, Bus::RAM_SIZE> memory{};
    uint64_t now = 0;
    uint8_t openBus = 0;
    bool nmiPending = false;
    // The cycles the last instruction stopped the CPU beyond its own.
    uint32_t stall = 0;
    // The unit's next NMI rise and frame end, taken after each register
    // access (nothing else changes them).
    uint64_t nmiRise = FaithfulPpu::NEVER;
    uint64_t frameEnd = 0;
    // CPU cycles from the running instruction's start to the DMC's next fetch.
    int64_t dmcFetchIn = APU::NO_FETCH;
    // The reader's fetches (its count) whose stall the CPU has taken.
    uint32_t dmcFetchesStalled = 0;
    // The running instruction's fetch fell on one of its write cycles; the
    // cycles of a sprite DMA it started, counted from its start.
    bool dmcFetchOnWrite = false;
    int64_t oamDmaFrom = 0;
    int64_t oamDmaTo = 0;
    // An access ran the unit past frameEnd: the frame ends with this instruction.
    bool frameDone = false;
    bool idleSkipping = true;
    uint32_t uneven = 0;
    uint64_t idleSkipped = 0;
    IdleLoopHeads idleHeads;

    FaithfulPpu* ppu = nullptr;
    APU* apu = nullptr;
    Cart* cart = nullptr;
    Cheats* cheats = nullptr;
    const uint8_t* cartPrg = nullptr;
    Controller* controller1 = nullptr;
    Controller* controller2 = nullptr;
    WriteWatcher* writeWatcher = nullptr;
};
