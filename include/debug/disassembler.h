// Instructions as text, with labels for their addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Bus;
class Labels;

// Turns the bytes of the CPU's address space back into instructions, with
// the CPU's own tables of mnemonics and addressing modes. A line begins as
// the trace log's lines do (the address, the instruction's bytes in eight
// columns, the mnemonic, unofficial ones named as the log names them: SLO,
// USB, JAM ...) and ends with the operand in the usual notation:
// "C000 4C F5 C5 JMP $C5F5", "C004 B1 10    LDA ($10),Y". The bytes are
// read with Bus::peek: disassembling changes nothing.
class Disassembler {
public:
    // The instruction at addr.
    static std::string line(const Bus& bus, uint16_t addr);
    // Its length in bytes, opcode included.
    static uint16_t length(const Bus& bus, uint16_t addr);
    // count instructions from addr on, each after a line "name:" when a
    // label names its address. Addresses wrap from $FFFF to $0000.
    static std::vector<std::string> lines(const Bus& bus, const Labels& labels, uint16_t addr, int count);
};
