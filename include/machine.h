#pragma once

#include <cstdint>
#include <string>

#include "apu.h"
#include "bus.h"
#include "cart.h"
#include "composite.h"
#include "controller.h"
#include "cpu.h"
#include "ppu.h"

// The console without a window: CPU, bus, PPU, renderer, audio unit, both
// controller ports and a cartridge, joined the one way the console is built.
// The tests, the benchmark and the fuzz targets run this; the emulator's
// Core owns its own parts and joins them with the same two functions.
class Machine {
public:
    // Joins the parts: the CPU reads and writes through the bus, the bus
    // reaches the audio unit, the PPU and both ports, the audio unit's DMC
    // reads its samples through the bus, the PPU raises the CPU's NMI and
    // has the renderer draw its lines, and the renderer reads the PPU. The
    // cartridge is joined separately (wireCart).
    static void wire(Bus& bus, CPU& cpu, PPU& ppu, Composite& comp, APU& apu, Controller& port1,
                     Controller& port2);
    // Makes cart (or none, when null) the cartridge of every part that reads
    // it: the bus, the renderer and the PPU.
    static void wireCart(Bus& bus, PPU& ppu, Composite& comp, Cart* cart);

    // Loads the image at romPath, plugs a standard pad into port 1, then
    // powers the CPU on and resets it, as the emulator starts.
    explicit Machine(const std::string& romPath);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Steps the CPU until a frame ends; false if none ended within the limit.
    bool runFrame(long maxInstructions = 1000000);
    // runFrame that many times; false as soon as one frame does not end.
    bool runFrames(int frames);

    uint32_t pixel(int x, int y) { return comp.getBuffer()[y * Composite::WIDTH + x]; }
    // FNV-1a over the frame buffer's words: equal pictures, equal sums.
    uint64_t frameChecksum();

    Bus bus;
    CPU cpu;
    PPU ppu;
    Composite comp;
    APU apu;
    Controller controller1{STANDARD};
    Controller controller2{DISCONNECTED};
    Cart cart;
    long long instructions = 0;  // CPU::clock calls made by runFrame
};
