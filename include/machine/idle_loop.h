// Idle loops: a program waiting in a loop that only reads, compares and
// branches back, recognised from the bytes at the CPU's pc and its registers.
#pragma once

#include <cstdint>
#include <vector>

// The registers an iteration of a loop starts with.
struct IdleRegisters {
    uint16_t pc = 0;
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t s = 0;
    uint8_t p = 0;
    bool operator==(const IdleRegisters& other) const {
        return pc == other.pc && a == other.a && x == other.x && y == other.y && s == other.s && p == other.p;
    }
};

// One pass of the loop that begins at a pc, run on a copy of the registers
// with reads that have no side effects. The loop is idle when the pass
// comes back to its first instruction with every register (the status
// included) as it started, having written nothing, pushed nothing and run
// only the instructions that load, compare, test bits, do arithmetic on the
// registers, set or clear flags, branch and jump: so long as what it reads
// stays the same, every further pass is the same pass, and a machine may
// account passes without running them. Which event can end the wait
// follows from what it reads (sources): the interrupts always; a change of
// the picture unit's status (the vertical blank flag set, the sprite-zero
// hit, the overflow flag, the flags cleared as the frame ends) when it reads
// $2002; the audio unit's frame steps and DMC events when it reads $4015.
// The pads and the picture unit's data port are never idle: their reads
// change what the next one answers.
struct IdleLoop {
    // What a read reaches, as far as a wait is concerned.
    enum Source : unsigned {
        WORK_RAM = 1u << 0,   // $0000-$1FFF: only a write changes it
        CARTRIDGE = 1u << 1,  // $4020-$FFFF: the board without registers a read changes
        PPU_STATUS =
            1u << 2,  // $2002: changes at the picture unit's events; a read clears V and the write toggle
        PPU_QUIET = 1u << 3,   // the picture unit's other registers but its data port: a read changes nothing
        PPU_DATA = 1u << 4,    // $2007: a read moves the address on
        APU_STATUS = 1u << 5,  // $4015: a read clears the frame interrupt flag
        PADS = 1u << 6,        // $4016 and $4017: a read shifts the pad
        OTHER_IO = 1u << 7,    // the rest of $4000-$401F: nothing answers
    };
    static Source sourceOf(uint16_t address);
    // The sources whose reads answer the same, pass after pass, until an
    // interrupt alone: a loop that reads only these waits for one.
    static constexpr unsigned UNTIL_INTERRUPT = WORK_RAM | CARTRIDGE | PPU_QUIET | OTHER_IO;
    // Sources whose reads are never the same twice.
    static constexpr unsigned NEVER_IDLE = PPU_DATA | PADS;

    static constexpr int MAX_INSTRUCTIONS = 16;
    static constexpr int MAX_READS = 4 * MAX_INSTRUCTIONS;

    // A data read of a pass (the code's own fetches are not listed): its
    // address and the cycle of the pass it is made on (0 is the first
    // instruction's opcode fetch). An indexed read that crosses a page
    // reads the address in the page below first, as the CPU does. The
    // chip's other extra reads (of the zero page, of the next code byte)
    // reach memory only, where a read changes nothing, and are not listed.
    struct Read {
        uint16_t address = 0;
        uint16_t cycle = 0;
    };

    // A pass that begins at regs.pc. peek(address) answers what a read of
    // the address would now, with no side effects, for the code's bytes and
    // the data alike (a cheat's byte where one is on).
    template <class Peek>
    static IdleLoop recognise(const IdleRegisters& regs, Peek peek) {
        return recogniseWith(
            regs,
            [](const void* context, uint16_t address) {
                return (*static_cast<const Peek*>(context))(address);
            },
            &peek);
    }
    using PeekFunction = uint8_t (*)(const void* context, uint16_t address);
    static IdleLoop recogniseWith(const IdleRegisters& regs, PeekFunction peek, const void* context);

    bool idle = false;
    uint16_t start = 0;
    int instructions = 0;  // per pass
    int cycles = 0;        // per pass, as the instructions cost them (the branch back taken)
    unsigned sources = 0;  // Source bits of the pass's reads
    // The registers as the pass came back to its start (the start's own
    // when it is idle); the start's where it did not come back.
    IdleRegisters end;
    int readCount = 0;
    Read reads[MAX_READS];
    // Each instruction of the pass in order: where it begins and its cycles.
    uint16_t instructionPc[MAX_INSTRUCTIONS] = {};
    uint8_t instructionCycles[MAX_INSTRUCTIONS] = {};

    bool waitsOnlyForInterrupt() const { return (sources & ~UNTIL_INTERRUPT) == 0; }
};

// Where a machine looked for idle loops, so that it stops looking where
// none is: a loop head that failed GIVE_UP times in a row (a counting
// loop, a loop that polls the pads) is not tried again until forget().
// An idle loop fails at most once in a row (the pass after the loop is
// entered, when the registers still hold what came before).
class IdleLoopHeads {
public:
    static constexpr uint8_t GIVE_UP = 16;
    bool worthTrying(uint16_t pc) const { return failures.empty() || failures[pc] < GIVE_UP; }
    void note(uint16_t pc, bool idle);
    void forget() { failures.clear(); }

private:
    std::vector<uint8_t> failures;  // by pc, made on the first failure
};
