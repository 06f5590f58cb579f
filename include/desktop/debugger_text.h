// The console's texts for the debugger: stops, addresses, registers and memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debug/debugger.h"

class Bus;
template <class BusT>
class BasicCPU;
using CPU = BasicCPU<Bus>;
class Labels;
class Machine;
class PPU;

namespace DebuggerText {

// A stop: "Break at $C123 main_loop" (the label when one is known), "Write
// $05 to $0300 score at $C456 add_points" (the labels of the address written
// and of the instruction that wrote, when known), or after a step the next
// instruction as Disassembler::lines shows it and the registers.
std::vector<std::string> describe(const Debugger::Stop& stop, const Labels& labels, const CPU& cpu,
                                  const PPU& ppu, const Bus& bus);
// An address: "$C123", with the label at it or before it after it when
// one is known ("$C0CA add_points+12": 12 bytes after add_points; see
// Labels::nameBefore).
std::string addressText(const Labels& labels, uint16_t address);
// The line that stands while the machine is stopped by the debugger:
// "Stopped at $C0CA add_points+12", the next instruction's address.
std::string stoppedText(const Labels& labels, uint16_t pc);
// The registers as two lines, "A=00 X=00 Y=00 P=24 S=FD PC=C000" and
// "CYC=7 LINE=0 DOT=21": the CPU's cycles, and the picture unit's line and
// dot. The line machine's CPU and PPU, or the running machine's (either).
std::vector<std::string> registerLines(const CPU& cpu, const PPU& ppu);
std::vector<std::string> registerLines(const Machine& machine);
// count bytes from addr (wrapping from $FFFF to $0000), eight a line,
// "0300: 00 01 02 03 04 05 06 07".
std::vector<std::string> memoryLines(const Bus& bus, uint16_t addr, int count);
// describe and memoryLines on the model the machine runs (either), and its pc.
std::vector<std::string> describe(const Debugger::Stop& stop, const Labels& labels, const Machine& machine);
std::vector<std::string> memoryLines(const Machine& machine, uint16_t addr, int count);
uint16_t runningPc(const Machine& machine);

}  // namespace DebuggerText
