// The addresses an instruction is about to read, worked out from its bytes and the registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Bus;
class FaithfulBus;
template <class BusT>
class BasicCPU;
using CPU = BasicCPU<Bus>;
using FaithfulCPU = BasicCPU<FaithfulBus>;

// What the instruction at the CPU's pc will read when it runs, found with
// Bus::peek before it runs: the pointer of an indirect mode, the stack of a
// pull or a return, then its operand's address (a store's or a jump's
// target is not read). Its opcode and operand bytes are not counted: they
// are the program. The debugger's read watchpoints and the pitfall
// detector look at reads this way, so that the bus's reads cost nothing
// more while neither is on.
struct InstructionReads {
    // Either machine's CPU and bus (the line machine's or the faithful one's).
    template <class CpuT, class BusT>
    InstructionReads(const CpuT& cpu, const BusT& bus);

    std::array<uint16_t, 4> addresses{};
    size_t count = 0;
    // The operand's address, read or written (valid when hasTarget).
    uint16_t target = 0;
    bool hasTarget = false;

private:
    static constexpr uint16_t STACK_BASE = 0x0100;
    static constexpr unsigned ZERO_PAGE_MASK = 0xFF;
    static constexpr unsigned PAGE_MASK = 0xFF00;
};
