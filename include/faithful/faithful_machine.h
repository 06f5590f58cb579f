// The faithful machine: the console as the hardware behaves, its CPU, memory map, picture
// unit, audio unit, pads and cartridge joined, run a frame at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "apu.h"
#include "cart.h"
#include "controller.h"
#include "cpu.h"
#include "faithful/faithful_bus.h"
#include "faithful/faithful_ppu.h"
#include "machine/machine.h"  // StateLoad
#include "states/state_format.h"

// The parts joined as Machine joins the line machine's, with the faithful
// CPU (BasicCPU on FaithfulBus), its bus and the dot-by-dot picture unit;
// the audio unit, the pads, the cartridge and the cheats are the line
// machine's own. A frame ends where the picture unit says its picture is
// whole (FaithfulPpu::nextFrameEnd).
class FaithfulMachine {
public:
    // Its state's sections, after the header every state has: the faithful
    // machine's own tags for its CPU, bus and picture unit (a line machine's
    // state has none of them, and the other way round), then the line
    // machine's APU, CART, PAD1 and PAD2.
    static constexpr uint32_t CPU_SECTION = stateTag("FCPU");
    static constexpr uint32_t BUS_SECTION = stateTag("FBUS");
    static constexpr uint32_t PPU_SECTION = stateTag("FPPU");

    // A machine of its own parts, or one built around another's audio unit
    // and pads (a Machine that runs the faithful model: see
    // Machine::chooseModel), which it then connects to its own bus.
    FaithfulMachine() : FaithfulMachine(ownApu, ownPad1, ownPad2) {}
    FaithfulMachine(APU& sharedApu, Controller& pad1, Controller& pad2);
    FaithfulMachine(const FaithfulMachine&) = delete;
    FaithfulMachine& operator=(const FaithfulMachine&) = delete;

    // The cartridge of every part that reads it (not owned), or none.
    void insertCart(Cart* newCart);

    // The power line: every part as at power-on, then the CPU's reset
    // sequence. The reset button: the CPU's reset sequence, the picture
    // unit's and the audio unit's reset.
    void powerOn();
    void reset();
    // The console as it starts: power on (the CPU's reset sequence is part of it).
    void fullReset() { powerOn(); }

    // Runs the CPU until the picture unit's frame ends; false when it did
    // not within the limit.
    bool runFrame(long maxInstructions = 1000000);
    bool runFrames(int frames);
    // Idle-loop skipping on or off (Machine::skipIdleLoops; see
    // BasicCPU::_skipIdleLoop), on at first.
    void skipIdleLoops(bool on) { bus.allowIdleSkipping(on); }

    void saveState(std::vector<uint8_t>& out);
    StateLoad loadState(const uint8_t* data, size_t size);
    StateLoad loadState(const std::vector<uint8_t>& state) { return loadState(state.data(), state.size()); }
    // Whether a state's first section is this machine's CPU (a state of
    // this version: see StateReader::wellFormed), so that the line machine
    // can tell it from a damaged one.
    static bool savedOnIt(const uint8_t* data, size_t size);

    // The last whole frame's picture: 256 x 240 words 0xAARRGGBB.
    const uint32_t* picture() const { return ppu.picture(); }
    uint32_t pixel(int x, int y) const { return picture()[y * 256 + x]; }
    uint64_t frameChecksum() const;
    // Where the picture unit stands at the CPU's cycle (the debugger's regs).
    void beamPosition(int& line, int& dot) const {
        ppu.positionAt(FaithfulBus::DOT_AT_CYCLE_0 + bus.cycle() * timing::PPU_DOTS_PER_CPU_CYCLE, line, dot);
    }

private:
    // The parts a machine of its own has (unused when it shares another's).
    APU ownApu;
    Controller ownPad1{DISCONNECTED};
    Controller ownPad2{DISCONNECTED};

public:
    FaithfulBus bus;
    FaithfulCPU cpu;
    FaithfulPpu ppu;
    APU& apu;
    Controller& controller1;
    Controller& controller2;
    Cart* cart = nullptr;
    long long instructions = 0;

private:
    uint64_t cartHash() const { return cart ? cart->imageHash() : 0; }
    template <class Visit>
    void forEachPart(Visit visit);
    // The reset sequence's cycles pass on the bus, as they do on the console.
    void runResetSequence();
};
