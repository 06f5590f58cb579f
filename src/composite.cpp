// The renderer: the PPU's lines drawn into the 256x240 picture, with the palette's colours.
#include "composite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "cart.h"
#include "palettes.h"
#include "ppu.h"

namespace {
// Video memory's layout is the PPU's (ppu.h).
constexpr int TILE_SIZE = PPU::TILE_SIZE;
constexpr int TILES_PER_ROW = PPU::NAMETABLE_COLUMNS;

// The background plane. A nametable is 256 pixels wide and 240 tall, and the
// four of them lie two by two in a 512x480 plane that wraps round both ways.
// PPUCTRL's base-table bits move the scroll origin by PPU::BASE_TABLE_STEP,
// which is a whole table across but 16 lines more than a table down: the lower
// pair starts at plane line 256 as far as the scroll is concerned, and at
// line 240 as far as the picture is. A nametable covers one whole picture.
constexpr int NAMETABLE_WIDTH = Composite::WIDTH;
constexpr int NAMETABLE_HEIGHT = Composite::HEIGHT;
constexpr int PLANE_WIDTH = 2 * NAMETABLE_WIDTH;
constexpr int PLANE_HEIGHT = 2 * NAMETABLE_HEIGHT;
// When the window starts in the lower pair (scrollY = 256 + y), the lower
// tables begin y lines above the screen's top, at 256 - scrollY, and the
// upper pair wraps round to sit right under them, one table height further
// down: at 256 + 240 - scrollY.
constexpr int WRAPPED_UPPER_PAIR_TOP = PPU::BASE_TABLE_STEP + NAMETABLE_HEIGHT;

constexpr int SPRITE_BEHIND = 1;
constexpr int SPRITE_IN_FRONT = 0;

// Mirrors a pattern byte, so a horizontally flipped sprite draws like an
// unflipped one: its left column takes bit 0.
uint8_t reverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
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

// A background tile row's two quad indices (see Composite::QuadTable), the
// left half's in bits 0-7 and the right half's in bits 16-23, are the OR of
// what each plane's byte gives: its high nibble feeds the left half, its
// low nibble the right, in the index's low nibble for plane 0 and its high
// nibble for plane 1.
constexpr std::array<uint32_t, 256> makeQuadIndex(int plane) {
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; b++) table[b] = ((b >> 4) | (b & 0x0F) << 16) << (4 * plane);
    return table;
}
constexpr std::array<uint32_t, 256> QUAD_INDEX_PLANE0 = makeQuadIndex(0);
constexpr std::array<uint32_t, 256> QUAD_INDEX_PLANE1 = makeQuadIndex(1);

// Draws the pixels among columns first..last-1 of one tile row that
// `shown` marks (bit 7 - x for pixel x; by default the opaque ones), the
// row's leftmost pixel belonging at line[left]. Pixel x takes bit 7 - x of
// each plane as its colour index.
inline void drawTileRow(uint32_t* line, int left, uint8_t plane0, uint8_t plane1, const uint32_t* colours,
                        int first, int last, unsigned shown) {
    const uint64_t colorIdx = SPREAD[plane0] | SPREAD[plane1] << 1;
    for (int x = first; x < last; x++)
        if (shown >> (7 - x) & 1) line[left + x] = colours[(colorIdx >> (8 * x)) & 3];
}
inline void drawTileRow(uint32_t* line, int left, uint8_t plane0, uint8_t plane1, const uint32_t* colours,
                        int first, int last) {
    drawTileRow(line, left, plane0, plane1, colours, first, last, plane0 | plane1);
}

// The same for a whole tile row inside the line, the common case: unrolled
// when every pixel is shown, else a visit of the shown pixels only, which
// spares a hard-to-predict test per pixel.
inline void drawWholeTileRow(uint32_t* out, uint8_t plane0, uint8_t plane1, const uint32_t* colours,
                             unsigned shown) {
    const uint64_t colorIdx = SPREAD[plane0] | SPREAD[plane1] << 1;
    if (shown == 0xFF) {
#pragma GCC unroll 8
        for (int x = 0; x < 8; x++) out[x] = colours[(colorIdx >> (8 * x)) & 3];
        return;
    }
    for (; shown; shown &= shown - 1) {
        const int x = 7 - __builtin_ctz(shown);
        out[x] = colours[(colorIdx >> (8 * x)) & 3];
    }
}
inline void drawWholeTileRow(uint32_t* out, uint8_t plane0, uint8_t plane1, const uint32_t* colours) {
    drawWholeTileRow(out, plane0, plane1, colours, plane0 | plane1);
}
}  // namespace

void Composite::connectCart(Cart* cartRef) {
    cart = cartRef;
    patterns = cart ? cart->chrView() : nullptr;
    forgetWhatWasMade();
}

// A new PPU or cartridge: nothing made from the old ones holds.
void Composite::forgetWhatWasMade() {
    coloursMade = spriteLinesMade = false;
    for (PlaneRow& plane : planeRows) plane.made = false;
    lineDrawn.fill(false);
    tileDecoded.fill(false);
}

uint8_t Composite::readChrFromCart(uint16_t addr) const { return cart ? cart->readChr(addr) : 0; }

// Palette RAM changes seldom (a game sets it in vertical blank, if at all),
// so the colours of its 32 entries, and the background's four-pixel quads
// made from them, are kept from line to line and made again only when one
// of its bytes has changed.
void Composite::makeColours() {
    const bool quadsMade = coloursMade;
    coloursMadeFrom = ppu->paletteChangeCount();
    coloursMade = true;
    const LineColours was = colours;
    const std::array<uint8_t, PPU::PALETTE_ENTRIES>& paletteRam = ppu->paletteMemory();
    for (int i = 0; i < PPU::PALETTE_ENTRIES; i++)
        colours.entry[i] = defaultARGBpal[paletteRam[i] & PPU::COLOUR_MASK];
    // A background palette's quads are made again only when one of its
    // colours or the backdrop changed.
    for (int palette = 0; palette < PPU::BACKGROUND_PALETTES; palette++) {
        const uint32_t shown[4] = {colours.entry[0], colours.entry[palette * 4 + 1],
                                   colours.entry[palette * 4 + 2], colours.entry[palette * 4 + 3]};
        const uint32_t before[4] = {was.entry[0], was.entry[palette * 4 + 1], was.entry[palette * 4 + 2],
                                    was.entry[palette * 4 + 3]};
        if (quadsMade && std::memcmp(shown, before, sizeof shown) == 0) continue;
        // A quad is two pixel pairs, each from two bits of each plane's
        // nibble: the pair for bits b1 b0 of plane 0 and c1 c0 of plane 1,
        // pair index b1 b0 | c1 c0 << 2, shows colour index b1 | c1 << 1 and
        // then b0 | c0 << 1.
        uint32_t pairs[16][2];
        for (unsigned pair = 0; pair < 16; pair++) {
            pairs[pair][0] = shown[((pair >> 1) & 1) | ((pair >> 3) & 1) << 1];
            pairs[pair][1] = shown[(pair & 1) | ((pair >> 2) & 1) << 1];
        }
        QuadTable& quads = backgroundQuads[palette];
        for (unsigned index = 0; index < 256; index++) {
            const unsigned plane0 = index & 0x0F, plane1 = index >> 4;
            std::memcpy(&quads[index][0], pairs[(plane0 >> 2) | (plane1 >> 2) << 2], sizeof pairs[0]);
            std::memcpy(&quads[index][2], pairs[(plane0 & 3) | (plane1 & 3) << 2], sizeof pairs[0]);
        }
    }
}

// Bit s of spriteLines[line] is set when sprite s covers the line: a sprite
// covers the eight lines from its y on. Sprite memory changes seldom (a
// game copies it in once a frame, mostly moving a few sprites), so the
// answer for every line is kept, and after a change only the sprites that
// differ from what it was made from are taken off the lines where they were
// and put on the lines where they are now. The lines they leave or reach
// count a change.
void Composite::makeSpriteLines() {
    const OAM& oam = ppu->getOAM();
    if (!spriteLinesMade) {
        spriteLines.fill(0);
        for (uint32_t& changes : spriteLineChanges) changes++;
        for (int s = 0; s < MAX_SPRITES; s++) markSpriteLines(s, oam.sprites[s], true);
    } else {
        for (int s = 0; s < MAX_SPRITES; s++) {
            const OAM::Sprite& now = oam.sprites[s];
            const OAM::Sprite& was = spritesMadeFrom.sprites[s];
            if (std::memcmp(&now, &was, sizeof now) == 0) continue;
            markSpriteLines(s, was, false);
            markSpriteLines(s, now, true);
        }
    }
    spritesMadeFrom = oam;
    spriteLinesMadeFrom = ppu->oamChangeCount();
    spriteLinesMade = true;
}

void Composite::markSpriteLines(int spriteIndex, const OAM::Sprite& sprite, bool covers) {
    const uint64_t bit = uint64_t{1} << spriteIndex;
    const auto right = static_cast<uint16_t>(std::min(sprite.x + TILE_SIZE, WIDTH));
    for (int line = sprite.y; line < sprite.y + PPU::SPRITE_HEIGHT; line++) {
        spriteLines[line] = covers ? spriteLines[line] | bit : spriteLines[line] & ~bit;
        spriteLineChanges[line]++;
        if (line >= HEIGHT) continue;
        ColumnSpan& span = spritesChangedAt[line];
        span.left = std::min<uint16_t>(span.left, sprite.x);
        span.right = std::max(span.right, right);
    }
}

uint64_t Composite::spritesOnLine(int scanline) {
    if (scanline < 0 || scanline >= SPRITE_LINES) return 0;
    updateSpriteLines();
    return spriteLines[scanline];
}

// The plane column at the left of the line: the horizontal scroll with
// PPUCTRL's base-table bit 0.
unsigned Composite::planeX(const LineSource& source) {
    return (source.control & 1u) * PPU::BASE_TABLE_STEP + source.scrollX;
}

// Whether two sources differ in nothing but the horizontal scroll.
bool Composite::scrolledSideways(LineSource a, LineSource b) {
    a.scrollX = b.scrollX = 0;
    a.control &= ~1u;
    b.control &= ~1u;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Composite::LineSource Composite::lineSource(int scanline) const {
    const PPUSCRL scroll = ppu->SCRLget();
    LineSource source;
    source.scrollX = scroll.x;
    source.scrollY = scroll.y;
    source.control = ppu->CTRLread() & LineSource::PLACING_BITS;
    source.mirroring = static_cast<uint8_t>(ppu->mirroring());
    source.nametableChanges = ppu->nametableChangeCount();
    source.patternChanges = cart ? cart->chrChangeCount() : 0;
    source.paletteChanges = ppu->paletteChangeCount();
    source.spriteChanges = spriteLineChanges[scanline];
    return source;
}

// The line is painted straight into its frame-buffer row: the background
// first, every pixel of it, with the backdrop where it is transparent; then
// the sprites behind it, only where it is transparent; then the sprites in
// front. So every pixel ends up showing the front sprite if one is drawn
// there, else the background if opaque, else a behind sprite, else the
// backdrop; within a layer the later drawing wins.
//
// Nothing but this writes the frame buffer, and most of a picture is the
// same from frame to frame: a row drawn from the same source as the line
// now has (the same scroll, base and pattern tables and mirroring, and no
// change since in the nametables, pattern memory, palette RAM or the
// sprites on the line) already shows it and is left as it is.
void Composite::renderScanline(int scanline) {
    if (scanline < 0 || scanline >= HEIGHT || !ppu) return;
    updateColours();
    updateSpriteLines();
    const LineSource source = lineSource(scanline);
    if (lineDrawn[scanline] && std::memcmp(&drawnFrom[scanline], &source, sizeof source) == 0) return;
    drawRow(scanline, source);
}

// Draws the row whole, or only the columns that need it when the row
// shows the line as it was drawn in all but a few columns.
void Composite::drawRow(int scanline, const LineSource& source) {
    LineSource& drawn = drawnFrom[scanline];
    const uint64_t covered = spriteLines[scanline];
    uint32_t* row = getBuffer() + scanline * WIDTH;
    ColumnSpan redrawn{0, WIDTH};
    if (lineDrawn[scanline] && std::memcmp(&drawn, &source, offsetof(LineSource, spriteChanges)) == 0) {
        // Only the line's sprites changed: the background is drawn again
        // where the changed sprites stood or stand, and under the sprites
        // behind it (they are drawn only where it is transparent), then all
        // the line's sprites over it. Elsewhere the row already shows what
        // they draw.
        redrawn = spritesChangedAt[scanline];
        const OAM& oam = ppu->getOAM();
        for (uint64_t rest = covered; rest; rest &= rest - 1) {
            const OAM::Sprite& sprite = oam.sprites[__builtin_ctzll(rest)];
            if (((sprite.attr >> PPU::SPRITE_PRIORITY_SHIFT) & 1) != SPRITE_BEHIND) continue;
            redrawn.left = std::min<uint16_t>(redrawn.left, sprite.x);
            redrawn.right =
                std::max(redrawn.right, static_cast<uint16_t>(std::min(sprite.x + TILE_SIZE, WIDTH)));
        }
    } else if (lineDrawn[scanline] && !covered && scrolledSideways(drawn, source)) {
        // A row of background alone whose only change is the horizontal
        // scroll shows the same plane line from another column: the part
        // still on screen moves over, and only the part that came in is drawn.
        const unsigned shift = (planeX(source) - planeX(drawn)) % PLANE_WIDTH;
        if (shift < WIDTH) {
            std::memmove(row, row + shift, (WIDTH - shift) * sizeof *row);
            redrawn = ColumnSpan{static_cast<uint16_t>(WIDTH - shift), WIDTH};
        } else {
            const unsigned back = PLANE_WIDTH - shift;
            std::memmove(row + back, row, (WIDTH - back) * sizeof *row);
            redrawn = ColumnSpan{0, static_cast<uint16_t>(back)};
        }
    }
    drawn = source;
    lineDrawn[scanline] = true;
    spritesChangedAt[scanline] = ColumnSpan{};

    const BackgroundRow background = backgroundRow(scanline);
    // The opaque pixels of each tile of the line, bit 7 the leftmost; one
    // spare byte, so that eight pixels from any point can be read as two.
    uint8_t opaque[TILES_PER_LINE + 1] = {};
    drawBackgroundLine(background, row, opaque, redrawn.left, redrawn.right);
    if (!covered) return;
    drawSprites(scanline, SPRITE_BEHIND, covered, row, opaque, background.fine);
    drawSprites(scanline, SPRITE_IN_FRONT, covered, row);
}

void Composite::renderBackgroundAtLine(int scanline, uint32_t* lineBuf) {
    if (!ppu) return;
    updateColours();
    const BackgroundRow row = backgroundRow(scanline);
    int left = -row.fine;
    forEachBackgroundTile(row, [&](uint8_t tile, unsigned palette) {
        const uint16_t p = static_cast<uint16_t>(row.patternRow + tile * PPU::BYTES_PER_TILE);
        const uint8_t plane0 = readChr(p);
        const uint8_t plane1 = readChr(static_cast<uint16_t>(p + PPU::PATTERN_PLANE_1));
        const uint32_t* paletteColours = colours.entry + palette * 4;
        if (left >= 0 && left <= WIDTH - TILE_SIZE)
            drawWholeTileRow(lineBuf + left, plane0, plane1, paletteColours);
        else
            drawTileRow(lineBuf, left, plane0, plane1, paletteColours, std::max(0, -left),
                        std::min(TILE_SIZE, WIDTH - left));
        left += TILE_SIZE;
    });
}

void Composite::renderNametableAtLine(int scanline, int nametableIdx, int xPos, int yPos, uint32_t* lineBuf) {
    if (!ppu) return;
    updateColours();
    drawNametable(scanline, nametableIdx, xPos, yPos, lineBuf);
}

void Composite::renderSpritesAtLine(int scanline, int priority, uint32_t* lineBuf) {
    if (!ppu) return;
    updateColours();
    drawSprites(scanline, priority, spritesOnLine(scanline), lineBuf);
}

// Sprites are 8x8 from the table that PPUCTRL S selects, whatever the size
// bit says; all 64 are considered and the higher OAM index wins an overlap.
// Pixels past the right edge are cut off. With backgroundOpaque, a sprite
// pixel is drawn only where that background pixel is transparent.
void Composite::drawSprites(int scanline, int priority, uint64_t covered, uint32_t* lineBuf,
                            const uint8_t* backgroundOpaque, int backgroundFine) {
    const OAM& oam = ppu->getOAM();
    const uint16_t table = ppu->CTRLspritePatternTableAddress();
    for (; covered; covered &= covered - 1) {  // OAM order: lowest set bit first
        const OAM::Sprite& sprite = oam.sprites[__builtin_ctzll(covered)];
        if (((sprite.attr >> PPU::SPRITE_PRIORITY_SHIFT) & 1) != priority) continue;

        const uint16_t p = PPU::spriteRowAddress(table, sprite, scanline);
        uint8_t plane0 = readChr(p);
        uint8_t plane1 = readChr(static_cast<uint16_t>(p + PPU::PATTERN_PLANE_1));
        if (!(plane0 | plane1)) continue;
        if (sprite.attr & PPU::SPRITE_FLIP_X) {
            plane0 = reverseBits(plane0);
            plane1 = reverseBits(plane1);
        }
        unsigned shown = plane0 | plane1;
        if (backgroundOpaque) {
            // The eight background pixels under the sprite, from the tile
            // bytes they lie in.
            const int at = sprite.x + backgroundFine;
            const unsigned pair =
                backgroundOpaque[at / TILE_SIZE] << 8 | backgroundOpaque[at / TILE_SIZE + 1];
            shown &= ~(pair >> (TILE_SIZE - at % TILE_SIZE));
        }
        const uint32_t* palette = colours.entry + PPU::SPRITE_PALETTE_ENTRIES +
                                  (sprite.attr & PPU::SPRITE_PALETTE_MASK) * PPU::COLOURS_PER_PALETTE;
        if (sprite.x <= WIDTH - TILE_SIZE)
            drawWholeTileRow(lineBuf + sprite.x, plane0, plane1, palette, shown & 0xFF);
        else
            drawTileRow(lineBuf, sprite.x, plane0, plane1, palette, 0, WIDTH - sprite.x, shown & 0xFF);
    }
}

// The screen is a window into the background plane starting at (scrollX,
// scrollY). The four tables are placed on the screen at their offsets from
// there, with the wrapped-round table to the right of or below the one the
// window starts in: the left column of tables 0 and 2 at ntlx, the right
// one 256 pixels to its right or left, the upper row at ntty and the lower
// one 240 lines below it. The two tables of a row cover 512 adjacent
// pixels, and of the two rows one covers each line (a row whose placement
// falls more than a table height below the line has wrapped round the
// plane's bottom edge and shows one plane height higher). So a line shows
// one row of one pair of tables, the plane's pixel (scrollX + x) mod 512 at
// screen pixel x.
Composite::BackgroundRow Composite::backgroundRow(int scanline) const {
    const PPUSCRL scroll = ppu->SCRLget();
    const int base = ppu->CTRLbaseNametable();
    const int scrollX = (base & 1) * PPU::BASE_TABLE_STEP + scroll.x;
    const int scrollY = (base >> 1) * PPU::BASE_TABLE_STEP + scroll.y;
    const int ntty = scrollY > NAMETABLE_HEIGHT ? WRAPPED_UPPER_PAIR_TOP - scrollY : -scrollY;

    BackgroundRow row;
    for (int pair = 0; pair < 2 && !row.visible; pair++) {
        int lineInNametable = scanline - (ntty + pair * NAMETABLE_HEIGHT);
        if (lineInNametable < -NAMETABLE_HEIGHT) lineInNametable += PLANE_HEIGHT;
        if (lineInNametable < 0 || lineInNametable >= NAMETABLE_HEIGHT) continue;
        row.visible = true;
        row.pair = static_cast<unsigned>(pair);
        row.tables[0] = ppu->nametableMemory(2 * pair);
        row.tables[1] = ppu->nametableMemory(2 * pair + 1);
        row.tileRow = (lineInNametable / TILE_SIZE) * TILES_PER_ROW;
        row.attributeRow =
            PPU::ATTRIBUTE_TABLE + (lineInNametable / PPU::ATTRIBUTE_BLOCK) * PPU::ATTRIBUTES_PER_ROW;
        // Attribute bits 0-1 serve the top-left 16x16 pixels of a 32x32
        // block, 2-3 the top-right, 4-5 the bottom-left and 6-7 the bottom-right.
        row.attributeShift = ((lineInNametable % PPU::ATTRIBUTE_BLOCK) / PPU::ATTRIBUTE_QUADRANT) * 4;
        row.patternRow =
            static_cast<uint16_t>(ppu->CTRLbackgroundPatternTableAddress() + lineInNametable % TILE_SIZE);
        row.firstColumn = scrollX / TILE_SIZE;
        row.fine = scrollX % TILE_SIZE;
    }
    return row;
}

// Calls visit(tile, palette) for each tile of the line, left to right;
// the line's first tile begins `fine` pixels left of the line. The tiles
// come in runs, each the part of the line in one table.
template <typename Visit>
void Composite::forEachBackgroundTile(const BackgroundRow& row, Visit visit) const {
    if (!row.visible) return;
    const unsigned tiles = row.tiles();
    for (unsigned k = 0; k < tiles;) {
        const unsigned planeColumn = (row.firstColumn + k) % PLANE_COLUMNS;
        const uint8_t* table = row.tables[planeColumn / TILES_PER_ROW];
        const uint8_t* tileRow = table + row.tileRow;
        const uint8_t* attributeRow = table + row.attributeRow;
        const unsigned first = planeColumn % TILES_PER_ROW;
        const unsigned end = std::min<unsigned>(TILES_PER_ROW, first + (tiles - k));
        k += end - first;
        for (unsigned column = first; column < end; column++)
            visit(tileRow[column], (attributeRow[column / 4] >> (row.attributeShift + (column & 2))) & 3);
    }
}

// The tiles of the line's row of the plane with their palettes, as made
// for an earlier line that showed the same row: the eight lines of a tile
// row do, each showing another row of the tiles' patterns, and so do the
// same lines in later frames, whatever the horizontal scroll. Made again
// when the pattern table, the nametables, their mirroring or pattern memory
// differ. Only used with the cartridge's direct view of pattern memory.
const Composite::PlaneRow& Composite::planeRow(const BackgroundRow& row) {
    const uint32_t nametableChanges = ppu->nametableChangeCount();
    const uint32_t patternChanges = cart->chrChangeCount();
    const uint16_t patternTable = row.patternRow & ~(TILE_SIZE - 1);
    PlaneRow& plane = planeRows[row.pair * PPU::NAMETABLE_ROWS + row.tileRow / TILES_PER_ROW];
    if (plane.made && plane.nametableChanges == nametableChanges && plane.patternChanges == patternChanges &&
        plane.tables[0] == row.tables[0] && plane.tables[1] == row.tables[1] &&
        plane.patternTable == patternTable)
        return plane;
    plane.made = true;
    plane.nametableChanges = nametableChanges;
    plane.patternChanges = patternChanges;
    plane.tables[0] = row.tables[0];
    plane.tables[1] = row.tables[1];
    plane.patternTable = patternTable;
    const unsigned firstTile = patternTable / PPU::BYTES_PER_TILE;
    for (int half = 0; half < 2; half++) {
        const uint8_t* tiles = row.tables[half] + row.tileRow;
        const uint8_t* attributes = row.tables[half] + row.attributeRow;
        for (unsigned column = 0; column < TILES_PER_ROW; column++) {
            const unsigned t = firstTile + tiles[column];
            if (!tileDecoded[t] || tileDecodedFrom[t] != patternChanges) decodeTile(t);
            const unsigned palette = (attributes[column / 4] >> (row.attributeShift + (column & 2))) & 3;
            plane.firstRow[half * TILES_PER_ROW + column] = static_cast<uint16_t>(t * TILE_SIZE);
            plane.quads[half * TILES_PER_ROW + column] = &backgroundQuads[palette];
        }
    }
    return plane;
}

void Composite::decodeTile(unsigned tile) {
    const uint8_t* bytes = patterns + tile * PPU::BYTES_PER_TILE;
    for (int r = 0; r < TILE_SIZE; r++) {
        const uint8_t plane0 = bytes[r];
        const uint8_t plane1 = bytes[r + PPU::PATTERN_PLANE_1];
        const uint32_t halves = QUAD_INDEX_PLANE0[plane0] | QUAD_INDEX_PLANE1[plane1];
        const uint32_t left = (halves & 0xFF) * sizeof(PixelQuad);
        const uint32_t right = (halves >> 16) * sizeof(PixelQuad);
        decodedRows[tile * TILE_SIZE + r] = left | right << 16;
        decodedOpaque[tile * TILE_SIZE + r] = plane0 | plane1;
    }
    tileDecoded[tile] = true;
    tileDecodedFrom[tile] = cart->chrChangeCount();
}

// Every pixel of the line: the background's colour, or the backdrop where
// it is transparent, four pixels per lookup. opaque[k] receives the opaque
// pixels of the line's tile k. With the cartridge's view of pattern memory
// only the tiles with a pixel among columns left to right-1 are drawn, and
// only their opaque pixels given; else the whole line.
void Composite::drawBackgroundLine(const BackgroundRow& row, uint32_t* line, uint8_t* opaque, int left,
                                   int right) {
    if (!row.visible) {
        std::fill(line, line + WIDTH, colours.entry[0]);
        return;
    }
    // Whole tiles are written, so the first and last may reach up to seven
    // pixels past the line's ends, into the neighbouring rows (or the frame
    // buffer's margin): those pixels are kept and put back.
    uint32_t before[TILE_SIZE], after[TILE_SIZE];
    std::memcpy(before, line - TILE_SIZE, sizeof before);
    std::memcpy(after, line + WIDTH, sizeof after);
    if (patterns) {
        // From the decoded rows of the cartridge's pattern memory: the
        // line's tiles run from its first column to the plane's right edge
        // and on from its left edge.
        const PlaneRow& plane = planeRow(row);
        const unsigned rowInTile = row.patternRow & (TILE_SIZE - 1);
        const uint32_t* rows = decodedRows.data() + rowInTile;
        const uint8_t* rowsOpaque = decodedOpaque.data() + rowInTile;
        const auto drawTile = [&](unsigned column, uint32_t* out) {
            const uint32_t offsets = rows[plane.firstRow[column]];
            const auto* quads = reinterpret_cast<const uint8_t*>(plane.quads[column]->data());
            std::memcpy(out, quads + (offsets & 0xFFFF), sizeof(PixelQuad));
            std::memcpy(out + 4, quads + (offsets >> 16), sizeof(PixelQuad));
        };
        const unsigned tiles = row.tiles();
        if (left == 0 && right == WIDTH) {
            uint32_t* out = line - row.fine;
            unsigned column = row.firstColumn;
            for (unsigned k = 0; k < tiles; column = 0) {
                const unsigned end = std::min<unsigned>(PLANE_COLUMNS, column + (tiles - k));
                for (; column < end; column++, k++, out += TILE_SIZE) {
                    opaque[k] = rowsOpaque[plane.firstRow[column]];
                    drawTile(column, out);
                }
            }
        } else {
            const int lastTile = (right - 1 + row.fine) / TILE_SIZE;
            for (int k = (left + row.fine) / TILE_SIZE; k <= lastTile; k++) {
                const unsigned column = (row.firstColumn + k) % PLANE_COLUMNS;
                opaque[k] = rowsOpaque[plane.firstRow[column]];
                drawTile(column, line - row.fine + k * TILE_SIZE);
            }
        }
    } else {
        uint32_t* out = line - row.fine;
        forEachBackgroundTile(row, [&](uint8_t tile, unsigned palette) {
            const uint16_t p = static_cast<uint16_t>(row.patternRow + tile * PPU::BYTES_PER_TILE);
            const uint8_t plane0 = readChr(p);
            const uint8_t plane1 = readChr(static_cast<uint16_t>(p + PPU::PATTERN_PLANE_1));
            *opaque++ = plane0 | plane1;
            const uint32_t halves = QUAD_INDEX_PLANE0[plane0] | QUAD_INDEX_PLANE1[plane1];
            std::memcpy(out, backgroundQuads[palette][halves & 0xFF].data(), sizeof(PixelQuad));
            std::memcpy(out + 4, backgroundQuads[palette][halves >> 16].data(), sizeof(PixelQuad));
            out += TILE_SIZE;
        });
    }
    std::memcpy(line - TILE_SIZE, before, sizeof before);
    std::memcpy(line + WIDTH, after, sizeof after);
}

// One table placed with its top-left corner at (xPos, yPos), the part of it
// on the line; only its opaque pixels.
void Composite::drawNametable(int scanline, int nametableIdx, int xPos, int yPos, uint32_t* lineBuf) {
    // A table placed more than a table height below the line has wrapped
    // round the plane's bottom edge: the plane repeats every PLANE_HEIGHT
    // lines, so it shows one plane height higher.
    int lineInNametable = scanline - yPos;
    if (lineInNametable < -NAMETABLE_HEIGHT) lineInNametable += PLANE_HEIGHT;
    if (lineInNametable < 0 || lineInNametable >= NAMETABLE_HEIGHT || xPos > WIDTH - 1 || xPos < -(WIDTH - 1))
        return;

    const uint8_t* table = ppu->nametableMemory(nametableIdx);
    const int wrappedLine = lineInNametable % NAMETABLE_HEIGHT;
    const uint8_t* tiles = table + (wrappedLine / TILE_SIZE) * TILES_PER_ROW;
    const uint8_t* attributes =
        table + PPU::ATTRIBUTE_TABLE + (wrappedLine / PPU::ATTRIBUTE_BLOCK) * PPU::ATTRIBUTES_PER_ROW;
    const int rowShift = ((wrappedLine % PPU::ATTRIBUTE_BLOCK) / PPU::ATTRIBUTE_QUADRANT) * 4;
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
