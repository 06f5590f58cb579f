// The units of time, their ratios, and the CPU's clock rate.
#pragma once

// The console's three units of time. One master clock drives everything:
// the CPU takes 12 of its ticks for a cycle and the PPU 4 for a dot, so the
// PPU draws 3 dots in every CPU cycle. The CPU hands the bus its elapsed
// time in ticks; the bus turns them into CPU cycles for the audio unit and
// into dots for the PPU.
namespace timing {

constexpr int TICKS_PER_CPU_CYCLE = 12;
constexpr int TICKS_PER_PPU_DOT = 4;
constexpr int PPU_DOTS_PER_CPU_CYCLE = TICKS_PER_CPU_CYCLE / TICKS_PER_PPU_DOT;
static_assert(TICKS_PER_CPU_CYCLE % TICKS_PER_PPU_DOT == 0, "a CPU cycle is a whole number of dots");

// The CPU's cycles a second: the master clock's 21,477,272 ticks a second
// divided by TICKS_PER_CPU_CYCLE.
constexpr int CPU_CLOCK_HZ = 1789773;

// The console's frame in CPU cycles: 341 x 262 PPU dots, one dot fewer on
// every other frame while the picture is on. A frame lasts 1/60.0988 s.
constexpr double FRAME_CPU_CYCLES = (341.0 * 262.0 - 0.5) / PPU_DOTS_PER_CPU_CYCLE;

}  // namespace timing
