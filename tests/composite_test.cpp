#include "composite.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "palettes.h"
#include "ppu.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Palette RAM contents for the renderer tests: 32 values whose colours are
// all different, so a pixel's colour names the palette entry it came from.
constexpr uint8_t PALETTE_VALUES[32] = {
    0x0F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
};

uint32_t entryColour(int entry) { return defaultARGBpal[PALETTE_VALUES[entry]]; }

// Entry = 4 x palette + colour index; sprite palettes are 4-7.
int bgEntry(int palette, int colorIdx) { return palette * 4 + colorIdx; }
int spriteEntry(int palette, int colorIdx) { return 16 + palette * 4 + colorIdx; }

// Tiles drawn into pattern RAM (the same tile numbers in both tables).
enum Tile : uint8_t {
    EMPTY = 0,
    SOLID1 = 1,    // every pixel colour 1
    DIAGONAL = 2,  // row r: pixel r colour 3, the others colour 2
    HALVES = 3,    // columns 0-3 colour 1, 4-6 transparent, 7 colour 2
    SOLID2 = 4,    // every pixel colour 2
};

std::string chrRamImage() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return writeTempFile("composite_" + test + ".nes", inesImage(1, 0));
}

// A cartridge with pattern RAM holding the tiles above, each table its own
// (four-screen), palette RAM holding PALETTE_VALUES, all sprites below the picture.
struct Scene {
    Cart cart{chrRamImage()};
    PPU ppu;
    Composite comp;

    Scene() {
        ppu.connectCart(&cart);
        comp.connectCart(&cart);
        comp.connectPPU(&ppu);
        cart.mirroring = FOUR_SCREEN;
        for (uint16_t table : {0x0000, 0x1000}) {
            for (int r = 0; r < 8; r++) {
                setRow(table, SOLID1, r, 0xFF, 0x00);
                setRow(table, DIAGONAL, r, static_cast<uint8_t>(0x80 >> r), 0xFF);
                setRow(table, HALVES, r, 0xF0, 0x01);
                setRow(table, SOLID2, r, 0x00, 0xFF);
            }
        }
        for (int i = 0; i < 32; i++) ppu.writePalette(static_cast<uint16_t>(0x3F00 + i), PALETTE_VALUES[i]);
        // Folding puts $3F10 on entry 0: keep the backdrop's value there.
        ppu.writePalette(0x3F10, PALETTE_VALUES[0]);
        for (int s = 0; s < 64; s++) setSprite(s, 0xF0, EMPTY, 0, 0);  // all below the picture
    }

    void setRow(uint16_t table, uint8_t tile, int row, uint8_t plane0, uint8_t plane1) {
        cart.writeChr(static_cast<uint16_t>(table + tile * 16 + row), plane0);
        cart.writeChr(static_cast<uint16_t>(table + tile * 16 + row + 8), plane1);
    }
    void setTile(int table, int col, int row, uint8_t tile) {
        ppu.writeNametable(static_cast<uint16_t>(0x2000 + table * 0x400 + row * 32 + col), tile);
    }
    void fillTable(int table, uint8_t tile, uint8_t attribute) {
        for (int i = 0; i < 960; i++)
            ppu.writeNametable(static_cast<uint16_t>(0x2000 + table * 0x400 + i), tile);
        for (int i = 960; i < 1024; i++)
            ppu.writeNametable(static_cast<uint16_t>(0x2000 + table * 0x400 + i), attribute);
    }
    void setSprite(int index, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        ppu.OAMADDRwrite(static_cast<uint8_t>(index * 4));
        for (uint8_t b : {y, tile, attr, x}) ppu.OAMDATAwrite(b);
    }
    void setScroll(uint8_t x, uint8_t y) {
        ppu.STATread();
        ppu.SCRLwrite(x);
        ppu.SCRLwrite(y);
    }
    uint32_t pixel(int x, int y) { return comp.getBuffer()[y * Composite::WIDTH + x]; }
    std::vector<uint32_t> row(int y) {
        return std::vector<uint32_t>(comp.getBuffer() + y * 256, comp.getBuffer() + (y + 1) * 256);
    }
    void renderAll() {
        for (int y = 0; y < 240; y++) comp.renderScanline(y);
    }
};

struct CompositeFixture : ::testing::Test, Scene {};

}  // namespace

TEST(CompositeAlone, FrameBufferStartsZeroAndNothingIsDrawnWithoutAPpu) {
    Composite comp;
    for (int i = 0; i < 256 * 240; i++) ASSERT_EQ(comp.getBuffer()[i], 0u);
    comp.renderScanline(0);
    EXPECT_EQ(comp.getBuffer()[0], 0u);
}

TEST(SystemPalette, SpotChecks) {
    EXPECT_EQ(defaultARGBpal[0x00], 0xFF747474u);
    EXPECT_EQ(defaultARGBpal[0x0F], 0xFF000000u);
    EXPECT_EQ(defaultARGBpal[0x16], 0xFFD82800u);
    EXPECT_EQ(defaultARGBpal[0x2C], 0xFF00E8D8u);
    EXPECT_EQ(defaultARGBpal[0x30], 0xFFFCFCFCu);
    EXPECT_EQ(defaultARGBpal[0x3D], 0xFFC4C4C4u);
    for (uint32_t colour : defaultARGBpal) EXPECT_EQ(colour >> 24, 0xFFu);
}

TEST_F(CompositeFixture, BackdropFillsAnEmptyLine) {
    for (uint8_t value : {0x0F, 0x4F}) {  // the value is masked to six bits
        ppu.writePalette(0x3F00, value);
        comp.renderScanline(5);
        for (int x = 0; x < 256; x++) ASSERT_EQ(pixel(x, 5), 0xFF000000u) << x;
    }
    ppu.writePalette(0x3F00, 0x21);
    comp.renderScanline(239);
    EXPECT_EQ(pixel(0, 239), 0xFF3CBCFCu);
    EXPECT_EQ(pixel(255, 239), 0xFF3CBCFCu);
    EXPECT_EQ(pixel(0, 5), 0xFF000000u);  // only the rendered row changes
}

TEST_F(CompositeFixture, LinesOutsideThePictureChangeNothing) {
    const std::vector<uint32_t> before(comp.getBuffer(), comp.getBuffer() + 256 * 240);
    for (int line : {-1, 240, 241, 261, 1000}) comp.renderScanline(line);
    EXPECT_EQ(std::vector<uint32_t>(comp.getBuffer(), comp.getBuffer() + 256 * 240), before);
}

// Each logical table is filled with SOLID1 in its own palette (table t uses
// palette t), so a pixel's colour tells which table it came from; DIAGONAL
// markers tell the tile and the row within it.
TEST_F(CompositeFixture, ScrollPlacesTheFourNametables) {
    struct Marker {
        int table, col, row;
    };
    struct Probe {
        int x, y, entry;
    };
    struct Case {
        const char* name;
        uint8_t ctrl, scrollX, scrollY;
        std::vector<Marker> markers;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"no scroll",
         0x00,
         0,
         0,
         {{0, 0, 0}},
         {{0, 0, bgEntry(0, 3)}, {1, 0, bgEntry(0, 2)}, {8, 0, bgEntry(0, 1)}, {255, 239, bgEntry(0, 1)}}},
        {"x 8: column 1 of table 0 starts the line, column 0 of table 1 ends it",
         0x00,
         8,
         0,
         {{0, 1, 0}, {1, 0, 0}},
         {{0, 0, bgEntry(0, 3)},
          {1, 0, bgEntry(0, 2)},
          {3, 3, bgEntry(0, 3)},
          {8, 0, bgEntry(0, 1)},
          {247, 0, bgEntry(0, 1)},
          {248, 0, bgEntry(1, 3)},
          {249, 0, bgEntry(1, 2)},
          {255, 100, bgEntry(1, 1)}}},
        {"x 3: tiles straddle the edges",
         0x00,
         3,
         0,
         {{0, 0, 5}, {1, 0, 5}},
         {{0, 45, bgEntry(0, 2)},
          {2, 45, bgEntry(0, 3)},
          {4, 45, bgEntry(0, 2)},
          {5, 45, bgEntry(0, 1)},
          {252, 45, bgEntry(0, 1)},
          {253, 40, bgEntry(1, 3)},
          {254, 40, bgEntry(1, 2)},
          {255, 42, bgEntry(1, 3)}}},
        {"N 1: table 1 fills the line",
         0x01,
         0,
         0,
         {{1, 0, 0}},
         {{0, 0, bgEntry(1, 3)}, {8, 0, bgEntry(1, 1)}, {255, 0, bgEntry(1, 1)}, {255, 239, bgEntry(1, 1)}}},
        {"N 1, x 16: table 0 wraps round to the right",
         0x01,
         16,
         0,
         {{1, 2, 0}, {0, 0, 0}},
         {{0, 0, bgEntry(1, 3)}, {239, 0, bgEntry(1, 1)}, {240, 0, bgEntry(0, 3)}, {255, 0, bgEntry(0, 1)}}},
        {"N 2: line 0 shows row 0 of table 2",
         0x02,
         0,
         0,
         {{2, 0, 0}},
         {{0, 0, bgEntry(2, 3)}, {1, 0, bgEntry(2, 2)}, {100, 0, bgEntry(2, 1)}, {0, 239, bgEntry(2, 1)}}},
        {"N 3: table 3 fills the picture",
         0x03,
         0,
         0,
         {{3, 31, 29}},
         {{0, 0, bgEntry(3, 1)}, {255, 239, bgEntry(3, 3)}, {254, 239, bgEntry(3, 2)}}},
        {"y 100: line 0 shows row 100 of table 0, line 140 row 0 of table 2",
         0x00,
         0,
         100,
         {{0, 0, 12}, {2, 0, 0}},
         {{4, 0, bgEntry(0, 3)},
          {3, 0, bgEntry(0, 2)},
          {8, 0, bgEntry(0, 1)},
          {0, 139, bgEntry(0, 1)},
          {0, 140, bgEntry(2, 3)},
          {1, 140, bgEntry(2, 2)},
          {0, 239, bgEntry(2, 1)}}},
        {"N 2, y 44: table 2 from row 44, then table 0 below it at line 196",
         0x02,
         0,
         44,
         {{2, 0, 5}, {0, 0, 0}},
         {{4, 0, bgEntry(2, 3)}, {0, 195, bgEntry(2, 1)}, {0, 196, bgEntry(0, 3)}, {1, 197, bgEntry(0, 3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int t = 0; t < 4; t++) fillTable(t, SOLID1, static_cast<uint8_t>(t * 0x55));
        for (const Marker& m : c.markers) setTile(m.table, m.col, m.row, DIAGONAL);
        ppu.CTRLwrite(c.ctrl);
        setScroll(c.scrollX, c.scrollY);
        renderAll();
        for (const Probe& p : c.probes)
            EXPECT_EQ(pixel(p.x, p.y), entryColour(p.entry)) << "at " << p.x << "," << p.y;
    }
}

TEST_F(CompositeFixture, HorizontalMirroringRepeatsTableZeroToTheRight) {
    cart.mirroring = HORIZONTAL;
    fillTable(0, SOLID1, 0x00);
    fillTable(2, SOLID2, 0x00);
    setTile(0, 0, 0, DIAGONAL);
    setScroll(8, 0);
    comp.renderScanline(0);
    comp.renderScanline(239);
    EXPECT_EQ(pixel(248, 0), entryColour(bgEntry(0, 3)));  // $2400 is table 0 again
    EXPECT_EQ(pixel(0, 239), entryColour(bgEntry(0, 1)));
}

TEST_F(CompositeFixture, AttributeQuadrantsChooseTheBackgroundPalette) {
    fillTable(0, SOLID1, 0x00);
    ppu.writeNametable(0x23C0, 0xE4);  // block (0,0): top-left 0, top-right 1, bottom-left 2, bottom-right 3
    ppu.writeNametable(0x23C9, 0x1B);  // block (1,1): 3, 2, 1, 0
    ppu.writeNametable(0x23F8, 0x02);  // block (0,7), rows 28-29: top-left 2
    struct Probe {
        int col, row, palette;
    };
    const Probe probes[] = {
        {0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {0, 2, 2}, {1, 3, 2},  {2, 2, 3},  {3, 3, 3},
        {4, 4, 3}, {6, 4, 2}, {4, 6, 1}, {7, 7, 0}, {8, 0, 0}, {0, 28, 2}, {1, 29, 2}, {2, 29, 0},
    };
    renderAll();
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "tile " << p.col << "," << p.row);
        EXPECT_EQ(pixel(p.col * 8, p.row * 8), entryColour(bgEntry(p.palette, 1)));
        EXPECT_EQ(pixel(p.col * 8 + 7, p.row * 8 + 7), entryColour(bgEntry(p.palette, 1)));
    }
}

TEST_F(CompositeFixture, BackgroundPatternTableFollowsControlB) {
    setTile(0, 0, 0, SOLID1);
    setRow(0x1000, SOLID1, 0, 0x00, 0xFF);  // tile 1 at $1000 is colour 2 on row 0
    comp.renderScanline(0);
    EXPECT_EQ(pixel(0, 0), entryColour(bgEntry(0, 1)));
    ppu.CTRLwrite(0x10);
    comp.renderScanline(0);
    EXPECT_EQ(pixel(0, 0), entryColour(bgEntry(0, 2)));
}

TEST_F(CompositeFixture, SpritesCoverEightLinesAndStopAtTheRightEdge) {
    setSprite(0, 10, HALVES, 0x00, 40);
    setSprite(1, 10, HALVES, 0x01, 252);
    ppu.CTRLwrite(0x20);  // 8x16 requested: still 8 lines
    renderAll();
    const uint32_t backdrop = entryColour(0);
    for (int line : {9, 18, 19, 25}) EXPECT_EQ(pixel(40, line), backdrop) << line;
    for (int line = 10; line <= 17; line++) {
        SCOPED_TRACE(line);
        EXPECT_EQ(pixel(40, line), entryColour(spriteEntry(0, 1)));
        EXPECT_EQ(pixel(43, line), entryColour(spriteEntry(0, 1)));
        EXPECT_EQ(pixel(44, line), backdrop);  // transparent columns
        EXPECT_EQ(pixel(47, line), entryColour(spriteEntry(0, 2)));
        // Only the first four columns of the sprite at x 252 show; nothing wraps to the left edge.
        EXPECT_EQ(pixel(252, line), entryColour(spriteEntry(1, 1)));
        EXPECT_EQ(pixel(255, line), entryColour(spriteEntry(1, 1)));
        for (int x = 0; x < 8; x++) EXPECT_EQ(pixel(x, line), backdrop) << x;
    }
}

TEST_F(CompositeFixture, SpriteFlips) {
    setSprite(0, 10, HALVES, 0x40, 0);     // flip x
    setSprite(1, 10, DIAGONAL, 0x80, 16);  // flip y
    setSprite(2, 10, DIAGONAL, 0xC2, 32);  // both, palette 2
    comp.renderScanline(10);
    comp.renderScanline(12);
    // Flipped horizontally the left column takes bit 0.
    EXPECT_EQ(pixel(0, 10), entryColour(spriteEntry(0, 2)));
    EXPECT_EQ(pixel(1, 10), entryColour(0));
    EXPECT_EQ(pixel(4, 10), entryColour(spriteEntry(0, 1)));
    EXPECT_EQ(pixel(7, 10), entryColour(spriteEntry(0, 1)));
    // Flipped vertically line 10 shows row 7, line 12 row 5.
    EXPECT_EQ(pixel(16 + 7, 10), entryColour(spriteEntry(0, 3)));
    EXPECT_EQ(pixel(16 + 0, 10), entryColour(spriteEntry(0, 2)));
    EXPECT_EQ(pixel(16 + 5, 12), entryColour(spriteEntry(0, 3)));
    // Both: row 7 mirrored puts its colour-3 pixel in column 0.
    EXPECT_EQ(pixel(32 + 0, 10), entryColour(spriteEntry(2, 3)));
    EXPECT_EQ(pixel(32 + 7, 10), entryColour(spriteEntry(2, 2)));
    EXPECT_EQ(pixel(32 + 2, 12), entryColour(spriteEntry(2, 3)));
}

TEST_F(CompositeFixture, SpritePriorityAgainstTheBackground) {
    // Row 1 of tiles: column 1 opaque, everything else transparent.
    setTile(0, 1, 1, SOLID1);
    setSprite(0, 8, SOLID2, 0x20, 8);   // behind, over opaque background: hidden
    setSprite(1, 8, SOLID2, 0x21, 16);  // behind, over transparent background: shows
    setSprite(2, 8, HALVES, 0x02, 4);   // in front, half over column 1
    comp.renderScanline(8);
    EXPECT_EQ(pixel(4, 8), entryColour(spriteEntry(2, 1)));   // front sprite over backdrop
    EXPECT_EQ(pixel(8, 8), entryColour(bgEntry(0, 1)));       // transparent part of the front sprite
    EXPECT_EQ(pixel(11, 8), entryColour(spriteEntry(2, 2)));  // front sprite over opaque background
    EXPECT_EQ(pixel(12, 8), entryColour(bgEntry(0, 1)));      // opaque background over behind sprite
    EXPECT_EQ(pixel(16, 8), entryColour(spriteEntry(1, 2)));  // behind sprite where background is clear
    EXPECT_EQ(pixel(24, 8), entryColour(0));
}

TEST_F(CompositeFixture, HigherOamIndexWinsAnOverlapWithinALayer) {
    setSprite(3, 50, SOLID1, 0x00, 100);
    setSprite(7, 50, HALVES, 0x01, 100);
    setSprite(5, 50, SOLID1, 0x22, 100);  // behind: covered by both front sprites
    comp.renderScanline(50);
    EXPECT_EQ(pixel(100, 50), entryColour(spriteEntry(1, 1)));  // sprite 7
    EXPECT_EQ(pixel(104, 50), entryColour(spriteEntry(0, 1)));  // sprite 7 transparent: sprite 3
    EXPECT_EQ(pixel(107, 50), entryColour(spriteEntry(1, 2)));  // sprite 7
    setSprite(7, 50, HALVES, 0x21, 100);                        // sprite 7 moves behind
    comp.renderScanline(50);
    EXPECT_EQ(pixel(100, 50), entryColour(spriteEntry(0, 1)));  // the front sprite 3 wins
}

TEST_F(CompositeFixture, SpritesUseTheTableThatControlSSelects) {
    setSprite(0, 0, SOLID1, 0x00, 0);
    setRow(0x1000, SOLID1, 0, 0x00, 0xFF);
    comp.renderScanline(0);
    EXPECT_EQ(pixel(0, 0), entryColour(spriteEntry(0, 1)));
    ppu.CTRLwrite(0x08);
    comp.renderScanline(0);
    EXPECT_EQ(pixel(0, 0), entryColour(spriteEntry(0, 2)));
}

TEST_F(CompositeFixture, AllSixtyFourSpritesOnOneLineAreDrawn) {
    for (int s = 0; s < 64; s++)
        setSprite(s, 30, SOLID1, static_cast<uint8_t>(s & 3), static_cast<uint8_t>(s * 4));
    comp.renderScanline(30);
    for (int s = 0; s < 64; s++) EXPECT_EQ(pixel(s * 4, 30), entryColour(spriteEntry(s & 3, 1))) << s;
}

TEST_F(CompositeFixture, MaskIsNotConsulted) {
    fillTable(0, HALVES, 0xE4);
    setSprite(0, 0, DIAGONAL, 0x00, 0);
    setSprite(1, 0, DIAGONAL, 0x20, 4);
    comp.renderScanline(3);
    const std::vector<uint32_t> shown = row(3);
    for (uint8_t mask : {0x00, 0x01, 0x06, 0x18, 0xE0}) {
        ppu.MASKwrite(mask);
        comp.renderScanline(3);
        EXPECT_EQ(row(3), shown) << static_cast<int>(mask);
    }
    EXPECT_EQ(pixel(3, 3), entryColour(spriteEntry(0, 3)));
}

TEST_F(CompositeFixture, LayerCallsDrawIntoTheGivenLineBuffer) {
    setSprite(0, 20, SOLID1, 0x20, 0);
    setSprite(1, 20, SOLID2, 0x00, 8);
    uint32_t line[256] = {};
    comp.renderSpritesAtLine(20, 1, line);
    EXPECT_EQ(line[0], entryColour(spriteEntry(0, 1)));
    EXPECT_EQ(line[8], 0u);
    comp.renderSpritesAtLine(20, 0, line);
    EXPECT_EQ(line[8], entryColour(spriteEntry(0, 2)));
    EXPECT_EQ(line[16], 0u);

    uint32_t bg[256] = {};
    setTile(1, 0, 2, DIAGONAL);
    comp.renderNametableAtLine(20, 1, 100, 0, bg);  // table 1 placed at (100, 0): line 20 is its row 20
    EXPECT_EQ(bg[100 + 4], entryColour(bgEntry(0, 3)));
    EXPECT_EQ(bg[100 + 3], entryColour(bgEntry(0, 2)));
    EXPECT_EQ(bg[99], 0u);
    EXPECT_EQ(bg[108], 0u);
    comp.renderNametableAtLine(20, 1, 100, 21, bg);  // placed below the line: nothing
    comp.renderNametableAtLine(20, 1, 256, 0, bg);   // right of the screen: nothing
    comp.renderNametableAtLine(20, 1, -256, 0, bg);  // left of the screen: nothing
    EXPECT_EQ(bg[0], 0u);
    comp.renderNametableAtLine(20, 1, -248, 0, bg);  // only column 31 shows, at 0-7
    EXPECT_EQ(bg[0], 0u);
    setTile(1, 31, 2, SOLID1);
    comp.renderNametableAtLine(20, 1, -248, 0, bg);
    EXPECT_EQ(bg[0], entryColour(bgEntry(0, 1)));
    EXPECT_EQ(bg[7], entryColour(bgEntry(0, 1)));

    uint32_t whole[256] = {};
    ppu.CTRLwrite(0x01);
    comp.renderBackgroundAtLine(20, whole);
    EXPECT_EQ(whole[4], entryColour(bgEntry(0, 3)));
}

TEST_F(CompositeFixture, WithoutACartridgeOnlyTheBackdropShows) {
    fillTable(0, SOLID1, 0x00);
    setSprite(0, 0, SOLID1, 0x00, 0);
    comp.disconnectCart();
    comp.renderScanline(0);
    for (int x = 0; x < 256; x++) ASSERT_EQ(pixel(x, 0), entryColour(0)) << x;
}

TEST_F(CompositeFixture, DrawnByThePpuAsEachLineEnds) {
    ppu.connectComposite(&comp);
    fillTable(0, SOLID1, 0x00);
    // Half-way down the frame a colour changes: the rows already drawn keep theirs.
    for (int line = 0; line < 120; line++) ppu.step(341);
    ppu.writePalette(0x3F01, 0x30);
    for (int line = 120; line < 262; line++) ppu.step(341);
    EXPECT_EQ(pixel(0, 119), entryColour(bgEntry(0, 1)));
    EXPECT_EQ(pixel(0, 120), 0xFFFCFCFCu);
}

// A row is drawn again only when something it shows has changed since it
// was drawn; each change here touches one thing the row shows.
TEST_F(CompositeFixture, ARowDrawnAgainShowsEveryChangeSince) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        int x;
        uint32_t expected;
    };
    // Line 8: tile (1,1) SOLID1 in palette 0 at x 8-15, sprite 0 (HALVES,
    // palette 0, in front) at x 40.
    const Case cases[] = {
        {"pattern row rewritten", [](Scene& f) { f.setRow(0x0000, SOLID1, 0, 0x00, 0xFF); }, 8,
         entryColour(bgEntry(0, 2))},
        {"nametable byte", [](Scene& f) { f.setTile(0, 1, 1, DIAGONAL); }, 8, entryColour(bgEntry(0, 3))},
        {"attribute byte", [](Scene& f) { f.ppu.writeNametable(0x23C0, 0x01); }, 8,
         entryColour(bgEntry(1, 1))},
        {"palette entry", [](Scene& f) { f.ppu.writePalette(0x3F01, 0x30); }, 8, 0xFFFCFCFCu},
        {"sprite moved", [](Scene& f) { f.setSprite(0, 8, HALVES, 0x00, 48); }, 48,
         entryColour(spriteEntry(0, 1))},
        {"sprite moved off the line", [](Scene& f) { f.setSprite(0, 100, HALVES, 0x00, 40); }, 40,
         entryColour(0)},
        {"sprite pattern table",
         [](Scene& f) {
             f.setRow(0x1000, HALVES, 0, 0x00, 0xFF);
             f.ppu.CTRLwrite(0x08);
         },
         40, entryColour(spriteEntry(0, 2))},
        {"fine scroll", [](Scene& f) { f.setScroll(1, 0); }, 7, entryColour(bgEntry(0, 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene f;
        f.setRow(0x0000, SOLID1, 0, 0xFF, 0x00);
        f.setTile(0, 1, 1, SOLID1);
        f.setSprite(0, 8, HALVES, 0x00, 40);
        f.comp.renderScanline(8);
        ASSERT_EQ(f.pixel(8, 8), entryColour(bgEntry(0, 1)));
        ASSERT_EQ(f.pixel(40, 8), entryColour(spriteEntry(0, 1)));
        c.change(f);
        f.comp.renderScanline(8);
        EXPECT_EQ(f.pixel(c.x, 8), c.expected);
    }
}

// A row whose sprites alone changed is mended rather than drawn whole:
// after each move it matches the row as a renderer that never drew it
// before draws it.
TEST_F(CompositeFixture, ARowWhoseSpritesAloneChangedMatchesOneDrawnWhole) {
    struct Sprite {
        uint8_t y, tile, attr, x;
    };
    Sprite sprites[4] = {
        {8, HALVES, 0x00, 40},  // in front
        {8, SOLID2, 0x21, 20},  // behind, over transparent background
        {100, EMPTY, 0, 0},     // off the line
        {100, EMPTY, 0, 0},
    };
    struct Change {
        int index;
        Sprite sprite;
    };
    struct Move {
        const char* name;
        std::vector<Change> changes;
    };
    const Move moves[] = {
        {"behind sprite half under an opaque tile", {{1, {8, SOLID2, 0x21, 12}}}},
        {"front sprite over sprite 0", {{2, {8, SOLID1, 0x02, 44}}}},
        {"and off the line again", {{2, {100, SOLID1, 0x02, 44}}}},
        {"sprite 0 flipped at the right edge", {{0, {8, HALVES, 0x40, 250}}}},
        {"behind sprite straddling the left tiles", {{3, {8, DIAGONAL, 0x23, 3}}}},
        {"behind sprite to the front at the left edge", {{1, {8, SOLID2, 0x01, 0}}}},
        {"two at once, both behind", {{0, {8, HALVES, 0x20, 60}}, {3, {8, SOLID1, 0x20, 58}}}},
    };
    const auto setUp = [&](Scene& s) {
        s.setTile(0, 1, 1, SOLID1);
        s.setTile(0, 5, 1, HALVES);
        s.setTile(0, 7, 1, DIAGONAL);
        s.setScroll(3, 0);
        for (int i = 0; i < 4; i++)
            s.setSprite(i, sprites[i].y, sprites[i].tile, sprites[i].attr, sprites[i].x);
    };
    Scene mended;
    setUp(mended);
    mended.comp.renderScanline(8);
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        for (const Change& c : m.changes) sprites[c.index] = c.sprite;
        for (int i = 0; i < 4; i++)
            mended.setSprite(i, sprites[i].y, sprites[i].tile, sprites[i].attr, sprites[i].x);
        mended.comp.renderScanline(8);
        Scene whole;
        setUp(whole);
        whole.comp.renderScanline(8);
        EXPECT_EQ(mended.row(8), whole.row(8));
    }
}

// A row of background alone whose horizontal scroll alone changed is moved
// over and only the part that came in is drawn: after each scroll it
// matches the row as a renderer that never drew it before draws it.
TEST_F(CompositeFixture, ARowScrolledSidewaysMatchesOneDrawnWhole) {
    const auto setUp = [](Scene& s) {
        s.cart.mirroring = VERTICAL;
        s.fillTable(0, HALVES, 0xE4);
        s.fillTable(1, DIAGONAL, 0x1B);
        for (int col = 0; col < 32; col += 3) s.setTile(0, col, 1, SOLID2);
        for (int col = 1; col < 32; col += 5) s.setTile(1, col, 1, SOLID1);
    };
    // Scroll x with PPUCTRL's base-table bit 0: steps both ways, within a
    // tile, across tables, by more than a screen, round the plane's edge.
    const int planeXs[] = {0, 1, 8, 15, 3, 255, 256, 300, 40, 511, 2, 200, 456};
    Scene scrolled;
    setUp(scrolled);
    for (int x : planeXs) {
        SCOPED_TRACE(x);
        scrolled.ppu.CTRLwrite(static_cast<uint8_t>(x >> 8));
        scrolled.setScroll(static_cast<uint8_t>(x), 0);
        scrolled.comp.renderScanline(8);
        Scene whole;
        setUp(whole);
        whole.ppu.CTRLwrite(static_cast<uint8_t>(x >> 8));
        whole.setScroll(static_cast<uint8_t>(x), 0);
        whole.comp.renderScanline(8);
        EXPECT_EQ(scrolled.row(8), whole.row(8));
    }
}

// The colours of a background palette are made again when its own entries
// or the backdrop change, and only then.
TEST_F(CompositeFixture, PaletteChangesReachTheTilesInThatPalette) {
    fillTable(0, HALVES, 0x55);  // palette 1 everywhere; columns 4-6 transparent
    const auto expectColours = [&](uint32_t colour1, uint32_t backdrop) {
        comp.renderScanline(0);
        EXPECT_EQ(pixel(0, 0), colour1);
        EXPECT_EQ(pixel(4, 0), backdrop);
    };
    expectColours(entryColour(bgEntry(1, 1)), entryColour(0));
    ppu.writePalette(0x3F01, 0x30);  // palette 0: no tile uses it
    expectColours(entryColour(bgEntry(1, 1)), entryColour(0));
    ppu.writePalette(0x3F00, 0x21);
    expectColours(entryColour(bgEntry(1, 1)), defaultARGBpal[0x21]);
    ppu.writePalette(0x3F05, 0x2A);
    expectColours(defaultARGBpal[0x2A], defaultARGBpal[0x21]);
    ppu.writePalette(0x3F10, 0x0F);  // $3F10 is the backdrop too
    expectColours(defaultARGBpal[0x2A], defaultARGBpal[0x0F]);
}

TEST_F(CompositeFixture, ARowDrawnAgainFollowsAMirroringChange) {
    fillTable(0, SOLID1, 0x00);
    ppu.CTRLwrite(0x01);  // table 1: blank while each table is its own
    comp.renderScanline(8);
    EXPECT_EQ(pixel(8, 8), entryColour(0));
    cart.mirroring = HORIZONTAL;  // table 1 is table 0 again
    comp.renderScanline(8);
    EXPECT_EQ(pixel(8, 8), entryColour(bgEntry(0, 1)));
}
