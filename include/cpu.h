#pragma once

#include <cstddef>
#include <cstdint>

class Bus;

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

// The console's NMOS 6502 without decimal arithmetic, one whole instruction per clock().
class CPU {
public:
    enum InterruptVector { VECTOR_NMI = 0, VECTOR_BRK = 1, VECTOR_RESET = 2, VECTOR_IRQ = 3 };
    enum AddressingMode : uint8_t { IMP = 0, ACC, IMM, ZPG, ZPX, ZPY, REL, ABS, ABX, ABY, IND, INX, INY };

    static constexpr uint16_t STACK_BASE = 0x0100;
    static constexpr uint16_t NMI_VECTOR = 0xFFFA;
    static constexpr uint16_t RESET_VECTOR = 0xFFFC;
    static constexpr uint16_t IRQ_VECTOR = 0xFFFE;

    static const uint8_t OPCODE_CYCLES_MAP[256];
    static const AddressingMode OPCODE_ADDRESSING_MAP[256];
    static const char* const OPCODE_MNEMONIC_MAP[256];

    CPU();

    void connectBus(Bus* busRef) { bus = busRef; }
    void disconnectBus() { bus = nullptr; }

    void powerOn();
    void reset();
    bool clock();
    void triggerNMI();

    bool isJammed() const { return jammed; }
    int32_t getCycles() const { return cycles; }
    void enableLogging(bool enable) { enableCpuLog = enable; }

    uint8_t readMem(uint16_t addr);
    void writeMem(uint16_t addr, uint8_t val);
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
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint16_t pc = 0;
    uint8_t s = 0;
    StatusRegister p{};
    Bus* bus = nullptr;
    int32_t cycles = 0;
    bool enableCpuLog;
    bool pageCrossed = false;
};
