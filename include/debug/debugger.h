// Break- and watchpoints, steps, and the program's labels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "debug/labels.h"
#include "machine/write_watcher.h"

class Bus;
class FaithfulBus;
template <class BusT>
class BasicCPU;
using CPU = BasicCPU<Bus>;
using FaithfulCPU = BasicCPU<FaithfulBus>;

// The machine's debugger: breakpoints (stop before the instruction at an
// address runs), watchpoints (stop after an instruction that writes an
// address; read watchpoints, after one that reads it), stepping by
// instructions, and the program's labels.
//
// While none of them is set, the machine runs its fast loop and the
// debugger costs nothing (Machine::runFrame asks armed() once a frame).
// Otherwise the machine runs through run(): the CPU's checked loop looks up
// each instruction's address in a table of 64 Ki flags before it runs, and
// while a watchpoint is set the bus shows the debugger every write, which
// asks the CPU to stop after the instruction when the address is watched.
// While a read watchpoint is set, the machine runs one instruction at a
// time, and the debugger works out from the instruction's bytes and the
// registers which addresses it is about to read (InstructionReads), so that
// the bus's reads cost nothing more while none is set. Steps run one instruction at a time.
//
// A stop ends run() early, mid-frame if need be; takeStop() tells why (the
// console's texts for it are in desktop/debugger_text.h).
// The next run() starts with the instruction it stopped before, which then
// runs even if a breakpoint is set on it. run() takes either machine's CPU
// and bus (the line machine's or the faithful one's): its points and steps
// mean the same on both.
class Debugger final : public WriteWatcher {
public:
    enum class Kind : uint8_t { BREAK, WATCH, READ };
    struct Point {
        int number;  // counts from 1; shared by both kinds, never reused
        Kind kind;
        uint16_t address;
    };
    struct Stop {
        enum Reason : uint8_t { BREAK, WATCH, STEP, READ } reason;
        uint16_t pc;       // of the next instruction; for a watchpoint, of the one that wrote or read
        uint16_t address;  // the address written (WATCH) or read (READ)
        uint8_t value;     // the value written (WATCH) or read (READ)
    };

    static constexpr int MAX_STEPS = 10000;

    // A point at an address that has one of its kind already is that one.
    Point addBreakpoint(uint16_t address) { return add(Kind::BREAK, address); }
    Point addWatchpoint(uint16_t address) { return add(Kind::WATCH, address); }
    Point addReadWatchpoint(uint16_t address) { return add(Kind::READ, address); }
    // False when there is no point of that number.
    bool remove(int number);
    void removeAll();
    const std::vector<Point>& points() const { return pointList; }

    // Runs count instructions from the next one, then stops. With
    // overCalls, a JSR counts as one with the whole subroutine it calls: the
    // count goes on when the CPU is back after it with the stack as before.
    // A breakpoint on the way stops it earlier.
    void step(int count, bool overCalls);
    void cancelStep();

    // True when the machine must run through run().
    bool armed() const { return !pointList.empty() || stepping; }
    // Runs instructions, at most limit, until a frame ends (frameEnded
    // true) or a stop; returns how many ran.
    template <class CpuT, class BusT>
    long run(CpuT& cpu, BusT& bus, long limit, bool& frameEnded);
    // The stop that ended the last run(), once.
    std::optional<Stop> takeStop();
    // The CPU was reset or powered on: a breakpoint on its first instruction
    // is reached anew, even where the last stop came before it.
    void restarted() { resuming = false; }

    // Called by the bus for every write while run() has watchpoints set.
    void noteWrite(uint16_t address, uint8_t value) override;

    Labels labels;

private:
    static constexpr uint8_t JSR = 0x20;
    static constexpr uint16_t JSR_LENGTH = 3;

    Point add(Kind kind, uint16_t address);
    void markPoints();
    // Runs instructions one at a time while a step or the instruction the
    // last stop came before needs it; the count run.
    template <class CpuT, class BusT>
    long runEach(CpuT& cpu, const BusT& bus, long limit, bool& frameEnded);
    // True when the machine stops before the instruction at the CPU's pc
    // (resumed: the one the last stop came before, whose breakpoint is passed).
    template <class CpuT, class BusT>
    bool stopBefore(const CpuT& cpu, const BusT& bus, bool resumed);
    // The first read-watched address the instruction at the CPU's pc reads, if any.
    template <class CpuT, class BusT>
    std::optional<uint16_t> watchedRead(const CpuT& cpu, const BusT& bus) const;
    void stopAt(Stop::Reason reason, uint16_t pc);

    std::vector<Point> pointList;
    int nextNumber = 1;
    // By address: a breakpoint is set; a watchpoint is set; a read watchpoint is set.
    std::array<uint8_t, 0x10000> breakAt{};
    std::array<uint8_t, 0x10000> watched{};
    std::array<uint8_t, 0x10000> readWatched{};
    bool watching = false;
    bool watchingReads = false;
    // The CPU that run() runs, which a watched write asks to stop, and how
    // to ask it (either machine's CPU).
    void* running = nullptr;
    void (*requestStopOf)(void* cpu) = nullptr;

    bool stepping = false;
    bool stepOverCalls = false;
    int stepsLeft = 0;
    // Running a subroutine that a step over a JSR called: until pc is
    // returnPc with the stack pointer at returnS.
    bool inCall = false;
    uint16_t returnPc = 0;
    uint8_t returnS = 0;

    // The instruction the last stop came before runs without its breakpoint.
    bool resuming = false;
    uint16_t resumePc = 0;

    // A watched write seen during the running instruction.
    bool written = false;
    uint16_t writtenAddress = 0;
    uint8_t writtenValue = 0;

    std::optional<Stop> stop;
};
