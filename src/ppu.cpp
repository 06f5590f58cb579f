// The picture unit: registers, memory, scanline timing, sprites and the NMI.
#include "ppu.h"

#include <cstring>

#include "composite.h"
#include "states/state_format.h"

namespace {
// Adds in unsigned arithmetic, so a counter that runs long enough wraps
// instead of overflowing.
int wrappingAdd(int counter, int amount) {
    return static_cast<int>(static_cast<unsigned>(counter) + static_cast<unsigned>(amount));
}
}  // namespace

PPU::PPU() { reset(); }

void PPU::reset() {
    cycle = dot = scanline = frame = 0;
    buffer = oamaddr = oamdata = 0;
    ctrl.raw = mask.raw = stat.raw = 0;
    w = true;
    vram.fill(0);
    nametableChanges++;
    for (uint8_t& b : oam.raw) b = 0;
    oamChanges++;
}

void PPU::powerUp() {
    reset();
    palette.fill(0);
    paletteChanges++;
    scrl = {};
    addr = {};
}

void PPU::saveState(StateWriter& state) const { visitState(*this, state); }

// The renderer keeps what it made from a memory until the memory's change
// count moves: a change is counted only where the state brings other
// contents (a state loaded a frame after it was saved mostly does not).
void PPU::loadState(StateReader& state) {
    if (!state.applying()) return visitState(*this, state);
    const std::array<uint8_t, 4096> vramBefore = vram;
    const OAM oamBefore = oam;
    const std::array<uint8_t, 32> paletteBefore = palette;
    visitState(*this, state);
    if (vram != vramBefore) nametableChanges++;
    if (std::memcmp(oam.raw, oamBefore.raw, sizeof oam.raw) != 0) oamChanges++;
    if (palette != paletteBefore) paletteChanges++;
}

// ---- Video memory ----

uint16_t PPU::nametableIndex(uint16_t addr) const {
    const int logicalTable = (addr >> NAMETABLE_SHIFT) & 3;
    return static_cast<uint16_t>(MIRROR_TABLE[mirroring()][logicalTable] * NAMETABLE_SIZE +
                                 (addr & NAMETABLE_OFFSET_MASK));
}

uint8_t PPU::readNametable(uint16_t addr) { return vram[nametableIndex(addr)]; }
// A write of the value already there changes nothing the renderer made
// (some programs rewrite the same text every frame), so it is not counted.
void PPU::writeNametable(uint16_t addr, uint8_t value) {
    uint8_t& cell = vram[nametableIndex(addr)];
    if (cell == value) return;
    cell = value;
    nametableChanges++;
}

// $3F10, $3F14, $3F18 and $3F1C share the entries of $3F00, $3F04, $3F08 and
// $3F0C. Their higher mirrors ($3F30, $3F50, ...) are not folded.
uint8_t PPU::paletteIndex(uint16_t addr) {
    const uint16_t a = addr & ADDRESS_MASK;
    const bool folded = a == 0x3F10 || a == 0x3F14 || a == 0x3F18 || a == 0x3F1C;
    return static_cast<uint8_t>(a & (folded ? 0x0F : PALETTE_MASK));
}

uint8_t PPU::readPalette(uint16_t addr) const { return palette[paletteIndex(addr)]; }
// Counted, like a nametable write, only when it changes the entry (a game
// may write its whole palette every frame).
void PPU::writePalette(uint16_t addr, uint8_t value) {
    uint8_t& entry = palette[paletteIndex(addr)];
    if (entry == value) return;
    entry = value;
    paletteChanges++;
}

std::string PPU::nametableText(int logicalTable, int firstChar) const {
    const uint8_t* tiles = nametableMemory(logicalTable);
    std::string text;
    text.reserve(NAMETABLE_ROWS * (NAMETABLE_COLUMNS + 1));
    for (int row = 0; row < NAMETABLE_ROWS; row++) {
        for (int column = 0; column < NAMETABLE_COLUMNS; column++) {
            const int code = tiles[row * NAMETABLE_COLUMNS + column] + firstChar;
            text += code >= ' ' && code <= '~' ? static_cast<char>(code) : ' ';
        }
        text += '\n';
    }
    return text;
}

uint8_t PPU::OAMADDRread() { return oamaddr; }
void PPU::OAMADDRwrite(uint8_t value) { oamaddr = value; }
uint8_t PPU::OAMDATAread() const { return oam.raw[oamaddr]; }

void PPU::OAMDATAwrite(uint8_t value) {
    oam.raw[oamaddr] = value;
    oamaddr = static_cast<uint8_t>(oamaddr + 1);
    oamChanges++;
}

// The page lands starting at the current OAM address and wraps round, so a
// program that leaves OAMADDR non-zero sees its sprites rotated.
void PPU::OAMDMAwrite(uint8_t* values) {
    for (int i = 0; i < 256; i++) oam.raw[static_cast<uint8_t>(oamaddr + i)] = values[i];
    oamChanges++;
}

uint8_t PPU::useBuffer(uint8_t value) {
    const uint8_t old = buffer;
    buffer = value;
    return old;
}

// ---- Registers ----

void PPU::CTRLwrite(uint8_t value) { ctrl.raw = value; }
uint16_t PPU::CTRLnametableAddress() {
    return static_cast<uint16_t>(NAMETABLE_START + ctrl.N * NAMETABLE_SIZE);
}
uint8_t PPU::CTRLbaseNametable() { return ctrl.N; }
uint8_t PPU::CTRLvramAddressIncrement() { return ctrl.I ? 32 : 1; }
uint16_t PPU::CTRLspritePatternTableAddress() { return ctrl.S ? PATTERN_TABLE_1 : 0; }
uint16_t PPU::CTRLbackgroundPatternTableAddress() { return ctrl.B ? PATTERN_TABLE_1 : 0; }
uint8_t PPU::CTRLspriteSize() { return ctrl.H ? 16 : 8; }
bool PPU::CTRLisMaster() { return !ctrl.P; }
bool PPU::CTRLgenerateNMI() { return ctrl.V; }

uint8_t PPU::MASKread() { return mask.raw; }
void PPU::MASKwrite(uint8_t value) { mask.raw = value; }
bool PPU::MASKisGrayscale() { return mask.g; }
bool PPU::MASKshowBackgroundLeft() { return mask.m; }
bool PPU::MASKshowSpritesLeft() { return mask.M; }
bool PPU::MASKshowBackground() { return mask.b; }
bool PPU::MASKshowSprites() { return mask.s; }

ColorEmphasis PPU::MASKgetEmphasis() {
    ColorEmphasis emphasis{};
    emphasis.R = mask.R;
    emphasis.G = mask.G;
    emphasis.B = mask.B;
    return emphasis;
}

// Reading the status ends vertical blank and restarts the $2005/$2006 pair;
// the sprite flags stay.
uint8_t PPU::STATread() {
    const uint8_t result = STATpeek();
    stat.V = 0;
    w = true;
    return result;
}

void PPU::STATwrite(uint8_t) {}
bool PPU::STATisInVBlank() { return stat.V; }
bool PPU::STATsprite0Hit() { return stat.S; }
bool PPU::STATspriteOverflow() { return stat.O; }

void PPU::SCRLwrite(uint8_t value) {
    if (w)
        scrl.x = value;
    else
        scrl.y = value;
    w = !w;
}

// The first write of a pair gives the high six bits, the second the low eight.
void PPU::ADDRwrite(uint8_t value) {
    if (w)
        addr.high = value & 0x3F;
    else
        addr.low = value;
    w = !w;
}

PPUADDR PPU::ADDRget() { return addr; }

void PPU::ADDRincrement(int inc) {
    addr.value = (static_cast<unsigned>(addr.value) + static_cast<unsigned>(inc)) & ADDRESS_MASK;
}

// Pattern and nametable reads arrive one read late through the buffer;
// palette reads answer at once and leave the buffer alone.
uint8_t PPU::peekData() const {
    const uint16_t a = addr.value & ADDRESS_MASK;
    return a >= PALETTE_START ? readPalette(a) : buffer;
}

uint8_t PPU::read() {
    const uint8_t result = peekData();
    const uint16_t a = addr.value & ADDRESS_MASK;
    // Nothing answers at $3000-$3EFF: the buffer keeps what it had.
    if (a <= PATTERN_END)
        useBuffer(cart ? cart->readChr(a) : 0);
    else if (a <= NAMETABLE_END)
        useBuffer(readNametable(a));
    ADDRincrement(CTRLvramAddressIncrement());
    return result;
}

void PPU::write(uint8_t value) {
    const uint16_t a = addr.value & ADDRESS_MASK;
    if (a <= PATTERN_END) {
        if (cart) cart->writeChr(a, value);
    } else if (a <= NAMETABLE_END) {
        writeNametable(a, value);
    } else if (a >= PALETTE_START) {
        writePalette(a, value);
    }
    ADDRincrement(CTRLvramAddressIncrement());
}

// ---- Timing ----

// The end of a line, once step() has counted its last dot: whether the
// frame ends with it (see FrameEdge) and whether the NMI rose (StepEvent).
bool PPU::finishLine() {
    spriteZeroTest();
    spriteOverflowTest();
    dot -= DOTS_PER_LINE;
    cycle = wrappingAdd(cycle, DOTS_PER_LINE);
    if (comp) comp->renderScanline(scanline);
    scanline++;

    if (scanline == VBLANK_LINE) {
        stat.V = 1;
        stat.S = 0;
        // Raised only as line 241 begins: enabling NMI later in the same
        // vertical blank raises none.
        events =
            (CTRLgenerateNMI() ? NMI_RAISED : 0u) | (frameEdge == FrameEdge::AT_VBLANK ? FRAME_ENDED : 0u);
        return events != 0;
    }
    if (scanline > LAST_LINE) {
        scanline = 0;
        frame = wrappingAdd(frame, 1);
        // The write toggle is left as it is: only a status read resets it,
        // and a program may write an address pair across the frame's end.
        stat.V = stat.S = stat.O = 0;
        events = frameEdge == FrameEdge::AFTER_LAST_LINE ? FRAME_ENDED : 0u;
        return events != 0;
    }
    return false;
}

// More than eight sprites on a visible line, while the picture is drawn,
// set the overflow flag, as the console's sprite evaluation finds them
// (the renderer draws them all: it has no limit of eight a line). How many
// sprites each line has is counted again only after sprite memory changed.
void PPU::spriteOverflowTest() {
    if (overflowsOnLine()) stat.O = 1;
}

bool PPU::overflowsOnLine() {
    if (stat.O || scanline >= VISIBLE_LINES || !(mask.b || mask.s)) return false;
    if (!spritesPerLineMade || spritesPerLineMadeFrom != oamChanges) countSpritesPerLine();
    return spritesPerLine[static_cast<size_t>(scanline)] > MAX_SPRITES_PER_LINE;
}

// The status after the line's end, the sprite tests made as finishLine
// makes them (the count of sprites a line it may make is kept for it).
bool PPU::lineEndKeepsStatus() {
    if (!lineEndQuiet()) return false;
    return (stat.S || !spriteZeroHitsOnLine()) && !overflowsOnLine();
}

void PPU::countSpritesPerLine() {
    spritesPerLine.fill(0);
    for (const OAM::Sprite& sprite : oam.sprites)
        for (int line = sprite.y; line < sprite.y + SPRITE_HEIGHT && line < VISIBLE_LINES; line++)
            spritesPerLine[static_cast<size_t>(line)]++;
    spritesPerLineMadeFrom = oamChanges;
    spritesPerLineMade = true;
}

// Sprite 0 scores a hit on a line where any pixel of its row there is
// opaque, wherever it stands horizontally and whatever the background holds.
// It is taken as 8 rows tall; horizontal flipping cannot change the answer.
void PPU::spriteZeroTest() {
    if (spriteZeroHitsOnLine()) stat.S = 1;
}

bool PPU::spriteZeroHitsOnLine() {
    if (!MASKshowSprites() || !cart) return false;
    const OAM::Sprite& sprite = oam.sprites[0];
    if (scanline < sprite.y || scanline >= sprite.y + SPRITE_HEIGHT) return false;
    const uint16_t p = spriteRowAddress(CTRLspritePatternTableAddress(), sprite, scanline);
    return (cart->readChr(p) | cart->readChr(static_cast<uint16_t>(p + PATTERN_PLANE_1))) != 0;
}
