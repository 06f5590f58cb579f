// Idle loops: a program waiting in a loop that only reads, compares and
// branches back, recognised from the bytes at the CPU's pc and its registers.
#include "machine/idle_loop.h"

#include <array>

#include "bus.h"
#include "cpu.h"

namespace {

// The operations a pass may run: the documented instructions that neither
// write nor touch the stack. Every other opcode ends the pass.
enum class Op : uint8_t {
    NONE,
    LDA,
    LDX,
    LDY,
    CMP,
    CPX,
    CPY,
    BIT,
    AND,
    ORA,
    EOR,
    ADC,
    SBC,
    BRANCH,
    JMP,
    TAX,
    TAY,
    TXA,
    TYA,
    TSX,
    INX,
    INY,
    DEX,
    DEY,
    SET_FLAG,  // CLC SEC CLV CLD SED CLI SEI, by the flag table below
    NOP,
    ASL,
    LSR,
    ROL,
    ROR,
};

// The opcodes of each operation, in all the modes it has.
struct OpcodeGroup {
    Op op;
    std::array<uint8_t, 8> opcodes;
    int count;
};
// clang-format off
constexpr OpcodeGroup OPCODE_GROUPS[] = {
    {Op::LDA,      {0xA9, 0xA5, 0xB5, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1}, 8},
    {Op::LDX,      {0xA2, 0xA6, 0xB6, 0xAE, 0xBE},                   5},
    {Op::LDY,      {0xA0, 0xA4, 0xB4, 0xAC, 0xBC},                   5},
    {Op::CMP,      {0xC9, 0xC5, 0xD5, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1}, 8},
    {Op::CPX,      {0xE0, 0xE4, 0xEC},                               3},
    {Op::CPY,      {0xC0, 0xC4, 0xCC},                               3},
    {Op::BIT,      {0x24, 0x2C},                                     2},
    {Op::AND,      {0x29, 0x25, 0x35, 0x2D, 0x3D, 0x39, 0x21, 0x31}, 8},
    {Op::ORA,      {0x09, 0x05, 0x15, 0x0D, 0x1D, 0x19, 0x01, 0x11}, 8},
    {Op::EOR,      {0x49, 0x45, 0x55, 0x4D, 0x5D, 0x59, 0x41, 0x51}, 8},
    {Op::ADC,      {0x69, 0x65, 0x75, 0x6D, 0x7D, 0x79, 0x61, 0x71}, 8},
    {Op::SBC,      {0xE9, 0xE5, 0xF5, 0xED, 0xFD, 0xF9, 0xE1, 0xF1}, 8},
    {Op::BRANCH,   {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0}, 8},
    {Op::JMP,      {0x4C},                                           1},
    {Op::TAX,      {0xAA}, 1}, {Op::TAY, {0xA8}, 1}, {Op::TXA, {0x8A}, 1}, {Op::TYA, {0x98}, 1},
    {Op::TSX,      {0xBA}, 1}, {Op::INX, {0xE8}, 1}, {Op::INY, {0xC8}, 1}, {Op::DEX, {0xCA}, 1},
    {Op::DEY,      {0x88}, 1}, {Op::NOP, {0xEA}, 1}, {Op::ASL, {0x0A}, 1}, {Op::LSR, {0x4A}, 1},
    {Op::ROL,      {0x2A}, 1}, {Op::ROR, {0x6A}, 1},
    {Op::SET_FLAG, {0x18, 0x38, 0xB8, 0xD8, 0xF8, 0x58, 0x78},       7},
};
// clang-format on

// The operation of each opcode: NONE for those a pass does not run.
constexpr std::array<Op, 256> makeOperations() {
    std::array<Op, 256> operations{};
    for (const OpcodeGroup& group : OPCODE_GROUPS)
        for (int i = 0; i < group.count; i++) operations[group.opcodes[i]] = group.op;
    return operations;
}
constexpr std::array<Op, 256> OPERATIONS = makeOperations();
static_assert(OPERATIONS[0xA9] == Op::LDA && OPERATIONS[0x00] == Op::NONE, "the table's first entries");

constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAG_Z = 0x02;
constexpr uint8_t FLAG_I = 0x04;
constexpr uint8_t FLAG_D = 0x08;
constexpr uint8_t FLAG_V = 0x40;
constexpr uint8_t FLAG_N = 0x80;

// The flag-setting opcodes: which flag, and whether they set it.
struct FlagChange {
    uint8_t opcode;
    uint8_t flag;
    bool set;
};
constexpr FlagChange FLAG_CHANGES[] = {
    {0x18, FLAG_C, false}, {0x38, FLAG_C, true},  {0xB8, FLAG_V, false}, {0xD8, FLAG_D, false},
    {0xF8, FLAG_D, true},  {0x58, FLAG_I, false}, {0x78, FLAG_I, true},
};

// A branch opcode's flag (bits 6-7 of the opcode pick N, V, C, Z) and the
// value it branches on (bit 5).
constexpr uint8_t BRANCH_FLAGS[4] = {FLAG_N, FLAG_V, FLAG_C, FLAG_Z};

// One pass, run on a copy of the registers.
class Pass {
public:
    Pass(const IdleRegisters& regs, IdleLoop::PeekFunction peekFn, const void* context)
        : initial(regs), r(regs), peekFn(peekFn), context(context) {
        loop.start = regs.pc;
    }

    IdleLoop run() {
        for (int i = 0; i < IdleLoop::MAX_INSTRUCTIONS; i++) {
            if (!step(i)) return loop;
            if (r.pc == loop.start) {
                loop.instructions = i + 1;
                loop.end = r;
                loop.idle = r == initial && (loop.sources & IdleLoop::NEVER_IDLE) == 0;
                return loop;
            }
        }
        return loop;
    }

private:
    uint8_t peek(uint16_t address) const { return peekFn(context, address); }
    // A code byte: from memory only, where reading changes nothing.
    bool code(uint16_t address, uint8_t& byte) const {
        const IdleLoop::Source source = IdleLoop::sourceOf(address);
        if (source != IdleLoop::WORK_RAM && source != IdleLoop::CARTRIDGE) return false;
        byte = peek(address);
        return true;
    }
    uint8_t read(uint16_t address, int accessCycle) {
        loop.sources |= IdleLoop::sourceOf(address);
        if (loop.readCount < IdleLoop::MAX_READS)
            loop.reads[loop.readCount++] = {address, static_cast<uint16_t>(cycle + accessCycle)};
        return peek(address);
    }

    void setZN(uint8_t value) {
        r.p = static_cast<uint8_t>((r.p & ~(FLAG_Z | FLAG_N)) | (value == 0 ? FLAG_Z : 0) | (value & FLAG_N));
    }
    void setFlag(uint8_t flag, bool on) { r.p = static_cast<uint8_t>(on ? r.p | flag : r.p & ~flag); }
    void compare(uint8_t reg, uint8_t value) {
        setFlag(FLAG_C, reg >= value);
        setZN(static_cast<uint8_t>(reg - value));
    }
    // Binary arithmetic only: the console's CPU has no decimal mode.
    void add(uint8_t value) {
        const unsigned sum = r.a + value + (r.p & FLAG_C);
        setFlag(FLAG_V, (~(r.a ^ value) & (r.a ^ sum) & 0x80) != 0);
        setFlag(FLAG_C, sum > 0xFF);
        r.a = static_cast<uint8_t>(sum);
        setZN(r.a);
    }

    // The operand of a reading instruction in its mode, with the extra
    // cycle of a page crossed (none in the modes that read nothing).
    void operand(InstructionSet::AddressingMode mode, const uint8_t* bytes, uint8_t& value, int& extra) {
        using IS = InstructionSet;
        const uint16_t word = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
        switch (mode) {
            case IS::IMM:
                value = bytes[1];
                return;
            case IS::ZPG:
                value = read(bytes[1], 2);
                return;
            case IS::ZPX:
                value = read(static_cast<uint8_t>(bytes[1] + r.x), 3);
                return;
            case IS::ZPY:
                value = read(static_cast<uint8_t>(bytes[1] + r.y), 3);
                return;
            case IS::ABS:
                value = read(word, 3);
                return;
            case IS::ABX:
            case IS::ABY:
                value = indexed(word, mode == IS::ABX ? r.x : r.y, 3, extra);
                return;
            case IS::INX: {
                const uint8_t pointer = static_cast<uint8_t>(bytes[1] + r.x);
                const uint8_t low = read(pointer, 3);
                const uint8_t high = read(static_cast<uint8_t>(pointer + 1), 4);
                value = read(static_cast<uint16_t>(low | high << 8), 5);
                return;
            }
            case IS::INY: {
                const uint8_t low = read(bytes[1], 2);
                const uint8_t high = read(static_cast<uint8_t>(bytes[1] + 1), 3);
                value = indexed(static_cast<uint16_t>(low | high << 8), r.y, 4, extra);
                return;
            }
            default:
                return;
        }
    }
    // base + index, read at accessCycle; across a page the CPU reads the
    // address in the page below first and the right one a cycle later.
    uint8_t indexed(uint16_t base, uint8_t index, int accessCycle, int& extra) {
        const uint16_t address = static_cast<uint16_t>(base + index);
        if ((address & 0xFF00) != (base & 0xFF00)) {
            read(static_cast<uint16_t>(address - 0x100), accessCycle);
            extra = 1;
            return read(address, accessCycle + 1);
        }
        return read(address, accessCycle);
    }

    bool step(int index) {
        const uint16_t pc = r.pc;
        uint8_t bytes[3] = {0, 0, 0};
        if (!code(pc, bytes[0])) return false;
        const Op op = OPERATIONS[bytes[0]];
        if (op == Op::NONE) return false;
        const InstructionSet::AddressingMode mode = InstructionSet::OPCODE_ADDRESSING_MAP[bytes[0]];
        const size_t length = InstructionSet::instructionLength(mode);
        for (size_t i = 1; i < length; i++)
            if (!code(static_cast<uint16_t>(pc + i), bytes[i])) return false;
        r.pc = static_cast<uint16_t>(pc + length);
        int cost = InstructionSet::OPCODE_CYCLES_MAP[bytes[0]];
        int extra = 0;
        uint8_t value = 0;
        if (op != Op::JMP) operand(mode, bytes, value, extra);  // JMP's word is its target
        switch (op) {
            case Op::LDA:
                setZN(r.a = value);
                break;
            case Op::LDX:
                setZN(r.x = value);
                break;
            case Op::LDY:
                setZN(r.y = value);
                break;
            case Op::CMP:
                compare(r.a, value);
                break;
            case Op::CPX:
                compare(r.x, value);
                break;
            case Op::CPY:
                compare(r.y, value);
                break;
            case Op::BIT:
                setFlag(FLAG_Z, (r.a & value) == 0);
                setFlag(FLAG_N, value & FLAG_N);
                setFlag(FLAG_V, value & FLAG_V);
                break;
            case Op::AND:
                setZN(r.a &= value);
                break;
            case Op::ORA:
                setZN(r.a |= value);
                break;
            case Op::EOR:
                setZN(r.a ^= value);
                break;
            case Op::ADC:
                add(value);
                break;
            case Op::SBC:
                add(static_cast<uint8_t>(~value));
                break;
            case Op::BRANCH: {
                const bool set = (r.p & BRANCH_FLAGS[bytes[0] >> 6]) != 0;
                if (set == ((bytes[0] & 0x20) != 0)) {
                    const uint16_t target = static_cast<uint16_t>(r.pc + static_cast<int8_t>(bytes[1]));
                    extra = (target & 0xFF00) != (r.pc & 0xFF00) ? 2 : 1;
                    r.pc = target;
                }
                break;
            }
            case Op::JMP:
                r.pc = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
                break;
            case Op::TAX:
                setZN(r.x = r.a);
                break;
            case Op::TAY:
                setZN(r.y = r.a);
                break;
            case Op::TXA:
                setZN(r.a = r.x);
                break;
            case Op::TYA:
                setZN(r.a = r.y);
                break;
            case Op::TSX:
                setZN(r.x = r.s);
                break;
            case Op::INX:
                setZN(++r.x);
                break;
            case Op::INY:
                setZN(++r.y);
                break;
            case Op::DEX:
                setZN(--r.x);
                break;
            case Op::DEY:
                setZN(--r.y);
                break;
            case Op::SET_FLAG:
                for (const FlagChange& change : FLAG_CHANGES)
                    if (change.opcode == bytes[0]) setFlag(change.flag, change.set);
                break;
            case Op::NOP:
                break;
            case Op::ASL:
                setFlag(FLAG_C, r.a & 0x80);
                setZN(r.a = static_cast<uint8_t>(r.a << 1));
                break;
            case Op::LSR:
                setFlag(FLAG_C, r.a & 0x01);
                setZN(r.a = static_cast<uint8_t>(r.a >> 1));
                break;
            case Op::ROL: {
                const bool carry = r.p & FLAG_C;
                setFlag(FLAG_C, r.a & 0x80);
                setZN(r.a = static_cast<uint8_t>(r.a << 1 | (carry ? 1 : 0)));
                break;
            }
            case Op::ROR: {
                const bool carry = r.p & FLAG_C;
                setFlag(FLAG_C, r.a & 0x01);
                setZN(r.a = static_cast<uint8_t>(r.a >> 1 | (carry ? 0x80 : 0)));
                break;
            }
            case Op::NONE:
                return false;
        }
        cost += extra;
        loop.instructionPc[index] = pc;
        loop.instructionCycles[index] = static_cast<uint8_t>(cost);
        cycle += cost;
        loop.cycles = cycle;
        return true;
    }

    IdleLoop loop;
    const IdleRegisters initial;
    IdleRegisters r;
    IdleLoop::PeekFunction peekFn;
    const void* context;
    int cycle = 0;  // of the pass, at the running instruction's start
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
