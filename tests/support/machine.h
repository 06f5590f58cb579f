#pragma once

// The machine without a window, wired the way the emulator wires it, and
// stepped the one way the machine advances: CPU::clock. Shared by the tests,
// the fuzz targets and the benchmark.

#include <string>

#include "apu.h"
#include "bus.h"
#include "cart.h"
#include "composite.h"
#include "controller.h"
#include "cpu.h"
#include "ppu.h"

namespace lumavox_support {

struct Machine {
    Bus bus;
    CPU cpu;
    PPU ppu;
    Composite comp;
    APU apu;
    Controller controller1{STANDARD};
    Controller controller2{DISCONNECTED};
    Cart cart;
    long long instructions = 0;  // CPU::clock calls so far

    explicit Machine(const std::string& path) : cart(path) {
        cpu.connectBus(&bus);
        bus.connectAPU(&apu);
        apu.connectBus(&bus);
        bus.connectPPU(&ppu);
        ppu.connectComposite(&comp);
        ppu.connectCPU(&cpu);
        comp.connectPPU(&ppu);
        bus.connectController1(&controller1);
        bus.connectController2(&controller2);
        bus.connectCart(&cart);
        comp.connectCart(&cart);
        ppu.connectCart(&cart);
        cpu.powerOn();
        cpu.reset();
    }

    // Steps the CPU until a frame ends; false if none ended within the limit.
    bool runFrame(long maxInstructions = 1000000) {
        for (long i = 0; i < maxInstructions; i++) {
            instructions++;
            if (cpu.clock()) return true;
        }
        return false;
    }

    bool runFrames(int frames) {
        for (int f = 0; f < frames; f++)
            if (!runFrame()) return false;
        return true;
    }

    uint32_t pixel(int x, int y) { return comp.getBuffer()[y * Composite::WIDTH + x]; }

    // FNV-1a over the frame buffer's words: equal pictures, equal sums.
    uint64_t frameChecksum() {
        uint64_t hash = 14695981039346656037ull;
        const uint32_t* pixels = comp.getBuffer();
        for (int i = 0; i < Composite::WIDTH * Composite::HEIGHT; i++) {
            hash ^= pixels[i];
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

}  // namespace lumavox_support
