// The addresses an instruction is about to read, worked out from its bytes and the registers.
#include "debug/instruction_reads.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "bus.h"
#include "cpu.h"
#include "faithful/faithful_bus.h"

namespace {

// By opcode: the bytes it pulls from the stack, and whether it reads its operand's address.
struct OpcodeReads {
    uint8_t pulled;
    bool readsTarget;
};

std::array<OpcodeReads, 256> opcodeReads() {
    // A store's target and a jump's are written or gone to, not read.
    static constexpr std::string_view NOT_READING[] = {"STA", "STX", "STY", "SAX", "SHA",
                                                       "SHX", "SHY", "TAS", "JMP", "JSR"};
    std::array<OpcodeReads, 256> table{};
    for (int opcode = 0; opcode < 256; opcode++) {
        const std::string_view name = CPU::OPCODE_MNEMONIC_MAP[opcode];
        table[opcode].pulled = name == "PLA" || name == "PLP" ? 1 : name == "RTS" ? 2 : name == "RTI" ? 3 : 0;
        table[opcode].readsTarget =
            std::find(std::begin(NOT_READING), std::end(NOT_READING), name) == std::end(NOT_READING);
    }
    return table;
}

}  // namespace

template <class CpuT, class BusT>
InstructionReads::InstructionReads(const CpuT& cpu, const BusT& bus) {
    static const std::array<OpcodeReads, 256> OPCODES = opcodeReads();
    const uint16_t pc = cpu.getPC();
    const uint8_t opcode = bus.peek(pc);
    auto at = [](unsigned address) { return static_cast<uint16_t>(address); };
    auto zeroPage = [](unsigned address) { return static_cast<uint16_t>(address & ZERO_PAGE_MASK); };
    // The pulls and returns read the stack above S.
    const int pulled = OPCODES[opcode].pulled;
    for (int i = 1; i <= pulled; i++)
        addresses[count++] = at(STACK_BASE | ((cpu.getS() + i) & ZERO_PAGE_MASK));

    const uint8_t low = bus.peek(at(pc + 1u));
    const uint16_t word = static_cast<uint16_t>(low | bus.peek(at(pc + 2u)) << 8);
    auto pointer = [&](uint16_t first) {
        const uint16_t second = zeroPage(first + 1u);
        addresses[count++] = first;
        addresses[count++] = second;
        return static_cast<uint16_t>(bus.peek(first) | bus.peek(second) << 8);
    };
    hasTarget = true;
    switch (CPU::OPCODE_ADDRESSING_MAP[opcode]) {
        case CPU::ZPG:
            target = low;
            break;
        case CPU::ZPX:
            target = zeroPage(low + cpu.getX());
            break;
        case CPU::ZPY:
            target = zeroPage(low + cpu.getY());
            break;
        case CPU::ABS:
            target = word;
            break;
        case CPU::ABX:
            target = at(word + cpu.getX());
            break;
        case CPU::ABY:
            target = at(word + cpu.getY());
            break;
        case CPU::INX:
            target = pointer(zeroPage(low + cpu.getX()));
            break;
        case CPU::INY:
            target = at(pointer(low) + cpu.getY());
            break;
        case CPU::IND:
            // JMP ($xxFF) takes its high byte from $xx00: the 6502 does not carry into the page.
            addresses[count++] = word;
            addresses[count++] = static_cast<uint16_t>((word & PAGE_MASK) | ((word + 1u) & ZERO_PAGE_MASK));
            hasTarget = false;
            break;
        default:
            hasTarget = false;
            break;
    }
    if (hasTarget && OPCODES[opcode].readsTarget) addresses[count++] = target;
}

// The two machines' CPUs and buses.
template InstructionReads::InstructionReads(const CPU& cpu, const Bus& bus);
template InstructionReads::InstructionReads(const FaithfulCPU& cpu, const FaithfulBus& bus);
