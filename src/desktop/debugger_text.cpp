// The console's texts for the debugger: stops, addresses, registers and memory.
#include "desktop/debugger_text.h"

#include <cstdio>
#include <optional>

#include "bus.h"
#include "cpu.h"
#include "debug/disassembler.h"
#include "debug/labels.h"
#include "faithful/faithful_machine.h"
#include "machine/hex.h"
#include "machine/machine.h"
#include "ppu.h"

namespace DebuggerText {

// Turns debugger stops, registers and memory into lines of console text. Both describe overloads
// first ask stopLine for a one-line report; a step has none, so it gets its disassembled
// instruction followed by the registers. The formatting is shared through templates, and registers
// asked of a Machine come from its faithful machine when it has one. Addresses in stop reports go
// through addressText, which adds a label and a decimal offset when a label is found: $8003, three
// bytes past "reset", reads "$8003 reset+3".
std::string addressText(const Labels& labels, uint16_t address) {
    uint16_t offset = 0;
    const std::string* name = labels.nameBefore(address, offset);
    const std::string text = "$" + hexText(address, 4);
    if (!name) return text;
    return text + " " + *name + (offset ? "+" + std::to_string(offset) : "");
}

std::string stoppedText(const Labels& labels, uint16_t pc) { return "Stopped at " + addressText(labels, pc); }

namespace {

// A stop's line, or none after a step (whose lines are the instruction's and the registers).
std::optional<std::string> stopLine(const Debugger::Stop& stopped, const Labels& labels) {
    switch (stopped.reason) {
        case Debugger::Stop::BREAK:
            return {"Break at " + addressText(labels, stopped.pc)};
        case Debugger::Stop::WATCH:
            // The address written and the pc are separate places, so each gets its own label.
            return {"Write $" + hexText(stopped.value, 2) + " to " + addressText(labels, stopped.address) +
                    " at " + addressText(labels, stopped.pc)};
        case Debugger::Stop::READ:
            return {"Read $" + hexText(stopped.value, 2) + " from " + addressText(labels, stopped.address) +
                    " at " + addressText(labels, stopped.pc)};
        case Debugger::Stop::STEP:
            break;
    }
    // Only a step gets here, and the empty result sends describe on to the instruction and
    // registers.
    return std::nullopt;
}

// One body serves Bus and Machine, since all it needs is peek. A count of 10 gives a line of eight
// bytes and one of two; zero or less gives no lines.
template <class Memory>
std::vector<std::string> memoryLinesOf(const Memory& memory, uint16_t addr, int count) {
    constexpr int BYTES_PER_LINE = 8;
    std::vector<std::string> lines;
    for (int offset = 0; offset < count; offset += BYTES_PER_LINE) {
        // The sum is an int, so the cast wraps it past $FFFF: eight bytes from $FFFC end with
        // those at $0000 to $0003.
        const auto start = static_cast<uint16_t>(addr + offset);
        std::string line = hexText(start, 4) + ":";
        // i counts from addr, not from the line's start, so count also cuts the last line short.
        for (int i = offset; i < count && i < offset + BYTES_PER_LINE; i++)
            line += " " + hexText(memory.peek(static_cast<uint16_t>(addr + i)), 2);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::vector<std::string> describe(const Debugger::Stop& stopped, const Labels& labels, const CPU& cpu,
                                  const PPU& ppu, const Bus& bus) {
    if (const std::optional<std::string> line = stopLine(stopped, labels)) return {*line};
    std::vector<std::string> lines = Disassembler::lines(bus, labels, stopped.pc, 1);
    for (const std::string& line : registerLines(cpu, ppu)) lines.push_back(line);
    return lines;
}

std::vector<std::string> describe(const Debugger::Stop& stopped, const Labels& labels,
                                  const Machine& machine) {
    if (const std::optional<std::string> line = stopLine(stopped, labels)) return {*line};
    std::vector<std::string> lines = Disassembler::lines(machine, labels, stopped.pc, 1);
    for (const std::string& line : registerLines(machine)) lines.push_back(line);
    return lines;
}

namespace {

// Either machine's CPU (the one instruction set's getters), and where its
// picture unit stands.
template <class CpuT>
std::vector<std::string> registerText(const CpuT& cpu, int line, int dot) {
    // Two digits a register and four for PC make 32 characters and the terminator; snprintf would
    // cut a longer text to fit.
    char registers[64];
    std::snprintf(registers, sizeof registers, "A=%02X X=%02X Y=%02X P=%02X S=%02X PC=%04X", cpu.getA(),
                  cpu.getX(), cpu.getY(), cpu.getP(), cpu.getS(), cpu.getPC());
    return {registers, "CYC=" + std::to_string(cpu.getCycles()) + " LINE=" + std::to_string(line) +
                           " DOT=" + std::to_string(dot)};
}

}  // namespace

std::vector<std::string> registerLines(const CPU& cpu, const PPU& ppu) {
    return registerText(cpu, ppu.getScanline(), ppu.getDot());
}

std::vector<std::string> registerLines(const Machine& machine) {
    // Without a faithful machine the pointer is null, and the Machine's own cpu and ppu are read
    // below.
    if (const FaithfulMachine* faithful = machine.faithfulMachine()) {
        int line = 0, dot = 0;
        faithful->beamPosition(line, dot);
        return registerText(faithful->cpu, line, dot);
    }
    return registerLines(machine.cpu, machine.ppu);
}

std::vector<std::string> memoryLines(const Bus& bus, uint16_t addr, int count) {
    return memoryLinesOf(bus, addr, count);
}

std::vector<std::string> memoryLines(const Machine& machine, uint16_t addr, int count) {
    return memoryLinesOf(machine, addr, count);
}

// Makes the same choice of processor as registerLines, so this address agrees with the PC printed
// there.
uint16_t runningPc(const Machine& machine) {
    const FaithfulMachine* faithful = machine.faithfulMachine();
    return faithful ? faithful->cpu.getPC() : machine.cpu.getPC();
}

}  // namespace DebuggerText
