// What the PPU viewer shows of the running machine's picture unit, read
// from either machine's in one place.
#pragma once

#include <array>
#include <cstdint>

#include "ppu.h"  // OAM and the memory layout

class Machine;

// The picture unit's memories and the scroll as they stand, copied from
// the line machine's PPU or the faithful machine's (whichever runs), so
// that the viewer draws the same from both.
struct PictureUnitView {
    // The running model's picture unit.
    static PictureUnitView of(const Machine& machine);

    uint8_t control = 0;                                                   // PPUCTRL as last written
    std::array<std::array<uint8_t, PPU::NAMETABLE_SIZE>, 4> nametables{};  // logical tables 0-3
    std::array<uint8_t, PPU::PALETTE_ENTRIES> palette{};                   // entries $00-$1F
    OAM oam{};
    // The visible area's top-left corner in the 512x480 plane of the four
    // tables (0 top left, 1 top right, 2 bottom left, 3 bottom right).
    int left = 0;
    int top = 0;
};
