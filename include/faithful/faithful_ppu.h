// The faithful machine's picture unit: the console's 2C02 dot by dot, behind
// the narrow interface its bus and the tools use.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ppu.h"  // OAM and the memory layout's constants, shared with the line machine's PPU

class Cart;
class StateReader;
class StateWriter;

// Time is counted in dots since power-on. The machine runs the unit up to
// the dot of each register access before it makes the access (runTo), and
// to the frame's end before it shows the picture; between two accesses
// nothing but the unit itself changes what it does, so it may run a whole
// stretch at once. The unit never calls the CPU: the machine asks it when
// its NMI output rises (nextNmiRise) and raises the CPU's NMI itself.
//
// now() is the count of dots done; line() and dot() name the dot to come.
// An access at now() == T comes after dot T - 1 and before dot T: a $2002
// read while the unit stands at line 241, dot 1 comes just before the
// vertical-blank flag is set. Each line's work is exact to its dot; where
// the console does a dot's work over several dots (sprite evaluation over
// dots 65-256) the unit does it at once where no access can tell, and
// gives the overflow flag its own dot. Evaluation starts at sprite 0
// whatever OAMADDR holds, and $2004 reads during dots 65-320 answer
// OAM[OAMADDR] (the console shows evaluation's own reads there).
class FaithfulPpu {
public:
    static constexpr uint64_t NEVER = UINT64_MAX;

    FaithfulPpu();
    void connectCart(Cart* cartRef);

    // The console's power and reset lines (the warm-up windows in which
    // writes to $2000, $2001, $2005 and $2006 are ignored start here: until
    // the first pre-render line, dot 0, after power; until the next one
    // after a reset). Power clears the registers and memories (palette RAM
    // takes one console's power-on values), puts the unit at line 0, dot 0
    // and now() at 0; a reset clears PPUCTRL, PPUMASK, the write toggle and
    // the read buffer and leaves the rest.
    void powerOn();
    void reset();

    // Runs the unit until now() == target (nothing when it is there or past).
    void runTo(uint64_t target);
    uint64_t now() const;

    // $2000-$2007 (reg 0-7, the address's low three bits) at now(); the I/O
    // latch, open bus and every side effect included. peekRegister answers
    // the same with no side effect (for debuggers and scripts).
    uint8_t readRegister(unsigned reg);
    uint8_t peekRegister(unsigned reg) const;
    void writeRegister(unsigned reg, uint8_t value);

    // The NMI output (the vertical-blank flag AND PPUCTRL bit 7) at now(),
    // and the first dot at or after now() at which it would go from low to
    // high if no register were touched before then; NEVER when it will not.
    //
    // The output rises 3 dots after the unit stood at line 241, dot 1 (the
    // flag reads set from 1 dot after; a $2002 read in between clears it
    // before the NMI comes), and at once on a PPUCTRL write that enables it
    // while the flag is set. (The public vertical-blank and NMI timing
    // tests pass with these when the machine lands a CPU cycle's write a
    // dot after its read, as the faithful bus does.) A machine that keeps nextNmiRise between
    // accesses must note a rise that is due (nextNmiRise() <= the access's
    // dot) BEFORE it reads $2002 or writes $2000: either can end the output,
    // and the unit then names the next frame's rise (the public suppression
    // and NMI-off timing tests fail when that rise is lost).
    bool nmiOutput() const;
    uint64_t nextNmiRise() const;
    // The first dot after now() at which a frame's picture is whole (the
    // machine's frame edge): where the unit stands at line 241, dot 0, the
    // post-render line done and the vertical-blank flag a dot away.
    uint64_t nextFrameEnd() const;

    // The picture: 256 x 240 words 0xAARRGGBB, row by row. Between a
    // frame's end and line 0 of the next it holds that frame whole; while
    // the lines are drawn, those not yet reached hold the frame before.
    const uint32_t* picture() const;

    // Where the unit stands, and its memories for tools (viewer, debugger,
    // scripts, test verdicts), all without side effects.
    int line() const;
    int dot() const;
    // The line and dot the unit will stand at when now() reaches target
    // (at or after now()), if no register is touched before: where it
    // stands at the CPU's time, though it runs only to each access.
    void positionAt(uint64_t target, int& atLine, int& atDot) const;
    uint32_t frame() const;
    uint8_t readVideo(uint16_t addr) const;  // $0000-$3FFF as the unit addresses it
    const OAM& getOAM() const;
    std::string nametableText(int logicalTable, int firstChar = 0) const;  // as PPU::nametableText

    // Saved states (see states/state_format.h), each field listed once:
    // the position, registers, latches, pipelines and memories (not the
    // picture, which the frame that follows makes again). The contents'
    // version, raised whenever the list changes.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    // Added to the first interface: the scroll registers as they stand,
    // for tools and tests (no side effect).
    uint16_t scrollAddress() const { return v; }    // v
    uint16_t scrollTemporary() const { return t; }  // t
    uint8_t fineX() const { return x; }
    bool writeToggle() const { return w; }
    // PPUCTRL as last written, and the point of the plane of the four
    // tables (512 x 480: 0 top left, 1 top right, 2 bottom left, 3 bottom
    // right) at which the next frame's picture starts, from t and x: the
    // viewer's outline of the visible area.
    uint8_t control() const { return ctrl; }
    int planeLeft() const {
        return (t & TABLE_X ? PPU::BASE_TABLE_STEP : 0) + (t & COARSE_X) * PPU::TILE_SIZE + x;
    }
    int planeTop() const {
        return (t & TABLE_Y ? PPU::VISIBLE_LINES : 0) + ((t & COARSE_Y) >> 5) * PPU::TILE_SIZE +
               ((t & FINE_Y) >> 12);
    }

    // PPUMASK's emphasis bits darken the other two colour components by
    // this factor for each bit that darkens them (red is darkened by the
    // green and the blue bit, and so on); see colourTable().
    static constexpr double EMPHASIS_DARKENING = 0.816;
    // The I/O latch's bits decay to 0 this many dots after they were last
    // refreshed with a 1 (0.6 seconds at 5,369,318 dots a second, as the
    // public open-bus test's author measured).
    static constexpr uint64_t LATCH_DECAY_DOTS = 3221591;

private:
    // PPUCTRL, PPUMASK and PPUSTATUS bits.
    static constexpr uint8_t CTRL_INCREMENT_32 = 0x04;
    static constexpr uint8_t CTRL_SPRITE_TABLE = 0x08;
    static constexpr uint8_t CTRL_BACKGROUND_TABLE = 0x10;
    static constexpr uint8_t CTRL_TALL_SPRITES = 0x20;
    static constexpr uint8_t CTRL_NMI = 0x80;
    static constexpr uint8_t MASK_GREYSCALE = 0x01;
    static constexpr uint8_t MASK_BACKGROUND_LEFT = 0x02;
    static constexpr uint8_t MASK_SPRITES_LEFT = 0x04;
    static constexpr uint8_t MASK_BACKGROUND = 0x08;
    static constexpr uint8_t MASK_SPRITES = 0x10;
    static constexpr uint8_t MASK_RENDERING = MASK_BACKGROUND | MASK_SPRITES;
    static constexpr int MASK_EMPHASIS_SHIFT = 5;
    static constexpr uint8_t STATUS_OVERFLOW = 0x20;
    static constexpr uint8_t STATUS_SPRITE_ZERO = 0x40;
    static constexpr uint8_t STATUS_VBLANK = 0x80;
    static constexpr uint8_t STATUS_BITS = STATUS_VBLANK | STATUS_SPRITE_ZERO | STATUS_OVERFLOW;

    // v and t: yyy NN YYYYY XXXXX.
    static constexpr uint16_t COARSE_X = 0x001F;
    static constexpr uint16_t COARSE_Y = 0x03E0;
    static constexpr uint16_t TABLE_X = 0x0400;
    static constexpr uint16_t TABLE_Y = 0x0800;
    static constexpr uint16_t FINE_Y = 0x7000;
    static constexpr uint16_t HORIZONTAL_BITS = COARSE_X | TABLE_X;
    static constexpr uint16_t VERTICAL_BITS = COARSE_Y | TABLE_Y | FINE_Y;

    // The sprite line's entries: 0 is no sprite pixel; otherwise the low
    // four bits are the sprite palette's entry (palette * 4 + pattern).
    static constexpr uint8_t SPRITE_BEHIND = 0x20;
    static constexpr uint8_t SPRITE_ZERO = 0x40;
    static constexpr int MAX_LINE_SPRITES = 8;
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = PPU::VISIBLE_LINES;

    // Dots of a line where the rendering line's work happens.
    static constexpr int EVALUATION_DOT = 65;
    static constexpr int SPRITE_FETCH_DOT = 257;
    static constexpr int SPRITE_FETCH_END = 320;
    static constexpr int VERTICAL_COPY_FIRST = 280;
    static constexpr int VERTICAL_COPY_LAST = 304;
    static constexpr int SKIPPED_DOT = PPU::LAST_DOT;

    bool renderingOn() const { return (mask & MASK_RENDERING) != 0; }
    bool renderingLine() const { return line_ < HEIGHT || line_ == PPU::LAST_LINE; }
    bool rendering() const { return renderingOn() && renderingLine(); }
    // The dots from now() until the unit stands at (line, dot) again (0 when
    // it stands there), counting the pre-render line's skipped dot as the
    // unit would skip it if nothing changed.
    uint64_t dotsUntil(int toLine, int toDot) const;
    uint64_t frameDots() const;
    bool skipsDot() const;
    uint8_t latchValue() const;
    void refreshLatch(uint8_t value, uint8_t bits);
    uint8_t readStatus();
    uint8_t readData();
    void writeData(uint8_t value);
    void incrementAddress();

    // Memory as the unit addresses it.
    uint8_t fetch(uint16_t addr) const;
    uint8_t fetchPattern(uint16_t addr) const {
        addr &= PPU::PATTERN_END;  // a flipped row of a sprite whose height changed may point below
        return chr ? chr[addr] : cart ? cart->readChr(addr) : 0;
    }
    void store(uint16_t addr, uint8_t value);
    size_t nametableIndex(uint16_t addr) const;
    static unsigned paletteIndex(uint16_t addr);

    // The clock: one line's stretch from dot `dot_` up to (not including) `end`.
    void runLine(int end);
    void renderStretch(int end, bool visible);
    void renderDot(int d, bool visible);
    void renderTileDots(int tile, int first, int last, bool visible);
    void drawTile(int tile, int from, int to);
    void renderLine(bool visible);
    void renderLineEnd(bool visible);
    void fetchLineTiles(uint8_t* background, uint16_t table);
    void fetchLineTilesSlowly(uint8_t* background, uint16_t table);
    void drawLine(const uint8_t* background);
    void decodePatterns();
    void updateShades();
    void blankStretch(int end);
    void fetchTileByte(int phase);
    void fetchAttribute();
    void reloadShifters();
    void incrementX();
    void incrementY();
    void evaluateSprites();
    void fetchSprites();
    void clearSpriteLine();
    void nextLine();
    static const std::array<std::array<uint32_t, 64>, 8>& colourTable();

    Cart* cart = nullptr;
    const uint8_t* chr = nullptr;

    // Position: dots done since power-on; the line and dot that come next.
    uint64_t clock = 0;
    int line_ = 0;
    int dot_ = 0;
    uint32_t frames = 0;

    uint8_t ctrl = 0;
    uint8_t mask = 0;
    uint8_t status = 0;
    uint8_t oamaddr = 0;
    uint16_t v = 0;
    uint16_t t = 0;
    uint8_t x = 0;
    bool w = false;
    uint8_t readBuffer = 0;
    uint8_t latch = 0;
    std::array<uint64_t, 8> latchRefreshed{};  // the dot each latch bit was last refreshed
    uint64_t writesIgnoredUntil = 0;           // the warm-up windows after power and reset
    // The vertical-blank flag's races: a $2002 read just before the flag's
    // dot cancels that frame's flag; the NMI output follows the flag only
    // from nmiHeldUntil (so a read in the two dots after the set suppresses
    // the NMI); nmiRose is the dot it last went high.
    bool vblankCancelled = false;
    uint64_t nmiHeldUntil = 0;
    uint64_t nmiRose = NEVER;

    // Background pipeline: the next tile's bytes as fetched, and the two
    // tiles being drawn (high byte the current one) with their palettes.
    uint8_t tileNumber = 0;
    uint8_t tilePalette = 0;
    uint8_t tileLow = 0;
    uint8_t tileHigh = 0;
    uint16_t patternLow = 0;
    uint16_t patternHigh = 0;
    uint8_t palettePair = 0;  // bits 2-3 the current tile's palette, 0-1 the next's

    // Sprites: those evaluation chose for the next line, the dot at which
    // it sets the overflow flag (0: it does not), and the next line's
    // sprite pixels as the fetches at dots 257-320 made them.
    uint8_t lineSpriteCount = 0;
    std::array<uint8_t, MAX_LINE_SPRITES> lineSprites{};
    int overflowDot = 0;
    bool spriteLineEmpty = true;
    std::array<uint8_t, WIDTH> spriteLine{};

    std::array<uint8_t, 4096> vram{};
    std::array<uint8_t, PPU::PALETTE_ENTRIES> palette{};
    OAM oam{};
    std::array<uint32_t, WIDTH * HEIGHT> pixels{};
    // Made from the cartridge and from palette RAM and PPUMASK: where each
    // logical nametable lies in vram, and each palette index's colour.
    std::array<uint16_t, 4> tableOffset{};
    std::array<uint32_t, PPU::PALETTE_ENTRIES> shades{};
    // Each picture line's palette indices as renderLine last drew them,
    // and the shades' version it drew them with (NOT_DRAWN: drawn some
    // other way), so that an unchanged line is not drawn again.
    static constexpr uint32_t NOT_DRAWN = 0;
    uint32_t shadesVersion = 1;
    std::array<uint8_t, WIDTH * HEIGHT> drawnIndices{};
    std::array<uint32_t, HEIGHT> drawnShades{};
    // How many sprites cover each line, counted from OAM as it stood at
    // oamVersion (which counts OAM's changes) with sprites countedHeight tall.
    uint32_t oamVersion = 0;
    uint32_t countedVersion = UINT32_MAX;
    unsigned countedHeight = 0;
    std::array<uint8_t, 256> spritesOnLine{};
    // Pattern memory's rows as eight palette indices (see decodePatterns),
    // as they stood at the cartridge's pattern change count decodedChanges.
    std::array<uint64_t, PPU::PATTERN_TILES * PPU::TILE_SIZE> decodedRows{};
    uint32_t decodedChanges = 0;
    bool patternsDecoded = false;

    // What a saved state holds, in its order (the picture is not kept: it
    // is made again by the frame that follows).
    template <class Self, class Visitor>
    static void visitState(Self& ppu, Visitor& state);
};
