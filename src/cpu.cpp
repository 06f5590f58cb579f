#include "cpu.h"

#include "bus.h"

CPU::CPU() : jammed(false), enableCpuLog(false) {}

void CPU::powerOn() {
    a = x = y = 0;
    p.raw = 0x24;
    s = 0xFD;
    pc = readMem16(RESET_VECTOR);
    cycles = 7;
    jammed = false;
}

void CPU::reset() {
    s = static_cast<uint8_t>(s - 3);
    p.I = 1;
    p.D = 0;
    pc = readMem16(RESET_VECTOR);
    cycles = 7;
    jammed = false;
}

bool CPU::clock() {
    if (jammed) return true;
    return bus ? bus->clock(2 * 12) : false;
}

void CPU::triggerNMI() {}

uint8_t CPU::readMem(uint16_t addr) { return bus ? bus->read(addr) : 0; }
void CPU::writeMem(uint16_t addr, uint8_t val) {
    if (bus) bus->write(addr, val);
}
uint16_t CPU::readMem16(uint16_t addr) {
    return static_cast<uint16_t>(readMem(addr) | (readMem(static_cast<uint16_t>(addr + 1)) << 8));
}
void CPU::writeMem16(uint16_t, uint16_t) {}
uint16_t CPU::readMem16Wrap(uint16_t) { return 0; }
void CPU::push(uint8_t) {}
uint8_t CPU::pull() { return 0; }
void CPU::push16(uint16_t) {}
uint16_t CPU::pull16() { return 0; }
void CPU::runInstruction(uint8_t) {}
void CPU::logInstruction(uint16_t, uint8_t, const uint8_t*, size_t) {}

const uint8_t CPU::OPCODE_CYCLES_MAP[256] = {};
const CPU::AddressingMode CPU::OPCODE_ADDRESSING_MAP[256] = {};
const char* const CPU::OPCODE_MNEMONIC_MAP[256] = {};
