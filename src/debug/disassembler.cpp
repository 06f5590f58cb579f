// Instructions as text, with labels for their addresses.
#include "debug/disassembler.h"

#include "bus.h"
#include "cpu.h"
#include "debug/labels.h"
#include "machine/hex.h"
#include "machine/machine.h"

namespace {

// An address in the operand: its label when one names it, else in hexadecimal.
std::string addressName(const Labels* labels, uint16_t address, int digits) {
    // Without labels, or when none names the address, the text falls back to hexadecimal.
    const std::string* name = labels ? labels->nameAt(address) : nullptr;
    return name ? *name : "$" + hexText(address, digits);
}

// The operand as an assembler writes it, an address by its label when one
// names it (a page-zero address by the label of that page-zero byte). A
// branch shows its target.
std::string operand(CPU::AddressingMode mode, uint16_t addr, uint8_t low, uint8_t high, const Labels* labels) {
    // Both forms are built whatever the mode. For a shorter instruction high belongs to whatever
    // follows it, which does no harm because only the three-byte modes use word.
    const std::string byte = addressName(labels, low, 2);
    const std::string word = addressName(labels, static_cast<uint16_t>(low | high << 8), 4);
    switch (mode) {
        case CPU::IMP:
            return "";
        case CPU::ACC:
            return "A";
        case CPU::IMM:
            // An immediate is a value and not an address, so it stays a number even when a label
            // has the same value.
            return "#$" + hexText(low, 2);
        case CPU::ZPG:
            return byte;
        case CPU::ZPX:
            return byte + ",X";
        case CPU::ZPY:
            return byte + ",Y";
        case CPU::REL:
            // The offset is signed and counts from the instruction after the two-byte branch: at
            // $C010 with low $FC (-4) the target is $C012 - 4 = $C00E.
            return addressName(labels, static_cast<uint16_t>(addr + 2 + static_cast<int8_t>(low)), 4);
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

template <class Memory>
uint16_t Disassembler::length(const Memory& bus, uint16_t addr) {
    // The opcode alone fixes the length, through its addressing mode; no operand byte is looked
    // at.
    return static_cast<uint16_t>(CPU::instructionLength(CPU::OPCODE_ADDRESSING_MAP[bus.peek(addr)]));
}

template <class Memory>
std::string Disassembler::line(const Memory& bus, uint16_t addr, const Labels* labels) {
    const uint8_t opcode = bus.peek(addr);
    // The casts wrap the address, so an instruction at $FFFF takes its next bytes from $0000 and
    // $0001.
    const uint8_t low = bus.peek(static_cast<uint16_t>(addr + 1));
    const uint8_t high = bus.peek(static_cast<uint16_t>(addr + 2));
    const uint8_t bytes[3] = {opcode, low, high};
    const uint16_t count = length(bus, addr);
    std::string text = hexText(addr, 4) + " ";
    // Bytes beyond the instruction's length become blanks, which keeps the mnemonics of one-, two-
    // and three-byte instructions in the same column.
    for (uint16_t i = 0; i < 3; i++) {
        text += i < count ? hexText(bytes[i], 2) : "  ";
        text += " ";
    }
    text += CPU::OPCODE_MNEMONIC_MAP[opcode];
    const std::string argument = operand(CPU::OPCODE_ADDRESSING_MAP[opcode], addr, low, high, labels);
    if (!argument.empty()) text += " " + argument;
    return text;
}

template <class Memory>
std::vector<std::string> Disassembler::lines(const Memory& bus, const Labels& labels, uint16_t addr,
                                             int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; i++) {
        // A label gets an entry of its own that does not use up count: three instructions with one
        // label among them give four strings.
        if (const std::string* name = labels.nameAt(addr)) result.push_back(*name + ":");
        result.push_back(line(bus, addr, &labels));
        // The next address depends on this instruction's length, so a listing that starts in the
        // middle of an instruction decodes its operand bytes as opcodes.
        addr = static_cast<uint16_t>(addr + length(bus, addr));
    }
    return result;
}

// A bus, and a machine (whichever model it runs).
template std::string Disassembler::line(const Bus& bus, uint16_t addr, const Labels* labels);
template uint16_t Disassembler::length(const Bus& bus, uint16_t addr);
template std::vector<std::string> Disassembler::lines(const Bus& bus, const Labels& labels, uint16_t addr,
                                                      int count);
// The templates are defined in this source file, so using them elsewhere with another memory type
// needs an instantiation added here.
template std::vector<std::string> Disassembler::lines(const Machine& machine, const Labels& labels,
                                                      uint16_t addr, int count);
