// Break- and watchpoints, steps, and the program's labels.
#include "debug/debugger.h"

#include <algorithm>

#include "bus.h"
#include "cpu.h"
#include "debug/instruction_reads.h"
#include "faithful/faithful_bus.h"

// Runs a CPU until a breakpoint, a watched read or write, a finished step, the end of a frame or
// an instruction limit ends the run, and keeps a stop's reason until takeStop collects it. The
// point list is the master copy; markPoints turns it into per-address maps, so each change to the
// list must be followed by it. run goes through runEach, one instruction at a time, while a step,
// a resumed breakpoint or read watches need that, and hands the rest to clockUntilStop. Writes
// arrive through noteWrite while an instruction is running.
Debugger::Point Debugger::add(Kind kind, uint16_t address) {
    for (const Point& point : pointList)
        if (point.kind == kind && point.address == address) return point;
    pointList.push_back({nextNumber++, kind, address});
    markPoints();
    return pointList.back();
}

bool Debugger::remove(int number) {
    const auto it = std::find_if(pointList.begin(), pointList.end(),
                                 [number](const Point& point) { return point.number == number; });
    if (it == pointList.end()) return false;
    pointList.erase(it);
    markPoints();
    return true;
}

void Debugger::removeAll() {
    pointList.clear();
    markPoints();
}

void Debugger::markPoints() {
    breakAt.fill(0);
    watched.fill(0);
    readWatched.fill(0);
    watching = false;
    watchingReads = false;
    for (const Point& point : pointList) {
        (point.kind == Kind::BREAK   ? breakAt
         : point.kind == Kind::WATCH ? watched
                                     : readWatched)[point.address] = 1;
        watching = watching || point.kind == Kind::WATCH;
        watchingReads = watchingReads || point.kind == Kind::READ;
    }
}

// stepsLeft counts instructions still to begin, and stopBefore ends the step once it is 0: a count
// of 1 runs one instruction and stops ahead of the second.
void Debugger::step(int count, bool overCalls) {
    stepping = true;
    stepOverCalls = overCalls;
    stepsLeft = count;
    inCall = false;
}

void Debugger::cancelStep() {
    stepping = false;
    inCall = false;
}

template <class CpuT, class BusT>
long Debugger::run(CpuT& cpu, BusT& bus, long limit, bool& frameEnded) {
    stop.reset();
    running = &cpu;
    // noteWrite is no template and cannot name CpuT, so the cast back to the CPU's type is stored
    // here, where that type is known.
    requestStopOf = [](void* target) { static_cast<CpuT*>(target)->requestStop(); };
    bus.watchWrites(watching ? this : nullptr);
    long ran = runEach(cpu, bus, limit, frameEnded);
    if (!stop && !frameEnded && ran < limit) {
        written = false;
        ran += cpu.clockUntilStop(limit - ran, frameEnded, breakAt.data());
        // clockUntilStop gives back only a count, so the reason is worked out afterwards: a noted
        // write comes first, and stopping early without one or a frame end is taken as a
        // breakpoint.
        if (written)
            stop = Stop{Stop::WATCH, cpu.lastInstructionPc(), writtenAddress, writtenValue};
        else if (!frameEnded && ran < limit)
            stopAt(Stop::BREAK, cpu.getPC());
    }
    bus.watchWrites(nullptr);
    running = nullptr;
    return ran;
}

template <class CpuT, class BusT>
long Debugger::runEach(CpuT& cpu, const BusT& bus, long limit, bool& frameEnded) {
    frameEnded = false;
    // The instruction the last stop came before runs first, without its
    // breakpoint; once the machine has gone on from there, that is over.
    bool resumed = resuming && cpu.getPC() == resumePc;
    resuming = false;
    long ran = 0;
    // stopBefore stays last because it uses up a step: once the limit is reached it must not run,
    // or an instruction that never ran would be counted.
    while (ran < limit && (stepping || resumed || watchingReads) && !stopBefore(cpu, bus, resumed)) {
        resumed = false;
        const uint16_t pc = cpu.getPC();
        // The address and value are taken before the clock, since the instruction may change the
        // registers, or the very byte, they depend on.
        const std::optional<uint16_t> read = watchingReads ? watchedRead(cpu, bus) : std::nullopt;
        const uint8_t readValue = read ? bus.peek(*read) : 0;
        written = false;
        frameEnded = cpu.clock();
        ran++;
        if (written)
            stop = Stop{Stop::WATCH, pc, writtenAddress, writtenValue};
        else if (read)
            stop = Stop{Stop::READ, pc, *read, readValue};
        if (frameEnded || stop) break;
    }
    return ran;
}

template <class CpuT, class BusT>
bool Debugger::stopBefore(const CpuT& cpu, const BusT& bus, bool resumed) {
    const uint16_t pc = cpu.getPC();
    // A jammed CPU runs nothing: a step ends at once, and there is no
    // instruction for a breakpoint to come before.
    if (cpu.isJammed()) {
        if (!stepping) return false;
        stopAt(Stop::STEP, pc);
        return true;
    }
    // S must match as well as the address: a recursive call can pass the same return address
    // deeper in the stack, with a lower S, while the outer call is still open.
    if (inCall && pc == returnPc && cpu.getS() == returnS) inCall = false;
    if (stepping && !inCall && stepsLeft == 0) {
        stopAt(Stop::STEP, pc);
        return true;
    }
    // This is tested even inside a call being stepped over, so a breakpoint in the subroutine
    // still stops there and stopAt drops the rest of the step.
    if (breakAt[pc] && !resumed) {
        stopAt(Stop::BREAK, pc);
        return true;
    }
    if (stepping && !inCall) {
        stepsLeft--;
        if (stepOverCalls && bus.peek(pc) == JSR) {
            inCall = true;
            returnPc = static_cast<uint16_t>(pc + JSR_LENGTH);
            returnS = cpu.getS();
        }
    }
    return false;
}

void Debugger::stopAt(Stop::Reason reason, uint16_t pc) {
    stop = Stop{reason, pc, 0, 0};
    cancelStep();
    resuming = true;
    resumePc = pc;
}

std::optional<Debugger::Stop> Debugger::takeStop() {
    std::optional<Stop> taken = stop;
    stop.reset();
    return taken;
}

void Debugger::noteWrite(uint16_t address, uint8_t value) {
    if (written || !watched[address]) return;
    written = true;
    writtenAddress = address;
    writtenValue = value;
    if (running) requestStopOf(running);
}

template <class CpuT, class BusT>
std::optional<uint16_t> Debugger::watchedRead(const CpuT& cpu, const BusT& bus) const {
    const InstructionReads reads(cpu, bus);
    for (size_t i = 0; i < reads.count; i++)
        if (readWatched[reads.addresses[i]]) return reads.addresses[i];
    return std::nullopt;
}

// The two machines' CPUs and buses.
template long Debugger::run(CPU& cpu, Bus& bus, long limit, bool& frameEnded);
template long Debugger::run(FaithfulCPU& cpu, FaithfulBus& bus, long limit, bool& frameEnded);
