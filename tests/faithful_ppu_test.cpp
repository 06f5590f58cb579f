// The faithful picture unit driven directly: its registers, its timing to
// the dot, sprites, the picture and saved states.
#include "faithful/faithful_ppu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "palettes.h"
#include "states/state_format.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr int LINE_DOTS = 341;
constexpr uint8_t SHOW_ALL = 0x1E;  // background and sprites, left columns too

struct FaithfulPpuTest : ::testing::Test {
    // Pattern RAM (no pattern bank) and vertical mirroring.
    std::vector<uint8_t> image = inesImage(1, 0, 0x01);
    Cart cart{image.data(), image.size(), "faithful.nes"};
    FaithfulPpu ppu;

    FaithfulPpuTest() {
        ppu.connectCart(&cart);
        ppu.powerOn();
        goTo(0, 0);  // past the warm-up window: line 0 of the second frame
    }

    // Runs to the next time (after now) the unit stands at line l, dot d.
    void goTo(int l, int d) {
        int64_t distance = (l - ppu.line()) * LINE_DOTS + (d - ppu.dot());
        if (distance <= 0) distance += 262 * LINE_DOTS;
        if (distance > 2) ppu.runTo(ppu.now() + static_cast<uint64_t>(distance - 2));
        do {
            ppu.runTo(ppu.now() + 1);
        } while (ppu.line() != l || ppu.dot() != d);
    }

    void write(unsigned reg, uint8_t value) { ppu.writeRegister(reg, value); }
    uint8_t read(unsigned reg) { return ppu.readRegister(reg); }
    void setAddress(uint16_t addr) {
        read(2);
        write(6, static_cast<uint8_t>(addr >> 8));
        write(6, static_cast<uint8_t>(addr));
    }
    void poke(uint16_t addr, uint8_t value) {
        setAddress(addr);
        write(7, value);
    }
    // A tile of one colour (pattern value 1-3) in pattern table 0 or 1.
    void solidTile(uint16_t table, unsigned tile, unsigned pattern) {
        setAddress(static_cast<uint16_t>(table + tile * 16));
        for (int row = 0; row < 8; row++) write(7, (pattern & 1) ? 0xFF : 0x00);
        for (int row = 0; row < 8; row++) write(7, (pattern & 2) ? 0xFF : 0x00);
    }
    void sprite(unsigned number, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        write(3, static_cast<uint8_t>(number * 4));
        for (uint8_t byte : {y, tile, attr, x}) write(4, byte);
    }
    // Scroll 0 in table 0, then a whole frame drawn with this PPUMASK.
    void showFrame(uint8_t mask, uint8_t ctrl = 0) {
        write(0, ctrl);
        read(2);
        write(5, 0);
        write(5, 0);
        write(1, mask);
        goTo(0, 0);
        ppu.runTo(ppu.nextFrameEnd());
    }
    uint32_t pixel(int px, int py) const { return ppu.picture()[py * 256 + px]; }
    static uint32_t colour(unsigned index) { return defaultARGBpal[index]; }

    // The scene of the picture tests: every sprite hidden (Y = $FF), tiles
    // of one colour in both pattern tables and four palettes' colours.
    static constexpr uint8_t BACKDROP = 0x0F, RED = 0x16, GREEN = 0x2A, BLUE = 0x12, ORANGE = 0x27,
                             WHITE = 0x30;
    void scene() {
        write(3, 0);
        for (int i = 0; i < 256; i++) write(4, 0xFF);
        solidTile(0x0000, 1, 1);
        solidTile(0x0000, 2, 1);
        solidTile(0x0000, 3, 2);
        solidTile(0x1000, 2, 3);
        solidTile(0x1000, 3, 3);
        poke(0x3F00, BACKDROP);
        poke(0x3F01, RED);
        poke(0x3F11, GREEN);
        poke(0x3F12, BLUE);
        poke(0x3F13, ORANGE);
        poke(0x3F15, WHITE);
    }
    // Background tile `tile` at column, row of table 0.
    void tileAt(int column, int row, uint8_t tile = 1) {
        poke(static_cast<uint16_t>(0x2000 + row * 32 + column), tile);
    }
};

// ---- The scroll registers ----

struct Write {
    unsigned reg;  // 2 is a read of $2002
    uint8_t value;
};
struct ScrollCase {
    const char* what;
    std::vector<Write> writes;
    uint16_t t, v;
    uint8_t x;
    bool w;
};

TEST_F(FaithfulPpuTest, ScrollRegistersFollowTheWritesOfEachPort) {
    const ScrollCase cases[] = {
        {"$2000 sets the table bits of t", {{0, 0x03}}, 0x0C00, 0x0000, 0, false},
        {"$2005 first write: coarse X and fine x", {{5, 0x7D}}, 0x000F, 0x0000, 5, true},
        {"$2005 pair: then fine and coarse Y", {{5, 0x7D}, {5, 0x5E}}, 0x616F, 0x0000, 5, false},
        {"$2006 first write clears bit 14", {{5, 0x00}, {5, 0xFF}, {6, 0x3F}}, 0x3FE0, 0x0000, 0, true},
        {"$2006 pair copies t to v", {{6, 0x23}, {6, 0x45}}, 0x2345, 0x2345, 0, false},
        {"$2006 high byte keeps 6 bits", {{6, 0xFF}, {6, 0x00}}, 0x3F00, 0x3F00, 0, false},
        {"a $2002 read resets the toggle", {{5, 0x08}, {2, 0}, {5, 0x10}}, 0x0002, 0x0000, 0, true},
        {"$2005 and $2006 share the toggle", {{5, 0x00}, {6, 0x21}}, 0x0021, 0x0021, 0, false},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.what);
        ppu.powerOn();
        goTo(0, 0);
        for (const Write& step : c.writes) {
            if (step.reg == 2) {
                read(2);
            } else {
                write(step.reg, step.value);
            }
        }
        EXPECT_EQ(ppu.scrollTemporary(), c.t);
        EXPECT_EQ(ppu.scrollAddress(), c.v);
        EXPECT_EQ(ppu.fineX(), c.x);
        EXPECT_EQ(ppu.writeToggle(), c.w);
    }
}

// ---- Vertical blank and the NMI ----

TEST_F(FaithfulPpuTest, VerticalBlankFlagIsSetAndClearedAtDotOne) {
    struct Case {
        int line, dot;
        bool set;
    } const cases[] = {
        {240, 340, false}, {241, 1, false}, {241, 2, true}, {260, 340, true}, {261, 1, true}, {261, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " dot " << c.dot);
        goTo(c.line, c.dot);
        EXPECT_EQ((ppu.peekRegister(2) & 0x80) != 0, c.set);
    }
}

// A read of $2002 against the flag's dot: just before it the flag reads
// clear and is not set that frame; at its dot and the next it reads set and
// the frame's NMI does not come.
TEST_F(FaithfulPpuTest, StatusReadRacesTheVerticalBlankFlag) {
    struct Case {
        int dot;  // of line 241, where the unit stands at the read
        bool readsSet, flagAfter, nmi;
    } const cases[] = {
        {0, false, true, true},  {1, false, false, false}, {2, true, false, false},
        {3, true, false, false}, {4, true, false, true},   {10, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read at dot " << c.dot);
        write(0, 0x80);
        goTo(241, c.dot);
        const bool risen = ppu.nmiOutput();
        EXPECT_EQ((read(2) & 0x80) != 0, c.readsSet);
        goTo(241, 20);
        const bool risesLater = ppu.nextNmiRise() < ppu.now() + 20 * LINE_DOTS;
        EXPECT_EQ(risen || risesLater || ppu.nmiOutput(), c.nmi);
        EXPECT_EQ((ppu.peekRegister(2) & 0x80) != 0, c.flagAfter);
        goTo(0, 0);
    }
}

TEST_F(FaithfulPpuTest, NmiOutputFollowsTheFlagAndPpuctrl) {
    EXPECT_EQ(ppu.nextNmiRise(), FaithfulPpu::NEVER);  // PPUCTRL bit 7 clear
    write(0, 0x80);
    goTo(100, 0);
    const uint64_t rise = ppu.nextNmiRise();
    ppu.runTo(rise - 1);
    EXPECT_FALSE(ppu.nmiOutput());
    ppu.runTo(rise);
    EXPECT_TRUE(ppu.nmiOutput());
    EXPECT_EQ(ppu.line(), 241);
    EXPECT_EQ(ppu.dot(), 4);
    EXPECT_EQ(ppu.nextNmiRise(), ppu.now());

    // Off and on again in the blank: a second rise at once.
    goTo(250, 0);
    write(0, 0x00);
    EXPECT_FALSE(ppu.nmiOutput());
    write(0, 0x80);
    EXPECT_TRUE(ppu.nmiOutput());
    EXPECT_EQ(ppu.nextNmiRise(), ppu.now());
    // Enabled on the flag's last dot it still rises; after the clear not.
    for (const int dot : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "enabled at line 261, dot " << dot);
        goTo(261, dot);
        write(0, 0x00);
        write(0, 0x80);
        EXPECT_EQ(ppu.nmiOutput(), dot == 1);
        EXPECT_EQ(ppu.nextNmiRise() == ppu.now(), dot == 1);
        if (dot == 2) {
            EXPECT_GT(ppu.nextNmiRise(), ppu.now() + 200 * LINE_DOTS);  // the next frame's
        }
    }
    goTo(250, 0);
    // After a $2002 read the flag is gone: the next rise is the next frame's.
    read(2);
    EXPECT_FALSE(ppu.nmiOutput());
    write(0, 0x00);
    write(0, 0x80);
    EXPECT_FALSE(ppu.nmiOutput());
    const uint64_t next = ppu.nextNmiRise();
    goTo(241, 4);
    EXPECT_EQ(ppu.now(), next);
    EXPECT_TRUE(ppu.nmiOutput());
}

TEST_F(FaithfulPpuTest, OddFramesSkipADotOnlyWithRenderingOn) {
    struct Case {
        uint8_t mask;
        bool oddFrame;
        uint64_t dots;
    } const cases[] = {
        {0x00, false, 89342}, {0x00, true, 89342}, {0x08, false, 89342},
        {0x08, true, 89341},  {0x10, true, 89341},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int{c.mask} << (c.oddFrame ? " odd" : " even"));
        write(1, c.mask);
        goTo(0, 0);
        if ((ppu.frame() & 1) != c.oddFrame) goTo(0, 0);
        const uint64_t start = ppu.now();
        goTo(0, 0);
        EXPECT_EQ(ppu.now() - start, c.dots);
        EXPECT_EQ(ppu.nextFrameEnd() - ppu.now(), 241u * LINE_DOTS);
    }
}

// The skip is decided as the unit leaves the pre-render line's dot 339.
TEST_F(FaithfulPpuTest, TheSkipFollowsRenderingAsDot339Ends) {
    struct Case {
        int dot;  // of line 261 where rendering is turned on
        bool skips;
    } const cases[] = {{300, true}, {338, true}, {339, true}, {340, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rendering on at dot " << c.dot);
        write(1, 0);
        goTo(241, 0);
        if ((ppu.frame() & 1) == 0) goTo(241, 0);
        goTo(261, c.dot);
        write(1, 0x08);
        const uint64_t at = ppu.now();
        goTo(0, 0);
        EXPECT_EQ(ppu.now() - at, static_cast<uint64_t>(LINE_DOTS - c.dot - (c.skips ? 1 : 0)));
    }
}

TEST_F(FaithfulPpuTest, WritesAreIgnoredAfterPowerAndResetUntilThePreRenderLine) {
    ppu.powerOn();
    goTo(100, 0);
    write(0, 0x80);
    write(1, 0x08);
    write(5, 0x7D);
    write(6, 0x21);
    EXPECT_EQ(ppu.nextNmiRise(), FaithfulPpu::NEVER);
    EXPECT_EQ(ppu.scrollTemporary(), 0);
    EXPECT_FALSE(ppu.writeToggle());
    write(3, 0x10);  // OAMADDR and OAMDATA are not held
    write(4, 0x42);
    EXPECT_EQ(ppu.getOAM().raw[0x10], 0x42);
    goTo(261, 0);
    write(0, 0x80);
    EXPECT_NE(ppu.nextNmiRise(), FaithfulPpu::NEVER);

    goTo(10, 0);
    write(1, 0x08);
    write(5, 0x10);
    ppu.reset();
    EXPECT_FALSE(ppu.writeToggle());
    EXPECT_EQ(ppu.nextNmiRise(), FaithfulPpu::NEVER);  // PPUCTRL cleared
    write(0, 0x80);
    EXPECT_EQ(ppu.nextNmiRise(), FaithfulPpu::NEVER);
    goTo(261, 0);
    write(0, 0x80);
    EXPECT_NE(ppu.nextNmiRise(), FaithfulPpu::NEVER);
}

// ---- The I/O latch, $2004 and $2007 ----

TEST_F(FaithfulPpuTest, WriteOnlyRegistersAndStatusReadTheDecayingLatch) {
    write(3, 0xA5);
    for (unsigned reg : {0u, 1u, 3u, 5u, 6u}) EXPECT_EQ(read(reg), 0xA5) << "register " << reg;
    EXPECT_EQ(read(0x2008 + 1), 0xA5);  // mirrors every eight bytes
    // $2002 answers bits 0-4 from the latch and refreshes bits 5-7 with its
    // status (clear here).
    EXPECT_EQ(read(2), 0x05);
    EXPECT_EQ(read(0), 0x05);
    ppu.runTo(ppu.now() + FaithfulPpu::LATCH_DECAY_DOTS - 1);
    EXPECT_EQ(read(0), 0x05);
    ppu.runTo(ppu.now() + 1);
    EXPECT_EQ(read(0), 0x00);
}

TEST_F(FaithfulPpuTest, DataPortReadsThroughTheBufferAndPaletteAtOnce) {
    poke(0x2000, 0x55);
    poke(0x2001, 0x66);
    poke(0x2F01, 0x77);
    poke(0x3F01, 0x21);
    setAddress(0x2000);
    read(7);  // the buffer's old contents
    EXPECT_EQ(read(7), 0x55);
    EXPECT_EQ(read(7), 0x66);
    // $3000-$3EFF mirror the nametables.
    setAddress(0x3000);
    read(7);
    EXPECT_EQ(read(7), 0x55);

    setAddress(0x3F01);
    write(3, 0xC0);  // the latch's top bits come with a palette read
    EXPECT_EQ(read(7), 0xC0 | 0x21);
    setAddress(0x2000);
    EXPECT_EQ(read(7), 0x77);  // the nametable byte under $3F01

    // PPUCTRL bit 2 steps the address by 32.
    write(0, 0x04);
    setAddress(0x2000);
    write(7, 0x01);
    EXPECT_EQ(ppu.scrollAddress(), 0x2020);
}

TEST_F(FaithfulPpuTest, DataPortDuringRenderingStepsCoarseXAndY) {
    write(1, 0x08);
    goTo(10, 100);
    setAddress(0x0000);
    read(7);
    EXPECT_EQ(ppu.scrollAddress(), 0x1001);
    write(7, 0);
    EXPECT_EQ(ppu.scrollAddress(), 0x2002);
}

TEST_F(FaithfulPpuTest, PaletteAddressesFoldAsTheConsoleFoldsThem) {
    struct Case {
        uint16_t written, read;
        bool same;
    } const cases[] = {
        {0x3F10, 0x3F00, true}, {0x3F14, 0x3F04, true},  {0x3F18, 0x3F08, true}, {0x3F1C, 0x3F0C, true},
        {0x3F0C, 0x3F1C, true}, {0x3F11, 0x3F01, false}, {0x3F25, 0x3F05, true}, {0x3FFF, 0x3F1F, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.written << " and " << c.read);
        poke(c.read, 0x01);
        poke(c.written, 0x2A);
        EXPECT_EQ(ppu.readVideo(c.read) == 0x2A, c.same);
        poke(c.written, 0x00);
        poke(c.read, 0x00);
    }
}

TEST_F(FaithfulPpuTest, PaletteRamHoldsTheConsolesValuesAtPowerOn) {
    EXPECT_EQ(ppu.readVideo(0x3F00), 0x09);
    EXPECT_EQ(ppu.readVideo(0x3F0B), 0x24);
    EXPECT_EQ(ppu.readVideo(0x3F1F), 0x08);
    for (uint16_t entry = 0x3F00; entry < 0x3F10; entry += 4)
        EXPECT_EQ(ppu.readVideo(entry), ppu.readVideo(entry + 0x10));
}

TEST_F(FaithfulPpuTest, NametablesMirrorAsTheCartridgeSays) {
    struct Case {
        uint8_t flags6;
        uint16_t a, b;
        bool same;
    } const cases[] = {
        {0x01, 0x2000, 0x2800, true},  {0x01, 0x2000, 0x2400, false}, {0x00, 0x2000, 0x2400, true},
        {0x00, 0x2000, 0x2800, false}, {0x08, 0x2000, 0x2C00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags6} << std::hex << " " << c.a << " " << c.b);
        std::vector<uint8_t> other = inesImage(1, 0, c.flags6);
        Cart board(other.data(), other.size(), "mirroring.nes");
        ppu.connectCart(&board);
        poke(c.b, 0x00);
        poke(c.a, 0x99);
        EXPECT_EQ(ppu.readVideo(c.b) == 0x99, c.same);
        poke(c.a, 0x00);
    }
    ppu.connectCart(&cart);
}

TEST_F(FaithfulPpuTest, OamPortReadsAndWritesAsTheConsoleDoes) {
    write(3, 0x00);
    write(4, 0x31);
    write(3, 0x02);
    write(4, 0xFF);  // an attribute byte: bits 2-4 do not exist
    write(3, 0x02);
    EXPECT_EQ(read(4), 0xE3);
    EXPECT_EQ(read(4), 0xE3);  // reads do not step OAMADDR
    write(3, 0x09);
    write(4, 0x44);

    // While rendering: $FF during dots 1-64, a write stores nothing and
    // steps OAMADDR's upper six bits, and dots 257-320 zero OAMADDR.
    write(1, 0x18);
    goTo(20, 30);
    EXPECT_EQ(read(4), 0xFF);
    goTo(20, 100);
    write(3, 0x05);
    write(4, 0x77);
    EXPECT_EQ(ppu.getOAM().raw[0x05], 0x00);
    write(1, 0x00);
    EXPECT_EQ(read(4), 0x44);  // OAMADDR went from 5 to 9
    write(1, 0x18);
    write(3, 0x09);
    goTo(20, 330);
    write(1, 0x00);
    EXPECT_EQ(read(4), 0x31);
}

// ---- Sprites ----

TEST_F(FaithfulPpuTest, ASpriteCoversTheLinesAfterItsY) {
    struct Case {
        const char* what;
        uint8_t ctrl, tile, attr;
        int lastLine;
        uint8_t top, bottom;  // colours of its first and last line
    } const cases[] = {
        {"8x8 at Y = 100: lines 101-108", 0x00, 1, 0x00, 108, GREEN, GREEN},
        {"8x8 from the table PPUCTRL bit 3 names", 0x08, 2, 0x00, 108, ORANGE, ORANGE},
        {"8x16: tile & $FE on top, tile | 1 below", 0x20, 2, 0x00, 116, GREEN, BLUE},
        {"8x16 flipped: the halves swap", 0x20, 2, 0x80, 116, BLUE, GREEN},
        {"8x16: bit 0 picks the table, not PPUCTRL", 0x08 | 0x20, 3, 0x00, 116, ORANGE, ORANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(1, 0);
        scene();
        sprite(0, 100, c.tile, c.attr, 50);
        showFrame(0x14, c.ctrl);
        EXPECT_EQ(pixel(50, 100), colour(BACKDROP));
        EXPECT_EQ(pixel(50, 101), colour(c.top));
        EXPECT_EQ(pixel(57, 101), colour(c.top));
        EXPECT_EQ(pixel(58, 101), colour(BACKDROP));
        EXPECT_EQ(pixel(50, c.lastLine), colour(c.bottom));
        EXPECT_EQ(pixel(50, c.lastLine + 1), colour(BACKDROP));
    }
}

TEST_F(FaithfulPpuTest, EightSpritesALineAndTheOverflowFlag) {
    struct Case {
        const char* what;
        int onLine;  // sprites 0.. at Y = 50, x = 20 apiece
        uint8_t ninthY, tenthY, tenthTile;
        bool overflow;
    } const cases[] = {
        {"eight: all drawn, no overflow", 8, 0xFF, 0xFF, 0xFF, false},
        {"nine: the ninth hidden, overflow", 9, 0xFF, 0xFF, 0xFF, false},
        {"eight and a ninth after a gap", 8, 50, 0xFF, 0xFF, true},
        // After eight, a sprite out of range moves the byte taken for Y on:
        // the tenth sprite's tile is read as its Y.
        {"the fault's false positive: a tile number read as Y", 8, 200, 200, 50, true},
        {"the fault's miss: a Y in range not read as Y", 8, 200, 50, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(1, 0);
        scene();
        for (int i = 0; i < c.onLine; i++)
            sprite(static_cast<unsigned>(i), 50, 1, 0, static_cast<uint8_t>(20 * i));
        sprite(static_cast<unsigned>(c.onLine), c.ninthY, 1, 0, 200);
        sprite(static_cast<unsigned>(c.onLine) + 1, c.tenthY, c.tenthTile, 0, 220);
        showFrame(0x14);
        const bool overflow = c.onLine > 8 || c.overflow;
        EXPECT_EQ((ppu.peekRegister(2) & 0x20) != 0, overflow);
        for (int i = 0; i < 8; i++) EXPECT_EQ(pixel(20 * i, 51), colour(GREEN)) << "sprite " << i;
        EXPECT_EQ(pixel(20 * 8, 51), colour(BACKDROP));  // never more than eight
    }
}

// At each x the first opaque sprite in OAM order is the sprite pixel, its
// priority bit then decides against the background: a lower behind sprite
// hides a higher front one where the background is opaque.
TEST_F(FaithfulPpuTest, SpritePriorityAndTheBehindBackgroundQuirk) {
    struct Case {
        const char* what;
        uint8_t attr0, attr1;
        uint8_t overBackground, overBackdrop;
    } const cases[] = {
        {"both in front: sprite 0", 0x00, 0x01, GREEN, GREEN},
        {"sprite 0 behind masks sprite 1", 0x20, 0x01, RED, GREEN},
        {"sprite 1 behind under sprite 0", 0x00, 0x21, GREEN, GREEN},
        {"both behind", 0x20, 0x21, RED, GREEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(1, 0);
        scene();
        tileAt(5, 12);  // x 40-47, lines 96-103
        sprite(0, 95, 1, c.attr0, 36);
        sprite(1, 95, 1, c.attr1, 36);
        showFrame(SHOW_ALL);
        EXPECT_EQ(pixel(42, 100), colour(c.overBackground));
        EXPECT_EQ(pixel(37, 100), colour(c.overBackdrop));
        EXPECT_EQ(pixel(46, 100), colour(RED));  // sprites end at 43
    }
}

TEST_F(FaithfulPpuTest, SpriteZeroHitFollowsEveryRule) {
    struct Case {
        const char* what;
        uint8_t mask, attr, x;
        int column;  // of the background tile under it, on row 12
        bool hit;
    } const cases[] = {
        {"opaque over opaque", SHOW_ALL, 0x00, 40, 5, true},
        {"behind the background too", SHOW_ALL, 0x20, 40, 5, true},
        {"over the backdrop: none", SHOW_ALL, 0x00, 40, 9, false},
        {"background off", 0x14, 0x00, 40, 5, false},
        {"sprites off", 0x0A, 0x00, 40, 5, false},
        {"left columns shown", SHOW_ALL, 0x00, 0, 0, true},
        {"sprites clipped on the left", 0x1A, 0x00, 0, 0, false},
        {"background clipped on the left", 0x1C, 0x00, 0, 0, false},
        {"only at x = 255: none", SHOW_ALL, 0x00, 255, 31, false},
        {"x = 254", SHOW_ALL, 0x00, 254, 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(1, 0);
        scene();
        for (int column = 0; column < 32; column++) tileAt(column, 12, 0);
        tileAt(c.column, 12);
        sprite(0, 95, 1, c.attr, c.x);
        showFrame(c.mask);
        EXPECT_EQ((ppu.peekRegister(2) & 0x40) != 0, c.hit);
    }
}

TEST_F(FaithfulPpuTest, SpriteZeroHitComesAtThePixelsDot) {
    scene();
    tileAt(5, 12);
    sprite(0, 95, 1, 0, 40);
    showFrame(SHOW_ALL);
    goTo(96, 41);  // the pixel x = 40 is drawn at dot 41
    EXPECT_EQ(ppu.peekRegister(2) & 0x40, 0);
    ppu.runTo(ppu.now() + 1);
    EXPECT_EQ(ppu.peekRegister(2) & 0x40, 0x40);
    goTo(261, 1);
    EXPECT_EQ(ppu.peekRegister(2) & 0x40, 0x40);
    ppu.runTo(ppu.now() + 1);
    EXPECT_EQ(ppu.peekRegister(2) & 0x40, 0);
}

// ---- PPUMASK and colours ----

TEST_F(FaithfulPpuTest, RenderingOffShowsTheBackdropOrThePaletteEntryVPointsAt) {
    scene();
    tileAt(5, 12);
    sprite(0, 95, 1, 0, 100);
    struct Case {
        uint16_t v;
        uint8_t shown;
    } const cases[] = {
        {0x2000, BACKDROP}, {0x23C0, BACKDROP}, {0x3F01, RED}, {0x3F13, ORANGE}, {0x3F31, GREEN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.v);
        setAddress(c.v);
        goTo(0, 0);
        ppu.runTo(ppu.nextFrameEnd());
        for (int py : {0, 100, 239})
            for (int px : {0, 44, 104, 255}) EXPECT_EQ(pixel(px, py), colour(c.shown));
    }
}

TEST_F(FaithfulPpuTest, LeftColumnsClipTheBackground) {
    scene();
    tileAt(0, 12);
    showFrame(SHOW_ALL);
    EXPECT_EQ(pixel(3, 100), colour(RED));
    showFrame(0x1C);
    EXPECT_EQ(pixel(3, 100), colour(BACKDROP));
    EXPECT_EQ(pixel(8, 100), colour(BACKDROP));
}

TEST_F(FaithfulPpuTest, APatternWrittenShowsInTheNextFrame) {
    scene();
    tileAt(5, 12);
    showFrame(0x0A);
    EXPECT_EQ(pixel(40, 96), colour(RED));
    write(1, 0);
    solidTile(0x0000, 1, 2);  // tile 1 now uses entry 2
    poke(0x3F02, ORANGE);
    showFrame(0x0A);
    EXPECT_EQ(pixel(40, 96), colour(ORANGE));
}

TEST_F(FaithfulPpuTest, GreyscaleAndEmphasisChangeTheColours) {
    struct Case {
        uint8_t mask, entry;
        uint32_t argb;
    } const cases[] = {
        {0x00, 0x16, 0xFFD82800}, {0x01, 0x16, 0xFFBCBCBC},  // greyscale: the index AND $30
        {0x20, 0x30, 0xFFFCCECE},                            // red: green and blue x 0.816
        {0x40, 0x30, 0xFFCEFCCE}, {0x80, 0x30, 0xFFCECEFC}, {0x60, 0x30, 0xFFCECEA8},  // blue darkened twice
        {0xE0, 0x30, 0xFFA8A8A8}, {0x21, 0x3D, 0xFFFCCECE},  // greyscale first, then emphasis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int{c.mask} << " entry " << int{c.entry});
        poke(0x3F00, c.entry);
        setAddress(0x2000);
        write(1, c.mask);
        goTo(0, 0);
        ppu.runTo(ppu.nextFrameEnd());
        EXPECT_EQ(pixel(128, 120), c.argb);
    }
}

// ---- Scrolling ----

TEST_F(FaithfulPpuTest, ADataPortAddressPairMovesTheScrollMidFrame) {
    scene();
    for (int column = 0; column < 32; column++) tileAt(column, 20);  // lines 160-167
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "v set to row 20 at line 100" : "no write");
        showFrame(0x0A);
        if (moved) {
            // v = $0280: fine Y 0, table 0, coarse Y 20, coarse X 0 (as a
            // scroll, not the address $2280, whose bit 13 is fine Y 2).
            goTo(100, 260);
            write(6, 0x02);
            write(6, 0x80);
            ppu.runTo(ppu.nextFrameEnd());
        }
        EXPECT_EQ(pixel(0, 100), colour(BACKDROP));
        EXPECT_EQ(pixel(17, 101), colour(moved ? RED : BACKDROP));
        EXPECT_EQ(pixel(255, 108), colour(moved ? RED : BACKDROP));
        EXPECT_EQ(pixel(3, 109), colour(BACKDROP));
        EXPECT_EQ(pixel(3, 160), colour(moved ? BACKDROP : RED));
    }
}

TEST_F(FaithfulPpuTest, FineAndCoarseScrollShiftTheBackground) {
    scene();
    tileAt(5, 12);  // x 40-47, lines 96-103
    write(0, 0);
    read(2);
    write(5, 3);  // three pixels left
    write(5, 2);  // two lines up
    write(1, 0x0A);
    goTo(0, 0);
    ppu.runTo(ppu.nextFrameEnd());
    EXPECT_EQ(pixel(36, 94), colour(BACKDROP));
    EXPECT_EQ(pixel(37, 94), colour(RED));
    EXPECT_EQ(pixel(44, 101), colour(RED));
    EXPECT_EQ(pixel(45, 101), colour(BACKDROP));
    EXPECT_EQ(pixel(40, 102), colour(BACKDROP));
}

// ---- Catching up ----

// However the machine slices time (a whole frame at once, or a few dots at
// a time as the CPU's accesses come), the unit ends in the same state with
// the same picture: the stretches it takes at once are exact.
TEST_F(FaithfulPpuTest, RunningInPiecesMatchesRunningAtOnce) {
    scene();
    for (int row = 0; row < 30; row++)
        for (int column = 0; column < 32; column++)
            if ((row * 7 + column * 3) % 5 < 2)
                tileAt(column, row, static_cast<uint8_t>(1 + (row + column) % 3));
    for (uint16_t attr = 0x23C0; attr < 0x2400; attr++) poke(attr, static_cast<uint8_t>(attr * 37));
    for (unsigned i = 0; i < 64; i++)
        sprite(i, static_cast<uint8_t>(20 + (i * 13) % 200), static_cast<uint8_t>(1 + i % 3),
               static_cast<uint8_t>(i * 0x21), static_cast<uint8_t>(i * 29));
    write(0, 0x80);
    read(2);
    write(5, 0x0D);
    write(5, 0x00);
    write(1, SHOW_ALL);
    goTo(0, 0);
    struct Event {
        int line, dot;
        unsigned reg;
        uint8_t value;
    } const events[] = {
        {30, 100, 1, 0x1F},    {30, 180, 1, SHOW_ALL}, {60, 20, 5, 0x33},  {60, 30, 5, 0x10},
        {90, 250, 6, 0x01},    {90, 260, 6, 0x08},     {120, 77, 7, 0x00}, {150, 3, 1, 0x3E},
        {150, 333, 1, 0x1A},   {180, 256, 0, 0xA8},    {200, 64, 4, 0x00}, {239, 300, 1, 0x00},
        {250, 0, 1, SHOW_ALL},
    };
    const FaithfulPpu start = ppu;
    std::vector<std::vector<uint8_t>> states;
    std::vector<std::vector<uint32_t>> pictures;
    for (const uint64_t piece :
         {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{7}, uint64_t{13}, uint64_t{500}}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece << " dots");
        ppu = start;
        const uint64_t begin = ppu.now();
        for (int frame = 0; frame < 2; frame++) {
            for (const Event& e : events) {
                const uint64_t at = begin + static_cast<uint64_t>(frame) * 89342 + e.line * LINE_DOTS + e.dot;
                while (ppu.now() < at) ppu.runTo(piece ? std::min(at, ppu.now() + piece) : at);
                write(e.reg, e.value);
            }
        }
        ppu.runTo(ppu.nextFrameEnd());
        std::vector<uint8_t> saved;
        {
            StateWriter writer(saved, 0);
            writer.beginSection(StateFormat::PPU, FaithfulPpu::STATE_VERSION);
            ppu.saveState(writer);
            writer.endSection();
        }
        states.push_back(saved);
        pictures.emplace_back(ppu.picture(), ppu.picture() + 256 * 240);
        EXPECT_EQ(states.back(), states.front());
        EXPECT_EQ(pictures.back(), pictures.front());
    }
}

// ---- Saved states ----

TEST_F(FaithfulPpuTest, AStateTakenMidLineRestoresExactly) {
    scene();
    tileAt(5, 12);
    for (int i = 0; i < 10; i++)
        sprite(static_cast<unsigned>(i), 95, 1, 0, static_cast<uint8_t>(10 + 20 * i));
    write(0, 0x80);
    showFrame(SHOW_ALL, 0x80);
    goTo(100, 123);
    write(5, 0x10);  // a toggle half-way
    std::vector<uint8_t> saved;
    {
        StateWriter writer(saved, 0);
        writer.beginSection(StateFormat::PPU, FaithfulPpu::STATE_VERSION);
        ppu.saveState(writer);
        writer.endSection();
    }
    write(5, 0x20);
    ppu.runTo(ppu.now() + 2 * 89342);
    const std::vector<uint32_t> picture(ppu.picture(), ppu.picture() + 256 * 240);
    const uint64_t end = ppu.now();

    FaithfulPpu restored;
    restored.connectCart(&cart);
    StateReader reader(saved.data(), saved.size());
    ASSERT_TRUE(reader.wellFormed());
    for (const StateReader::Pass pass : {StateReader::CHECK, StateReader::APPLY}) {
        reader.start(pass);
        ASSERT_TRUE(reader.beginSection(StateFormat::PPU, FaithfulPpu::STATE_VERSION));
        restored.loadState(reader);
        reader.endSection();
        reader.endState();
        ASSERT_TRUE(reader.ok());
    }
    EXPECT_EQ(restored.line(), 100);
    EXPECT_EQ(restored.dot(), 123);
    EXPECT_TRUE(restored.writeToggle());
    restored.writeRegister(5, 0x20);
    restored.runTo(end);
    EXPECT_EQ(restored.scrollAddress(), ppu.scrollAddress());
    EXPECT_EQ(restored.nextNmiRise(), ppu.nextNmiRise());
    for (unsigned reg = 0; reg < 8; reg++) EXPECT_EQ(restored.peekRegister(reg), ppu.peekRegister(reg));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), restored.picture()));
}

}  // namespace
