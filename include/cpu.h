// The 6502 CPU: registers, addressing modes, the opcode table and the instruction loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/idle_loop.h"

class Bus;
class FaithfulBus;
class StateReader;
class StateWriter;

// The processor status byte.
union StatusRegister {
    struct {
        uint8_t C : 1;  // carry
        uint8_t Z : 1;  // zero
        uint8_t I : 1;  // interrupt disable
        uint8_t D : 1;  // decimal: stored and pushed, never used by arithmetic
        uint8_t B : 1;  // break: only meaningful in a pushed status byte
        uint8_t U : 1;  // no function; always 1
        uint8_t V : 1;  // overflow
        uint8_t N : 1;  // negative
    };
    uint8_t raw;
};
static_assert(sizeof(StatusRegister) == 1, "the status register is one byte");

// What every model of the CPU shares: the opcode maps, the addressing
// modes and the tables the instructions compute with. The instruction set
// is written once (cpu_instructions.h); BasicCPU compiles it for each
// machine's bus.
class InstructionSet {
public:
    enum InterruptVector { VECTOR_NMI = 0, VECTOR_BRK = 1, VECTOR_RESET = 2, VECTOR_IRQ = 3 };
    enum AddressingMode : uint8_t { IMP = 0, ACC, IMM, ZPG, ZPX, ZPY, REL, ABS, ABX, ABY, IND, INX, INY };

    static constexpr uint16_t STACK_BASE = 0x0100;
    static constexpr uint16_t NMI_VECTOR = 0xFFFA;
    static constexpr uint16_t RESET_VECTOR = 0xFFFC;
    static constexpr uint16_t IRQ_VECTOR = 0xFFFE;

    // Indexed by opcode, laid out as 16x16 matrices, row = high hex digit.
    // clang-format off
    // Base cost in CPU cycles, charged before the instruction runs. Reads that can
    // cross a page carry their cost without the extra cycle; indexed stores and
    // read-modify-write instructions carry their full cost. The eleven JAM opcodes
    // cost nothing. 0xF2 is a one-byte NOP and costs 2 like the other one-byte NOPs.
    // constexpr, so that each instruction's step has its cost as a constant.
    static constexpr uint8_t OPCODE_CYCLES_MAP[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
    };

    // constexpr, so that the dispatch can bind each opcode to its mode.
    static constexpr AddressingMode OPCODE_ADDRESSING_MAP[256] = {
//  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    IMP, INX, IMP, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS,  // 0
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // 1
    ABS, INX, IMP, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS,  // 2
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // 3
    IMP, INX, IMP, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS,  // 4
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // 5
    IMP, INX, IMP, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, ACC, IMM, IND, ABS, ABS, ABS,  // 6
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // 7
    IMM, INX, IMM, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS,  // 8
    REL, INY, IMP, INY, ZPX, ZPX, ZPY, ZPY, IMP, ABY, IMP, ABY, ABX, ABX, ABY, ABY,  // 9
    IMM, INX, IMM, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS,  // A
    REL, INY, IMP, INY, ZPX, ZPX, ZPY, ZPY, IMP, ABY, IMP, ABY, ABX, ABX, ABY, ABY,  // B
    IMM, INX, IMM, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS,  // C
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // D
    IMM, INX, IMM, INX, ZPG, ZPG, ZPG, ZPG, IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS,  // E
    REL, INY, IMP, INY, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, ABY, ABX, ABX, ABX, ABX,  // F
    };
    // clang-format on
    // The operations' names (cpu.cpp lays them out with the operations).
    static const char OPCODE_MNEMONIC_MAP[256][4];

    // Bytes an instruction occupies, opcode included, by addressing mode.
    static constexpr size_t instructionLength(AddressingMode mode) {
        switch (mode) {
            case IMP:
            case ACC:
                return 1;
            case ABS:
            case ABX:
            case ABY:
            case IND:
                return 3;
            default:
                return 2;
        }
    }

protected:
    static constexpr uint8_t FLAG_C = 0x01;
    static constexpr uint8_t FLAG_Z = 0x02;
    static constexpr uint8_t FLAG_N = 0x80;
    static constexpr uint8_t FLAG_B = 0x10;
    // Z and N for each value, by the value.
    static constexpr std::array<uint8_t, 256> makeZNFlags();
    static const std::array<uint8_t, 256> ZN_FLAGS;
    // C, Z and N as a comparison of two bytes sets them, by their difference
    // plus 256: one lookup where the loop spins on a comparison.
    static constexpr std::array<uint8_t, 512> makeCompareFlags();
    static const std::array<uint8_t, 512> COMPARE_FLAGS;
    static constexpr uint8_t FLAG_U = 0x20;
    static constexpr uint8_t POWER_ON_STATUS = 0x24;  // I and U set
    static constexpr uint8_t POWER_ON_STACK = 0xFD;
    static constexpr uint8_t RESET_STACK_DROP = 3;
    static constexpr int32_t START_CYCLES = 7;      // the cost of the reset sequence
    static constexpr int32_t INTERRUPT_CYCLES = 7;  // an NMI's or IRQ's sequence

    // The modes that index a 16-bit address, the only ones that can cross a
    // page (a constant where the mode is).
    static constexpr bool _indexedMode(AddressingMode mode) {
        return mode == ABX || mode == ABY || mode == INY;
    }
    // By addressing mode, the cycle of an instruction (0 is the opcode's
    // fetch) on which it first reaches its effective address: where a read
    // reads it when no carry into the high byte is due. 0 where there is none.
    // clang-format off
    static constexpr uint8_t OPERAND_CYCLE[13] = {
    //  IMP ACC IMM ZPG ZPX ZPY REL ABS ABX ABY IND INX INY
        0,  0,  1,  2,  3,  3,  0,  3,  3,  3,  0,  5,  4,
    };
    // clang-format on
    static_assert(sizeof OPERAND_CYCLE == INY + 1, "one cycle per addressing mode");
    static constexpr int _operandCycle(AddressingMode mode) { return OPERAND_CYCLE[mode]; }
    // In the indirect modes through page 0, the cycle on which the pointer's
    // low byte is read: the two cycles before the address is reached hold
    // its two bytes.
    static constexpr int _pointerCycle(AddressingMode mode) { return _operandCycle(mode) - 2; }
    // The cycle on which a store writes its target, or a read-modify-write
    // reads it: in the indexed modes one later, the 6502 taking a cycle to
    // carry into the high byte whether it needs to or not.
    static constexpr int _targetCycle(AddressingMode mode) {
        return _operandCycle(mode) + (_indexedMode(mode) ? 1 : 0);
    }

    // The opcodes that can jump back to a loop's head: the branches and JMP
    // to an address (a constant where the opcode is).
    static constexpr bool _mayGoBack(uint8_t opcode) {
        return OPCODE_ADDRESSING_MAP[opcode] == REL || opcode == JMP_ABSOLUTE;
    }
    static constexpr uint8_t JMP_ABSOLUTE = 0x4C;

    // clockUntilStop's map when a stop is requested: every address marked.
    static const std::array<uint8_t, 0x10000> STOP_EVERYWHERE;
};

// The console's NMOS 6502 without decimal arithmetic, one whole instruction
// per clock(), compiled once for each machine's bus (BusT). The line
// machine's (CPU, on Bus) takes an NMI when its PPU raises one and no IRQ,
// and steps over the unstable opcodes. A bus whose FAITHFUL is true gets
// the console's CPU as the hardware behaves: it polls NMI and IRQ at the
// end of each instruction with the inputs as they stood before its last
// cycle (BusT::pollInterrupt), lets an NMI hijack a BRK, runs the unstable
// opcodes as the chip does and starts with the reset sequence's three
// stack reads. Neither loop asks which one it is: the choice is the type.
template <class BusT>
class BasicCPU : public InstructionSet {
public:
    static constexpr bool FAITHFUL = BusT::FAITHFUL;

    BasicCPU();

    void connectBus(BusT* busRef) { bus = busRef; }
    void disconnectBus() { bus = nullptr; }

    void powerOn();
    void reset();
    // Kept out of line: clockUntilFrame calls it for its rare cases and
    // must not take in a second copy of every instruction.
    [[gnu::noinline]] bool clock();
    // Calls clock() until it reports a finished frame (frameEnded true) or
    // `limit` times; returns how many times it called it.
    long clockUntilFrame(long limit, bool& frameEnded);
    // clockUntilFrame for a debugger: it also stops before an instruction
    // whose address is marked (non-zero) in stopMap, 64 Ki flags, and after
    // one during which requestStop() was called (frameEnded false, unless
    // that instruction ended the frame too). A jammed CPU stops at nothing.
    long clockUntilStop(long limit, bool& frameEnded, const uint8_t* stopMap);
    // Has clockUntilStop stop before the next instruction: the map it looks
    // in becomes one that marks every address, so that the one test it makes
    // anyway stops it.
    void requestStop() { stopMap = STOP_EVERYWHERE.data(); }
    // Where the last instruction that clockUntilStop ran began.
    uint16_t lastInstructionPc() const { return lastPc; }
    void triggerNMI();

    // Saved states (see state_format.h): the registers, the cycle count and
    // the jammed flag, all that carries over from one instruction to the next.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    // The registers as a pass of an idle loop starts with them (idle_loop.h).
    IdleRegisters idleRegisters() const { return {pc, a, x, y, s, p.raw}; }
    // The recogniser's pass starts its own CPU with them.
    void setIdleRegisters(const IdleRegisters& regs) {
        pc = regs.pc;
        a = regs.a;
        x = regs.x;
        y = regs.y;
        s = regs.s;
        p.raw = regs.p;
    }
    // Passes of an idle loop accounted without running them: their cycles.
    void skipCycles(uint32_t count) { _addCycles(count); }

    bool isJammed() const { return jammed; }
    int32_t getCycles() const { return cycles; }
    void enableLogging(bool enable) { enableCpuLog = enable; }

    // accessCycle: the cycle of the running instruction that makes the
    // access, 0 being its opcode fetch (see Bus::read).
    uint8_t readMem(uint16_t addr, int accessCycle = 0);
    void writeMem(uint16_t addr, uint8_t val, int accessCycle = 0);
    uint16_t readMem16(uint16_t addr);
    void writeMem16(uint16_t addr, uint16_t val);
    uint16_t readMem16Wrap(uint16_t addr);
    void push(uint8_t val);
    uint8_t pull();
    void push16(uint16_t val);
    uint16_t pull16();

    void runInstruction(uint8_t opcode);
    void logInstruction(uint16_t instrPc, uint8_t opcode, const uint8_t* opcodeBytes, size_t byteCount);

    // Register views for tests and tools; the emulated program changes them only by running.
    uint8_t getA() const { return a; }
    uint8_t getX() const { return x; }
    uint8_t getY() const { return y; }
    uint16_t getPC() const { return pc; }
    uint8_t getS() const { return s; }
    uint8_t getP() const { return p.raw; }

    // The one public field: the kill toggle flips it directly.
    bool jammed;

private:
    // Lets the unit tests place the registers before running a single instruction.
    friend struct CPUTestAccess;

    // The rest of clock() after the fetch: a switch laid out in cpu.cpp
    // like the maps above, each case the opcode's own step (execute, with
    // its operation, mode and cost bound in).
    uint32_t _executeFetched(uint8_t opcode, const uint8_t* operands);
    // clockUntilFrame (CHECKED false) or clockUntilStop (true); SKIPPING:
    // clockUntilFrame with idle loops skipped (Bus::skipIdle).
    template <bool CHECKED, bool SKIPPING = false>
    long _clockLoop(long limit, bool& frameEnded);
    // clock() on a faithful bus: the instruction and its interrupt check.
    bool _clockPolled();
    // The same with a call to clock() for each instruction.
    template <bool CHECKED>
    long _clockEach(long limit, bool& frameEnded);
    // After a JAM inside the loop: its bus step, then the calls left.
    long _afterJam(long callsLeft, bool& frameEnded);
    // The faithful machine's loop without the debugger: _clockEach, with
    // the idle loops it comes round skipped (see _skipIdleLoop).
    long _clockSkipping(long limit, bool& frameEnded);
    // A loop's head and the CPU as it came to it last, within one run: the
    // head, the branch's distance back to it and the registers in one key
    // (never 0: P's bit 5 is always set), the time and the calls then.
    // A head whose registers differed IDLE_GIVE_UP times in a row (a loop
    // that counts or writes) is not watched again in the run: misses, by
    // the head's low byte.
    struct IdleWatch {
        uint64_t key = 0;
        uint64_t cycle = 0;
        long calls = 0;
        uint32_t unevenSteps = 0;
        std::array<uint8_t, 256> misses{};
    };
    static constexpr uint8_t IDLE_GIVE_UP = 16;
    // After the branch at branchPc took the CPU back to pc, call `calls`
    // of at most `limit`: the calls skipped (0 when none).
    long _skipIdleLoop(uint16_t branchPc, IdleWatch& watch, long calls, long limit);
    // After a branch or jump back inside the loop, with skipping on.
    [[gnu::noinline]] long _atLoopHead(uint32_t elapsed, long budget);
    template <void (BasicCPU::*operation)(AddressingMode), uint8_t opcode>
    static uint32_t execute(BasicCPU& cpu, const uint8_t* operands);

    // Addressing and cycle accounting.
    uint16_t getOperandAddress(AddressingMode mode);
    uint8_t _operandByte();
    uint16_t _operandWord();
    uint16_t _indexed(uint16_t base, uint8_t index);
    // The address a pointer in page 0 holds, its low byte read on
    // accessCycle and its high byte, from the next byte of page 0, after.
    uint16_t _zeroPagePointer(uint8_t addr, int accessCycle);
    // The address an indexed mode read before the carry reached the high byte.
    uint16_t _uncarried(uint16_t addr) const {
        return pageCrossed ? static_cast<uint16_t>(addr - 0x100) : addr;
    }
    void _dummyRead(uint16_t addr, int accessCycle);
    uint16_t _targetAddress(AddressingMode mode);
    void _store(AddressingMode mode, uint8_t val);
    uint8_t _readOperand(AddressingMode mode);
    uint8_t _readOperandCrossing(AddressingMode mode);
    uint8_t _modify(AddressingMode mode, uint8_t (BasicCPU::*operation)(uint8_t));
    // SHA, SHX, SHY and TAS: the store of val ANDed with an address's high
    // byte plus one (see cpu.cpp).
    void _unstableStore(AddressingMode mode, uint8_t val);
    void _branch(bool condition);
    void _addCycles(uint32_t count);

    // The faithful chip's unstable opcodes: the byte A is ORed with before
    // LXA and ANE AND it (it varies between chips; these pass the public
    // instruction tests).
    static constexpr uint8_t LXA_MAGIC = 0xFF;
    static constexpr uint8_t ANE_MAGIC = 0xEE;
    // The cycle of BRK's or an interrupt's sequence (0 its first) by whose
    // start an NMI's edge takes the sequence over (the vector is read on
    // the two after it).
    static constexpr int HIJACK_CYCLE = 4;

    // Status, interrupts and arithmetic.
    void _setZNFlags(uint8_t val);
    uint8_t _getStatus(bool flagB);
    void _setStatus(uint8_t status);
    void _interrupt(InterruptVector vec);
    void _addToAccumulator(uint8_t val);
    void _compare(uint8_t val1, uint8_t val2);
    uint8_t _shiftLeft(uint8_t val);
    uint8_t _shiftRight(uint8_t val);
    uint8_t _rotateLeft(uint8_t val);
    uint8_t _rotateRight(uint8_t val);
    uint8_t _increment(uint8_t val);
    uint8_t _decrement(uint8_t val);
    void _logCurrentInstruction(uint16_t instrPc, uint8_t opcode);

    // Documented instructions.
    void op_ADC(AddressingMode mode);
    void op_AND(AddressingMode mode);
    void op_ASL(AddressingMode mode);
    void op_BCC(AddressingMode mode);
    void op_BCS(AddressingMode mode);
    void op_BEQ(AddressingMode mode);
    void op_BIT(AddressingMode mode);
    void op_BMI(AddressingMode mode);
    void op_BNE(AddressingMode mode);
    void op_BPL(AddressingMode mode);
    void op_BRK(AddressingMode mode);
    void op_BVC(AddressingMode mode);
    void op_BVS(AddressingMode mode);
    void op_CLC(AddressingMode mode);
    void op_CLD(AddressingMode mode);
    void op_CLI(AddressingMode mode);
    void op_CLV(AddressingMode mode);
    void op_CMP(AddressingMode mode);
    void op_CPX(AddressingMode mode);
    void op_CPY(AddressingMode mode);
    void op_DEC(AddressingMode mode);
    void op_DEX(AddressingMode mode);
    void op_DEY(AddressingMode mode);
    void op_EOR(AddressingMode mode);
    void op_INC(AddressingMode mode);
    void op_INX(AddressingMode mode);
    void op_INY(AddressingMode mode);
    void op_JMP(AddressingMode mode);
    void op_JSR(AddressingMode mode);
    void op_LDA(AddressingMode mode);
    void op_LDX(AddressingMode mode);
    void op_LDY(AddressingMode mode);
    void op_LSR(AddressingMode mode);
    void op_NOP(AddressingMode mode);
    void op_ORA(AddressingMode mode);
    void op_PHA(AddressingMode mode);
    void op_PHP(AddressingMode mode);
    void op_PLA(AddressingMode mode);
    void op_PLP(AddressingMode mode);
    void op_ROL(AddressingMode mode);
    void op_ROR(AddressingMode mode);
    void op_RTI(AddressingMode mode);
    void op_RTS(AddressingMode mode);
    void op_SBC(AddressingMode mode);
    void op_SEC(AddressingMode mode);
    void op_SED(AddressingMode mode);
    void op_SEI(AddressingMode mode);
    void op_STA(AddressingMode mode);
    void op_STX(AddressingMode mode);
    void op_STY(AddressingMode mode);
    void op_TAX(AddressingMode mode);
    void op_TAY(AddressingMode mode);
    void op_TSX(AddressingMode mode);
    void op_TXA(AddressingMode mode);
    void op_TXS(AddressingMode mode);
    void op_TYA(AddressingMode mode);

    // Undocumented instructions.
    void op_ALR(AddressingMode mode);
    void op_ANC(AddressingMode mode);
    void op_ANC2(AddressingMode mode);
    void op_ANE(AddressingMode mode);
    void op_ARR(AddressingMode mode);
    void op_DCP(AddressingMode mode);
    void op_ISC(AddressingMode mode);
    void op_LAS(AddressingMode mode);
    void op_LAX(AddressingMode mode);
    void op_LXA(AddressingMode mode);
    void op_RLA(AddressingMode mode);
    void op_RRA(AddressingMode mode);
    void op_SAX(AddressingMode mode);
    void op_SBX(AddressingMode mode);
    void op_SHA(AddressingMode mode);
    void op_SHX(AddressingMode mode);
    void op_SHY(AddressingMode mode);
    void op_SLO(AddressingMode mode);
    void op_SRE(AddressingMode mode);
    void op_TAS(AddressingMode mode);
    void op_USBC(AddressingMode mode);
    void op_JAM(AddressingMode mode);

    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint16_t pc = 0;
    uint8_t s = 0;
    StatusRegister p{};
    BusT* bus = nullptr;
    int32_t cycles = 0;
    bool enableCpuLog;
    // Set by _indexed in the modes that index a 16-bit address, and read
    // only there.
    bool pageCrossed = false;
    // The cycles a branch or a page-crossing read costs beyond the opcode's
    // base cost; only the instructions that can pay them set and read it.
    uint32_t extraCycles = 0;
    // The running instruction's operand bytes, when it lies in the
    // cartridge's program memory (see Bus::programBytes); else null, and
    // they are read through the bus.
    const uint8_t* operandBytes = nullptr;

    // What a saved state holds, in its order. pageCrossed, extraCycles and
    // operandBytes live within one instruction; the bus and the trace log
    // are how the CPU is wired and watched, not its state.
    template <class Self, class Visitor>
    static void visitState(Self& cpu, Visitor& state) {
        state.field(cpu.a);
        state.field(cpu.x);
        state.field(cpu.y);
        state.field(cpu.pc);
        state.field(cpu.s);
        state.field(cpu.p.raw);
        state.field(cpu.cycles);
        state.field(cpu.jammed);
    }

    // clockUntilStop's map and its last instruction's address.
    const uint8_t* stopMap = nullptr;
    uint16_t lastPc = 0;
};

// The line machine's CPU.
using CPU = BasicCPU<Bus>;
// The faithful machine's (see faithful/faithful_bus.h).
using FaithfulCPU = BasicCPU<FaithfulBus>;
