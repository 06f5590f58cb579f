// Idle loops: a program waiting in a loop that only reads, compares and
// branches back, recognised from the bytes at the CPU's pc and its registers.
#include "machine/idle_loop.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "bus.h"
#include "cpu.h"
#include "cpu_instructions.h"  // the pass runs the CPU's own instructions

namespace {

// The instructions a pass may run, by name and the modes they may run in:
// the documented ones that neither write nor touch the stack. Every other
// opcode ends the pass.
using IS = InstructionSet;
constexpr unsigned modes(std::initializer_list<IS::AddressingMode> list) {
    unsigned mask = 0;
    for (const IS::AddressingMode mode : list) mask |= 1u << mode;
    return mask;
}
constexpr unsigned READING =
    modes({IS::IMM, IS::ZPG, IS::ZPX, IS::ZPY, IS::ABS, IS::ABX, IS::ABY, IS::INX, IS::INY});
constexpr unsigned IMPLIED = modes({IS::IMP});
constexpr unsigned RELATIVE = modes({IS::REL});
constexpr unsigned ACCUMULATOR = modes({IS::ACC});
struct Allowed {
    const char* mnemonic;
    unsigned modes;
};
// clang-format off
constexpr Allowed ALLOWED[] = {
    {"LDA", READING}, {"LDX", READING}, {"LDY", READING}, {"CMP", READING}, {"CPX", READING},
    {"CPY", READING}, {"BIT", READING}, {"AND", READING}, {"ORA", READING}, {"EOR", READING},
    {"ADC", READING}, {"SBC", READING},
    {"BPL", RELATIVE}, {"BMI", RELATIVE}, {"BVC", RELATIVE}, {"BVS", RELATIVE},
    {"BCC", RELATIVE}, {"BCS", RELATIVE}, {"BNE", RELATIVE}, {"BEQ", RELATIVE},
    {"JMP", modes({IS::ABS})},
    {"TAX", IMPLIED}, {"TAY", IMPLIED}, {"TXA", IMPLIED}, {"TYA", IMPLIED}, {"TSX", IMPLIED},
    {"INX", IMPLIED}, {"INY", IMPLIED}, {"DEX", IMPLIED}, {"DEY", IMPLIED},
    {"CLC", IMPLIED}, {"SEC", IMPLIED}, {"CLV", IMPLIED}, {"CLD", IMPLIED}, {"SED", IMPLIED},
    {"CLI", IMPLIED}, {"SEI", IMPLIED}, {"NOP", IMPLIED},
    {"ASL", ACCUMULATOR}, {"LSR", ACCUMULATOR}, {"ROL", ACCUMULATOR}, {"ROR", ACCUMULATOR},
};
// clang-format on
// Of the one-byte NOPs only the documented one: the other opcodes named
// NOP are undocumented.
constexpr uint8_t DOCUMENTED_NOP = 0xEA;

// The opcodes a pass runs, by opcode, from the names and modes above
// (names compared with their ending zero).
constexpr size_t NAME_BYTES = sizeof InstructionSet::OPCODE_MNEMONIC_MAP[0];
std::array<bool, 256> makeRunnable() {
    std::array<bool, 256> runnable{};
    for (int opcode = 0; opcode < 256; opcode++) {
        const char* const name = IS::OPCODE_MNEMONIC_MAP[opcode];
        const unsigned mode = 1u << IS::OPCODE_ADDRESSING_MAP[opcode];
        if (std::memcmp(name, "NOP", NAME_BYTES) == 0 && opcode != DOCUMENTED_NOP) continue;
        for (const Allowed& allowed : ALLOWED)
            if ((allowed.modes & mode) != 0 && std::memcmp(allowed.mnemonic, name, NAME_BYTES) == 0)
                runnable[opcode] = true;
    }
    return runnable;
}
const std::array<bool, 256>& runnable() {
    static const std::array<bool, 256> table = makeRunnable();
    return table;
}

// The bus the pass's CPU runs on: reads peek and are noted, with the cycle
// of the pass they are made on; any write ends the pass as not idle. The
// code's bytes come from the pass (programBytes), peeked before the
// instruction runs, and are not noted.
class IdlePassBus {
public:
    static constexpr bool FAITHFUL = false;

    IdlePassBus(IdleLoop& loop, IdleLoop::PeekFunction peekFn, const void* context)
        : loop(loop), peekFn(peekFn), context(context) {}

    uint8_t peek(uint16_t address) const { return peekFn(context, address); }

    uint8_t read(uint16_t address, int accessCycle) {
        loop.sources |= IdleLoop::sourceOf(address);
        if (loop.readCount < IdleLoop::MAX_READS)
            loop.reads[loop.readCount++] = {address, static_cast<uint16_t>(cycle + accessCycle)};
        return peek(address);
    }
    // An indexed read across a page reads the address in the page below
    // first, as the CPU does: noted like any read.
    void dummyRead(uint16_t address, int accessCycle) { read(address, accessCycle); }
    void write(uint16_t, uint8_t, int) { wrote = true; }
    void writeBack(uint16_t, uint8_t, int) { wrote = true; }
    const uint8_t* programBytes(uint16_t) const { return code; }
    bool clock(int) { return false; }

    // The running instruction's bytes and the pass's cycle at its start.
    uint8_t code[3] = {0, 0, 0};
    int cycle = 0;
    bool wrote = false;

private:
    IdleLoop& loop;
    IdleLoop::PeekFunction peekFn;
    const void* context;
};

// One pass, run on a CPU of its own with a copy of the registers.
class Pass {
public:
    Pass(const IdleRegisters& regs, IdleLoop::PeekFunction peekFn, const void* context)
        : initial(regs), bus(loop, peekFn, context) {
        loop.start = regs.pc;
        cpu.connectBus(&bus);
        cpu.setIdleRegisters(regs);
    }

    IdleLoop run() {
        for (int i = 0; i < IdleLoop::MAX_INSTRUCTIONS; i++) {
            if (!step(i)) return loop;
            if (cpu.getPC() == loop.start) {
                loop.instructions = i + 1;
                loop.end = cpu.idleRegisters();
                loop.idle = loop.end == initial && (loop.sources & IdleLoop::NEVER_IDLE) == 0;
                return loop;
            }
        }
        return loop;
    }

private:
    // A code byte: from memory only, where reading changes nothing.
    bool code(uint16_t address, uint8_t& byte) const {
        const IdleLoop::Source source = IdleLoop::sourceOf(address);
        if (source != IdleLoop::WORK_RAM && source != IdleLoop::CARTRIDGE) return false;
        byte = bus.peek(address);
        return true;
    }

    bool step(int index) {
        const uint16_t pc = cpu.getPC();
        if (!code(pc, bus.code[0]) || !runnable()[bus.code[0]]) return false;
        const size_t length = IS::instructionLength(IS::OPCODE_ADDRESSING_MAP[bus.code[0]]);
        for (size_t i = 1; i < length; i++)
            if (!code(static_cast<uint16_t>(pc + i), bus.code[i])) return false;
        const int32_t before = cpu.getCycles();
        cpu.clock();
        if (bus.wrote) return false;
        const int cost =
            static_cast<int>(static_cast<uint32_t>(cpu.getCycles()) - static_cast<uint32_t>(before));
        loop.instructionPc[index] = pc;
        loop.instructionCycles[index] = static_cast<uint8_t>(cost);
        bus.cycle += cost;
        loop.cycles = bus.cycle;
        return true;
    }

    IdleLoop loop;
    const IdleRegisters initial;
    IdlePassBus bus;
    BasicCPU<IdlePassBus> cpu;
};

}  // namespace

IdleLoop::Source IdleLoop::sourceOf(uint16_t address) {
    if (address <= Bus::RAM_END) return WORK_RAM;
    if (address <= Bus::PPU_REGISTERS_END) {
        const uint16_t reg = address & Bus::PPU_REGISTER_MASK;
        return reg == Bus::PPUSTATUS ? PPU_STATUS : reg == Bus::PPUDATA ? PPU_DATA : PPU_QUIET;
    }
    if (address == APU::STATUS) return APU_STATUS;
    if (address == Bus::JOY1 || address == Bus::JOY2) return PADS;
    if (address < Bus::CART_START) return OTHER_IO;
    return CARTRIDGE;
}

IdleLoop IdleLoop::recogniseWith(const IdleRegisters& regs, PeekFunction peek, const void* context) {
    return Pass(regs, peek, context).run();
}

void IdleLoopHeads::note(uint16_t pc, bool idle) {
    if (idle) {
        if (!failures.empty()) failures[pc] = 0;
        return;
    }
    if (failures.empty()) failures.assign(0x10000, 0);
    if (failures[pc] < GIVE_UP) failures[pc]++;
}
