#include "composite.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cart.h"
#include "palettes.h"
#include "ppu.h"

namespace {
constexpr int TILE_SIZE = 8;
constexpr int TILES_PER_ROW = 32;
constexpr int ATTRIBUTE_OFFSET = 0x3C0;
constexpr int ATTRIBUTE_BLOCK = 32;  // pixels covered by one attribute byte, each way
constexpr int ATTRIBUTE_QUADRANT = 16;
constexpr int ATTRIBUTES_PER_ROW = 8;
constexpr uint8_t COLOUR_MASK = 0x3F;

// The background plane. A nametable is 256 pixels wide and 240 tall, and the
// four of them lie two by two in a 512x480 plane that wraps round both ways.
// PPUCTRL's base-table bits move the scroll origin by BASE_TABLE_STEP, which
// is a whole table across but 16 lines more than a table down: the lower
// pair starts at plane line 256 as far as the scroll is concerned, and at
// line 240 as far as the picture is.
constexpr int NAMETABLE_WIDTH = 256;
constexpr int NAMETABLE_HEIGHT = 240;
constexpr int PLANE_WIDTH = 2 * NAMETABLE_WIDTH;
constexpr int PLANE_HEIGHT = 2 * NAMETABLE_HEIGHT;
constexpr int BASE_TABLE_STEP = 256;
// When the window starts in the lower pair (scrollY = 256 + y), the lower
// tables begin y lines above the screen's top, at 256 - scrollY, and the
// upper pair wraps round to sit right under them, one table height further
// down: at 256 + 240 - scrollY.
constexpr int WRAPPED_UPPER_PAIR_TOP = BASE_TABLE_STEP + NAMETABLE_HEIGHT;

constexpr int SPRITE_PALETTES = 16;  // sprite palettes follow the four background ones
constexpr uint8_t SPRITE_PALETTE_MASK = 0x03;
constexpr int SPRITE_PRIORITY_SHIFT = 5;
constexpr uint8_t SPRITE_FLIP_X = 0x40;
constexpr int SPRITE_BEHIND = 1;
constexpr int SPRITE_IN_FRONT = 0;
constexpr int MAX_SPRITE_Y = 255;

// Mirrors a pattern byte, so a horizontally flipped sprite draws like an
// unflipped one: its left column takes bit 0.
uint8_t reverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Eight flag bytes, each 0 or 1, as eight bits with the first byte in bit 0.
// The product moves the bit of byte i to bit 56 + i; every other partial
// product lands on a bit of its own below bit 56 or beyond bit 63, so nothing
// carries into the top byte.
unsigned packFlags(const uint8_t* flags) {
    uint64_t lanes;
    std::memcpy(&lanes, flags, sizeof lanes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    lanes = __builtin_bswap64(lanes);  // the first byte in the low lane
#endif
    return static_cast<unsigned>((lanes * 0x0102040810204080ull) >> 56);
}

// Byte lane x of SPREAD[b] holds bit 7 - x of b: the pattern bits of one
// plane spread out one pixel per byte, leftmost pixel in lane 0.
constexpr std::array<uint64_t, 256> makeSpread() {
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; b++)
        for (int x = 0; x < 8; x++) table[b] |= static_cast<uint64_t>((b >> (7 - x)) & 1) << (8 * x);
    return table;
}
constexpr std::array<uint64_t, 256> SPREAD = makeSpread();

// Draws columns first..last-1 of one tile row whose leftmost pixel belongs
// at line[left]. Pixel x takes bit 7 - x of each plane as its colour index;
// index 0 is transparent and leaves what is there.
inline void drawTileRow(uint32_t* line, int left, uint8_t plane0, uint8_t plane1, const uint32_t* colours,
                        int first, int last) {
    const uint64_t colorIdx = SPREAD[plane0] | SPREAD[plane1] << 1;
    for (int x = first; x < last; x++) {
        const unsigned c = (colorIdx >> (8 * x)) & 3;
        uint32_t& pixel = line[left + x];
        pixel = c ? colours[c] : pixel;
    }
}

// The same for a whole tile row inside the line, the common case: unrolled
// when every pixel is opaque, else a visit of the opaque pixels only (bit
// 7 - x of either plane marks pixel x), which spares a hard-to-predict test
// per pixel.
inline void drawWholeTileRow(uint32_t* out, uint8_t plane0, uint8_t plane1, const uint32_t* colours) {
    const uint64_t colorIdx = SPREAD[plane0] | SPREAD[plane1] << 1;
    if ((plane0 | plane1) == 0xFF) {
#pragma GCC unroll 8
        for (int x = 0; x < 8; x++) out[x] = colours[(colorIdx >> (8 * x)) & 3];
        return;
    }
    for (unsigned opaque = plane0 | plane1; opaque; opaque &= opaque - 1) {
        const int x = 7 - __builtin_ctz(opaque);
        out[x] = colours[(colorIdx >> (8 * x)) & 3];
    }
}
}  // namespace

void Composite::connectCart(Cart* cartRef) {
    cart = cartRef;
    patterns = cart ? cart->chrView() : nullptr;
}

uint8_t Composite::readChrFromCart(uint16_t addr) const { return cart ? cart->readChr(addr) : 0; }

void Composite::loadColours(LineColours& colours) const {
    for (int i = 0; i < PALETTE_ENTRIES; i++)
        colours.entry[i] = defaultARGBpal[ppu->paletteEntry(i) & COLOUR_MASK];
}

// Bit s is set when sprite s covers the line: a sprite covers the eight
// lines from its y on, so the line is covered by the sprites whose y lies
// from top to top + span. The test is one byte comparison per sprite, which
// the compiler makes sixteen sprites at a time.
uint64_t Composite::findSprites(int scanline) const {
    constexpr int LOWEST_SPRITE_LINE = MAX_SPRITE_Y + PPU::SPRITE_HEIGHT - 1;
    if (scanline < 0 || scanline > LOWEST_SPRITE_LINE) return 0;
    const uint8_t top = static_cast<uint8_t>(std::max(0, scanline - (PPU::SPRITE_HEIGHT - 1)));
    const uint8_t span = static_cast<uint8_t>(std::min(scanline, MAX_SPRITE_Y) - top);

    const OAM& oam = ppu->getOAM();
    uint8_t onLine[MAX_SPRITES];
    for (int s = 0; s < MAX_SPRITES; s++) onLine[s] = static_cast<uint8_t>(oam.sprites[s].y - top) <= span;
    uint64_t covered = 0;
    for (int group = 0; group < MAX_SPRITES / 8; group++)
        covered |= static_cast<uint64_t>(packFlags(onLine + 8 * group)) << (8 * group);
    return covered;
}

// The line is painted back to front straight into its frame-buffer row:
// backdrop, sprites behind, background, sprites in front. Each layer writes
// only its opaque pixels, so every pixel ends up showing the front sprite if
// one is drawn there, else the background if opaque, else a behind sprite,
// else the backdrop; within a layer the later drawing wins.
void Composite::renderScanline(int scanline) {
    if (scanline < 0 || scanline >= HEIGHT || !ppu) return;
    uint32_t* row = &frameBuffer[static_cast<size_t>(scanline) * WIDTH];

    LineColours colours;
    loadColours(colours);
    std::fill(row, row + WIDTH, colours.entry[0]);

    const uint64_t covered = findSprites(scanline);
    drawSprites(scanline, SPRITE_BEHIND, covered, colours, row);
    drawBackground(scanline, colours, row);
    drawSprites(scanline, SPRITE_IN_FRONT, covered, colours, row);
}

void Composite::renderBackgroundAtLine(int scanline, uint32_t* lineBuf) {
    if (!ppu) return;
    LineColours colours;
    loadColours(colours);
    drawBackground(scanline, colours, lineBuf);
}

void Composite::renderNametableAtLine(int scanline, int nametableIdx, int xPos, int yPos, uint32_t* lineBuf) {
    if (!ppu) return;
    LineColours colours;
    loadColours(colours);
    drawNametable(scanline, nametableIdx, xPos, yPos, colours, lineBuf);
}

void Composite::renderSpritesAtLine(int scanline, int priority, uint32_t* lineBuf) {
    if (!ppu) return;
    LineColours colours;
    loadColours(colours);
    drawSprites(scanline, priority, findSprites(scanline), colours, lineBuf);
}

// Sprites are 8x8 from the table that PPUCTRL S selects, whatever the size
// bit says; all 64 are considered and the higher OAM index wins an overlap.
// Pixels past the right edge are cut off.
void Composite::drawSprites(int scanline, int priority, uint64_t covered, const LineColours& colours,
                            uint32_t* lineBuf) {
    const OAM& oam = ppu->getOAM();
    const uint16_t table = ppu->CTRLspritePatternTableAddress();
    for (; covered; covered &= covered - 1) {  // OAM order: lowest set bit first
        const OAM::Sprite& sprite = oam.sprites[__builtin_ctzll(covered)];
        if (((sprite.attr >> SPRITE_PRIORITY_SHIFT) & 1) != priority) continue;

        const uint16_t p = PPU::spriteRowAddress(table, sprite, scanline);
        uint8_t plane0 = readChr(p);
        uint8_t plane1 = readChr(static_cast<uint16_t>(p + PPU::PATTERN_PLANE_1));
        if (!(plane0 | plane1)) continue;
        if (sprite.attr & SPRITE_FLIP_X) {
            plane0 = reverseBits(plane0);
            plane1 = reverseBits(plane1);
        }
        const uint32_t* palette = colours.entry + SPRITE_PALETTES + (sprite.attr & SPRITE_PALETTE_MASK) * 4;
        if (sprite.x <= WIDTH - TILE_SIZE)
            drawWholeTileRow(lineBuf + sprite.x, plane0, plane1, palette);
        else
            drawTileRow(lineBuf, sprite.x, plane0, plane1, palette, 0, WIDTH - sprite.x);
    }
}

// The screen is a window into the background plane starting at (scrollX,
// scrollY); each table is placed on the screen at its offset from there,
// with the wrapped-round table to the right of or below the one the window
// starts in. Later tables overwrite earlier ones.
void Composite::drawBackground(int scanline, const LineColours& colours, uint32_t* lineBuf) {
    const PPUSCRL scroll = ppu->SCRLget();
    const int base = ppu->CTRLbaseNametable();
    const int scrollX = (base & 1) * BASE_TABLE_STEP + scroll.x;
    const int scrollY = (base >> 1) * BASE_TABLE_STEP + scroll.y;
    // Left column of tables 0 and 2, top row of tables 0 and 1.
    const int ntlx = scrollX > NAMETABLE_WIDTH ? PLANE_WIDTH - scrollX : -scrollX;
    const int ntty = scrollY > NAMETABLE_HEIGHT ? WRAPPED_UPPER_PAIR_TOP - scrollY : -scrollY;
    const int rightX = NAMETABLE_WIDTH - scrollX;

    drawNametable(scanline, 0, ntlx, ntty, colours, lineBuf);
    drawNametable(scanline, 1, rightX, ntty, colours, lineBuf);
    drawNametable(scanline, 2, ntlx, ntty + NAMETABLE_HEIGHT, colours, lineBuf);
    drawNametable(scanline, 3, rightX, ntty + NAMETABLE_HEIGHT, colours, lineBuf);
}

void Composite::drawNametable(int scanline, int nametableIdx, int xPos, int yPos, const LineColours& colours,
                              uint32_t* lineBuf) {
    // A table placed more than a table height below the line has wrapped
    // round the plane's bottom edge: the plane repeats every PLANE_HEIGHT
    // lines, so it shows one plane height higher. This is how the lower pair,
    // placed under a wrapped-round upper pair, reaches the top of the screen.
    int lineInNametable = scanline - yPos;
    if (lineInNametable < -NAMETABLE_HEIGHT) lineInNametable += PLANE_HEIGHT;
    if (lineInNametable < 0 || lineInNametable >= NAMETABLE_HEIGHT || xPos > WIDTH - 1 || xPos < -(WIDTH - 1))
        return;

    const uint8_t* table = ppu->nametableMemory(nametableIdx);
    const int wrappedLine = lineInNametable % NAMETABLE_HEIGHT;
    const uint8_t* tiles = table + (wrappedLine / TILE_SIZE) * TILES_PER_ROW;
    const uint8_t* attributes =
        table + ATTRIBUTE_OFFSET + (wrappedLine / ATTRIBUTE_BLOCK) * ATTRIBUTES_PER_ROW;
    // Attribute bits 0-1 serve the top-left 16x16 pixels of a 32x32 block,
    // 2-3 the top-right, 4-5 the bottom-left and 6-7 the bottom-right.
    const int rowShift = ((wrappedLine % ATTRIBUTE_BLOCK) / ATTRIBUTE_QUADRANT) * 4;
    const uint16_t patternRow =
        static_cast<uint16_t>(ppu->CTRLbackgroundPatternTableAddress() + wrappedLine % TILE_SIZE);

    // Only the columns with a pixel on screen: tileXPos from -7 to 255.
    const int firstCol = xPos >= -(TILE_SIZE - 1) ? 0 : -xPos / TILE_SIZE;
    const int lastCol = std::min(TILES_PER_ROW - 1, (WIDTH - 1 - xPos) / TILE_SIZE);
    for (int tileCol = firstCol; tileCol <= lastCol; tileCol++) {
        const uint16_t p = static_cast<uint16_t>(patternRow + tiles[tileCol] * PPU::BYTES_PER_TILE);
        const uint8_t plane0 = readChr(p);
        const uint8_t plane1 = readChr(static_cast<uint16_t>(p + PPU::PATTERN_PLANE_1));
        if (!(plane0 | plane1)) continue;

        const int shift = rowShift + ((tileCol % 4) / 2) * 2;
        const int paletteIndex = (attributes[tileCol / 4] >> shift) & 3;
        const uint32_t* palette = colours.entry + paletteIndex * 4;
        const int tileXPos = xPos + tileCol * TILE_SIZE;
        if (tileXPos >= 0 && tileXPos <= WIDTH - TILE_SIZE) {
            drawWholeTileRow(lineBuf + tileXPos, plane0, plane1, palette);
        } else {
            const int first = std::max(0, -tileXPos);
            const int last = std::min(TILE_SIZE, WIDTH - tileXPos);
            drawTileRow(lineBuf, tileXPos, plane0, plane1, palette, first, last);
        }
    }
}
