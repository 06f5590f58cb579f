/*
 * Hands the emulated parts each other's addresses, then runs them a frame at a time and hashes the
 * resulting picture. The default constructor only wires; the one taking a path also inserts a
 * cartridge and starts the machine, steps otherwise left to the caller. A frame runs through the
 * debugger when it is armed, else straight on the processor.
 */
#include "machine.h"

Machine::Machine() {
    cpu.connectBus(&bus);
    bus.connectAPU(&apu);
    apu.connectBus(&bus);
    bus.connectPPU(&ppu);
    ppu.connectComposite(&comp);
    ppu.connectCPU(&cpu);
    comp.connectPPU(&ppu);
    bus.connectController1(&controller1);
    bus.connectController2(&controller2);
}

Machine::Machine(const std::string& romPath) : Machine() {
    ownCart = std::make_unique<Cart>(romPath);
    insertCart(ownCart.get());
    controller1 = Controller(STANDARD);
    fullReset();
}

void Machine::insertCart(Cart* newCart) {
    cart = newCart;
    bus.connectCart(newCart);
    comp.connectCart(newCart);
    ppu.connectCart(newCart);
}

void Machine::reset() {
    cpu.reset();
    apu.reset();
    debugger.restarted();
}

void Machine::powerOn() {
    cpu.powerOn();
    apu.powerOn();
    debugger.restarted();
}

void Machine::fullReset() {
    powerOn();
    reset();
}

bool Machine::runFrame(long maxInstructions) {
    bool ended;
    if (debugger.armed())
        instructions += debugger.run(cpu, bus, maxInstructions, ended);
    else
        instructions += cpu.clockUntilFrame(maxInstructions, ended);
    return ended;
}

bool Machine::runFrames(int frames) {
    for (int f = 0; f < frames; f++)
        if (!runFrame()) return false;
    return true;
}

// Follows FNV-1a but folds in a whole 32-bit pixel per step, so the sum differs from a byte-wise
// FNV-1a of the same buffer.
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
