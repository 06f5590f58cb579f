#include "ppu.h"

#include "composite.h"
#include "cpu.h"

PPU::PPU() { reset(); }

void PPU::reset() {
    cycle = dot = scanline = frame = 0;
    buffer = oamaddr = oamdata = 0;
    ctrl.raw = mask.raw = stat.raw = 0;
    w = true;
    vram.fill(0);
    for (uint8_t& b : oam.raw) b = 0;
}

uint8_t PPU::readNametable(uint16_t) { return 0; }
void PPU::writeNametable(uint16_t, uint8_t) {}
uint8_t PPU::readPalette(uint16_t) const { return 0; }
void PPU::writePalette(uint16_t, uint8_t) {}

uint8_t PPU::OAMADDRread() { return oamaddr; }
void PPU::OAMADDRwrite(uint8_t value) { oamaddr = value; }
uint8_t PPU::OAMDATAread() { return oam.raw[oamaddr]; }
void PPU::OAMDATAwrite(uint8_t value) { oam.raw[oamaddr++] = value; }
void PPU::OAMDMAwrite(uint8_t* values) {
    for (int i = 0; i < 256; i++) oam.raw[static_cast<uint8_t>(oamaddr + i)] = values[i];
}
uint8_t PPU::useBuffer(uint8_t value) {
    const uint8_t old = buffer;
    buffer = value;
    return old;
}

uint8_t PPU::CTRLread() { return ctrl.raw; }
void PPU::CTRLwrite(uint8_t value) { ctrl.raw = value; }
uint16_t PPU::CTRLnametableAddress() { return 0x2000; }
uint8_t PPU::CTRLvramAddressIncrement() { return 1; }
uint16_t PPU::CTRLspritePatternTableAddress() { return 0; }
uint16_t PPU::CTRLbackgroundPatternTableAddress() { return 0; }
uint8_t PPU::CTRLspriteSize() { return 8; }
bool PPU::CTRLisMaster() { return true; }
bool PPU::CTRLgenerateNMI() { return ctrl.V; }
uint8_t PPU::MASKread() { return mask.raw; }
void PPU::MASKwrite(uint8_t value) { mask.raw = value; }
bool PPU::MASKisGrayscale() { return false; }
bool PPU::MASKshowBackgroundLeft() { return false; }
bool PPU::MASKshowSpritesLeft() { return false; }
bool PPU::MASKshowBackground() { return false; }
bool PPU::MASKshowSprites() { return false; }
ColorEmphasis PPU::MASKgetEmphasis() { return ColorEmphasis{}; }
uint8_t PPU::STATread() {
    const uint8_t result = stat.raw;
    stat.V = 0;
    w = true;
    return result;
}
void PPU::STATwrite(uint8_t) {}
bool PPU::STATisInVBlank() { return stat.V; }
bool PPU::STATsprite0Hit() { return stat.S; }
bool PPU::STATspriteOverflow() { return stat.O; }
void PPU::SCRLwrite(uint8_t) {}
PPUSCRL PPU::SCRLget() { return scrl; }
void PPU::ADDRwrite(uint8_t) {}
PPUADDR PPU::ADDRget() { return addr; }
void PPU::ADDRincrement(int) {}
uint8_t PPU::read() { return 0; }
void PPU::write(uint8_t) {}

bool PPU::step(int cycles) {
    dot += cycles;
    cycle += cycles;
    if (dot <= LAST_DOT) return false;
    dot -= DOTS_PER_LINE;
    scanline++;
    if (scanline > LAST_LINE) {
        scanline = 0;
        frame++;
        return true;
    }
    return false;
}

void PPU::spriteZeroTest() {}
