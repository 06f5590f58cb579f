#include "debug/disassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus.h"
#include "cpu.h"
#include "cpu_harness.h"
#include "debug/labels.h"
#include "test_support.h"

using cpu_harness::readLines;
using cpu_harness::ScopedWorkDir;
using testing_support::labelPath;
using testing_support::romPath;

namespace {

constexpr uint16_t AT = 0x0300;

// Work RAM holding the given bytes at AT.
struct RamBytes {
    Bus bus;
    explicit RamBytes(std::vector<uint8_t> bytes) {
        uint16_t addr = AT;
        for (const uint8_t b : bytes) bus.write(addr++, b);
    }
};

}  // namespace

// Every opcode's line begins as the trace log's line for it does: the
// address, the instruction's bytes in eight columns and the mnemonic, the
// unofficial ones named as the log names them.
TEST(Disassembler, EveryOpcodeAsTheTraceLogShowsIt) {
    ScopedWorkDir dir;
    CPU cpu;
    for (int opcode = 0; opcode < 256; opcode++) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(opcode), 0x12, 0x34};
        cpu.logInstruction(AT, bytes[0], bytes, CPU::instructionLength(CPU::OPCODE_ADDRESSING_MAP[opcode]));
    }
    const std::vector<std::string> log = readLines("cpu.log");
    ASSERT_EQ(log.size(), 256u);
    constexpr size_t MNEMONIC_END = 17;  // "0300 A9 12    LDA"
    for (int opcode = 0; opcode < 256; opcode++) {
        SCOPED_TRACE(opcode);
        const RamBytes ram({static_cast<uint8_t>(opcode), 0x12, 0x34});
        const std::string line = Disassembler::line(ram.bus, AT);
        EXPECT_EQ(line.substr(0, MNEMONIC_END), log[opcode].substr(0, MNEMONIC_END));
        // An operand follows after a blank, unless the instruction has none.
        const bool implied = CPU::OPCODE_ADDRESSING_MAP[opcode] == CPU::IMP;
        EXPECT_EQ(line.size() == MNEMONIC_END, implied) << line;
        EXPECT_EQ(Disassembler::length(ram.bus, AT),
                  CPU::instructionLength(CPU::OPCODE_ADDRESSING_MAP[opcode]));
    }
}

// Each addressing mode's operand, as an assembler writes it; a branch
// shows its target, wrapping round the address space.
TEST(Disassembler, OperandsInAssemblerNotation) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {{0xEA}, "0300 EA       NOP"},
        {{0x0A}, "0300 0A       ASL A"},
        {{0xA9, 0x05}, "0300 A9 05    LDA #$05"},
        {{0xA5, 0x10}, "0300 A5 10    LDA $10"},
        {{0xB5, 0x10}, "0300 B5 10    LDA $10,X"},
        {{0xB6, 0x10}, "0300 B6 10    LDX $10,Y"},
        {{0x4C, 0xF5, 0xC5}, "0300 4C F5 C5 JMP $C5F5"},
        {{0xBD, 0x00, 0x02}, "0300 BD 00 02 LDA $0200,X"},
        {{0xB9, 0xFF, 0x02}, "0300 B9 FF 02 LDA $02FF,Y"},
        {{0x6C, 0xFC, 0xFF}, "0300 6C FC FF JMP ($FFFC)"},
        {{0xA1, 0x20}, "0300 A1 20    LDA ($20,X)"},
        {{0xB1, 0x20}, "0300 B1 20    LDA ($20),Y"},
        {{0xD0, 0x05}, "0300 D0 05    BNE $0307"},
        {{0xD0, 0xFC}, "0300 D0 FC    BNE $02FE"},
        {{0xEB, 0x01}, "0300 EB 01    USB #$01"},
        {{0x07, 0x44}, "0300 07 44    SLO $44"},
        {{0x02}, "0300 02       JAM"},
        {{0x1C, 0x34, 0x12}, "0300 1C 34 12 NOP $1234,X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RamBytes ram(c.bytes);
        EXPECT_EQ(Disassembler::line(ram.bus, AT), c.line);
    }
    // A branch back from the bottom of memory lands at the top.
    Bus bus;
    bus.write(0x0000, 0xD0);
    bus.write(0x0001, 0xFC);
    EXPECT_EQ(Disassembler::line(bus, 0x0000), "0000 D0 FC    BNE $FFFE");
}

// Instructions one after the other, each after the name a label gives its
// address; the count is of instructions, the labels come on top.
TEST(Disassembler, LinesFollowTheInstructionsWithTheirLabels) {
    Machine machine(romPath("debug_target"));
    Labels labels;
    ASSERT_TRUE(labels.load(labelPath("debug_target")));
    EXPECT_EQ(Disassembler::lines(machine.bus, labels, 0xC00D, 4),
              (std::vector<std::string>{"main_loop:", "C00D 20 18 C0 JSR add_two", "C010 E6 00    INC counter",
                                        "store:", "C012 8D 00 02 STA total", "C015 4C 0D C0 JMP main_loop"}));
    EXPECT_EQ(Disassembler::lines(machine.bus, Labels(), 0xC00D, 1),
              std::vector<std::string>{"C00D 20 18 C0 JSR $C018"});
    // Past the last byte the addresses wrap round to RAM.
    EXPECT_EQ(Disassembler::lines(machine.bus, labels, 0xFFFE, 2),
              (std::vector<std::string>{"FFFE 23 C0    RLA ($C0,X)", "counter:", "0000 00       BRK"}));
}

// Operands name the addresses labels name: absolute, page zero (indexed
// too) and a branch's target, a scoped or cheap local label as ca65 names
// it from outside; an immediate value is a number even where a label names
// the address of the same value.
TEST(Disassembler, OperandsByTheirLabels) {
    Machine machine(romPath("debug_target"));
    Labels labels;
    ASSERT_TRUE(labels.load(labelPath("debug_target")));
    EXPECT_EQ(Disassembler::lines(machine.bus, labels, 0xC000, 8),
              (std::vector<std::string>{"reset:", "C000 78       SEI", "C001 A2 FF    LDX #$FF", "C003 9A       TXS",
                                        "C004 A9 00    LDA #$00", "C006 A2 07    LDX #$07", "reset@clear:",
                                        "C008 95 00    STA counter,X", "C00A CA       DEX",
                                        "C00B 10 FB    BPL reset@clear"}));
    EXPECT_EQ(Disassembler::lines(machine.bus, labels, 0xC018, 6),
              (std::vector<std::string>{"add_two:", "C018 18       CLC", "C019 AD 00 02 LDA total",
                                        "C01C 69 02    ADC #$02", "C01E 90 02    BCC add_two::done",
                                        "C020 A9 00    LDA #$00", "add_two::done:", "C022 60       RTS"}));
    // Without labels, and for an address none names, the number.
    EXPECT_EQ(Disassembler::line(machine.bus, 0xC019), "C019 AD 00 02 LDA $0200");
    EXPECT_EQ(Disassembler::line(machine.bus, 0xFFFE, &labels), "FFFE 23 C0    RLA ($C0,X)");
}
