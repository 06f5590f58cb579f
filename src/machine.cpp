#include "machine.h"

void Machine::wire(Bus& bus, CPU& cpu, PPU& ppu, Composite& comp, APU& apu, Controller& port1,
                   Controller& port2) {
    cpu.connectBus(&bus);
    bus.connectAPU(&apu);
    apu.connectBus(&bus);
    bus.connectPPU(&ppu);
    ppu.connectComposite(&comp);
    ppu.connectCPU(&cpu);
    comp.connectPPU(&ppu);
    bus.connectController1(&port1);
    bus.connectController2(&port2);
}

void Machine::wireCart(Bus& bus, PPU& ppu, Composite& comp, Cart* cart) {
    bus.connectCart(cart);
    comp.connectCart(cart);
    ppu.connectCart(cart);
}

Machine::Machine(const std::string& romPath) : cart(romPath) {
    wire(bus, cpu, ppu, comp, apu, controller1, controller2);
    wireCart(bus, ppu, comp, &cart);
    cpu.powerOn();
    cpu.reset();
}

bool Machine::runFrame(long maxInstructions) {
    bool ended;
    instructions += cpu.clockUntilFrame(maxInstructions, ended);
    return ended;
}

bool Machine::runFrames(int frames) {
    for (int f = 0; f < frames; f++)
        if (!runFrame()) return false;
    return true;
}

uint64_t Machine::frameChecksum() {
    constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
    constexpr uint64_t FNV_PRIME = 1099511628211ull;
    uint64_t hash = FNV_OFFSET_BASIS;
    const uint32_t* pixels = comp.getBuffer();
    for (int i = 0; i < Composite::WIDTH * Composite::HEIGHT; i++) {
        hash ^= pixels[i];
        hash *= FNV_PRIME;
    }
    return hash;
}
