#pragma once

#include <array>
#include <cstdint>

class Cart;
class PPU;

// The scanline renderer: draws each finished visible line of the PPU into
// the 256x240 frame buffer of ARGB words, from the PPU's state as the line
// ends (backdrop, sprites behind, background, sprites in front).
class Composite {
public:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 240;

    Composite() = default;

    void renderScanline(int scanline);
    void renderBackgroundAtLine(int scanline, uint32_t* lineBuf);
    void renderNametableAtLine(int scanline, int nametableIdx, int xPos, int yPos, uint32_t* lineBuf);
    void renderSpritesAtLine(int scanline, int priority, uint32_t* lineBuf);
    uint32_t* getBuffer() { return frameBuffer.data(); }

    void connectPPU(PPU* ppuRef) { ppu = ppuRef; }
    void disconnectPPU() { ppu = nullptr; }
    void connectCart(Cart* cartRef);
    void disconnectCart() { connectCart(nullptr); }

private:
    static constexpr int PALETTE_ENTRIES = 32;
    static constexpr int MAX_SPRITES = 64;

    // The colour of each palette RAM entry, looked up once per line.
    struct LineColours {
        uint32_t entry[PALETTE_ENTRIES];
    };

    void loadColours(LineColours& colours) const;
    uint64_t findSprites(int scanline) const;
    void drawSprites(int scanline, int priority, uint64_t covered, const LineColours& colours,
                     uint32_t* lineBuf);
    void drawBackground(int scanline, const LineColours& colours, uint32_t* lineBuf);
    void drawNametable(int scanline, int nametableIdx, int xPos, int yPos, const LineColours& colours,
                       uint32_t* lineBuf);
    uint8_t readChr(uint16_t addr) const {
        return patterns ? patterns[addr & PATTERN_MASK] : readChrFromCart(addr);
    }
    uint8_t readChrFromCart(uint16_t addr) const;

    static constexpr uint16_t PATTERN_MASK = 0x1FFF;

    Cart* cart = nullptr;
    PPU* ppu = nullptr;
    // The cartridge's pattern memory, $0000-$1FFF, when it offers a direct
    // view of it (see Cart::chrView); else null and pattern bytes are read
    // through the cartridge. Every pattern address drawn from lies in that range.
    const uint8_t* patterns = nullptr;
    // All zero (transparent black) until the first line is drawn.
    std::array<uint32_t, WIDTH * HEIGHT> frameBuffer{};
};
