// Instructions as text, with labels for their addresses.
#include "debug/disassembler.h"

#include "bus.h"
#include "cpu.h"
#include "machine/hex.h"
#include "debug/labels.h"

namespace {

// The operand as an assembler writes it. A branch shows its target.
std::string operand(CPU::AddressingMode mode, uint16_t addr, uint8_t low, uint8_t high) {
    const std::string byte = "$" + hexText(low, 2);
    const std::string word = "$" + hexText(static_cast<unsigned>(low | high << 8), 4);
    switch (mode) {
        case CPU::IMP:
            return "";
        case CPU::ACC:
            return "A";
        case CPU::IMM:
            return "#" + byte;
        case CPU::ZPG:
            return byte;
        case CPU::ZPX:
            return byte + ",X";
        case CPU::ZPY:
            return byte + ",Y";
        case CPU::REL:
            return "$" + hexText(static_cast<uint16_t>(addr + 2 + static_cast<int8_t>(low)), 4);
        case CPU::ABS:
            return word;
        case CPU::ABX:
            return word + ",X";
        case CPU::ABY:
            return word + ",Y";
        case CPU::IND:
            return "(" + word + ")";
        case CPU::INX:
            return "(" + byte + ",X)";
        case CPU::INY:
            return "(" + byte + "),Y";
    }
    return "";
}

}  // namespace

uint16_t Disassembler::length(const Bus& bus, uint16_t addr) {
    return static_cast<uint16_t>(CPU::instructionLength(CPU::OPCODE_ADDRESSING_MAP[bus.peek(addr)]));
}

std::string Disassembler::line(const Bus& bus, uint16_t addr) {
    const uint8_t opcode = bus.peek(addr);
    const uint8_t low = bus.peek(static_cast<uint16_t>(addr + 1));
    const uint8_t high = bus.peek(static_cast<uint16_t>(addr + 2));
    const uint8_t bytes[3] = {opcode, low, high};
    const uint16_t count = length(bus, addr);
    std::string text = hexText(addr, 4) + " ";
    for (uint16_t i = 0; i < 3; i++) {
        text += i < count ? hexText(bytes[i], 2) : "  ";
        text += " ";
    }
    text += CPU::OPCODE_MNEMONIC_MAP[opcode];
    const std::string argument = operand(CPU::OPCODE_ADDRESSING_MAP[opcode], addr, low, high);
    if (!argument.empty()) text += " " + argument;
    return text;
}

std::vector<std::string> Disassembler::lines(const Bus& bus, const Labels& labels, uint16_t addr, int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; i++) {
        if (const std::string* name = labels.nameAt(addr)) result.push_back(*name + ":");
        result.push_back(line(bus, addr));
        addr = static_cast<uint16_t>(addr + length(bus, addr));
    }
    return result;
}
