#pragma once

#include <array>
#include <cstdint>

class Cart;
class PPU;

// The scanline renderer: draws each finished visible line of the PPU into
// the 256x240 frame buffer of ARGB words.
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
    void connectCart(Cart* cartRef) { cart = cartRef; }
    void disconnectCart() { cart = nullptr; }

private:
    Cart* cart = nullptr;
    PPU* ppu = nullptr;
    // Starts black so the first frame shows nothing but black.
    std::array<uint32_t, WIDTH * HEIGHT> frameBuffer{};
};
