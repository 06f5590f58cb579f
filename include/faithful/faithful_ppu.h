// The faithful machine's picture unit: the console's 2C02 dot by dot, behind
// the narrow interface its bus and the tools use.
#pragma once

#include <cstdint>
#include <string>

#include "ppu.h"  // OAM and the memory layout's constants, shared with the line machine's PPU

class Cart;
class StateReader;
class StateWriter;

// Time is counted in dots since power-on. The machine runs the unit up to
// the dot of each register access before it makes the access (runTo), and
// to the frame's end before it shows the picture; between two accesses
// nothing but the unit itself changes what it does, so it may run a whole
// stretch at once. The unit never calls the CPU: the machine asks it when
// its NMI output rises (nextNmiRise) and raises the CPU's NMI itself.
class FaithfulPpu {
public:
    static constexpr uint64_t NEVER = UINT64_MAX;

    FaithfulPpu();
    void connectCart(Cart* cartRef);

    // The console's power and reset lines (the warm-up windows in which
    // register writes are ignored start here).
    void powerOn();
    void reset();

    // Runs the unit until now() == target (nothing when it is there or past).
    void runTo(uint64_t target);
    uint64_t now() const;

    // $2000-$2007 (reg 0-7, the address's low three bits) at now(); the I/O
    // latch, open bus and every side effect included. peekRegister answers
    // the same with no side effect (for debuggers and scripts).
    uint8_t readRegister(unsigned reg);
    uint8_t peekRegister(unsigned reg) const;
    void writeRegister(unsigned reg, uint8_t value);

    // The NMI output (the vertical-blank flag AND PPUCTRL bit 7) at now(),
    // and the first dot at or after now() at which it would go from low to
    // high if no register were touched before then; NEVER when it will not.
    bool nmiOutput() const;
    uint64_t nextNmiRise() const;
    // The first dot after now() at which a frame's picture is whole (the
    // machine's frame edge; the implementer picks the edge and documents it).
    uint64_t nextFrameEnd() const;

    // The picture: 256 x 240 words 0xAARRGGBB, row by row.
    const uint32_t* picture() const;

    // Where the unit stands, and its memories for tools (viewer, debugger,
    // scripts, test verdicts), all without side effects.
    int line() const;
    int dot() const;
    uint32_t frame() const;
    uint8_t readVideo(uint16_t addr) const;  // $0000-$3FFF as the unit addresses it
    const OAM& getOAM() const;
    std::string nametableText(int logicalTable, int firstChar = 0) const;  // as PPU::nametableText

    // Saved states (see states/state_format.h), each field listed once.
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);
};
