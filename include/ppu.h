// The picture unit: registers, memory, scanline timing, sprites and the NMI.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cart.h"
#include "registers.h"

class Composite;
class StateReader;
class StateWriter;

// Sprite memory: 64 entries of four bytes, or 256 flat bytes.
union OAM {
    struct Sprite {
        uint8_t y;        // top row
        uint8_t tileIdx;  // pattern number
        uint8_t attr;     // bits 0-1 palette, 5 behind background, 6 flip x, 7 flip y
        uint8_t x;        // left column
    };
    Sprite sprites[64];
    uint8_t raw[256];
};
static_assert(sizeof(OAM) == 256, "OAM is 256 bytes");

// The picture processing unit: registers, video memory and the scanline clock.
class PPU {
public:
    static constexpr int DOTS_PER_LINE = 341;
    static constexpr int LAST_DOT = DOTS_PER_LINE - 1;
    static constexpr int VISIBLE_LINES = 240;
    static constexpr int VBLANK_LINE = 241;
    static constexpr int LAST_LINE = 261;

    // The PPU's own address space, reduced to 14 bits by the data port.
    static constexpr uint16_t ADDRESS_MASK = 0x3FFF;
    static constexpr uint16_t PATTERN_END = 0x1FFF;
    static constexpr uint16_t NAMETABLE_START = 0x2000;
    static constexpr uint16_t NAMETABLE_END = 0x2FFF;
    static constexpr uint16_t PALETTE_START = 0x3F00;
    static constexpr uint16_t NAMETABLE_SIZE = 0x400;
    static constexpr int NAMETABLE_SHIFT = 10;  // an address's logical table, above its offset
    static constexpr uint16_t NAMETABLE_OFFSET_MASK = NAMETABLE_SIZE - 1;

    // A tile is 8 x 8 pixels. A nametable is 30 rows of 32 tile numbers; its
    // 64 attribute bytes follow them, eight to a row, each giving the palette
    // of the four 2 x 2-tile quadrants of a 4 x 4-tile block (bits 0-1 top
    // left, 2-3 top right, 4-5 bottom left, 6-7 bottom right).
    static constexpr int TILE_SIZE = 8;
    static constexpr int NAMETABLE_COLUMNS = 32;
    static constexpr int NAMETABLE_ROWS = 30;
    static constexpr uint16_t ATTRIBUTE_TABLE = NAMETABLE_COLUMNS * NAMETABLE_ROWS;  // $3C0 into the table
    static constexpr int ATTRIBUTES_PER_ROW = 8;
    static constexpr int ATTRIBUTE_BLOCK = 4 * TILE_SIZE;  // pixels covered by one attribute byte, each way
    static constexpr int ATTRIBUTE_QUADRANT = ATTRIBUTE_BLOCK / 2;
    // PPUCTRL's base-table bits move the scroll origin 256 pixels right
    // (bit 0) and down (bit 1), though a table is 240 pixels high.
    static constexpr int BASE_TABLE_STEP = 256;

    // Palette RAM: 32 entries, four background palettes of four and then
    // four sprite palettes; an entry holds a colour 0-63.
    static constexpr int PALETTE_ENTRIES = 32;
    static constexpr uint16_t PALETTE_MASK = PALETTE_ENTRIES - 1;
    static constexpr int COLOURS_PER_PALETTE = 4;
    static constexpr int BACKGROUND_PALETTES = 4;
    static constexpr int SPRITE_PALETTE_ENTRIES = BACKGROUND_PALETTES * COLOURS_PER_PALETTE;  // $3F10
    static constexpr uint8_t COLOUR_MASK = 0x3F;

    // Pattern memory: a tile is 16 bytes, its eight rows of bit plane 0
    // followed by the same rows of plane 1; the second table starts at $1000.
    static constexpr uint16_t PATTERN_TABLE_1 = 0x1000;
    static constexpr uint16_t BYTES_PER_TILE = 16;
    static constexpr uint16_t PATTERN_PLANE_1 = 8;  // plane 1 of a row lies this far after plane 0
    static constexpr int PATTERN_TILES = (PATTERN_END + 1) / BYTES_PER_TILE;  // both tables

    // Sprites are eight rows tall whatever PPUCTRL H says. A sprite's
    // attribute byte: bits 0-1 its sprite palette, bit 5 behind the
    // background, bit 6 flipped left to right, bit 7 upside down.
    static constexpr int SPRITE_HEIGHT = 8;
    static constexpr uint8_t SPRITE_PALETTE_MASK = 0x03;
    static constexpr int SPRITE_PRIORITY_SHIFT = 5;
    static constexpr uint8_t SPRITE_FLIP_X = 0x40;
    static constexpr uint8_t SPRITE_FLIP_Y = 0x80;

    // Physical nametable for each mirroring type and logical table $2000/$2400/$2800/$2C00.
    static constexpr uint8_t MIRROR_TABLE[3][4] = {
        {0, 0, 2, 2},  // HORIZONTAL
        {0, 1, 0, 1},  // VERTICAL
        {0, 1, 2, 3},  // FOUR_SCREEN
    };

    // Where step() says a frame ends: after the frame's last line, where the
    // console's frames begin and end, or as the vertical blank begins, when
    // the picture is whole. The window takes the second: it shows the
    // picture as soon as it is made, and reads the pad just before the NMI
    // in which games read it.
    enum class FrameEdge : uint8_t { AFTER_LAST_LINE, AT_VBLANK };

    PPU();
    void reset();
    // The state a new PPU starts in: reset() and the palette, the scroll
    // and the address zeroed too (for a new cartridge, which must find
    // nothing of the game before). The links stay.
    void powerUp();
    void setFrameEdge(FrameEdge edge) { frameEdge = edge; }

    // Saved states (see state_format.h): every register and latch, video
    // memory, sprite memory, palette RAM and the position in the frame.
    // Loading counts a change of each memory it changes, so that the
    // renderer makes again whatever it made from them.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    // Video memory
    uint8_t readNametable(uint16_t addr);
    void writeNametable(uint16_t addr, uint8_t value);
    // Palette RAM as the data port addresses it ($3F10/$3F14/$3F18/$3F1C fold down).
    uint8_t readPalette(uint16_t addr) const;
    void writePalette(uint16_t addr, uint8_t value);

    // How the four logical nametables map onto the physical ones.
    MirroringType mirroring() const { return cart ? cart->mirroring : HORIZONTAL; }
    // The renderer's direct views: the 1 KiB physical table behind logical
    // table 0-3 (mapped exactly as readNametable maps it), and palette RAM
    // entry 0-31 as stored, one entry or all 32.
    const uint8_t* nametableMemory(int logicalTable) const {
        return &vram[MIRROR_TABLE[mirroring()][logicalTable & 3] * NAMETABLE_SIZE];
    }
    uint8_t paletteEntry(int entry) const { return palette[entry & PALETTE_MASK]; }
    const std::array<uint8_t, PALETTE_ENTRIES>& paletteMemory() const { return palette; }
    // Logical table 0-3 as text, the way test programs print their results:
    // each tile number plus firstChar read as an ASCII code (a font whose
    // tile 0 is the blank has firstChar ' '), those outside ' ' to '~' as a
    // blank; NAMETABLE_ROWS lines of NAMETABLE_COLUMNS characters, each
    // ending in '\n'.
    std::string nametableText(int logicalTable, int firstChar = 0) const;

    // The pattern address (plane 0) of the row of sprite that the line
    // shows, in the pattern table at `table`; the sprite covers the line
    // (its y <= scanline < its y + SPRITE_HEIGHT). Both the sprite-zero test
    // and the renderer fetch sprite rows here.
    static uint16_t spriteRowAddress(uint16_t table, const OAM::Sprite& sprite, int scanline) {
        int row = scanline - sprite.y;
        if (sprite.attr & SPRITE_FLIP_Y) row = SPRITE_HEIGHT - 1 - row;
        return static_cast<uint16_t>(table + sprite.tileIdx * BYTES_PER_TILE + row);
    }

    uint8_t OAMADDRread();
    void OAMADDRwrite(uint8_t value);
    uint8_t OAMDATAread() const;
    void OAMDATAwrite(uint8_t value);
    void OAMDMAwrite(uint8_t* values);
    uint8_t useBuffer(uint8_t value);

    // Registers
    uint8_t CTRLread() const { return ctrl.raw; }
    void CTRLwrite(uint8_t value);
    uint16_t CTRLnametableAddress();
    // PPUCTRL N, the base nametable 0-3: bit 0 adds 256 to the horizontal
    // scroll, bit 1 adds 256 to the vertical one.
    uint8_t CTRLbaseNametable();
    uint8_t CTRLvramAddressIncrement();
    uint16_t CTRLspritePatternTableAddress();
    uint16_t CTRLbackgroundPatternTableAddress();
    uint8_t CTRLspriteSize();
    bool CTRLisMaster();
    bool CTRLgenerateNMI();

    uint8_t MASKread();
    void MASKwrite(uint8_t value);
    bool MASKisGrayscale();
    bool MASKshowBackgroundLeft();
    bool MASKshowSpritesLeft();
    bool MASKshowBackground();
    bool MASKshowSprites();
    ColorEmphasis MASKgetEmphasis();

    // The status as a read answers it; the read also ends the vertical
    // blank flag and resets the scroll and address write toggle.
    uint8_t STATread();
    // The status as STATread answers it, leaving vertical blank and the
    // write toggle alone.
    uint8_t STATpeek() const { return stat.raw; }
    void STATwrite(uint8_t value);
    bool STATisInVBlank();
    bool STATsprite0Hit();
    bool STATspriteOverflow();

    void SCRLwrite(uint8_t value);
    PPUSCRL SCRLget() const { return scrl; }

    void ADDRwrite(uint8_t value);
    PPUADDR ADDRget();
    void ADDRincrement(int inc);

    // PPUDATA: a read answers peekData(), then refills the buffer and
    // moves the address on.
    uint8_t read();
    uint8_t peekData() const;
    void write(uint8_t value);

    // Timing: advances by `dots` PPU dots (the bus's ticks divided by
    // timing::TICKS_PER_PPU_DOT). Everything in a line happens at once when
    // its last dot has elapsed; at most one line ends per call and the
    // surplus dots carry into the next. True when the line that ended has
    // something for the machine: lineEvents() then says what (StepEvent
    // bits). The machine raises the CPU's NMI from NMI_RAISED; the PPU
    // itself reaches no other part.
    enum StepEvent : unsigned {
        FRAME_ENDED = 1,  // the frame ends here (see FrameEdge)
        NMI_RAISED = 2,   // line 241 began with PPUCTRL's NMI bit set
    };
    bool step(int dots) {
        dot += dots;
        if (dot <= LAST_DOT) return false;
        return finishLine();
    }
    // What the last line's end did, StepEvent bits.
    unsigned lineEvents() const { return events; }
    // The dots the current line can still take before step() ends it.
    int dotsLeftInLine() const { return LAST_DOT - dot; }
    // The current line's end neither begins the vertical blank nor ends the
    // frame: it has no event for the machine under either frame edge.
    bool lineEndQuiet() const { return scanline + 1 != VBLANK_LINE && scanline != LAST_LINE; }
    // The current line's end is quiet and leaves the status as it is: it
    // scores no sprite-zero hit and sets no overflow flag that were not
    // already there. (It makes the count of sprites a line the overflow
    // flag needs, if it is out of date, as the line's end would.)
    bool lineEndKeepsStatus();
    // A status read would change nothing: the vertical blank flag is clear
    // and the write toggle stands at a pair's first write.
    bool statusReadQuiet() const { return !stat.V && w; }

    const OAM& getOAM() const { return oam; }
    // Count the writes to sprite memory (a DMA counts once) and those that
    // change a nametable or palette RAM byte, so that the renderer knows
    // when what it made from them is out of date. They wrap.
    uint32_t oamChangeCount() const { return oamChanges; }
    uint32_t nametableChangeCount() const { return nametableChanges; }
    uint32_t paletteChangeCount() const { return paletteChanges; }
    int getScanline() const { return scanline; }
    int getDot() const { return dot; }
    int getFrame() const { return frame; }

    void connectComposite(Composite* compRef) { comp = compRef; }
    void disconnectComposite() { comp = nullptr; }
    void connectCart(Cart* cartRef) { cart = cartRef; }
    void disconnectCart() { cart = nullptr; }

private:
    uint16_t nametableIndex(uint16_t addr) const;
    static uint8_t paletteIndex(uint16_t addr);
    // Out of line: the CPU's instruction steps inline step() and must not
    // take a whole line's work in with it.
    [[gnu::noinline]] bool finishLine();
    void spriteZeroTest();
    void spriteOverflowTest();
    // Whether the current line's end scores the sprite-zero hit, or sets
    // the overflow flag (false once it is set).
    bool spriteZeroHitsOnLine();
    bool overflowsOnLine();
    void countSpritesPerLine();

    // palette, scrl and addr are not touched by reset(); they start zeroed.
    PPUCTRL ctrl{};
    PPUMASK mask{};
    PPUSTAT stat{};
    uint8_t oamaddr = 0;
    uint8_t oamdata = 0;
    PPUSCRL scrl{};
    PPUADDR addr{};
    bool w = true;
    std::array<uint8_t, 4096> vram{};
    OAM oam{};
    uint32_t oamChanges = 0;
    uint32_t nametableChanges = 0;
    std::array<uint8_t, PALETTE_ENTRIES> palette{};
    uint32_t paletteChanges = 0;
    uint8_t buffer = 0;
    // Dots since reset up to the start of the current line: with `dot`, the
    // running count of every dot since reset (nothing reads it). Kept at
    // each line's end, so that a step only adds to `dot`.
    int cycle = 0;
    int dot = 0;
    int scanline = 0;
    int frame = 0;
    Cart* cart = nullptr;
    Composite* comp = nullptr;
    FrameEdge frameEdge = FrameEdge::AFTER_LAST_LINE;
    unsigned events = 0;  // the last line end's (see lineEvents)

    // The sprites on each visible line, as counted from sprite memory after
    // the change counted by spritesPerLineMadeFrom (for the overflow flag).
    static constexpr int MAX_SPRITES_PER_LINE = 8;
    std::array<uint8_t, VISIBLE_LINES> spritesPerLine{};
    uint32_t spritesPerLineMadeFrom = 0;
    bool spritesPerLineMade = false;

    // What a saved state holds, in its order. The change counts are not
    // kept: they only tell the renderer what changed since it looked.
    template <class Self, class Visitor>
    static void visitState(Self& ppu, Visitor& state) {
        state.field(ppu.ctrl.raw);
        state.field(ppu.mask.raw);
        state.field(ppu.stat.raw);
        state.field(ppu.oamaddr);
        state.field(ppu.oamdata);
        state.field(ppu.scrl.x);
        state.field(ppu.scrl.y);
        state.field(ppu.addr.raw);
        state.field(ppu.w);
        state.bytes(ppu.vram);
        state.bytes(ppu.oam.raw, sizeof ppu.oam.raw);
        state.bytes(ppu.palette);
        state.field(ppu.buffer);
        state.field(ppu.cycle);
        // Between two steps the line's dots never reach its end.
        state.field(ppu.dot, 0, LAST_DOT);
        state.field(ppu.scanline, 0, LAST_LINE);
        state.field(ppu.frame);
    }
};
