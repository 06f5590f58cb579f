// The console's register addresses and bit masks.
#pragma once

#include <cstdint>

// The PPU's CPU-visible registers, each one byte seen as bit fields or whole.

// $2000
union PPUCTRL {
    struct {
        uint8_t N : 2;  // base nametable; bit 0 adds 256 to scroll x, bit 1 to scroll y
        uint8_t I : 1;  // data-port step: 0 adds 1, 1 adds 32
        uint8_t S : 1;  // sprite pattern table at $1000
        uint8_t B : 1;  // background pattern table at $1000
        uint8_t H : 1;  // 8x16 sprites
        uint8_t P : 1;  // master/slave select
        uint8_t V : 1;  // NMI at the start of vertical blank
    };
    uint8_t raw;
};

// $2001
union PPUMASK {
    struct {
        uint8_t g : 1;  // grayscale
        uint8_t m : 1;  // background in the leftmost 8 pixels
        uint8_t M : 1;  // sprites in the leftmost 8 pixels
        uint8_t b : 1;  // show background
        uint8_t s : 1;  // show sprites
        uint8_t R : 1;  // emphasise red
        uint8_t G : 1;  // emphasise green
        uint8_t B : 1;  // emphasise blue
    };
    uint8_t raw;
};

// $2002
union PPUSTAT {
    struct {
        uint8_t unused : 5;
        uint8_t O : 1;  // sprite overflow
        uint8_t S : 1;  // sprite-zero hit
        uint8_t V : 1;  // vertical blank
    };
    uint8_t raw;
};

// $2005: the scroll pair within the base nametable.
struct PPUSCRL {
    uint8_t x;
    uint8_t y;
};

// $2006: the data port's 14-bit address.
union PPUADDR {
    struct {
        uint16_t value : 14;
        uint16_t : 2;
    };
    struct {
        uint16_t low : 8;
        uint16_t high : 6;
        uint16_t extra : 2;  // not part of the address; writes and increments leave them alone
    };
    uint16_t raw;
};

struct ColorEmphasis {
    uint8_t R : 1;
    uint8_t G : 1;
    uint8_t B : 1;
};

static_assert(sizeof(PPUCTRL) == 1 && sizeof(PPUMASK) == 1 && sizeof(PPUSTAT) == 1,
              "the PPU registers are one byte each");
static_assert(sizeof(PPUSCRL) == 2 && sizeof(PPUADDR) == 2, "scroll and address are two bytes");
