// The faithful machine's picture unit: the 2C02's registers, its fetches,
// sprite evaluation and pixels, dot by dot, caught up in stretches.
#include "faithful/faithful_ppu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "palettes.h"
#include "states/state_format.h"

namespace {
constexpr int LINE_DOTS = PPU::DOTS_PER_LINE;
constexpr int LAST_LINE = PPU::LAST_LINE;
constexpr int POST_RENDER_LINE = PPU::VISIBLE_LINES;
constexpr int VBLANK_LINE = PPU::VBLANK_LINE;
constexpr int FIRST_PIXEL_DOT = 1;
constexpr int LAST_PIXEL_DOT = 256;
constexpr int PREFETCH_FIRST = 321;
constexpr int PREFETCH_LAST = 336;
constexpr int TILE_DOTS = 8;
constexpr uint16_t NAMETABLE_BITS = 0x0FFF;
constexpr uint16_t PALETTE_SPACE = PPU::PALETTE_START;
constexpr uint8_t OAM_ATTRIBUTE_BITS = 0xE3;  // bits 2-4 do not exist
constexpr uint8_t SECONDARY_CLEAR = 0xFF;
constexpr int SECONDARY_CLEAR_LAST = 64;
constexpr uint8_t PALETTE_READ_BITS = 0x3F;  // a palette read drives these; the rest is the latch
constexpr uint8_t STATUS_READ_BITS = 0xE0;
constexpr uint8_t GREYSCALE_INDEX = 0x30;
// Palette RAM as one console held it at power-on (the table of the public
// power-up palette test; the values differ from console to console).
constexpr std::array<uint8_t, PPU::PALETTE_ENTRIES> POWER_UP_PALETTE = {
    0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08, 0x24, 0x00, 0x00, 0x04, 0x2C,
    0x09, 0x01, 0x34, 0x03, 0x00, 0x04, 0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08,
};
// How far the NMI output lags the vertical-blank flag: a $2002 read at the
// flag's dot or the dot after still suppresses the frame's NMI.
constexpr uint64_t NMI_LAG = 2;
}  // namespace

FaithfulPpu::FaithfulPpu() {
    connectCart(nullptr);
    powerOn();
}

void FaithfulPpu::connectCart(Cart* cartRef) {
    cart = cartRef;
    chr = cart ? cart->chrView() : nullptr;
    patternsDecoded = false;
    const MirroringType mirroring = cart ? cart->mirroring : HORIZONTAL;
    for (int table = 0; table < 4; table++)
        tableOffset[static_cast<size_t>(table)] =
            static_cast<uint16_t>(PPU::MIRROR_TABLE[mirroring][table] * PPU::NAMETABLE_SIZE);
}

// ---- Power and reset ----

void FaithfulPpu::powerOn() {
    clock = 0;
    line_ = dot_ = 0;
    frames = 0;
    ctrl = mask = status = oamaddr = 0;
    v = t = 0;
    x = 0;
    w = false;
    readBuffer = latch = 0;
    latchRefreshed.fill(0);
    vblankCancelled = false;
    nmiHeldUntil = 0;
    nmiRose = NEVER;
    tileNumber = tilePalette = tileLow = tileHigh = 0;
    patternLow = patternHigh = 0;
    palettePair = 0;
    lineSpriteCount = 0;
    lineSprites.fill(0);
    overflowDot = 0;
    spriteLine.fill(0);
    spriteLineEmpty = true;
    vram.fill(0);
    palette = POWER_UP_PALETTE;
    std::memset(oam.raw, 0, sizeof oam.raw);
    oamVersion++;
    updateShades();
    pixels.fill(shades[0]);
    drawnShades.fill(NOT_DRAWN);
    // Writes to $2000, $2001, $2005 and $2006 are ignored until the end of
    // the first vertical blank (about 29,658 CPU cycles).
    writesIgnoredUntil = dotsUntil(LAST_LINE, 0);
}

// A reset leaves memory and the position alone; it clears PPUCTRL, PPUMASK,
// the write toggle and the read buffer, and ignores the same writes until
// the pre-render line.
void FaithfulPpu::reset() {
    ctrl = mask = 0;
    w = false;
    readBuffer = 0;
    writesIgnoredUntil = clock + dotsUntil(LAST_LINE, 0);
}

// ---- Time ----

uint64_t FaithfulPpu::now() const { return clock; }
int FaithfulPpu::line() const { return line_; }
int FaithfulPpu::dot() const { return dot_; }
uint32_t FaithfulPpu::frame() const { return frames; }
const uint32_t* FaithfulPpu::picture() const { return pixels.data(); }
const OAM& FaithfulPpu::getOAM() const { return oam; }

// The dots of the frame the unit is in: one fewer when it is odd and
// rendering is on as its pre-render line ends.
uint64_t FaithfulPpu::frameDots() const {
    return static_cast<uint64_t>(LINE_DOTS) * (LAST_LINE + 1) - (skipsDot() ? 1 : 0);
}

// Whether this frame's pre-render line loses its last dot, so far as
// nothing changes: decided as the unit leaves its dot 339 (standing on dot
// 340, it did not).
bool FaithfulPpu::skipsDot() const {
    return (frames & 1) && renderingOn() && !(line_ == LAST_LINE && dot_ == SKIPPED_DOT);
}

// Frame by frame: this one is a dot short as skipsDot says, the next
// ones when they are odd and rendering is on (the last dot of the
// pre-render line is the one skipped, so the rest keep their places).
void FaithfulPpu::positionAt(uint64_t target, int& atLine, int& atDot) const {
    constexpr uint64_t FULL_FRAME = static_cast<uint64_t>(LINE_DOTS) * (LAST_LINE + 1);
    uint64_t here = static_cast<uint64_t>(line_) * LINE_DOTS + static_cast<uint64_t>(dot_);
    uint64_t left = target > clock ? target - clock : 0;
    uint32_t frame = frames;
    uint64_t frameLength = FULL_FRAME - (skipsDot() ? 1 : 0);
    while (here + left >= frameLength) {
        left -= frameLength - here;
        here = 0;
        frame++;
        frameLength = FULL_FRAME - ((frame & 1) && renderingOn() ? 1 : 0);
    }
    here += left;
    atLine = static_cast<int>(here / LINE_DOTS);
    atDot = static_cast<int>(here % LINE_DOTS);
}

uint64_t FaithfulPpu::dotsUntil(int toLine, int toDot) const {
    const auto position = [](int l, int d) { return static_cast<int64_t>(l) * LINE_DOTS + d; };
    const int64_t here = position(line_, dot_);
    const int64_t there = position(toLine, toDot);
    if (there >= here) return static_cast<uint64_t>(there - here);
    // Round the end of this frame; its pre-render line is a dot short when
    // the frame is odd and rendering stays on (unless the unit stands on
    // the last dot already, past the point where it skips).
    const int64_t frameEnd = position(LAST_LINE + 1, 0) - (skipsDot() ? 1 : 0);
    return static_cast<uint64_t>(frameEnd - here + there);
}

void FaithfulPpu::runTo(uint64_t target) {
    while (clock < target) {
        const uint64_t left = target - clock;
        const int end =
            left >= static_cast<uint64_t>(LINE_DOTS - dot_) ? LINE_DOTS : dot_ + static_cast<int>(left);
        runLine(end);
    }
}

// Runs the current line from dot_ up to `end` (at most the line's end).
void FaithfulPpu::runLine(int end) {
    if (line_ == LAST_LINE && dot_ < SKIPPED_DOT && end > SKIPPED_DOT) end = SKIPPED_DOT;
    const int start = dot_;
    if (line_ < POST_RENDER_LINE) {
        if (renderingOn()) {
            renderStretch(end, true);
        } else {
            blankStretch(end);
        }
    } else if (line_ == VBLANK_LINE) {
        if (start <= 1 && end > 1) {
            if (!vblankCancelled) {
                status |= STATUS_VBLANK;
                nmiHeldUntil = clock + static_cast<uint64_t>(1 - start) + 1 + NMI_LAG;
                nmiRose = nmiHeldUntil;
            }
            vblankCancelled = false;
        }
    } else if (line_ == LAST_LINE) {
        if (start <= 1 && end > 1) status &= static_cast<uint8_t>(~STATUS_BITS);
        if (renderingOn()) renderStretch(end, false);
    }
    clock += static_cast<uint64_t>(end - start);
    dot_ = end;
    // The odd frame's skipped dot (see skipsDot).
    if (line_ == LAST_LINE && dot_ == SKIPPED_DOT && (frames & 1) && renderingOn()) dot_ = LINE_DOTS;
    if (dot_ == LINE_DOTS) nextLine();
}

void FaithfulPpu::nextLine() {
    dot_ = 0;
    overflowDot = 0;  // evaluation's, for the line that ends
    if (++line_ > LAST_LINE) {
        line_ = 0;
        frames++;
    }
}

// A visible line (or the dots of one) with rendering off: the backdrop, or
// the palette entry v points at when v is in palette RAM. No fetches, no
// evaluation: the next line has no sprites.
void FaithfulPpu::blankStretch(int end) {
    const int start = dot_;
    const int first = std::max(start, FIRST_PIXEL_DOT);
    const int last = std::min(end, LAST_PIXEL_DOT + 1);
    if (first < last) {
        drawnShades[static_cast<size_t>(line_)] = NOT_DRAWN;
        const uint16_t addr = v & PPU::ADDRESS_MASK;
        const uint32_t colour = shades[addr >= PALETTE_SPACE ? paletteIndex(addr) : 0];
        uint32_t* row = &pixels[static_cast<size_t>(line_) * WIDTH];
        std::fill(row + first - 1, row + last - 1, colour);
    }
    if (start <= EVALUATION_DOT && end > EVALUATION_DOT) {
        lineSpriteCount = 0;
        overflowDot = 0;
    }
    if (start <= SPRITE_FETCH_DOT && end > SPRITE_FETCH_DOT) clearSpriteLine();
}

// Dots dot_..end-1 of a rendering line with rendering on. The visible
// dots go a tile's eight dots (or the part of them in the stretch) at once; between dots 258 and 320 only
// OAMADDR (and, on the pre-render line, the vertical copy) changes.
void FaithfulPpu::renderStretch(int end, bool visible) {
    int d = dot_;
    if (d <= FIRST_PIXEL_DOT && end > LAST_PIXEL_DOT) {
        renderLine(visible);
        d = LAST_PIXEL_DOT + 1;
    } else if (visible && d <= LAST_PIXEL_DOT) {
        drawnShades[static_cast<size_t>(line_)] = NOT_DRAWN;  // drawn in pieces
    }
    while (d < end) {
        if (d >= FIRST_PIXEL_DOT && d <= LAST_PIXEL_DOT) {
            const int tile = (d - 1) / TILE_DOTS;
            const int first = (d - 1) & (TILE_DOTS - 1);
            const int last = std::min(TILE_DOTS - 1, end - 1 - (tile * TILE_DOTS + 1));
            renderTileDots(tile, first, last, visible);
            d += last - first + 1;
        } else if (d == SPRITE_FETCH_DOT && end == LINE_DOTS) {
            renderLineEnd(visible);
            d = end;
        } else if (d > SPRITE_FETCH_DOT && d <= SPRITE_FETCH_END) {
            const int stop = std::min(end, SPRITE_FETCH_END + 1);
            oamaddr = 0;
            if (line_ == LAST_LINE && d <= VERTICAL_COPY_LAST && stop > VERTICAL_COPY_FIRST)
                v = static_cast<uint16_t>((v & ~VERTICAL_BITS) | (t & VERTICAL_BITS));
            d = stop;
        } else {
            renderDot(d++, visible);
        }
    }
}

// Dots 257-340 of a rendering line in one go: as renderDot does them.
void FaithfulPpu::renderLineEnd(bool visible) {
    renderDot(SPRITE_FETCH_DOT, visible);
    if (line_ == LAST_LINE) v = static_cast<uint16_t>((v & ~VERTICAL_BITS) | (t & VERTICAL_BITS));
    for (int tile = 0; tile < 2; tile++) {
        if (tile > 0) reloadShifters();
        tileNumber = vram[tableOffset[(v >> PPU::NAMETABLE_SHIFT) & 3] + (v & PPU::NAMETABLE_OFFSET_MASK)];
        fetchAttribute();
        fetchTileByte(5);
        fetchTileByte(7);
    }
    reloadShifters();
}

// One dot after the visible ones of a rendering line, as the hardware's
// clock performs it (renderTileDots does dots 1-256).
void FaithfulPpu::renderDot(int d, bool visible) {
    if (d == SPRITE_FETCH_DOT) {
        reloadShifters();
        v = static_cast<uint16_t>((v & ~HORIZONTAL_BITS) | (t & HORIZONTAL_BITS));
        oamaddr = 0;
        if (visible) {
            fetchSprites();
        } else {
            clearSpriteLine();  // no sprite shows on line 0
        }
    } else if (d >= PREFETCH_FIRST && d <= PREFETCH_LAST) {
        const int phase = (d - PREFETCH_FIRST) & (TILE_DOTS - 1);
        if (phase == 0 && d > PREFETCH_FIRST) reloadShifters();
        fetchTileByte(phase);
    } else if (d == PREFETCH_LAST + 1) {
        reloadShifters();
    }
    // Dots 0 and 338-340 (two unused nametable fetches) change nothing seen.
}

// The attribute byte of the tile at v, and its quadrant's two bits.
inline void FaithfulPpu::fetchAttribute() {
    const unsigned offset = 0x3C0 | ((v >> 4) & 0x38) | ((v >> 2) & 0x07);
    const unsigned shift = ((v >> 4) & 4) | (v & 2);  // coarse Y bit 1, coarse X bit 1
    tilePalette =
        static_cast<uint8_t>((vram[tableOffset[(v >> PPU::NAMETABLE_SHIFT) & 3] + offset] >> shift) & 3);
}

// Dots 8 * tile + 1 + first to 8 * tile + 1 + last of a rendering line
// (first and last 0-7) at once. Each dot of a tile's eight: on the first
// the shifters move a tile on; its pixel (column 8 * tile + its place) is
// output; the fetch of each second dot is made (nametable, attribute, the
// two pattern planes, then coarse X's step); dot 256 steps Y, dot 65 has
// the next line's sprites chosen, and the overflow flag comes at its own
// dot. No step of these changes what the others see within the tile, so
// the pixels go first and the fetches after.
void FaithfulPpu::renderTileDots(int tile, int first, int last, bool visible) {
    if (first == 0 && tile > 0) reloadShifters();
    if (visible) drawTile(tile, first, last);
    for (int phase = first | 1; phase <= last; phase += 2) fetchTileByte(phase);
    const int firstDot = tile * TILE_DOTS + 1 + first, lastDot = tile * TILE_DOTS + 1 + last;
    if (lastDot == LAST_PIXEL_DOT) incrementY();
    if (visible && firstDot <= EVALUATION_DOT && lastDot >= EVALUATION_DOT) evaluateSprites();
    if (overflowDot >= firstDot && overflowDot <= lastDot) status |= STATUS_OVERFLOW;
}

namespace {
// A pattern byte spread out to eight bytes, its leftmost pixel (bit 7) in
// the lowest: the two planes of a tile row make its pixels with one shift
// and an OR.
constexpr std::array<uint64_t, 256> spreadPattern() {
    std::array<uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; value++)
        for (unsigned pixel = 0; pixel < 8; pixel++)
            if (value >> (7 - pixel) & 1) table[value] |= uint64_t{1} << (8 * pixel);
    return table;
}
constexpr std::array<uint64_t, 256> SPREAD = spreadPattern();
constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;

// A tile row's eight palette indices (0 where the pattern is 0) into `out`.
inline void tileIndices(uint8_t* out, unsigned low, unsigned high, unsigned palette) {
    const uint64_t pattern = SPREAD[low & 0xFF] | SPREAD[high & 0xFF] << 1;
    const uint64_t opaque = (pattern | pattern >> 1) & EVERY_BYTE;
    const uint64_t indices = pattern | opaque * (palette << 2);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &indices, sizeof indices);
#else
    for (int pixel = 0; pixel < 8; pixel++) out[pixel] = static_cast<uint8_t>(indices >> (8 * pixel));
#endif
}
}  // namespace

// Dots 1-256 of a rendering line in one go, when nothing touches the unit
// in between: the same fetches, steps of v, evaluation and pixels as tile
// after tile, the background made as a row of palette indices first.
void FaithfulPpu::renderLine(bool visible) {
    uint8_t background[(PPU::NAMETABLE_COLUMNS + 2) * TILE_DOTS];
    tileIndices(background, patternLow >> 8, patternHigh >> 8, palettePair >> 2);
    tileIndices(background + TILE_DOTS, patternLow, patternHigh, palettePair & 3);
    const uint16_t table = (ctrl & CTRL_BACKGROUND_TABLE) ? PPU::PATTERN_TABLE_1 : 0;
    if (chr) {
        fetchLineTiles(background + 2 * TILE_DOTS, table);
    } else {
        fetchLineTilesSlowly(background + 2 * TILE_DOTS, table);
    }
    incrementY();
    if (visible) drawLine(background);
}

// The line's 32 fetches, one after the other as renderTileDots makes them
// (a board without a direct view of pattern memory).
void FaithfulPpu::fetchLineTilesSlowly(uint8_t* background, uint16_t table) {
    for (int tile = 0; tile < PPU::NAMETABLE_COLUMNS; tile++) {
        if (tile > 0) reloadShifters();
        tileNumber = vram[tableOffset[(v >> PPU::NAMETABLE_SHIFT) & 3] + (v & PPU::NAMETABLE_OFFSET_MASK)];
        fetchAttribute();
        const uint16_t addr =
            static_cast<uint16_t>(table + tileNumber * PPU::BYTES_PER_TILE + ((v & FINE_Y) >> 12));
        tileLow = fetchPattern(addr);
        tileHigh = fetchPattern(static_cast<uint16_t>(addr + PPU::PATTERN_PLANE_1));
        incrementX();
        tileIndices(background + tile * TILE_DOTS, tileLow, tileHigh, tilePalette);
    }
}

// Every row of every tile of pattern memory as eight pixels' indices with
// both palette bits set where the pixel is opaque (see fetchLineTiles),
// made again when the cartridge counts a change of pattern memory.
void FaithfulPpu::decodePatterns() {
    for (size_t tile = 0; tile < PPU::PATTERN_TILES; tile++) {
        for (size_t row = 0; row < PPU::TILE_SIZE; row++) {
            const uint8_t* bytes = chr + tile * PPU::BYTES_PER_TILE + row;
            const uint64_t pattern = SPREAD[bytes[0]] | SPREAD[bytes[PPU::PATTERN_PLANE_1]] << 1;
            const uint64_t opaque = (pattern | pattern >> 1) & EVERY_BYTE;
            uint64_t indices = pattern | opaque * 0x0C;
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
            indices = __builtin_bswap64(indices);  // the leftmost pixel in the lowest byte of memory
#endif
            decodedRows[tile * PPU::TILE_SIZE + row] = indices;
        }
    }
    decodedChanges = cart->chrChangeCount();
    patternsDecoded = true;
}

// The line's 32 fetches straight from pattern memory (decoded rows of the
// table's tiles at fine Y), a nametable row at a time; v's coarse X comes round to
// where it was, in the other horizontal table, and the shifters and
// latches end as the fetch after fetch would leave them.
void FaithfulPpu::fetchLineTiles(uint8_t* background, uint16_t table) {
    constexpr unsigned TILES = PPU::NAMETABLE_COLUMNS;
    // A palette's two bits in every pixel's index, kept where it is opaque.
    static constexpr uint64_t PALETTE_KEEP[4] = {EVERY_BYTE * 0x03, EVERY_BYTE * 0x07, EVERY_BYTE * 0x0B,
                                                 EVERY_BYTE * 0x0F};
    if (decodedChanges != cart->chrChangeCount() || !patternsDecoded) decodePatterns();
    const unsigned fineY = (v & FINE_Y) >> 12;
    const uint8_t* plane = chr + table + fineY;
    const uint64_t* rows = &decodedRows[table / PPU::BYTES_PER_TILE * PPU::TILE_SIZE + fineY];
    uint8_t palettes[TILES], numbers[TILES];
    const unsigned coarseY = (v & COARSE_Y) >> 5;
    const unsigned attributeRow = PPU::ATTRIBUTE_TABLE + (coarseY >> 2) * PPU::ATTRIBUTES_PER_ROW;
    const unsigned quadrantY = (coarseY & 2) << 1;
    const unsigned startX = v & COARSE_X;
    // The tiles up to the table's right edge, then the rest from the other
    // table's left (v's horizontal table changes once).
    uint16_t at = v;
    unsigned coarseX = startX;
    for (unsigned tile = 0; tile < static_cast<unsigned>(TILES);) {
        const uint8_t* const tableBase = &vram[tableOffset[(at >> PPU::NAMETABLE_SHIFT) & 3]];
        const uint8_t* const names = tableBase + coarseY * PPU::NAMETABLE_COLUMNS;
        const uint8_t* const attributes = tableBase + attributeRow;
        const unsigned count = std::min(TILES - tile, TILES - coarseX);
        for (unsigned i = 0; i < count; i++) {
            const unsigned column = coarseX + i;
            const uint8_t number = names[column];
            const unsigned palette = (attributes[column >> 2] >> (quadrantY | (column & 2))) & 3;
            numbers[tile + i] = number;
            palettes[tile + i] = static_cast<uint8_t>(palette);
            const uint64_t indices = rows[number * PPU::TILE_SIZE] & PALETTE_KEEP[palette];
            std::memcpy(background + (tile + i) * TILE_DOTS, &indices, sizeof indices);
        }
        tile += count;
        coarseX += count;
        if (coarseX == static_cast<unsigned>(TILES)) {
            coarseX = 0;
            at ^= TABLE_X;
        }
    }
    v = static_cast<uint16_t>((at & ~COARSE_X) | startX);
    const auto low = [&](unsigned tile) { return plane[numbers[tile] * PPU::BYTES_PER_TILE]; };
    const auto high = [&](unsigned tile) {
        return plane[numbers[tile] * PPU::BYTES_PER_TILE + PPU::PATTERN_PLANE_1];
    };
    patternLow = static_cast<uint16_t>(low(TILES - 3) << 8 | low(TILES - 2));
    patternHigh = static_cast<uint16_t>(high(TILES - 3) << 8 | high(TILES - 2));
    palettePair = static_cast<uint8_t>(palettes[TILES - 3] << 2 | palettes[TILES - 2]);
    tileNumber = numbers[TILES - 1];
    tileLow = low(TILES - 1);
    tileHigh = high(TILES - 1);
    tilePalette = palettes[TILES - 1];
}

// The visible line's evaluation for the next, and its pixels from the row
// of background indices (fine x in, the first 8 + x of them the two tiles
// fetched on the line before).
void FaithfulPpu::drawLine(const uint8_t* background) {
    evaluateSprites();
    if (overflowDot) status |= STATUS_OVERFLOW;

    uint8_t index[WIDTH];
    const bool backgroundShown = (mask & MASK_BACKGROUND) != 0;
    if (backgroundShown) {
        std::memcpy(index, background + x, WIDTH);
        if (!(mask & MASK_BACKGROUND_LEFT)) std::memset(index, 0, PPU::TILE_SIZE);
    } else {
        std::memset(index, 0, WIDTH);
    }
    if (!spriteLineEmpty && (mask & MASK_SPRITES)) {
        const int first = (mask & MASK_SPRITES_LEFT) ? 0 : PPU::TILE_SIZE;
        for (int px = first; px < WIDTH; px++) {
            uint64_t eight;  // skipped eight at a time where no sprite is
            if ((px & 7) == 0 &&
                (std::memcpy(&eight, &spriteLine[static_cast<size_t>(px)], sizeof eight), !eight)) {
                px += 7;
                continue;
            }
            const uint8_t sprite = spriteLine[static_cast<size_t>(px)];
            if (!sprite) continue;
            if (index[px] && (sprite & SPRITE_ZERO) && px != WIDTH - 1) status |= STATUS_SPRITE_ZERO;
            if (!(sprite & SPRITE_BEHIND) || !index[px])
                index[px] = static_cast<uint8_t>(PPU::SPRITE_PALETTE_ENTRIES |
                                                 (sprite & (PPU::SPRITE_PALETTE_ENTRIES - 1)));
        }
    }
    // Where a line was drawn from the same colours, the eight pixels at a
    // time whose indices are the ones the picture holds (most of most
    // frames) are left as they are.
    uint8_t* drawn = &drawnIndices[static_cast<size_t>(line_) * WIDTH];
    const bool sameShades = drawnShades[static_cast<size_t>(line_)] == shadesVersion;
    if (sameShades && std::memcmp(drawn, index, WIDTH) == 0) return;  // the whole line, at once
    drawnShades[static_cast<size_t>(line_)] = shadesVersion;
    uint32_t* out = &pixels[static_cast<size_t>(line_) * WIDTH];
    for (int first = 0; first < WIDTH; first += TILE_DOTS) {
        uint64_t eight, before;
        std::memcpy(&eight, index + first, sizeof eight);
        std::memcpy(&before, drawn + first, sizeof before);
        if (sameShades && eight == before) continue;
        std::memcpy(drawn + first, &eight, sizeof eight);
        for (int px = first; px < first + TILE_DOTS; px++) out[px] = shades[index[px]];
    }
}

// The pixels of columns 8 * tile + from to 8 * tile + to: background and
// sprite, the left-column clips, the sprite-zero hit and priority.
void FaithfulPpu::drawTile(int tile, int from, int to) {
    const int first = tile * TILE_DOTS;
    uint8_t index[TILE_DOTS] = {};
    if ((mask & MASK_BACKGROUND) && (tile > 0 || (mask & MASK_BACKGROUND_LEFT))) {
        // The eight pattern bits at fine x, then the palette of the tile
        // each pixel comes from (the current one for the first 8 - x).
        const unsigned low = ((static_cast<unsigned>(patternLow) << x) >> 8) & 0xFF;
        const unsigned high = ((static_cast<unsigned>(patternHigh) << x) >> 8) & 0xFF;
        const uint64_t pattern = SPREAD[low] | SPREAD[high] << 1;
        const uint64_t opaque = ((pattern | pattern >> 1) & EVERY_BYTE) * 0xFF;
        const uint64_t currentBytes = ~uint64_t{0} >> (8 * x);  // pixels 0 to 7 - x
        const uint64_t palettes = (EVERY_BYTE * ((palettePair >> 2) << 2) & currentBytes) |
                                  (EVERY_BYTE * ((palettePair & 3) << 2) & ~currentBytes);
        const uint64_t indices = pattern | (palettes & opaque);
        for (int j = 0; j < TILE_DOTS; j++) index[j] = static_cast<uint8_t>(indices >> (8 * j));
    }
    if (!spriteLineEmpty && (mask & MASK_SPRITES) && (tile > 0 || (mask & MASK_SPRITES_LEFT))) {
        for (int j = from; j <= to; j++) {
            const uint8_t sprite = spriteLine[static_cast<size_t>(first + j)];
            if (!sprite) continue;
            if (index[j] && (sprite & SPRITE_ZERO) && first + j != WIDTH - 1) status |= STATUS_SPRITE_ZERO;
            if (!(sprite & SPRITE_BEHIND) || !index[j])
                index[j] = static_cast<uint8_t>(PPU::SPRITE_PALETTE_ENTRIES |
                                                (sprite & (PPU::SPRITE_PALETTE_ENTRIES - 1)));
        }
    }
    uint32_t* out = &pixels[static_cast<size_t>(line_) * WIDTH + static_cast<size_t>(first)];
    for (int j = from; j <= to; j++) out[j] = shades[index[j]];
}

// The fetch of each pair of dots, made on the second: nametable, attribute,
// pattern low and high planes; the last is followed by coarse X's step.
void FaithfulPpu::fetchTileByte(int phase) {
    switch (phase) {
        case 1:
            tileNumber = fetch(static_cast<uint16_t>(PPU::NAMETABLE_START | (v & NAMETABLE_BITS)));
            break;
        case 3:
            fetchAttribute();
            break;
        case 5:
        case 7: {
            const uint16_t table = (ctrl & CTRL_BACKGROUND_TABLE) ? PPU::PATTERN_TABLE_1 : 0;
            const uint16_t addr =
                static_cast<uint16_t>(table + tileNumber * PPU::BYTES_PER_TILE + ((v & FINE_Y) >> 12));
            if (phase == 5) {
                tileLow = fetchPattern(addr);
            } else {
                tileHigh = fetchPattern(static_cast<uint16_t>(addr + PPU::PATTERN_PLANE_1));
                incrementX();
            }
            break;
        }
        default:
            break;
    }
}

// The shift registers, one tile along: the next tile becomes the current
// one and the tile just fetched the next.
void FaithfulPpu::reloadShifters() {
    patternLow = static_cast<uint16_t>(patternLow << 8 | tileLow);
    patternHigh = static_cast<uint16_t>(patternHigh << 8 | tileHigh);
    palettePair = static_cast<uint8_t>((palettePair << 2 | tilePalette) & 0x0F);
}

void FaithfulPpu::incrementX() {
    if ((v & COARSE_X) == COARSE_X) {
        v = static_cast<uint16_t>((v & ~COARSE_X) ^ TABLE_X);
    } else {
        v++;
    }
}

void FaithfulPpu::incrementY() {
    if ((v & FINE_Y) != FINE_Y) {
        v = static_cast<uint16_t>(v + 0x1000);
        return;
    }
    v &= static_cast<uint16_t>(~FINE_Y);
    unsigned coarseY = (v & COARSE_Y) >> 5;
    if (coarseY == PPU::NAMETABLE_ROWS - 1) {
        coarseY = 0;
        v ^= TABLE_Y;
    } else if (coarseY == 31) {
        coarseY = 0;  // rows 30-31, the attribute bytes shown as tiles, wrap without a table change
    } else {
        coarseY++;
    }
    v = static_cast<uint16_t>((v & ~COARSE_Y) | (coarseY << 5));
}

// Sprite evaluation for the next line (dots 65-256): the first eight
// sprites in range, then the search for a ninth with the hardware's fault.
// OAM cannot change while it runs (writes to $2004 during rendering do not
// store), so it is done at once; the overflow flag waits for its own dot.
void FaithfulPpu::evaluateSprites() {
    const unsigned height = (ctrl & CTRL_TALL_SPRITES) ? 2 * PPU::SPRITE_HEIGHT : PPU::SPRITE_HEIGHT;
    const auto inRange = [&](uint8_t y) { return static_cast<unsigned>(line_ - y) < height; };
    lineSpriteCount = 0;
    overflowDot = 0;
    // No sprite in range: nothing to copy and no ninth to look for.
    if (countedVersion != oamVersion || countedHeight != height) {
        spritesOnLine.fill(0);
        for (unsigned n = 0; n < 64; n++)
            for (unsigned row = 0, y = oam.raw[n * 4]; row < height && y + row < spritesOnLine.size(); row++)
                spritesOnLine[y + row]++;
        countedVersion = oamVersion;
        countedHeight = height;
    }
    if (!spritesOnLine[static_cast<size_t>(line_)]) return;
    int d = EVALUATION_DOT;
    unsigned n = 0;
    for (; n < 64 && lineSpriteCount < MAX_LINE_SPRITES; n++) {
        if (inRange(oam.raw[n * 4])) {
            lineSprites[lineSpriteCount++] = static_cast<uint8_t>(n);
            d += 8;  // the four bytes copied, two dots each
        } else {
            d += 2;
        }
    }
    // Past the eighth: byte m of each sprite is taken for its Y, and m moves
    // on with n whenever the sprite is not in range.
    unsigned m = 0;
    for (; n < 64; n++) {
        if (inRange(oam.raw[n * 4 + m])) {
            overflowDot = d;
            return;
        }
        m = (m + 1) & 3;
        d += 2;
    }
}

// Dots 257-320: the chosen sprites' patterns, drawn into the next line's
// sprite pixels. At each x the lowest-numbered opaque sprite is the one kept.
void FaithfulPpu::fetchSprites() {
    clearSpriteLine();
    const bool tall = (ctrl & CTRL_TALL_SPRITES) != 0;
    for (int slot = 0; slot < lineSpriteCount; slot++) {
        const unsigned number = lineSprites[static_cast<size_t>(slot)];
        const OAM::Sprite& sprite = oam.sprites[number];
        int row = line_ - sprite.y;
        uint16_t addr;
        if (tall) {
            if (sprite.attr & PPU::SPRITE_FLIP_Y) row = 2 * PPU::SPRITE_HEIGHT - 1 - row;
            const unsigned tile = (sprite.tileIdx & 0xFE) + (row >= PPU::SPRITE_HEIGHT ? 1 : 0);
            const uint16_t table = (sprite.tileIdx & 1) ? PPU::PATTERN_TABLE_1 : 0;
            addr = static_cast<uint16_t>(table + tile * PPU::BYTES_PER_TILE + (row & 7));
        } else {
            if (sprite.attr & PPU::SPRITE_FLIP_Y) row = PPU::SPRITE_HEIGHT - 1 - row;
            const uint16_t table = (ctrl & CTRL_SPRITE_TABLE) ? PPU::PATTERN_TABLE_1 : 0;
            addr = static_cast<uint16_t>(table + sprite.tileIdx * PPU::BYTES_PER_TILE + row);
        }
        const uint8_t low = fetchPattern(addr);
        const uint8_t high = fetchPattern(static_cast<uint16_t>(addr + PPU::PATTERN_PLANE_1));
        if (!(low | high)) continue;
        const uint8_t flags = static_cast<uint8_t>(((sprite.attr & PPU::SPRITE_PALETTE_MASK) << 2) |
                                                   ((sprite.attr & 0x20) ? SPRITE_BEHIND : 0) |
                                                   (number == 0 ? SPRITE_ZERO : 0));
        const bool flipX = (sprite.attr & PPU::SPRITE_FLIP_X) != 0;
        for (int i = 0; i < PPU::TILE_SIZE; i++) {
            const int column = sprite.x + i;
            if (column >= WIDTH) break;
            const int bit = flipX ? i : 7 - i;
            const unsigned pattern = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
            uint8_t& cell = spriteLine[static_cast<size_t>(column)];
            if (pattern && !cell) cell = static_cast<uint8_t>(flags | pattern);
        }
        spriteLineEmpty = false;
    }
}

void FaithfulPpu::clearSpriteLine() {
    if (spriteLineEmpty) return;
    spriteLine.fill(0);
    spriteLineEmpty = true;
}

// The 64 colours under each of the eight emphasis settings. Each emphasis
// bit darkens the two components it does not name by EMPHASIS_DARKENING
// (bit 5 red, 6 green, 7 blue).
const std::array<std::array<uint32_t, 64>, 8>& FaithfulPpu::colourTable() {
    static const auto table = [] {
        std::array<std::array<uint32_t, 64>, 8> colours{};
        for (unsigned emphasis = 0; emphasis < 8; emphasis++) {
            for (unsigned c = 0; c < 64; c++) {
                const uint32_t argb = defaultARGBpal[c];
                uint32_t out = argb & 0xFF000000u;
                // Components red (shift 16, bit 0), green (8, bit 1), blue (0, bit 2).
                for (unsigned component = 0; component < 3; component++) {
                    const unsigned shift = 16 - 8 * component;
                    double value = (argb >> shift) & 0xFF;
                    for (unsigned bit = 0; bit < 3; bit++)
                        if (bit != component && (emphasis >> bit & 1)) value *= EMPHASIS_DARKENING;
                    out |= static_cast<uint32_t>(std::lround(value)) << shift;
                }
                colours[emphasis][c] = out;
            }
        }
        return colours;
    }();
    return table;
}

// ---- Memory ----

size_t FaithfulPpu::nametableIndex(uint16_t addr) const {
    return static_cast<size_t>(tableOffset[(addr >> PPU::NAMETABLE_SHIFT) & 3]) +
           (addr & PPU::NAMETABLE_OFFSET_MASK);
}

// The picture's colour of each palette RAM entry under PPUMASK's greyscale
// and emphasis bits, made again whenever either changes.
void FaithfulPpu::updateShades() {
    const unsigned greyMask = (mask & MASK_GREYSCALE) ? GREYSCALE_INDEX : PPU::COLOUR_MASK;
    const auto& colours = colourTable()[mask >> MASK_EMPHASIS_SHIFT];
    for (size_t entry = 0; entry < shades.size(); entry++) shades[entry] = colours[palette[entry] & greyMask];
    if (++shadesVersion == NOT_DRAWN) shadesVersion++;
}

// $3F10, $3F14, $3F18 and $3F1C are the entries of $3F00, $3F04, $3F08, $3F0C.
unsigned FaithfulPpu::paletteIndex(uint16_t addr) {
    unsigned index = addr & PPU::PALETTE_MASK;
    if ((index & 0x13) == 0x10) index &= 0x0F;
    return index;
}

uint8_t FaithfulPpu::fetch(uint16_t addr) const {
    addr &= PPU::ADDRESS_MASK;
    if (addr <= PPU::PATTERN_END) return fetchPattern(addr);
    if (addr < PALETTE_SPACE) return vram[nametableIndex(addr)];
    return palette[paletteIndex(addr)];
}

void FaithfulPpu::store(uint16_t addr, uint8_t value) {
    addr &= PPU::ADDRESS_MASK;
    if (addr <= PPU::PATTERN_END) {
        if (cart) cart->writeChr(addr, value);
    } else if (addr < PALETTE_SPACE) {
        vram[nametableIndex(addr)] = value;
    } else {
        const unsigned entry = paletteIndex(addr);
        palette[entry] = static_cast<uint8_t>(value & PPU::COLOUR_MASK);
        // The entries of $3F00/$3F04/... are the picture's colour for
        // both, and the shade of each index reads its own entry.
        updateShades();
    }
}

uint8_t FaithfulPpu::readVideo(uint16_t addr) const { return fetch(addr); }

std::string FaithfulPpu::nametableText(int logicalTable, int firstChar) const {
    const size_t base = nametableIndex(
        static_cast<uint16_t>(PPU::NAMETABLE_START + (logicalTable & 3) * PPU::NAMETABLE_SIZE));
    std::string text;
    text.reserve(PPU::NAMETABLE_ROWS * (PPU::NAMETABLE_COLUMNS + 1));
    for (int row = 0; row < PPU::NAMETABLE_ROWS; row++) {
        for (int column = 0; column < PPU::NAMETABLE_COLUMNS; column++) {
            const int code =
                vram[base + static_cast<size_t>(row * PPU::NAMETABLE_COLUMNS + column)] + firstChar;
            text += code >= ' ' && code <= '~' ? static_cast<char>(code) : ' ';
        }
        text += '\n';
    }
    return text;
}

// ---- Registers ----

uint8_t FaithfulPpu::latchValue() const {
    uint8_t value = 0;
    for (unsigned bit = 0; bit < 8; bit++)
        if ((latch >> bit & 1) && clock - latchRefreshed[bit] < LATCH_DECAY_DOTS) value |= 1u << bit;
    return value;
}

// The bits a read or write drives take its value and start their decay again.
void FaithfulPpu::refreshLatch(uint8_t value, uint8_t bits) {
    if (bits == 0xFF) {
        latch = value;
        latchRefreshed.fill(clock);
        return;
    }
    latch = static_cast<uint8_t>((latchValue() & ~bits) | (value & bits));
    for (unsigned bit = 0; bit < 8; bit++)
        if (bits >> bit & 1) latchRefreshed[bit] = clock;
}

bool FaithfulPpu::nmiOutput() const {
    return (status & STATUS_VBLANK) && (ctrl & CTRL_NMI) && clock >= nmiHeldUntil;
}

uint64_t FaithfulPpu::nextNmiRise() const {
    if (!(ctrl & CTRL_NMI)) return NEVER;
    if (status & STATUS_VBLANK) {
        // Held back: it rises unless the flag's clear comes first (the
        // flag reads clear from the dot after the unit stood at line 261, dot 1).
        if (clock < nmiHeldUntil && nmiHeldUntil <= clock + dotsUntil(LAST_LINE, 1)) return nmiHeldUntil;
        if (clock == nmiRose) return clock;
    }
    // The output is low (or falls at the pre-render line): it rises NMI_LAG
    // dots after the next flag, this frame's unless it is past or a read
    // cancelled it.
    uint64_t until = dotsUntil(VBLANK_LINE, 1);
    if (until == 0 && vblankCancelled) until = frameDots();
    return clock + until + 1 + NMI_LAG;
}

uint64_t FaithfulPpu::nextFrameEnd() const {
    const uint64_t until = dotsUntil(VBLANK_LINE, 0);
    return clock + (until ? until : frameDots());  // standing on the edge: the next frame's
}

uint8_t FaithfulPpu::readStatus() {
    // A read just before the flag's dot cancels it for the frame.
    if (line_ == VBLANK_LINE && dot_ == 1) vblankCancelled = true;
    const uint8_t value =
        static_cast<uint8_t>((status & STATUS_READ_BITS) | (latchValue() & ~STATUS_READ_BITS));
    status &= static_cast<uint8_t>(~STATUS_VBLANK);
    w = false;
    refreshLatch(value, STATUS_READ_BITS);
    return value;
}

void FaithfulPpu::incrementAddress() {
    if (rendering()) {
        incrementX();
        incrementY();
    } else {
        v = static_cast<uint16_t>((v + ((ctrl & CTRL_INCREMENT_32) ? 32 : 1)) & 0x7FFF);
    }
}

uint8_t FaithfulPpu::readData() {
    const uint16_t addr = v & PPU::ADDRESS_MASK;
    uint8_t value;
    if (addr >= PALETTE_SPACE) {
        value = static_cast<uint8_t>((latchValue() & ~PALETTE_READ_BITS) | palette[paletteIndex(addr)]);
        readBuffer = fetch(static_cast<uint16_t>(addr - 0x1000));
        refreshLatch(value, PALETTE_READ_BITS);
    } else {
        value = readBuffer;
        readBuffer = fetch(addr);
        refreshLatch(value, 0xFF);
    }
    incrementAddress();
    return value;
}

void FaithfulPpu::writeData(uint8_t value) {
    store(v, value);
    incrementAddress();
}

uint8_t FaithfulPpu::readRegister(unsigned reg) {
    switch (reg & 7) {
        case 2:
            return readStatus();
        case 4: {
            const uint8_t value = peekRegister(reg);
            refreshLatch(value, 0xFF);
            return value;
        }
        case 7:
            return readData();
        default:
            return latchValue();
    }
}

uint8_t FaithfulPpu::peekRegister(unsigned reg) const {
    switch (reg & 7) {
        case 2:
            return static_cast<uint8_t>((status & STATUS_READ_BITS) | (latchValue() & ~STATUS_READ_BITS));
        case 4: {
            // While secondary OAM is cleared its bus reads $FF.
            if (rendering() && line_ < HEIGHT && dot_ >= 1 && dot_ <= SECONDARY_CLEAR_LAST)
                return SECONDARY_CLEAR;
            const uint8_t value = oam.raw[oamaddr];
            return (oamaddr & 3) == 2 ? static_cast<uint8_t>(value & OAM_ATTRIBUTE_BITS) : value;
        }
        case 7: {
            const uint16_t addr = v & PPU::ADDRESS_MASK;
            if (addr < PALETTE_SPACE) return readBuffer;
            return static_cast<uint8_t>((latchValue() & ~PALETTE_READ_BITS) | palette[paletteIndex(addr)]);
        }
        default:
            return latchValue();
    }
}

void FaithfulPpu::writeRegister(unsigned reg, uint8_t value) {
    refreshLatch(value, 0xFF);
    reg &= 7;
    const bool warmingUp = clock < writesIgnoredUntil;
    switch (reg) {
        case 0: {
            if (warmingUp) return;
            const bool wasEnabled = (ctrl & CTRL_NMI) != 0;
            ctrl = value;
            t = static_cast<uint16_t>((t & ~(TABLE_X | TABLE_Y)) | ((value & 3) << PPU::NAMETABLE_SHIFT));
            // Enabled while the flag is set: the output rises at once (when
            // the flag's own lag is over).
            if (!wasEnabled && (ctrl & CTRL_NMI) && (status & STATUS_VBLANK))
                nmiRose = std::max(nmiHeldUntil, clock);
            break;
        }
        case 1:
            if (!warmingUp) {
                mask = value;
                updateShades();
            }
            break;
        case 3:
            oamaddr = value;
            break;
        case 4:
            if (rendering()) {
                oamaddr = static_cast<uint8_t>(oamaddr + 4);  // the upper six bits step; nothing is stored
            } else {
                oamVersion++;
                oam.raw[oamaddr] =
                    (oamaddr & 3) == 2 ? static_cast<uint8_t>(value & OAM_ATTRIBUTE_BITS) : value;
                oamaddr++;
            }
            break;
        case 5:
            if (warmingUp) return;
            if (!w) {
                t = static_cast<uint16_t>((t & ~COARSE_X) | (value >> 3));
                x = value & 7;
            } else {
                t = static_cast<uint16_t>((t & ~(FINE_Y | COARSE_Y)) | ((value & 7) << 12) |
                                          ((value >> 3) << 5));
            }
            w = !w;
            break;
        case 6:
            if (warmingUp) return;
            if (!w) {
                t = static_cast<uint16_t>((t & 0x00FF) | ((value & 0x3F) << 8));
            } else {
                t = static_cast<uint16_t>((t & 0x7F00) | value);
                v = t;
            }
            w = !w;
            break;
        case 7:
            writeData(value);
            break;
        default:
            break;
    }
}

// ---- Saved states ----

template <class Self, class Visitor>
void FaithfulPpu::visitState(Self& ppu, Visitor& state) {
    state.field(ppu.clock);
    state.field(ppu.line_, 0, LAST_LINE);
    state.field(ppu.dot_, 0, PPU::LAST_DOT);
    state.field(ppu.frames);
    state.field(ppu.ctrl);
    state.field(ppu.mask);
    state.field(ppu.status, 0, STATUS_BITS);
    state.field(ppu.oamaddr);
    state.field(ppu.v, 0, 0x7FFF);
    state.field(ppu.t, 0, 0x7FFF);
    state.field(ppu.x, 0, 7);
    state.field(ppu.w);
    state.field(ppu.readBuffer);
    state.field(ppu.latch);
    for (auto& refreshed : ppu.latchRefreshed) state.field(refreshed);
    state.field(ppu.writesIgnoredUntil);
    state.field(ppu.vblankCancelled);
    state.field(ppu.nmiHeldUntil);
    state.field(ppu.nmiRose);
    state.field(ppu.tileNumber);
    state.field(ppu.tilePalette, 0, 3);
    state.field(ppu.tileLow);
    state.field(ppu.tileHigh);
    state.field(ppu.patternLow);
    state.field(ppu.patternHigh);
    state.field(ppu.palettePair, 0, 0x0F);
    state.field(ppu.lineSpriteCount, 0, MAX_LINE_SPRITES);
    for (auto& number : ppu.lineSprites) state.field(number, 0, 63);
    state.field(ppu.overflowDot, 0, LAST_PIXEL_DOT);
    state.field(ppu.spriteLineEmpty);
    state.bytes(ppu.spriteLine);
    state.bytes(ppu.vram);
    state.bytes(ppu.palette);
    state.bytes(ppu.oam.raw, sizeof ppu.oam.raw);
}

void FaithfulPpu::saveState(StateWriter& state) const { visitState(*this, state); }
void FaithfulPpu::loadState(StateReader& state) {
    visitState(*this, state);
    if (!state.applying()) return;
    oamVersion++;
    updateShades();
    drawnShades.fill(NOT_DRAWN);
}
