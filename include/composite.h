// The renderer: the PPU's lines drawn into the 256x240 picture, with the palette's colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ppu.h"

class Cart;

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
    uint32_t* getBuffer() { return frameBuffer.data() + MARGIN; }
    const uint32_t* getBuffer() const { return frameBuffer.data() + MARGIN; }

    void connectPPU(PPU* ppuRef) {
        ppu = ppuRef;
        forgetWhatWasMade();
    }
    void disconnectPPU() { connectPPU(nullptr); }
    void connectCart(Cart* cartRef);
    void disconnectCart() { connectCart(nullptr); }

private:
    static constexpr int MAX_SPRITES = 64;
    // A line shows parts of at most 33 tiles: 32, and one more when the
    // scroll is not a multiple of 8.
    static constexpr int TILES_PER_LINE = WIDTH / PPU::TILE_SIZE + 1;

    // The colour of each palette RAM entry.
    struct LineColours {
        uint32_t entry[PPU::PALETTE_ENTRIES];
    };
    // Four pixels of a background tile row in one palette, by the four bits
    // of each plane that they take (plane 0 in the low nibble of the index,
    // plane 1 in the high one); colour index 0 shows the backdrop.
    using PixelQuad = std::array<uint32_t, 4>;
    using QuadTable = std::array<PixelQuad, 256>;

    // Where the background of one line comes from: the line is a run of
    // tiles from one row of the 512-pixel-wide plane of two tables.
    struct BackgroundRow {
        bool visible = false;
        unsigned pair = 0;            // 0 for the upper pair of tables, 1 for the lower
        const uint8_t* tables[2]{};   // left and right table of the pair the line is in
        unsigned tileRow = 0;         // offset of the tile row in a table
        unsigned attributeRow = 0;    // offset of the attribute row in a table
        unsigned attributeShift = 0;  // 0 for the upper half of an attribute block, 4 for the lower
        uint16_t patternRow = 0;      // pattern table plus the row within a tile
        unsigned firstColumn = 0;     // plane tile column of the line's first pixel, 0-63
        int fine = 0;                 // pixels of that first tile left of the line
        unsigned tiles() const { return fine ? TILES_PER_LINE : TILES_PER_LINE - 1; }
    };
    // The 64 tiles of one tile row of the plane, across both tables of a
    // pair, for the lines that show that row (see planeRow): what they were
    // made from, and for each tile its first row in decodedRows and its
    // palette's quads.
    static constexpr int PLANE_COLUMNS = 2 * (WIDTH / PPU::TILE_SIZE);
    struct PlaneRow {
        bool made = false;
        uint32_t nametableChanges = 0;
        uint32_t patternChanges = 0;
        const uint8_t* tables[2]{};
        uint16_t patternTable = 0;
        uint16_t firstRow[PLANE_COLUMNS]{};
        const QuadTable* quads[PLANE_COLUMNS]{};
    };

    // What a frame-buffer row was drawn from: the registers that place the
    // line in the background plane and choose its pattern tables, and how
    // often each memory it shows had changed (the line's own count for the
    // sprites on it). Compared as bytes: it has no padding.
    struct LineSource {
        uint8_t scrollX = 0;
        uint8_t scrollY = 0;
        static constexpr uint8_t PLACING_BITS = 0x1B;  // PPUCTRL N, S and B
        uint8_t control = 0;                           // PPUCTRL & PLACING_BITS
        uint8_t mirroring = 0;
        uint32_t nametableChanges = 0;
        uint32_t patternChanges = 0;
        uint32_t paletteChanges = 0;
        uint32_t spriteChanges = 0;  // last: a row whose sprites alone changed is mended
    };
    // Rows are kept by comparing these records byte for byte, and a row
    // whose sprites alone changed is told by comparing every byte before
    // spriteChanges: padding would compare garbage, and a field after
    // spriteChanges would be left out of that comparison.
    static_assert(std::has_unique_object_representations_v<LineSource>, "LineSource has no padding");
    static_assert(offsetof(LineSource, spriteChanges) + sizeof(LineSource::spriteChanges) ==
                      sizeof(LineSource),
                  "spriteChanges is LineSource's last field");
    LineSource lineSource(int scanline) const;
    static unsigned planeX(const LineSource& source);
    static bool scrolledSideways(LineSource a, LineSource b);

    void forgetWhatWasMade();
    // Brings the colours and the background's quads up to date with palette
    // RAM; nothing is looked up while it is unchanged. The checks are cheap
    // and made every line; the making is kept out of line.
    void updateColours() {
        if (!coloursMade || coloursMadeFrom != ppu->paletteChangeCount()) makeColours();
    }
    [[gnu::noinline]] void makeColours();
    void updateSpriteLines() {
        if (!spriteLinesMade || ppu->oamChangeCount() != spriteLinesMadeFrom) makeSpriteLines();
    }
    [[gnu::noinline]] void makeSpriteLines();
    [[gnu::noinline]] void drawRow(int scanline, const LineSource& source);
    void markSpriteLines(int spriteIndex, const OAM::Sprite& sprite, bool covers);
    uint64_t spritesOnLine(int scanline);
    BackgroundRow backgroundRow(int scanline) const;
    template <typename Visit>
    void forEachBackgroundTile(const BackgroundRow& row, Visit visit) const;
    const PlaneRow& planeRow(const BackgroundRow& row);
    void decodeTile(unsigned tile);
    void drawBackgroundLine(const BackgroundRow& row, uint32_t* line, uint8_t* opaque, int left = 0,
                            int right = WIDTH);
    void drawSprites(int scanline, int priority, uint64_t covered, uint32_t* lineBuf,
                     const uint8_t* backgroundOpaque = nullptr, int backgroundFine = 0);
    void drawNametable(int scanline, int nametableIdx, int xPos, int yPos, uint32_t* lineBuf);
    uint8_t readChr(uint16_t addr) const {
        return patterns ? patterns[addr & PPU::PATTERN_END] : readChrFromCart(addr);
    }
    uint8_t readChrFromCart(uint16_t addr) const;

    Cart* cart = nullptr;
    PPU* ppu = nullptr;
    // The cartridge's pattern memory, $0000-$1FFF, when it offers a direct
    // view of it (see Cart::chrView); else null and pattern bytes are read
    // through the cartridge. Every pattern address drawn from lies in that range.
    const uint8_t* patterns = nullptr;

    // The colours below, made from palette RAM after the change counted here.
    uint32_t coloursMadeFrom = 0;
    bool coloursMade = false;
    LineColours colours{};
    std::array<QuadTable, PPU::BACKGROUND_PALETTES> backgroundQuads{};
    // The plane's tile rows, the upper pair's 30 and then the lower pair's.
    std::array<PlaneRow, 2 * PPU::NAMETABLE_ROWS> planeRows{};

    // Every row of the 512 tiles of pattern memory (when the cartridge gives
    // a direct view of it) as the background draws it: the byte offsets of
    // its left and right quads in a QuadTable, in the low and high half, and
    // its opaque pixels (bit 7 the leftmost). Tile t's row r is entry
    // t x 8 + r. A tile is decoded when a plane row is made with it after
    // pattern memory changed.
    std::array<uint32_t, PPU::PATTERN_TILES * PPU::TILE_SIZE> decodedRows{};
    std::array<uint8_t, PPU::PATTERN_TILES * PPU::TILE_SIZE> decodedOpaque{};
    std::array<uint32_t, PPU::PATTERN_TILES> tileDecodedFrom{};  // pattern change count
    std::array<bool, PPU::PATTERN_TILES> tileDecoded{};

    // The sprites on each line a sprite can reach (its y is at most 255),
    // as made from spritesMadeFrom, the sprite memory as it was after the
    // change counted last; and for each line, how often its sprites changed.
    static constexpr int SPRITE_LINES = 255 + 8;
    std::array<uint64_t, SPRITE_LINES> spriteLines{};
    std::array<uint32_t, SPRITE_LINES> spriteLineChanges{};
    OAM spritesMadeFrom{};
    uint32_t spriteLinesMadeFrom = 0;
    bool spriteLinesMade = false;

    // What each row of the frame buffer holds, when it holds a line drawn
    // since the renderer was last connected; and the columns where the
    // sprites that changed since it was drawn stood or stand.
    struct ColumnSpan {  // columns left to right - 1; none while left >= right
        uint16_t left = WIDTH;
        uint16_t right = 0;
    };
    std::array<LineSource, HEIGHT> drawnFrom{};
    std::array<bool, HEIGHT> lineDrawn{};
    std::array<ColumnSpan, HEIGHT> spritesChangedAt{};

    // The picture, with a margin of a tile's width before and after it: the
    // background is drawn in whole tiles, which may reach past a line's ends.
    // All zero (transparent black) until the first line is drawn.
    static constexpr int MARGIN = 8;
    std::array<uint32_t, MARGIN + WIDTH * HEIGHT + MARGIN> frameBuffer{};
};
