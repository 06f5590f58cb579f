// Instructions as text, with labels for their addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Bus;
class Labels;
class Machine;

// Turns the bytes of the CPU's address space back into instructions, with
// the CPU's own tables of mnemonics and addressing modes. A line begins as
// the trace log's lines do (the address, the instruction's bytes in eight
// columns, the mnemonic, unofficial ones named as the log names them: SLO,
// USB, JAM ...) and ends with the operand in the usual notation:
// "C000 4C F5 C5 JMP $C5F5", "C004 B1 10    LDA ($10),Y"; given labels, an
// address a label names is shown by it: "C007 20 52 C0 JSR read_pad". The
// bytes are read with peek (a Bus's, or a Machine's for the model it runs):
// disassembling changes nothing.
class Disassembler {
public:
    // The instruction at addr; its operand's address by its label when
    // labels has one for it.
    template <class Memory>
    static std::string line(const Memory& bus, uint16_t addr, const Labels* labels = nullptr);
    // Its length in bytes, opcode included.
    template <class Memory>
    static uint16_t length(const Memory& bus, uint16_t addr);
    // count instructions from addr on, each after a line "name:" when a
    // label names its address, their operands by their labels. Addresses wrap from $FFFF to $0000.
    template <class Memory>
    static std::vector<std::string> lines(const Memory& bus, const Labels& labels, uint16_t addr, int count);
};
