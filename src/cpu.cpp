// The 6502 CPU: the opcode maps and tables the instructions share, and the line machine's CPU.
#include "cpu.h"

#include <array>

#include "bus.h"

// Z and N as a value sets them: Z when it is 0, N as its bit 7.
constexpr std::array<uint8_t, 256> InstructionSet::makeZNFlags() {
    std::array<uint8_t, 256> flags{};
    for (int v = 0; v < 256; v++) flags[v] = static_cast<uint8_t>((v == 0 ? FLAG_Z : 0) | (v & FLAG_N));
    return flags;
}
constexpr std::array<uint8_t, 256> InstructionSet::ZN_FLAGS = InstructionSet::makeZNFlags();

// C when the first byte is not below the second (no borrow: the index is
// 256 or more); Z and N as the difference's low byte sets them.
constexpr std::array<uint8_t, 512> InstructionSet::makeCompareFlags() {
    std::array<uint8_t, 512> flags{};
    for (int i = 0; i < 512; i++) {
        const int difference = i & 0xFF;
        flags[i] = static_cast<uint8_t>((difference == 0 ? FLAG_Z : 0) | (difference & FLAG_N) |
                                        (i >= 256 ? FLAG_C : 0));
    }
    return flags;
}
constexpr std::array<uint8_t, 512> InstructionSet::COMPARE_FLAGS = InstructionSet::makeCompareFlags();

#include "cpu_instructions.h"

// clang-format off

// What the trace log and the disassembler print: the first three letters of
// the operation's name above, so 0xEB (USBC) prints "USB" and 0x2B (ANC2) "ANC".
#define MNEMONIC_ENTRY(code, operation) {#operation[0], #operation[1], #operation[2], '\0'},
#define MNEMONIC_ROW(...) OPCODES_OF_ROW(MNEMONIC_ENTRY, __VA_ARGS__)
const char InstructionSet::OPCODE_MNEMONIC_MAP[256][4] = {OPCODE_ROWS(MNEMONIC_ROW)};
#undef MNEMONIC_ROW
#undef MNEMONIC_ENTRY

// clang-format on

#undef OPCODES_OF_ROW
#undef OPCODE_ROWS

static_assert(sizeof(InstructionSet::OPCODE_CYCLES_MAP) / sizeof(InstructionSet::OPCODE_CYCLES_MAP[0]) == 256,
              "one cost per opcode");
static_assert(sizeof(InstructionSet::OPCODE_ADDRESSING_MAP) /
                      sizeof(InstructionSet::OPCODE_ADDRESSING_MAP[0]) ==
                  256,
              "one addressing mode per opcode");
static_assert(sizeof(InstructionSet::OPCODE_MNEMONIC_MAP) / sizeof(InstructionSet::OPCODE_MNEMONIC_MAP[0]) ==
                  256,
              "one mnemonic per opcode");

// Every address marked: the map a stop request puts in place.
constexpr std::array<uint8_t, 0x10000> InstructionSet::STOP_EVERYWHERE = [] {
    std::array<uint8_t, 0x10000> everywhere{};
    for (uint8_t& mark : everywhere) mark = 1;
    return everywhere;
}();

// The line machine's CPU.
template class BasicCPU<Bus>;
