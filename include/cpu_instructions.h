// The CPU's instruction set as templates on the bus: the instructions, the addressing, the
// interrupt sequences and the run loops of BasicCPU, compiled once for each machine's bus.
// Included only where a CPU is instantiated (cpu.cpp, faithful/faithful_cpu.cpp, and the idle-loop
// recogniser's, machine/idle_loop.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>

#include "bus.h"  // the line machine's run loop takes its audio unit and PPU
#include "cpu.h"
#include "machine/timing.h"
#include "states/state_format.h"

// clang-format off

// Each row lists the operations of sixteen opcodes, 0xh0 to 0xhF; each runs
// with the mode from OPCODE_ADDRESSING_MAP.
#define OPCODE_ROWS(ROW) \
    /*        0    1    2    3    4    5    6    7    8    9    A    B     C    D    E    F */ \
    ROW(0x00, BRK, ORA, JAM, SLO, NOP, ORA, ASL, SLO, PHP, ORA, ASL, ANC,  NOP, ORA, ASL, SLO) \
    ROW(0x10, BPL, ORA, JAM, SLO, NOP, ORA, ASL, SLO, CLC, ORA, NOP, SLO,  NOP, ORA, ASL, SLO) \
    ROW(0x20, JSR, AND, JAM, RLA, BIT, AND, ROL, RLA, PLP, AND, ROL, ANC2, BIT, AND, ROL, RLA) \
    ROW(0x30, BMI, AND, JAM, RLA, NOP, AND, ROL, RLA, SEC, AND, NOP, RLA,  NOP, AND, ROL, RLA) \
    ROW(0x40, RTI, EOR, JAM, SRE, NOP, EOR, LSR, SRE, PHA, EOR, LSR, ALR,  JMP, EOR, LSR, SRE) \
    ROW(0x50, BVC, EOR, JAM, SRE, NOP, EOR, LSR, SRE, CLI, EOR, NOP, SRE,  NOP, EOR, LSR, SRE) \
    ROW(0x60, RTS, ADC, JAM, RRA, NOP, ADC, ROR, RRA, PLA, ADC, ROR, ARR,  JMP, ADC, ROR, RRA) \
    ROW(0x70, BVS, ADC, JAM, RRA, NOP, ADC, ROR, RRA, SEI, ADC, NOP, RRA,  NOP, ADC, ROR, RRA) \
    ROW(0x80, NOP, STA, NOP, SAX, STY, STA, STX, SAX, DEY, NOP, TXA, ANE,  STY, STA, STX, SAX) \
    ROW(0x90, BCC, STA, JAM, SHA, STY, STA, STX, SAX, TYA, STA, TXS, TAS,  SHY, STA, SHX, SHA) \
    ROW(0xA0, LDY, LDA, LDX, LAX, LDY, LDA, LDX, LAX, TAY, LDA, TAX, LXA,  LDY, LDA, LDX, LAX) \
    ROW(0xB0, BCS, LDA, JAM, LAX, LDY, LDA, LDX, LAX, CLV, LDA, TSX, LAS,  LDY, LDA, LDX, LAX) \
    ROW(0xC0, CPY, CMP, NOP, DCP, CPY, CMP, DEC, DCP, INY, CMP, DEX, SBX,  CPY, CMP, DEC, DCP) \
    ROW(0xD0, BNE, CMP, JAM, DCP, NOP, CMP, DEC, DCP, CLD, CMP, NOP, DCP,  NOP, CMP, DEC, DCP) \
    ROW(0xE0, CPX, SBC, NOP, ISC, CPX, SBC, INC, ISC, INX, SBC, NOP, USBC, CPX, SBC, INC, ISC) \
    ROW(0xF0, BEQ, SBC, NOP, ISC, NOP, SBC, INC, ISC, SED, SBC, NOP, ISC,  NOP, SBC, INC, ISC)

#define OPCODES_OF_ROW(ENTRY, hi, o0, o1, o2, o3, o4, o5, o6, o7, o8, o9, oA, oB, oC, oD, oE, oF) \
    ENTRY(hi | 0x0, o0) ENTRY(hi | 0x1, o1) ENTRY(hi | 0x2, o2) ENTRY(hi | 0x3, o3) \
    ENTRY(hi | 0x4, o4) ENTRY(hi | 0x5, o5) ENTRY(hi | 0x6, o6) ENTRY(hi | 0x7, o7) \
    ENTRY(hi | 0x8, o8) ENTRY(hi | 0x9, o9) ENTRY(hi | 0xA, oA) ENTRY(hi | 0xB, oB) \
    ENTRY(hi | 0xC, oC) ENTRY(hi | 0xD, oD) ENTRY(hi | 0xE, oE) ENTRY(hi | 0xF, oF)

// clang-format on

#if defined(__GNUC__)
#define LUMAVOX_FLATTEN __attribute__((flatten))
// Lets the compiler take cond as true from here on (a false one is undefined).
#define LUMAVOX_ASSUME(cond)                  \
    do {                                      \
        if (!(cond)) __builtin_unreachable(); \
    } while (false)
// cond is seldom true: its code is laid out away from the common path.
#define LUMAVOX_UNLIKELY(cond) __builtin_expect(static_cast<bool>(cond), 0)
#else
#define LUMAVOX_FLATTEN
#define LUMAVOX_ASSUME(cond) ((void)0)
#define LUMAVOX_UNLIKELY(cond) (cond)
#endif

// The trace log's file, in the working directory.
inline constexpr const char* CPU_LOG_FILE_NAME = "cpu.log";

template <class BusT>
BasicCPU<BusT>::BasicCPU() : jammed(false), enableCpuLog(false) {}

// ---- Start-up and the clock step ----

template <class BusT>
void BasicCPU<BusT>::powerOn() {
    if (enableCpuLog) {
        // Start a fresh trace; a file that cannot be created is simply not written.
        if (FILE* f = std::fopen(CPU_LOG_FILE_NAME, "w")) std::fclose(f);
    }
    a = x = y = 0;
    p.raw = POWER_ON_STATUS;
    if constexpr (FAITHFUL) {
        // The chip starts with the reset sequence: its three stack reads
        // take S from 0 to $FD.
        s = 0;
        reset();
        return;
    }
    s = POWER_ON_STACK;
    pc = readMem16(RESET_VECTOR);
    cycles = START_CYCLES;
    jammed = false;
}

template <class BusT>
void BasicCPU<BusT>::reset() {
    // The reset sequence walks the stack pointer down three slots without writing.
    s = static_cast<uint8_t>(s - RESET_STACK_DROP);
    p.I = 1;
    p.D = 0;
    pc = readMem16(RESET_VECTOR);
    cycles = START_CYCLES;
    jammed = false;
}

template <class BusT>
void BasicCPU<BusT>::saveState(StateWriter& state) const {
    visitState(*this, state);
}
template <class BusT>
void BasicCPU<BusT>::loadState(StateReader& state) {
    visitState(*this, state);
}

// Everything an instruction does is inlined here (flatten): the switch over
// the opcodes, each case an operation with its mode and cost as constants,
// the memory accesses and the bus's clock step. The rare paths stay calls:
// the device registers, the trace log and the PPU's line end.
template <class BusT>
LUMAVOX_FLATTEN bool BasicCPU<BusT>::clock() {
    if (jammed) return true;
    if constexpr (FAITHFUL) return _clockPolled();

    const uint16_t instrPc = pc;
    // An instruction in the cartridge's program memory is read straight
    // from there: those reads have no side effects.
    const uint8_t* const program = bus ? bus->programBytes(instrPc) : nullptr;
    const uint8_t opcode = program ? program[0] : readMem(instrPc);
    if (enableCpuLog) _logCurrentInstruction(instrPc, opcode);

    const uint32_t elapsed = _executeFetched(opcode, program ? program + 1 : nullptr);
    _addCycles(elapsed);
    // The PPU may raise an NMI inside this call; nothing below may touch pc or p.
    // An instruction takes at most 9 cycles; multiplied as a signed number, the
    // bus's divisions of the product fold away.
    return bus ? bus->clock(static_cast<int>(elapsed) * timing::TICKS_PER_CPU_CYCLE) : false;
}

// The faithful machine's step: the instruction, then the interrupt check
// the chip makes as it ends. It looks at the inputs as they stood before the
// instruction's last cycle, and at I as it stood then: CLI, SEI and PLP
// change I on their last cycle, after the check (an IRQ pending at a CLI
// waits one instruction), RTI before it. A taken branch that stays in its
// page makes the check before its extra cycle. An interrupt taken costs
// INTERRUPT_CYCLES more.
template <class BusT>
bool BasicCPU<BusT>::_clockPolled() {
    // Compiled for every bus, made only for a faithful one (the line
    // machine's has no interrupt inputs to poll).
    if constexpr (!FAITHFUL) {
        return false;
    } else {
        const uint16_t instrPc = pc;
        const uint8_t* const program = bus ? bus->programBytes(instrPc) : nullptr;
        const uint8_t opcode = program ? program[0] : readMem(instrPc);
        if (enableCpuLog) _logCurrentInstruction(instrPc, opcode);
        if (!bus) {
            _addCycles(_executeFetched(opcode, nullptr));
            return false;
        }
        const bool iBefore = p.I;
        const uint32_t elapsed = _executeFetched(opcode, program ? program + 1 : nullptr);
        _addCycles(elapsed);
        if (jammed) return bus->clock(0);
        constexpr uint8_t BRK = 0x00, CLI = 0x58, SEI = 0x78, PLP = 0x28;
        const bool iSeen = opcode == CLI || opcode == SEI || opcode == PLP ? iBefore : p.I;
        const bool branchInPage = OPCODE_ADDRESSING_MAP[opcode] == REL && extraCycles == 1;
        const int checkCycle = static_cast<int>(elapsed) - 1 - (branchInPage ? 1 : 0);
        // BRK made its check as it pushed (an NMI then takes its vector
        // over, see _interrupt); one that comes later waits an instruction.
        const InterruptVector taken = opcode == BRK ? VECTOR_RESET : bus->pollInterrupt(checkCycle, iSeen);
        bool ended = bus->clock(static_cast<int>(elapsed) * timing::TICKS_PER_CPU_CYCLE);
        if (taken != VECTOR_RESET) {
            _interrupt(taken);
            _addCycles(INTERRUPT_CYCLES);
            ended = bus->clock(INTERRUPT_CYCLES * timing::TICKS_PER_CPU_CYCLE) || ended;
        }
        return ended;
    }
}

template <class BusT>
template <bool CHECKED>
long BasicCPU<BusT>::_clockEach(long limit, bool& frameEnded) {
    for (long calls = 1; calls <= limit; calls++) {
        const uint16_t instrPc = pc;
        if constexpr (CHECKED) {
            // A jammed CPU runs no instruction to stop before.
            if (!jammed && stopMap[instrPc]) {
                frameEnded = false;
                return calls - 1;
            }
        }
        const bool ended = clock();
        if constexpr (CHECKED) lastPc = instrPc;
        if (ended) {
            frameEnded = true;
            return calls;
        }
    }
    frameEnded = false;
    return limit > 0 ? limit : 0;
}

// The step after the fetch: the instruction; returns the cycles it took.
// pc moves past the whole instruction at once, before it runs (the
// operands are then found behind pc): one store, where moving it byte by
// byte would make one per byte.
template <class BusT>
template <void (BasicCPU<BusT>::*operation)(InstructionSet::AddressingMode), uint8_t opcode>
uint32_t BasicCPU<BusT>::execute(BasicCPU& cpu, const uint8_t* operands) {
    constexpr AddressingMode mode = OPCODE_ADDRESSING_MAP[opcode];
    cpu.pc = static_cast<uint16_t>(cpu.pc + instructionLength(mode));
    cpu.operandBytes = operands;
    // The cost is the opcode's constant; only branches and the reads that
    // index a 16-bit address can add to it, and only those look at the
    // extra cycles, so that the others keep nothing in memory for it.
    // _branch sets them whether it is taken or not; of the indexed
    // instructions only the reads do.
    constexpr bool mayCostMore = mode == REL || _indexedMode(mode);
    if (_indexedMode(mode)) cpu.extraCycles = 0;
    (cpu.*operation)(mode);
    return OPCODE_CYCLES_MAP[opcode] + (mayCostMore ? cpu.extraCycles : 0u);
}

template <class BusT>
void BasicCPU<BusT>::triggerNMI() {
    _interrupt(VECTOR_NMI);
}

// The count wraps modulo 2^32; the sum is formed unsigned so that the wrap is well defined.
template <class BusT>
void BasicCPU<BusT>::_addCycles(uint32_t count) {
    cycles = static_cast<int32_t>(static_cast<uint32_t>(cycles) + count);
}

// ---- Memory and stack ----

template <class BusT>
uint8_t BasicCPU<BusT>::readMem(uint16_t addr, int accessCycle) {
    return bus ? bus->read(addr, accessCycle) : 0;
}

template <class BusT>
void BasicCPU<BusT>::writeMem(uint16_t addr, uint8_t val, int accessCycle) {
    if (bus) bus->write(addr, val, accessCycle);
}

template <class BusT>
void BasicCPU<BusT>::_dummyRead(uint16_t addr, int accessCycle) {
    if (bus) bus->dummyRead(addr, accessCycle);
}

template <class BusT>
uint16_t BasicCPU<BusT>::readMem16(uint16_t addr) {
    const uint8_t low = readMem(addr);
    const uint8_t high = readMem(static_cast<uint16_t>(addr + 1));
    return static_cast<uint16_t>(low | high << 8);
}

template <class BusT>
void BasicCPU<BusT>::writeMem16(uint16_t addr, uint16_t val) {
    writeMem(addr, static_cast<uint8_t>(val));
    writeMem(static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(val >> 8));
}

// The 6502 increments only the low byte of a pointer's address: a pointer that
// ends a page takes its high byte from the start of the same page.
template <class BusT>
uint16_t BasicCPU<BusT>::readMem16Wrap(uint16_t addr) {
    const uint16_t highAddr = static_cast<uint16_t>((addr & 0xFF00) | ((addr + 1) & 0x00FF));
    const uint8_t low = readMem(addr);
    const uint8_t high = readMem(highAddr);
    return static_cast<uint16_t>(low | high << 8);
}

template <class BusT>
uint16_t BasicCPU<BusT>::_zeroPagePointer(uint8_t addr, int accessCycle) {
    const uint8_t low = readMem(addr, accessCycle);
    const uint8_t high = readMem(static_cast<uint8_t>(addr + 1), accessCycle + 1);
    return static_cast<uint16_t>(low | high << 8);
}

template <class BusT>
void BasicCPU<BusT>::push(uint8_t val) {
    writeMem(static_cast<uint16_t>(STACK_BASE + s), val);
    s = static_cast<uint8_t>(s - 1);
}

template <class BusT>
uint8_t BasicCPU<BusT>::pull() {
    s = static_cast<uint8_t>(s + 1);
    return readMem(static_cast<uint16_t>(STACK_BASE + s));
}

template <class BusT>
void BasicCPU<BusT>::push16(uint16_t val) {
    push(static_cast<uint8_t>(val >> 8));
    push(static_cast<uint8_t>(val));
}

template <class BusT>
uint16_t BasicCPU<BusT>::pull16() {
    const uint8_t low = pull();
    const uint8_t high = pull();
    return static_cast<uint16_t>(low | high << 8);
}

// ---- Status and interrupts ----

template <class BusT>
void BasicCPU<BusT>::_setZNFlags(uint8_t val) {
    p.raw = static_cast<uint8_t>((p.raw & ~(FLAG_Z | FLAG_N)) | ZN_FLAGS[val]);
}

template <class BusT>
uint8_t BasicCPU<BusT>::_getStatus(bool flagB) {
    return flagB ? static_cast<uint8_t>(p.raw | FLAG_B | FLAG_U)
                 : static_cast<uint8_t>((p.raw & ~FLAG_B) | FLAG_U);
}

// B exists only in pushed copies of the status; the register itself never holds it.
template <class BusT>
void BasicCPU<BusT>::_setStatus(uint8_t status) {
    p.raw = static_cast<uint8_t>((status & ~FLAG_B) | FLAG_U);
}

template <class BusT>
void BasicCPU<BusT>::_interrupt(InterruptVector vec) {
    if (vec == VECTOR_RESET) {
        p.I = 1;
        pc = readMem16(RESET_VECTOR);
        return;
    }
    uint16_t vectorAddr = vec == VECTOR_NMI ? NMI_VECTOR : IRQ_VECTOR;
    push16(pc);
    push(_getStatus(vec == VECTOR_BRK));
    // On the chip an NMI whose edge comes before the vector is fetched
    // takes the sequence over: a BRK's or an IRQ's pushes stand (B as they
    // pushed it) and the NMI's vector is read; the BRK's handler never runs.
    if constexpr (FAITHFUL)
        if (vec != VECTOR_NMI && bus && bus->takeNmi(HIJACK_CYCLE)) vectorAddr = NMI_VECTOR;
    p.I = 1;
    pc = readMem16(vectorAddr);
}

// ---- Addressing ----

// The instruction's operand: its one byte, or its word, low byte first.
// pc is already past them.
template <class BusT>
uint8_t BasicCPU<BusT>::_operandByte() {
    return operandBytes ? operandBytes[0] : readMem(static_cast<uint16_t>(pc - 1));
}

template <class BusT>
uint16_t BasicCPU<BusT>::_operandWord() {
    return operandBytes ? static_cast<uint16_t>(operandBytes[0] | operandBytes[1] << 8)
                        : readMem16(static_cast<uint16_t>(pc - 2));
}

// Indexing carries into the high byte in a separate step on the real chip;
// that is the extra cycle some reads pay.
template <class BusT>
uint16_t BasicCPU<BusT>::_indexed(uint16_t base, uint8_t index) {
    const uint16_t addr = static_cast<uint16_t>(base + index);
    pageCrossed = (addr & 0xFF00) != (base & 0xFF00);
    return addr;
}

template <class BusT>
uint16_t BasicCPU<BusT>::getOperandAddress(AddressingMode mode) {
    switch (mode) {
        case IMP:
        case ACC:
            return 0;
        case IMM:
            return static_cast<uint16_t>(pc - 1);
        case ZPG:
            return _operandByte();
        case ZPX:
            return static_cast<uint8_t>(_operandByte() + x);  // stays in page 0
        case ZPY:
            return static_cast<uint8_t>(_operandByte() + y);
        case REL: {
            const int8_t offset = static_cast<int8_t>(_operandByte());
            return static_cast<uint16_t>(pc + offset);
        }
        case ABS:
            return _operandWord();
        case ABX:
            return _indexed(_operandWord(), x);
        case ABY:
            return _indexed(_operandWord(), y);
        case IND:
            return readMem16Wrap(_operandWord());
        case INX:
            return _zeroPagePointer(static_cast<uint8_t>(_operandByte() + x), _pointerCycle(INX));
        case INY:
            return _indexed(_zeroPagePointer(_operandByte(), _pointerCycle(INY)), y);
    }
    return 0;
}

// An immediate operand is the instruction's next byte.
template <class BusT>
uint8_t BasicCPU<BusT>::_readOperand(AddressingMode mode) {
    return mode == IMM ? _operandByte() : readMem(getOperandAddress(mode), _operandCycle(mode));
}

// An indexed read first reads the address with the index added to its low
// byte alone. When the index carried into the high byte, that address lies
// in the page below: the read is made again a cycle later (the extra cycle
// it costs) at the right one, and a register at the first address has seen
// a read too.
template <class BusT>
uint8_t BasicCPU<BusT>::_readOperandCrossing(AddressingMode mode) {
    if (!_indexedMode(mode)) return _readOperand(mode);
    const uint16_t addr = getOperandAddress(mode);
    extraCycles = pageCrossed;
    if (pageCrossed) _dummyRead(_uncarried(addr), _operandCycle(mode));
    return readMem(addr, _operandCycle(mode) + pageCrossed);
}

// Stores and read-modify-write instructions in the indexed modes always make
// that first read, carry or not, and reach their target a cycle later.
template <class BusT>
uint16_t BasicCPU<BusT>::_targetAddress(AddressingMode mode) {
    const uint16_t addr = getOperandAddress(mode);
    if (_indexedMode(mode)) _dummyRead(_uncarried(addr), _operandCycle(mode));
    return addr;
}

template <class BusT>
void BasicCPU<BusT>::_store(AddressingMode mode, uint8_t val) {
    writeMem(_targetAddress(mode), val, _targetCycle(mode));
}

// Read-modify-write: the accumulator, or memory. The 6502 writes the value
// it read back unchanged while it works out the new one, and writes that on
// the next cycle: a device register sees both writes.
template <class BusT>
uint8_t BasicCPU<BusT>::_modify(AddressingMode mode, uint8_t (BasicCPU::*operation)(uint8_t)) {
    if (mode == ACC) return a = (this->*operation)(a);
    const uint16_t addr = _targetAddress(mode);
    const int cycle = _targetCycle(mode);
    const uint8_t value = readMem(addr, cycle);
    if (bus) bus->writeBack(addr, value, cycle + 1);
    const uint8_t result = (this->*operation)(value);
    writeMem(addr, result, cycle + 2);
    return result;
}

// A taken branch costs one cycle more, two when the target lies in another page
// than the instruction that follows the branch.
template <class BusT>
void BasicCPU<BusT>::_branch(bool condition) {
    const int8_t offset = static_cast<int8_t>(_operandByte());
    if (!condition) {
        extraCycles = 0;
        return;
    }
    const uint16_t target_addr = static_cast<uint16_t>(pc + offset);
    extraCycles = (target_addr & 0xFF00) != (pc & 0xFF00) ? 2 : 1;
    pc = target_addr;
}

// ---- Arithmetic ----

// Binary addition only: the console's CPU has no decimal mode.
template <class BusT>
void BasicCPU<BusT>::_addToAccumulator(uint8_t val) {
    const unsigned sum = a + val + p.C;
    // Overflow: both inputs share a sign and the result's sign differs.
    p.V = ((~(a ^ val) & (a ^ sum)) & 0x80u) != 0;
    p.C = sum > 0xFF;
    a = static_cast<uint8_t>(sum);
    _setZNFlags(a);
}

template <class BusT>
void BasicCPU<BusT>::_compare(uint8_t val1, uint8_t val2) {
    p.raw = static_cast<uint8_t>((p.raw & ~(FLAG_C | FLAG_Z | FLAG_N)) | COMPARE_FLAGS[val1 - val2 + 256]);
}

template <class BusT>
uint8_t BasicCPU<BusT>::_shiftLeft(uint8_t val) {
    p.C = val >> 7;
    return static_cast<uint8_t>(val << 1);
}

template <class BusT>
uint8_t BasicCPU<BusT>::_shiftRight(uint8_t val) {
    p.C = val & 1;
    return static_cast<uint8_t>(val >> 1);
}

template <class BusT>
uint8_t BasicCPU<BusT>::_rotateLeft(uint8_t val) {
    const uint8_t result = static_cast<uint8_t>(val << 1 | p.C);
    p.C = val >> 7;
    return result;
}

template <class BusT>
uint8_t BasicCPU<BusT>::_rotateRight(uint8_t val) {
    const uint8_t result = static_cast<uint8_t>(val >> 1 | p.C << 7);
    p.C = val & 1;
    return result;
}

template <class BusT>
uint8_t BasicCPU<BusT>::_increment(uint8_t val) {
    return static_cast<uint8_t>(val + 1);
}
template <class BusT>
uint8_t BasicCPU<BusT>::_decrement(uint8_t val) {
    return static_cast<uint8_t>(val - 1);
}

// ---- Documented instructions ----

template <class BusT>
void BasicCPU<BusT>::op_LDA(AddressingMode mode) {
    _setZNFlags(a = _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_LDX(AddressingMode mode) {
    _setZNFlags(x = _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_LDY(AddressingMode mode) {
    _setZNFlags(y = _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_STA(AddressingMode mode) {
    _store(mode, a);
}
template <class BusT>
void BasicCPU<BusT>::op_STX(AddressingMode mode) {
    _store(mode, x);
}
template <class BusT>
void BasicCPU<BusT>::op_STY(AddressingMode mode) {
    _store(mode, y);
}

template <class BusT>
void BasicCPU<BusT>::op_TAX(AddressingMode) {
    _setZNFlags(x = a);
}
template <class BusT>
void BasicCPU<BusT>::op_TAY(AddressingMode) {
    _setZNFlags(y = a);
}
template <class BusT>
void BasicCPU<BusT>::op_TXA(AddressingMode) {
    _setZNFlags(a = x);
}
template <class BusT>
void BasicCPU<BusT>::op_TYA(AddressingMode) {
    _setZNFlags(a = y);
}
template <class BusT>
void BasicCPU<BusT>::op_TSX(AddressingMode) {
    _setZNFlags(x = s);
}
template <class BusT>
void BasicCPU<BusT>::op_TXS(AddressingMode) {
    s = x;
}

template <class BusT>
void BasicCPU<BusT>::op_AND(AddressingMode mode) {
    _setZNFlags(a &= _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_ORA(AddressingMode mode) {
    _setZNFlags(a |= _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_EOR(AddressingMode mode) {
    _setZNFlags(a ^= _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_ADC(AddressingMode mode) {
    _addToAccumulator(_readOperandCrossing(mode));
}
// Subtraction is addition of the ones' complement; C is the inverted borrow.
template <class BusT>
void BasicCPU<BusT>::op_SBC(AddressingMode mode) {
    _addToAccumulator(static_cast<uint8_t>(~_readOperandCrossing(mode)));
}
template <class BusT>
void BasicCPU<BusT>::op_CMP(AddressingMode mode) {
    _compare(a, _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_CPX(AddressingMode mode) {
    _compare(x, _readOperand(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_CPY(AddressingMode mode) {
    _compare(y, _readOperand(mode));
}

template <class BusT>
void BasicCPU<BusT>::op_BIT(AddressingMode mode) {
    const uint8_t val = _readOperand(mode);
    p.Z = (a & val) == 0;
    p.N = val >> 7;
    p.V = (val >> 6) & 1;
}

template <class BusT>
void BasicCPU<BusT>::op_ASL(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_shiftLeft));
}
template <class BusT>
void BasicCPU<BusT>::op_LSR(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_shiftRight));
}
template <class BusT>
void BasicCPU<BusT>::op_ROL(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_rotateLeft));
}
template <class BusT>
void BasicCPU<BusT>::op_ROR(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_rotateRight));
}
template <class BusT>
void BasicCPU<BusT>::op_INC(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_increment));
}
template <class BusT>
void BasicCPU<BusT>::op_DEC(AddressingMode mode) {
    _setZNFlags(_modify(mode, &BasicCPU::_decrement));
}
template <class BusT>
void BasicCPU<BusT>::op_INX(AddressingMode) {
    _setZNFlags(++x);
}
template <class BusT>
void BasicCPU<BusT>::op_INY(AddressingMode) {
    _setZNFlags(++y);
}
template <class BusT>
void BasicCPU<BusT>::op_DEX(AddressingMode) {
    _setZNFlags(--x);
}
template <class BusT>
void BasicCPU<BusT>::op_DEY(AddressingMode) {
    _setZNFlags(--y);
}

template <class BusT>
void BasicCPU<BusT>::op_CLC(AddressingMode) {
    p.C = 0;
}
template <class BusT>
void BasicCPU<BusT>::op_SEC(AddressingMode) {
    p.C = 1;
}
template <class BusT>
void BasicCPU<BusT>::op_CLI(AddressingMode) {
    p.I = 0;
}
template <class BusT>
void BasicCPU<BusT>::op_SEI(AddressingMode) {
    p.I = 1;
}
template <class BusT>
void BasicCPU<BusT>::op_CLD(AddressingMode) {
    p.D = 0;
}
template <class BusT>
void BasicCPU<BusT>::op_SED(AddressingMode) {
    p.D = 1;
}
template <class BusT>
void BasicCPU<BusT>::op_CLV(AddressingMode) {
    p.V = 0;
}

template <class BusT>
void BasicCPU<BusT>::op_BPL(AddressingMode) {
    _branch(!p.N);
}
template <class BusT>
void BasicCPU<BusT>::op_BMI(AddressingMode) {
    _branch(p.N);
}
template <class BusT>
void BasicCPU<BusT>::op_BVC(AddressingMode) {
    _branch(!p.V);
}
template <class BusT>
void BasicCPU<BusT>::op_BVS(AddressingMode) {
    _branch(p.V);
}
template <class BusT>
void BasicCPU<BusT>::op_BCC(AddressingMode) {
    _branch(!p.C);
}
template <class BusT>
void BasicCPU<BusT>::op_BCS(AddressingMode) {
    _branch(p.C);
}
template <class BusT>
void BasicCPU<BusT>::op_BNE(AddressingMode) {
    _branch(!p.Z);
}
template <class BusT>
void BasicCPU<BusT>::op_BEQ(AddressingMode) {
    _branch(p.Z);
}

template <class BusT>
void BasicCPU<BusT>::op_JMP(AddressingMode mode) {
    pc = getOperandAddress(mode);
}

// JSR pushes the address of its own last byte; RTS adds the missing one.
template <class BusT>
void BasicCPU<BusT>::op_JSR(AddressingMode) {
    const uint16_t target = _operandWord();
    push16(static_cast<uint16_t>(pc - 1));
    pc = target;
}

template <class BusT>
void BasicCPU<BusT>::op_RTS(AddressingMode) {
    pc = static_cast<uint16_t>(pull16() + 1);
}

template <class BusT>
void BasicCPU<BusT>::op_RTI(AddressingMode) {
    _setStatus(pull());
    pc = pull16();
}

// The byte after BRK is skipped unread; the handler returns past it.
template <class BusT>
void BasicCPU<BusT>::op_BRK(AddressingMode) {
    pc++;
    _interrupt(VECTOR_BRK);
}

template <class BusT>
void BasicCPU<BusT>::op_PHA(AddressingMode) {
    push(a);
}
template <class BusT>
void BasicCPU<BusT>::op_PHP(AddressingMode) {
    push(_getStatus(true));
}
template <class BusT>
void BasicCPU<BusT>::op_PLA(AddressingMode) {
    _setZNFlags(a = pull());
}
template <class BusT>
void BasicCPU<BusT>::op_PLP(AddressingMode) {
    _setStatus(pull());
}

// The operand bytes are fetched but the effective address is never read;
// an indexed one that carries reads the address before the carry, as the
// indexed reads do.
template <class BusT>
void BasicCPU<BusT>::op_NOP(AddressingMode mode) {
    const uint16_t addr = getOperandAddress(mode);
    if (!_indexedMode(mode)) return;
    extraCycles = pageCrossed;
    if (pageCrossed) _dummyRead(_uncarried(addr), _operandCycle(mode));
}

// ---- Undocumented instructions ----

template <class BusT>
void BasicCPU<BusT>::op_SLO(AddressingMode mode) {
    _setZNFlags(a |= _modify(mode, &BasicCPU::_shiftLeft));
}
template <class BusT>
void BasicCPU<BusT>::op_RLA(AddressingMode mode) {
    _setZNFlags(a &= _modify(mode, &BasicCPU::_rotateLeft));
}
template <class BusT>
void BasicCPU<BusT>::op_SRE(AddressingMode mode) {
    _setZNFlags(a ^= _modify(mode, &BasicCPU::_shiftRight));
}
template <class BusT>
void BasicCPU<BusT>::op_RRA(AddressingMode mode) {
    _addToAccumulator(_modify(mode, &BasicCPU::_rotateRight));
}
template <class BusT>
void BasicCPU<BusT>::op_DCP(AddressingMode mode) {
    _compare(a, _modify(mode, &BasicCPU::_decrement));
}
template <class BusT>
void BasicCPU<BusT>::op_ISC(AddressingMode mode) {
    _addToAccumulator(static_cast<uint8_t>(~_modify(mode, &BasicCPU::_increment)));
}

template <class BusT>
void BasicCPU<BusT>::op_SAX(AddressingMode mode) {
    _store(mode, a & x);
}
template <class BusT>
void BasicCPU<BusT>::op_LAX(AddressingMode mode) {
    _setZNFlags(a = x = _readOperandCrossing(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_LAS(AddressingMode mode) {
    _setZNFlags(a = x = s = _readOperandCrossing(mode) & s);
}

template <class BusT>
void BasicCPU<BusT>::op_ANC(AddressingMode mode) {
    _setZNFlags(a &= _readOperand(mode));
    p.C = p.N;
}
template <class BusT>
void BasicCPU<BusT>::op_ANC2(AddressingMode mode) {
    op_ANC(mode);
}

template <class BusT>
void BasicCPU<BusT>::op_ALR(AddressingMode mode) {
    _setZNFlags(a = _shiftRight(a & _readOperand(mode)));
}

template <class BusT>
void BasicCPU<BusT>::op_ARR(AddressingMode mode) {
    a &= _readOperand(mode);
    a = static_cast<uint8_t>(a >> 1 | p.C << 7);
    _setZNFlags(a);
    p.C = (a >> 6) & 1;
    p.V = ((a >> 6) ^ (a >> 5)) & 1;
}

template <class BusT>
void BasicCPU<BusT>::op_SBX(AddressingMode mode) {
    const uint8_t val = _readOperand(mode);
    const uint8_t andXA = a & x;
    p.C = andXA >= val;
    _setZNFlags(x = static_cast<uint8_t>(andXA - val));
}

template <class BusT>
void BasicCPU<BusT>::op_USBC(AddressingMode mode) {
    _addToAccumulator(static_cast<uint8_t>(~_readOperand(mode)));
}

// The unstable stores AND their value with the target's high byte plus one.
// The line machine writes to the address as formed, even when the index
// carried. The chip ANDs with the base address's high byte plus one, and
// when the index carries the value it stores also becomes the high byte of
// the address it stores to.
template <class BusT>
void BasicCPU<BusT>::_unstableStore(AddressingMode mode, uint8_t val) {
    uint16_t addr = _targetAddress(mode);
    if constexpr (FAITHFUL) {
        const uint8_t baseHigh = static_cast<uint8_t>((addr >> 8) - (pageCrossed ? 1 : 0));
        val &= static_cast<uint8_t>(baseHigh + 1);
        if (pageCrossed) addr = static_cast<uint16_t>(val << 8 | (addr & 0xFF));
    } else {
        val &= static_cast<uint8_t>((addr >> 8) + 1);
    }
    writeMem(addr, val, _targetCycle(mode));
}
template <class BusT>
void BasicCPU<BusT>::op_SHA(AddressingMode mode) {
    _unstableStore(mode, a & x);
}
template <class BusT>
void BasicCPU<BusT>::op_SHX(AddressingMode mode) {
    _unstableStore(mode, x);
}
template <class BusT>
void BasicCPU<BusT>::op_SHY(AddressingMode mode) {
    _unstableStore(mode, y);
}

// These three behave unpredictably on real chips: the line machine's only
// step over their operands and change nothing (TAS, an indexed store, still
// makes its read before the carry). The faithful machine's do what the
// public instruction tests pass with: A ORed with a "magic" byte that varies
// from chip to chip ($FF for LXA, $EE for ANE), and TAS sets S to A AND X
// and stores it as SHA does.
template <class BusT>
void BasicCPU<BusT>::op_ANE(AddressingMode mode) {
    if constexpr (FAITHFUL)
        _setZNFlags(a = static_cast<uint8_t>((a | ANE_MAGIC) & x & _readOperand(mode)));
    else
        getOperandAddress(mode);
}
template <class BusT>
void BasicCPU<BusT>::op_LXA(AddressingMode mode) {
    if constexpr (FAITHFUL)
        _setZNFlags(a = x = static_cast<uint8_t>((a | LXA_MAGIC) & _readOperand(mode)));
    else
        getOperandAddress(mode);
}
template <class BusT>
void BasicCPU<BusT>::op_TAS(AddressingMode mode) {
    if constexpr (FAITHFUL) {
        s = a & x;
        _unstableStore(mode, s);
    } else {
        _targetAddress(mode);
    }
}

template <class BusT>
void BasicCPU<BusT>::op_JAM(AddressingMode) {
    jammed = true;
}

// ---- Dispatch ----

#define STEP_CASE(code, operation) \
    case code:                     \
        return execute<&BasicCPU::op_##operation, code>(*this, operands);
#define STEP_ROW(...) OPCODES_OF_ROW(STEP_CASE, __VA_ARGS__)
template <class BusT>
inline uint32_t BasicCPU<BusT>::_executeFetched(uint8_t opcode, const uint8_t* operands) {
    switch (opcode) { OPCODE_ROWS(STEP_ROW) }
    return 0;
}

// clock() in a loop. The windowless Machine spends nearly all its time here,
// so the common case gets a loop of its own, compiled into one function with
// the instruction steps (flatten): with the trace log off and the bus, the
// audio unit and the PPU all there (which nothing an instruction does can
// change), and the instruction in the cartridge's program memory, it makes
// none of clock()'s tests for those. Anything else takes the call to clock().
// Only a JAM stops the CPU; its cases leave the loop themselves, so that no
// other instruction looks at jammed.
//
// The loop is compiled twice: clockUntilFrame has nothing of the
// debugger's in it, clockUntilStop (CHECKED) one look in the stop map per
// instruction, so that a machine without break- or watchpoints pays
// nothing for them.
//
// A branch or a jump that goes back (to itself or before) may close an idle
// loop: with skipping on, the bus is handed its head (Bus::skipIdle) once
// the instruction's own time is stepped, and the instructions it skipped
// count as run. Only those opcodes' cases test for it, and only in the copy
// of the loop compiled for skipping (SKIPPING): with it off, the loop is the
// one without.
#define RUN_CASE(code, operation)                                                \
    case code:                                                                   \
        elapsed = execute<&BasicCPU::op_##operation, code>(*this, program + 1);  \
        if (OPCODE_CYCLES_MAP[code] == 0) {                                      \
            if constexpr (CHECKED) lastPc = instrPc;                             \
            return limit - left + 1 + _afterJam(left - 1, frameEnded);           \
        }                                                                        \
        if (SKIPPING && _mayGoBack(code) &&                                      \
            LUMAVOX_UNLIKELY(pc <= instrPc && wired->idleHeadWorthTrying(pc))) { \
            const long skipped = _atLoopHead(elapsed, left - 1);                 \
            if (skipped < 0) {                                                   \
                frameEnded = true;                                               \
                return limit - left + 1;                                         \
            }                                                                    \
            left -= skipped;                                                     \
            continue;                                                            \
        }                                                                        \
        break;
#define RUN_ROW(...) OPCODES_OF_ROW(RUN_CASE, __VA_ARGS__)
template <class BusT>
template <bool CHECKED, bool SKIPPING>
long BasicCPU<BusT>::_clockLoop(long limit, bool& frameEnded) {
    frameEnded = false;
    if (limit <= 0) return 0;
    // Each instruction of a faithful machine ends with its interrupt check:
    // clock() makes it.
    if constexpr (FAITHFUL) {
        if constexpr (CHECKED) {
            return _clockEach<CHECKED>(limit, frameEnded);
        } else {
            return _clockSkipping(limit, frameEnded);
        }
    } else {
        BusT* const wired = bus;
        APU* const apu = wired ? wired->connectedAPU() : nullptr;
        PPU* const ppu = wired ? wired->connectedPPU() : nullptr;
        const uint8_t* const programView = wired ? wired->programView() : nullptr;
        if (jammed || enableCpuLog || !wired || !apu || !ppu || !programView)
            return _clockEach<CHECKED>(limit, frameEnded);
        [[maybe_unused]] uint16_t previousPc = lastPc;
        // Counts down, so that the count is the one number the loop keeps.
        for (long left = limit; left > 0; left--) {
            const uint16_t instrPc = pc;
            if constexpr (CHECKED) {
                if (stopMap[instrPc]) {
                    lastPc = previousPc;
                    return limit - left;
                }
                previousPc = instrPc;
            }
            const uint8_t* const program = BusT::programBytesIn(programView, instrPc);
            if (!program) {
                const bool ended = clock();
                if constexpr (CHECKED) lastPc = instrPc;
                if (ended) {
                    frameEnded = true;
                    return limit - left + 1;
                }
                // A jammed CPU's clock() reports a frame at once; the rest of
                // the calls are clock()'s.
                if (jammed) return limit - left + 1 + _clockEach<CHECKED>(left - 1, frameEnded);
                continue;
            }
            // Nothing an instruction does connects another bus: telling the
            // compiler spares the memory accesses their test for a missing one.
            LUMAVOX_ASSUME(bus == wired);
            uint32_t elapsed = 0;
            switch (program[0]) { OPCODE_ROWS(RUN_ROW) }
            _addCycles(elapsed);
            if (BusT::clockUnits(apu, ppu, static_cast<int>(elapsed) * timing::TICKS_PER_CPU_CYCLE) &&
                wired->takeEvents()) {
                if constexpr (CHECKED) lastPc = instrPc;
                frameEnded = true;
                return limit - left + 1;
            }
        }
        if constexpr (CHECKED) lastPc = previousPc;
        return limit;
    }
}

// The debugger's loop (clockUntilStop) runs every instruction.
template <class BusT>
LUMAVOX_FLATTEN long BasicCPU<BusT>::clockUntilFrame(long limit, bool& frameEnded) {
    if constexpr (!FAITHFUL)
        if (bus && bus->idleSkipping()) return _clockLoop<false, true>(limit, frameEnded);
    return _clockLoop<false>(limit, frameEnded);
}

template <class BusT>
LUMAVOX_FLATTEN long BasicCPU<BusT>::clockUntilStop(long limit, bool& frameEnded, const uint8_t* stops) {
    stopMap = stops;
    return _clockLoop<true>(limit, frameEnded);
}

// Idle-loop skipping, on the faithful machine while no debugger watches
// (clockUntilStop never skips) and no trace is written. A branch or jump
// back to a loop's head, a few instructions up, is watched: when the CPU
// comes round to the same head with the same registers, having run the
// loop's instructions once with nothing between (no interrupt, no DMC
// stall), and the loop is one that only reads memory whose reads change
// nothing and compares (IdleLoop, with the bus's quiet reads), every later
// pass runs the same way, taking the same cycles and leaving the same value
// on the data bus, until something outside the CPU comes: the bus's
// quietUntil. The passes that end at least IDLE_LEAD_PASSES passes before
// it are skipped, time moving on by their cycles, and the CPU runs the
// last ones itself into whatever comes.
template <class BusT>
long BasicCPU<BusT>::_clockSkipping(long limit, bool& frameEnded) {
    // Compiled for every bus, made only for a faithful one.
    if constexpr (!FAITHFUL) {
        return _clockEach<false>(limit, frameEnded);
    } else {
        if (!bus || enableCpuLog || !bus->idleSkippingAllowed()) return _clockEach<false>(limit, frameEnded);
        constexpr int MAX_LOOP_BYTES = IdleLoop::MAX_INSTRUCTIONS * 3;
        static_assert(MAX_LOOP_BYTES <= 64, "the distance back fits in the watch's key");
        IdleWatch watch;
        for (long calls = 1; calls <= limit; calls++) {
            const uint16_t instrPc = pc;
            if (clock()) {
                frameEnded = true;
                return calls;
            }
            if (pc <= instrPc && instrPc - pc < MAX_LOOP_BYTES)
                calls += _skipIdleLoop(instrPc, watch, calls, limit);
        }
        frameEnded = false;
        return limit;
    }
}

template <class BusT>
long BasicCPU<BusT>::_skipIdleLoop(uint16_t branchPc, IdleWatch& watch, long calls, long limit) {
    if constexpr (!FAITHFUL) {
        return 0;
    } else {
        constexpr uint64_t IDLE_LEAD_PASSES = 2;
        uint8_t& misses = watch.misses[pc & 0xFF];
        if (misses >= IDLE_GIVE_UP) return 0;
        // The distance back fits in 6 bits (see _clockSkipping).
        const uint64_t key = uint64_t{pc} | uint64_t{static_cast<uint16_t>(branchPc - pc)} << 16 |
                             uint64_t{a} << 22 | uint64_t{x} << 30 | uint64_t{y} << 38 | uint64_t{s} << 46 |
                             uint64_t{p.raw} << 54;
        const uint64_t cycle = bus->cycle();
        const bool again = watch.key == key && watch.unevenSteps == bus->unevenSteps();
        const long passCalls = calls - watch.calls;
        const uint64_t passCycles = cycle - watch.cycle;
        watch.key = key;
        watch.cycle = cycle;
        watch.calls = calls;
        watch.unevenSteps = bus->unevenSteps();
        if (!again) {
            misses++;
            return 0;
        }
        misses = 0;
        if (!bus->idleHeadWorthTrying(pc)) return 0;
        const IdleLoop loop =
            IdleLoop::recognise(idleRegisters(), [this](uint16_t addr) { return bus->peek(addr); });
        const bool idle = bus->quietLoop(loop) && loop.instructions == passCalls &&
                          static_cast<uint64_t>(loop.cycles) == passCycles;
        bus->noteIdleHead(pc, idle);
        if (!idle) return 0;
        const uint64_t room = bus->quietUntil(p.I) - cycle;
        if (room / passCycles <= IDLE_LEAD_PASSES) return 0;
        uint64_t passes = room / passCycles - IDLE_LEAD_PASSES;
        passes = std::min(passes, static_cast<uint64_t>((limit - calls) / passCalls));
        if (passes == 0) return 0;
        const uint64_t skipped = passes * passCycles;
        bus->passIdle(skipped, static_cast<uint64_t>(passes) * static_cast<uint64_t>(passCalls));
        _addCycles(static_cast<uint32_t>(skipped));
        watch.cycle = bus->cycle();
        watch.calls = calls + static_cast<long>(passes) * passCalls;
        return static_cast<long>(passes) * passCalls;
    }
}

// A branch or jump back inside the loop, with skipping on: its own time
// stepped as the loop steps it, then the bus's look for an idle loop at
// its target (Bus::skipIdle); the instructions skipped, or -1 when the
// branch's time ended the frame. Out of line, so that the loop's cases
// stay as they were.
template <class BusT>
long BasicCPU<BusT>::_atLoopHead(uint32_t elapsed, long budget) {
    if constexpr (FAITHFUL) {
        return 0;
    } else {
        _addCycles(elapsed);
        if (bus->clock(static_cast<int>(elapsed) * timing::TICKS_PER_CPU_CYCLE)) return -1;
        return bus->skipIdle(budget);
    }
}

// After a JAM inside the loop: its bus step, which passes no time, then the
// rest of the calls, which clock() answers at once.
template <class BusT>
long BasicCPU<BusT>::_afterJam(long callsLeft, bool& frameEnded) {
    if (bus->clock(0)) {
        frameEnded = true;
        return 0;
    }
    return _clockEach<false>(callsLeft, frameEnded);
}

#define INSTRUCTION_CASE(code, operation)            \
    case code:                                       \
        op_##operation(OPCODE_ADDRESSING_MAP[code]); \
        break;
#define INSTRUCTION_ROW(...) OPCODES_OF_ROW(INSTRUCTION_CASE, __VA_ARGS__)
template <class BusT>
void BasicCPU<BusT>::runInstruction(uint8_t opcode) {
    // pc is past the opcode; the operands are read through the bus.
    pc = static_cast<uint16_t>(pc + instructionLength(OPCODE_ADDRESSING_MAP[opcode]) - 1);
    operandBytes = nullptr;
    extraCycles = 0;
    switch (opcode) { OPCODE_ROWS(INSTRUCTION_ROW) }
    _addCycles(extraCycles);
}

#undef INSTRUCTION_ROW
#undef INSTRUCTION_CASE
#undef RUN_ROW
#undef RUN_CASE
#undef STEP_ROW
#undef STEP_CASE
#undef LUMAVOX_FLATTEN
#undef LUMAVOX_ASSUME
#undef LUMAVOX_UNLIKELY

// ---- Trace log ----

template <class BusT>
void BasicCPU<BusT>::_logCurrentInstruction(uint16_t instrPc, uint8_t opcode) {
    // All three bytes are read whatever the length: ordinary bus reads.
    uint8_t opcodeBytes[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) opcodeBytes[i] = readMem(static_cast<uint16_t>(instrPc + i));
    logInstruction(instrPc, opcode, opcodeBytes, instructionLength(OPCODE_ADDRESSING_MAP[opcode]));
}

// One line per instruction, opened and closed each time so that every line is
// on disk at once; a file that cannot be opened loses the line silently.
template <class BusT>
void BasicCPU<BusT>::logInstruction(uint16_t instrPc, uint8_t opcode, const uint8_t* opcodeBytes,
                                    size_t byteCount) {
    FILE* f = std::fopen(CPU_LOG_FILE_NAME, "a");
    if (!f) return;

    std::fprintf(f, "%04X ", instrPc);
    for (size_t i = 0; i < 3; i++) {
        if (i < byteCount)
            std::fprintf(f, "%02X", opcodeBytes[i]);
        else
            std::fprintf(f, "  ");
        if (i < 2) std::fprintf(f, " ");
    }
    std::fprintf(f, " ");
    std::fprintf(f, "%-3s", OPCODE_MNEMONIC_MAP[opcode]);

    char p_bits[9];
    for (int bit = 7; bit >= 0; bit--) p_bits[7 - bit] = (p.raw >> bit) & 1 ? '1' : '0';
    p_bits[8] = '\0';
    std::fprintf(f, " a:%02X x:%02X y:%02X p:%s sp:%02X cyc:%ld\n", a, x, y, p_bits, s,
                 static_cast<long>(cycles));
    std::fclose(f);
}
