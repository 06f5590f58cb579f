// The CPU's memory map: work RAM, the PPU's and the audio unit's registers, the pads and the
// cartridge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "apu.h"
#include "cart.h"
#include "machine/idle_loop.h"
#include "machine/memory_reader.h"
#include "machine/timing.h"
#include "machine/write_watcher.h"
#include "ppu.h"

class Cheats;
class Controller;
template <class BusT>
class BasicCPU;
class StateReader;
class StateWriter;

// The CPU's 16-bit address space: 2 KiB of work RAM, the PPU's registers,
// sprite DMA, the controller ports and the cartridge. Also where emulated time
// fans out from the CPU to the PPU and the audio unit.
class Bus final : public MemoryReader {
public:
    static constexpr uint16_t RAM_END = 0x1FFF;
    static constexpr uint16_t RAM_MASK = 0x07FF;
    static constexpr size_t RAM_SIZE = RAM_MASK + 1;
    static constexpr uint16_t PPU_REGISTERS_END = 0x3FFF;
    static constexpr uint16_t PPU_REGISTER_MASK = 0x0007;
    // The PPU's registers, by their address's low three bits.
    enum PpuRegister : uint16_t {
        PPUCTRL = 0,
        PPUMASK,
        PPUSTATUS,
        OAMADDR,
        OAMDATA,
        PPUSCROLL,
        PPUADDR,
        PPUDATA
    };
    static constexpr uint16_t OAMDMA = 0x4014;
    static constexpr uint16_t JOY1 = 0x4016;
    static constexpr uint16_t JOY2 = 0x4017;
    static constexpr uint16_t CART_START = 0x4020;
    static constexpr uint16_t PRG_START = 0x8000;
    static constexpr uint16_t LAST_INSTRUCTION_START = 0xFFFD;  // three bytes before the end

    // The line machine's CPU takes the NMI its PPU raises and no IRQ (see
    // BasicCPU).
    static constexpr bool FAITHFUL = false;

    Bus();

    void clearMem();

    // Work RAM itself, RAM_SIZE bytes, for front ends that show it or let
    // tools read it; valid as long as the bus lives.
    uint8_t* workRam() { return memory.data(); }

    // Saved states (see state_format.h): work RAM. The devices keep their own.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    // Work RAM and program memory, most of what the CPU touches, are answered
    // here; every other address goes to its device in bus.cpp.
    // accessCycle is the cycle of the CPU's running instruction that makes
    // the access (0 is its opcode fetch): the audio unit, whose clock stands
    // at the instruction's start, places the access on that cycle. The
    // other devices take whole instructions.
    uint8_t read(uint16_t addr, int accessCycle = 0) {
        const unsigned a = addr;  // indexes without narrowing to 16 bits first
        if (a >= PRG_START && cartPrg) return cartPrg[a - PRG_START];
        if (a <= RAM_END) return memory[a & RAM_MASK];
        return readDevice(addr, accessCycle);
    }
    // The audio unit's DMC fetches: an ordinary read.
    uint8_t readMemory(uint16_t address) override { return read(address); }

    // The instruction bytes at addr and the two after it in the cartridge's
    // program memory, where reading has no side effects, or null when they
    // are not all there.
    const uint8_t* programBytes(uint16_t addr) const { return programBytesIn(cartPrg, addr); }
    // The same in a view of $8000-$FFFF taken once (programView), for a
    // caller that runs many instructions in a row.
    static const uint8_t* programBytesIn(const uint8_t* program, uint16_t addr) {
        const unsigned a = addr;
        return a >= PRG_START && a <= LAST_INSTRUCTION_START && program ? program + (a - PRG_START) : nullptr;
    }
    const uint8_t* programView() const { return cartPrg; }

    // What read(addr) would answer now, with none of a read's side effects:
    // the PPU's status keeps its vertical blank flag and write toggle, its
    // data port neither refills nor moves on, the audio unit's frame
    // interrupt flag stays set, the pads do not shift. For looking at the
    // machine from outside (a debugger, a test's expectations).
    uint8_t peek(uint16_t addr) const;

    // Work RAM is written here, every other address by its device. While
    // a watcher is set, every write takes the out-of-line path, which shows
    // it to the watcher.
    void write(uint16_t addr, uint8_t val, int accessCycle = 0) {
        if (addr <= RAM_END && !writeWatcher)
            memory[addr & RAM_MASK] = val;
        else
            writeDevice(addr, val, accessCycle);
    }

    // The CPU's extra accesses, kept apart because only devices notice
    // them. A read whose value the CPU drops: memory has no read side
    // effects, the registers between work RAM and the cartridge have.
    void dummyRead(uint16_t addr, int accessCycle) {
        if (addr > RAM_END && addr < CART_START) readDevice(addr, accessCycle);
    }
    // A write of the value just read from addr back to it, which changes
    // nothing in work RAM.
    void writeBack(uint16_t addr, uint8_t val, int accessCycle) {
        if (addr > RAM_END) writeDevice(addr, val, accessCycle);
    }

    // Called after every instruction with the master-clock ticks it took.
    // Most calls end inside the PPU's current line and cost only
    // PPU::step's addition and test; the audio unit's step only adds to its
    // clock.
    bool clock(int ticks) { return clockUnits(apu, ppu, ticks) && takeEvents(); }

    // clock() for the given units (either may be null): a caller that runs
    // many instructions in a row (CPU::clockUntilFrame) takes them once
    // (connectedAPU, connectedPPU) and keeps them at hand.
    // True when the PPU has events for the machine (takeEvents).
    static bool clockUnits(APU* apuUnit, PPU* ppuUnit, int ticks) {
        // The dots are ticks / TICKS_PER_PPU_DOT, taken as whole CPU cycles
        // and the ticks left over: for the CPU's multiples of 12 the
        // compiler then drops both divisions.
        const int cpuCycles = ticks / timing::TICKS_PER_CPU_CYCLE;
        const int dots = cpuCycles * timing::PPU_DOTS_PER_CPU_CYCLE +
                         ticks % timing::TICKS_PER_CPU_CYCLE / timing::TICKS_PER_PPU_DOT;
        if (apuUnit) apuUnit->step(cpuCycles);
        return ppuUnit ? ppuUnit->step(dots) : false;
    }
    // What the PPU's events make of the machine (PPU::lineEvents): its NMI
    // raises the CPU's. True when the frame ended. Out of line: it runs
    // once or twice a frame.
    [[gnu::noinline]] bool takeEvents();
    APU* connectedAPU() const { return apu; }
    PPU* connectedPPU() const { return ppu; }

    // While a watcher is set, it is shown every write before the write is
    // made (the debugger's watchpoints); null, the default, shows none.
    void watchWrites(WriteWatcher* watcher) { writeWatcher = watcher; }

    // Idle loops (idle_loop.h): while skipping is on (the default) and no
    // write watcher is set, CPU::clockUntilFrame hands skipIdle each loop
    // head it branches back to. skipIdle accounts as many passes of an idle
    // loop there as provably read what the next one would, within
    // `budget` instructions, and returns the instructions they hold (0 for
    // none): their cycles reach the CPU, the audio unit and the PPU, whose
    // line ends come as they would have. It stops a whole pass before the
    // end of a line that begins the vertical blank or ends the frame, and,
    // in a loop that reads the PPU's status, before the end of a line that
    // changes it; the passes up to the event then run as instructions.
    void skipIdleLoops(bool on) { idleSkipOn = on; }
    bool idleSkipping() const { return idleSkipOn && !writeWatcher; }
    [[gnu::noinline]] long skipIdle(long budget);
    // The instructions skipped so far (they wrap): what skipping saved.
    uint64_t idleInstructionsSkipped() const { return idleSkipped; }

    void connectCPU(BasicCPU<Bus>* cpuRef) { cpu = cpuRef; }
    void disconnectCPU() { cpu = nullptr; }
    void connectAPU(APU* apuRef) { apu = apuRef; }
    void disconnectAPU() { apu = nullptr; }
    void connectPPU(PPU* ppuRef) { ppu = ppuRef; }
    void disconnectPPU() { ppu = nullptr; }
    void connectCart(Cart* cartRef);
    void disconnectCart() { connectCart(nullptr); }
    // The cheats the CPU's reads of program memory answer (null for none).
    // A board with a fixed view of its program memory is then read from the
    // cheats' patched copy of it, so that reads cost the same with cheats
    // on as with none; connect them again whenever they change.
    void connectCheats(Cheats* active);
    void connectController1(Controller* c) { controller1 = c; }
    void disconnectController1() { controller1 = nullptr; }
    void connectController2(Controller* c) { controller2 = c; }
    void disconnectController2() { controller2 = nullptr; }
    // The picture the renderer draws (Composite::getBuffer), which a Zapper
    // looks at; null, the default, shows it none.
    void connectPicture(const uint32_t* frame) { picture = frame; }

private:
    // The device decode is the rare path: kept out of line, so that it is not
    // copied into every instruction that reads or writes memory.
    [[gnu::noinline]] uint8_t readDevice(uint16_t addr, int accessCycle);
    [[gnu::noinline]] void writeDevice(uint16_t addr, uint8_t val, int accessCycle);
    [[gnu::noinline]] uint8_t readIo(uint16_t addr, int accessCycle);
    [[gnu::noinline]] uint8_t readPpuRegister(uint16_t reg);
    // A port's answer: a pad's next bit, or a Zapper's bits as it sees the picture now.
    uint8_t readPort(Controller* port);
    uint8_t peekPort(const Controller* port) const;
    uint8_t peekPpuRegister(uint16_t reg) const;
    void writePpuRegister(uint16_t reg, uint8_t val);
    void startOamDma(uint8_t page);

    std::array<uint8_t, RAM_SIZE> memory{};
    BasicCPU<Bus>* cpu = nullptr;
    APU* apu = nullptr;
    PPU* ppu = nullptr;
    Cart* cart = nullptr;
    Controller* controller1 = nullptr;
    Controller* controller2 = nullptr;
    const uint32_t* picture = nullptr;
    // The connected cartridge's $8000-$FFFF when it offers a view of it
    // (Cart::prgView), taken when it is connected, or the cheats' patched
    // copy of that view; else null, and those reads go through the cartridge.
    const uint8_t* cartPrg = nullptr;
    Cheats* cheats = nullptr;
    // cartPrg, from the cartridge and the cheats connected.
    void takeProgramView();
    WriteWatcher* writeWatcher = nullptr;
    bool idleSkipOn = true;
    IdleLoopHeads idleHeads;
    uint64_t idleSkipped = 0;
    // The last idle loop found, the registers it was found at and what its
    // reads answered then (idleLoopAt).
    const IdleLoop& idleLoopAt(const IdleRegisters& regs);
    IdleLoop lastLoop;
    IdleRegisters lastLoopRegs;
    uint8_t lastLoopValues[IdleLoop::MAX_READS] = {};
    bool lastLoopReusable = false;
};
