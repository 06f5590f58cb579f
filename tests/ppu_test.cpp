#include "ppu.h"

#include <gtest/gtest.h>

#include "composite.h"
#include "cpu.h"
#include "machine/timing.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr int DOTS_PER_FRAME = 262 * 341;
constexpr int DOTS_TO_VBLANK = 241 * 341;

// A one-bank image with no pattern bank: the board gives pattern RAM, so
// tests write the tiles they need. Each test gets its own file.
std::string chrRamImage() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return writeTempFile("ppu_" + test + ".nes", inesImage(1, 0));
}

struct PpuFixture : ::testing::Test {
    Cart cart{chrRamImage()};
    PPU ppu;

    PpuFixture() { ppu.connectCart(&cart); }

    void setAddress(uint16_t addr) {
        ppu.STATread();
        ppu.ADDRwrite(static_cast<uint8_t>(addr >> 8));
        ppu.ADDRwrite(static_cast<uint8_t>(addr));
    }
    uint8_t readAt(uint16_t addr) {
        setAddress(addr);
        return ppu.read();
    }
    void writeAt(uint16_t addr, uint8_t value) {
        setAddress(addr);
        ppu.write(value);
    }
    void setSprite(int index, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        ppu.OAMADDRwrite(static_cast<uint8_t>(index * 4));
        for (uint8_t b : {y, tile, attr, x}) ppu.OAMDATAwrite(b);
    }
    // Steps one whole line at a time until `line` has ended.
    void runThroughLine(int line) {
        while (ppu.getScanline() <= line) ppu.step(341);
    }
};

}  // namespace

// ---- Memories ----

TEST_F(PpuFixture, StartsClear) {
    EXPECT_EQ(ppu.STATread(), 0);
    ppu.SCRLwrite(7);  // w starts true: the first write is x
    EXPECT_EQ(ppu.SCRLget().x, 7);
    EXPECT_EQ(ppu.SCRLget().y, 0);
    EXPECT_EQ(ppu.ADDRget().value, 0);
    for (int i = 0; i < 256; i++) EXPECT_EQ(ppu.getOAM().raw[i], 0);
    for (int i = 0; i < 32; i++) EXPECT_EQ(ppu.paletteEntry(i), 0);
    for (int t = 0; t < 4; t++)
        for (int i = 0; i < 1024; i++) ASSERT_EQ(ppu.nametableMemory(t)[i], 0) << t << " " << i;
    EXPECT_EQ(ppu.getScanline(), 0);
    EXPECT_EQ(ppu.getDot(), 0);
    EXPECT_EQ(ppu.getFrame(), 0);
}

TEST_F(PpuFixture, NametablesFollowTheCartridgeMirroring) {
    struct Case {
        MirroringType mirroring;
        int physical[4];  // physical table behind $2000, $2400, $2800, $2C00
    };
    const Case cases[] = {
        {HORIZONTAL, {0, 0, 2, 2}},
        {VERTICAL, {0, 1, 0, 1}},
        {FOUR_SCREEN, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirroring);
        PPU fresh;
        cart.mirroring = c.mirroring;
        fresh.connectCart(&cart);
        // Logical table t gets value t + 1; a shared physical table keeps the last write.
        for (int t = 0; t < 4; t++) fresh.writeNametable(static_cast<uint16_t>(0x2005 + t * 0x400), t + 1);
        for (int t = 0; t < 4; t++) {
            int expected = 0;
            for (int u = 0; u < 4; u++)
                if (c.physical[u] == c.physical[t]) expected = u + 1;
            EXPECT_EQ(fresh.readNametable(static_cast<uint16_t>(0x2005 + t * 0x400)), expected) << t;
        }
        // Seen through four separate tables, each write sits in its physical table.
        cart.mirroring = FOUR_SCREEN;
        for (int p = 0; p < 4; p++) {
            int expected = 0;
            for (int u = 0; u < 4; u++)
                if (c.physical[u] == p) expected = u + 1;
            EXPECT_EQ(fresh.readNametable(static_cast<uint16_t>(0x2005 + p * 0x400)), expected)
                << "physical " << p;
        }
    }
}

// Test programs print their verdicts as tiles whose numbers are ASCII
// codes; the text is each logical table's 30 rows, other tiles blank, the
// attribute bytes after the rows left out.
TEST_F(PpuFixture, NametableTextReadsTilesAsAscii) {
    cart.mirroring = VERTICAL;
    const std::string word = "Passed #1 ~";
    for (size_t i = 0; i < word.size(); i++)
        ppu.writeNametable(static_cast<uint16_t>(0x2400 + 5 * 32 + 2 + i), static_cast<uint8_t>(word[i]));
    ppu.writeNametable(0x2400 + 5 * 32 + 20, 0x1F);
    ppu.writeNametable(0x2400 + 5 * 32 + 21, 0x7F);
    ppu.writeNametable(0x2400 + 29 * 32 + 31, 'Z');
    ppu.writeNametable(0x2400 + 30 * 32, 'X');  // the first attribute byte

    const std::string text = ppu.nametableText(1);
    const std::string blankRow = std::string(32, ' ') + "\n";
    ASSERT_EQ(text.size(), 30u * 33u);
    EXPECT_EQ(text.substr(5 * 33, 33), "  Passed #1 ~" + std::string(19, ' ') + "\n");
    EXPECT_EQ(text.substr(29 * 33, 33), std::string(31, ' ') + "Z\n");
    EXPECT_EQ(text.find('X'), std::string::npos);
    EXPECT_EQ(ppu.nametableText(3), text);  // the same physical table
    std::string blankTable;
    for (int row = 0; row < 30; row++) blankTable += blankRow;
    EXPECT_EQ(ppu.nametableText(0), blankTable);
}

TEST(PpuMemory, WithoutACartridgeNametablesAreHorizontalAndPatternsAbsent) {
    PPU ppu;
    ppu.writeNametable(0x2005, 0x11);
    ppu.writeNametable(0x2C06, 0x22);
    EXPECT_EQ(ppu.readNametable(0x2405), 0x11);
    EXPECT_EQ(ppu.readNametable(0x2806), 0x22);
    EXPECT_EQ(ppu.readNametable(0x2006), 0);
    // Pattern reads give 0 and writes are dropped; the address still moves.
    ppu.ADDRwrite(0x00);
    ppu.ADDRwrite(0x10);
    ppu.write(0x55);
    ppu.ADDRwrite(0x00);
    ppu.ADDRwrite(0x10);
    ppu.read();
    EXPECT_EQ(ppu.read(), 0);
    EXPECT_EQ(ppu.ADDRget().value, 0x0012);
}

TEST_F(PpuFixture, PaletteFoldsOnlyTheFourSpriteBackdropEntries) {
    for (uint16_t a : {0x3F10, 0x3F14, 0x3F18, 0x3F1C}) {
        SCOPED_TRACE(a);
        const uint8_t value = static_cast<uint8_t>(a & 0xFF);
        writeAt(a, value);
        EXPECT_EQ(readAt(static_cast<uint16_t>(a - 0x10)), value);
        EXPECT_EQ(readAt(a), value);
        EXPECT_EQ(ppu.paletteEntry(a & 0x0F), value);
        EXPECT_EQ(ppu.paletteEntry(a & 0x1F), 0);
    }
    // Higher mirrors reach their own entries.
    writeAt(0x3F30, 0x2A);
    EXPECT_EQ(ppu.paletteEntry(0x10), 0x2A);
    EXPECT_EQ(readAt(0x3F00), 0x10);
    writeAt(0x3F11, 0x21);  // not one of the four
    EXPECT_EQ(ppu.paletteEntry(0x11), 0x21);
    EXPECT_EQ(ppu.paletteEntry(0x01), 0);
    writeAt(0x3FE3, 0x33);  // every 32 bytes up to $3FFF
    EXPECT_EQ(readAt(0x3F03), 0x33);
}

TEST_F(PpuFixture, OamDataAndDma) {
    ppu.OAMADDRwrite(255);
    ppu.OAMDATAwrite(0xAB);
    EXPECT_EQ(ppu.getOAM().raw[255], 0xAB);
    EXPECT_EQ(ppu.OAMADDRread(), 0);
    ppu.OAMDATAwrite(0xCD);
    EXPECT_EQ(ppu.getOAM().raw[0], 0xCD);
    EXPECT_EQ(ppu.OAMDATAread(), ppu.OAMDATAread());  // reads do not move the address
    EXPECT_EQ(ppu.OAMADDRread(), 1);

    uint8_t page[256];
    for (int i = 0; i < 256; i++) page[i] = static_cast<uint8_t>(i + 1);
    ppu.OAMADDRwrite(4);
    ppu.OAMDMAwrite(page);
    EXPECT_EQ(ppu.getOAM().raw[4], page[0]);
    EXPECT_EQ(ppu.getOAM().raw[255], page[251]);
    EXPECT_EQ(ppu.getOAM().raw[0], page[252]);
    EXPECT_EQ(ppu.getOAM().raw[3], page[255]);
    EXPECT_EQ(ppu.OAMADDRread(), 4);
    EXPECT_EQ(ppu.getOAM().sprites[1].y, page[0]);
    EXPECT_EQ(ppu.getOAM().sprites[1].x, page[3]);
}

TEST_F(PpuFixture, ReadBufferHandsBackThePreviousValue) {
    ppu.useBuffer(3);
    EXPECT_EQ(ppu.useBuffer(7), 3);
    EXPECT_EQ(ppu.useBuffer(0), 7);
}

// ---- Registers ----

TEST_F(PpuFixture, ControlAndMaskAccessors) {
    struct Case {
        uint8_t ctrl;
        uint16_t nametable;
        uint8_t increment;
        uint16_t spriteTable;
        uint16_t backgroundTable;
        uint8_t spriteSize;
        bool master;
        bool nmi;
    };
    const Case cases[] = {
        {0x00, 0x2000, 1, 0x0000, 0x0000, 8, true, false},
        {0x01, 0x2400, 1, 0x0000, 0x0000, 8, true, false},
        {0x02, 0x2800, 1, 0x0000, 0x0000, 8, true, false},
        {0x03, 0x2C00, 1, 0x0000, 0x0000, 8, true, false},
        {0x04, 0x2000, 32, 0x0000, 0x0000, 8, true, false},
        {0x08, 0x2000, 1, 0x1000, 0x0000, 8, true, false},
        {0x10, 0x2000, 1, 0x0000, 0x1000, 8, true, false},
        {0x20, 0x2000, 1, 0x0000, 0x0000, 16, true, false},
        {0x40, 0x2000, 1, 0x0000, 0x0000, 8, false, false},
        {0x80, 0x2000, 1, 0x0000, 0x0000, 8, true, true},
        {0xFF, 0x2C00, 32, 0x1000, 0x1000, 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ctrl));
        ppu.CTRLwrite(c.ctrl);
        EXPECT_EQ(ppu.CTRLread(), c.ctrl);
        EXPECT_EQ(ppu.CTRLnametableAddress(), c.nametable);
        EXPECT_EQ(ppu.CTRLvramAddressIncrement(), c.increment);
        EXPECT_EQ(ppu.CTRLspritePatternTableAddress(), c.spriteTable);
        EXPECT_EQ(ppu.CTRLbackgroundPatternTableAddress(), c.backgroundTable);
        EXPECT_EQ(ppu.CTRLspriteSize(), c.spriteSize);
        EXPECT_EQ(ppu.CTRLisMaster(), c.master);
        EXPECT_EQ(ppu.CTRLgenerateNMI(), c.nmi);
    }

    const bool flags[8] = {true, false, true, false, true, true, false, true};
    uint8_t maskByte = 0;
    for (int bit = 0; bit < 8; bit++)
        if (flags[bit]) maskByte |= static_cast<uint8_t>(1 << bit);
    ppu.MASKwrite(maskByte);
    EXPECT_EQ(ppu.MASKread(), maskByte);
    EXPECT_EQ(ppu.MASKisGrayscale(), flags[0]);
    EXPECT_EQ(ppu.MASKshowBackgroundLeft(), flags[1]);
    EXPECT_EQ(ppu.MASKshowSpritesLeft(), flags[2]);
    EXPECT_EQ(ppu.MASKshowBackground(), flags[3]);
    EXPECT_EQ(ppu.MASKshowSprites(), flags[4]);
    const ColorEmphasis emphasis = ppu.MASKgetEmphasis();
    EXPECT_EQ(emphasis.R, flags[5]);
    EXPECT_EQ(emphasis.G, flags[6]);
    EXPECT_EQ(emphasis.B, flags[7]);
}

TEST_F(PpuFixture, ScrollAndAddressShareOneWriteToggle) {
    ppu.SCRLwrite(12);
    ppu.SCRLwrite(34);
    EXPECT_EQ(ppu.SCRLget().x, 12);
    EXPECT_EQ(ppu.SCRLget().y, 34);
    ppu.SCRLwrite(56);  // a third write starts a new pair
    EXPECT_EQ(ppu.SCRLget().x, 56);
    EXPECT_EQ(ppu.SCRLget().y, 34);

    // The $2005 write above left the toggle on the second write, so this
    // $2006 write goes to the low byte.
    ppu.ADDRwrite(0x21);
    EXPECT_EQ(ppu.ADDRget().value, 0x0021);

    // A status read in between makes the next write a first write again.
    ppu.ADDRwrite(0x23);
    ppu.STATread();
    ppu.ADDRwrite(0x24);  // high again, replacing $23
    EXPECT_EQ(ppu.ADDRget().value, 0x2421);

    // Scroll and address never change each other.
    ppu.STATread();
    ppu.ADDRwrite(0x3F);
    ppu.ADDRwrite(0x00);
    ppu.write(0x0F);
    EXPECT_EQ(ppu.SCRLget().x, 56);
    EXPECT_EQ(ppu.SCRLget().y, 34);
    ppu.SCRLwrite(1);
    ppu.SCRLwrite(2);
    EXPECT_EQ(ppu.ADDRget().value, 0x3F01);
}

TEST_F(PpuFixture, AddressWritesAndIncrements) {
    ppu.ADDRwrite(0xFF);  // the top two bits of the first byte are dropped
    ppu.ADDRwrite(0xFF);
    EXPECT_EQ(ppu.ADDRget().value, 0x3FFF);
    ppu.ADDRincrement(1);
    EXPECT_EQ(ppu.ADDRget().value, 0x0000);
    setAddress(0x3FF0);
    ppu.ADDRincrement(32);
    EXPECT_EQ(ppu.ADDRget().value, 0x0010);
    EXPECT_EQ(ppu.ADDRget().high, 0x00);
    EXPECT_EQ(ppu.ADDRget().low, 0x10);
}

TEST_F(PpuFixture, DataPortReadsThroughTheBuffer) {
    ppu.writeNametable(0x2108, 0x42);
    ppu.writeNametable(0x2109, 0x43);
    ppu.useBuffer(0x99);
    setAddress(0x2108);
    EXPECT_EQ(ppu.read(), 0x99);  // the old buffer
    EXPECT_EQ(ppu.read(), 0x42);
    EXPECT_EQ(ppu.read(), 0x43);

    // Pattern memory goes through the same buffer.
    cart.writeChr(0x0123, 0x5A);
    setAddress(0x0123);
    ppu.read();
    EXPECT_EQ(ppu.read(), 0x5A);

    // Palette reads answer at once and leave the buffer alone.
    ppu.writePalette(0x3F01, 0x16);
    setAddress(0x2109);
    ppu.read();  // buffer = $43
    setAddress(0x3F01);
    EXPECT_EQ(ppu.read(), 0x16);
    EXPECT_EQ(ppu.useBuffer(0x43), 0x43);

    // Nothing answers at $3000-$3EFF: the buffer comes back unchanged and the address still moves.
    setAddress(0x3000);
    EXPECT_EQ(ppu.read(), 0x43);
    EXPECT_EQ(ppu.read(), 0x43);
    EXPECT_EQ(ppu.ADDRget().value, 0x3002);
}

TEST_F(PpuFixture, DataPortWritesAndStepsByOneOrThirtyTwo) {
    setAddress(0x2000);
    ppu.write(0x01);
    ppu.write(0x02);
    EXPECT_EQ(ppu.readNametable(0x2000), 0x01);
    EXPECT_EQ(ppu.readNametable(0x2001), 0x02);

    ppu.CTRLwrite(0x04);
    setAddress(0x2400);
    ppu.write(0x03);
    ppu.write(0x04);
    EXPECT_EQ(ppu.readNametable(0x2400), 0x03);
    EXPECT_EQ(ppu.readNametable(0x2420), 0x04);
    EXPECT_EQ(ppu.ADDRget().value, 0x2440);
    ppu.CTRLwrite(0x00);

    // Pattern RAM on the cartridge.
    writeAt(0x1FFF, 0x77);
    EXPECT_EQ(cart.readChr(0x1FFF), 0x77);

    // $3000-$3EFF holds nothing: only the address moves.
    setAddress(0x3100);
    ppu.write(0x55);
    EXPECT_EQ(ppu.ADDRget().value, 0x3101);
    EXPECT_EQ(ppu.readNametable(0x2100), 0);
    EXPECT_EQ(ppu.readNametable(0x3100), 0);
    for (int i = 0; i < 32; i++) EXPECT_EQ(ppu.paletteEntry(i), 0);
}

// ---- Timing ----

TEST_F(PpuFixture, LinesEndAfter341DotsAndTheSurplusCarries) {
    Composite comp;
    comp.connectPPU(&ppu);
    ppu.connectComposite(&comp);
    ppu.writePalette(0x3F00, 0x0F);

    EXPECT_FALSE(ppu.step(340));
    EXPECT_EQ(ppu.getScanline(), 0);
    EXPECT_EQ(comp.getBuffer()[0], 0u);  // row 0 not drawn yet
    EXPECT_FALSE(ppu.step(1));
    EXPECT_EQ(ppu.getScanline(), 1);
    EXPECT_EQ(ppu.getDot(), 0);
    EXPECT_EQ(comp.getBuffer()[0], 0xFF000000u);
    EXPECT_EQ(comp.getBuffer()[256], 0u);

    // At most one line ends per call.
    EXPECT_FALSE(ppu.step(1000));
    EXPECT_EQ(ppu.getScanline(), 2);
    EXPECT_EQ(ppu.getDot(), 659);
    EXPECT_FALSE(ppu.step(0));
    EXPECT_EQ(ppu.getScanline(), 3);
    EXPECT_EQ(ppu.getDot(), 318);
}

TEST_F(PpuFixture, VerticalBlankAndFrameEndFallOnExactDots) {
    long total = 0;
    long vblankAt = -1;
    long frameEndAt = -1;
    while (total < 2L * DOTS_PER_FRAME) {
        const bool frameEnded = ppu.step(1);
        total++;
        if (vblankAt < 0 && ppu.STATisInVBlank()) vblankAt = total;
        if (frameEnded) {
            frameEndAt = total;
            break;
        }
    }
    EXPECT_EQ(vblankAt, DOTS_TO_VBLANK);
    EXPECT_EQ(frameEndAt, DOTS_PER_FRAME);
    EXPECT_EQ(ppu.getScanline(), 0);
    EXPECT_EQ(ppu.getFrame(), 1);
    EXPECT_FALSE(ppu.STATisInVBlank());
}

// The window's frames end as the vertical blank begins, when the picture
// is whole: step() says so on the dot that sets the flag, and not at the
// last line; the frame count still goes up there.
TEST_F(PpuFixture, FramesCanEndAsTheVerticalBlankBegins) {
    ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
    std::vector<long> ends;
    for (long total = 1; total <= 2L * DOTS_PER_FRAME; total++)
        if (ppu.step(1)) ends.push_back(total);
    EXPECT_EQ(ends, (std::vector<long>{DOTS_TO_VBLANK, DOTS_TO_VBLANK + DOTS_PER_FRAME}));
    EXPECT_EQ(ppu.getFrame(), 2);
}

// The write toggle is kept across the frame's end: a program that writes
// an address pair while the end passes (one that fills the nametables with
// the picture off, over more than a frame) gets the address it wrote.
TEST_F(PpuFixture, FrameEndClearsTheFlagsAndKeepsTheToggle) {
    // Sprite 0 on lines 250-257 sets the hit flag after vertical blank
    // began; the other 63 wait below the picture.
    ppu.MASKwrite(0x10);
    for (int i = 1; i < 64; i++) setSprite(i, 0xF0, 0, 0, 0);
    setSprite(0, 250, 1, 0, 0);
    cart.writeChr(0x0010, 0x80);
    runThroughLine(250);
    EXPECT_EQ(ppu.STATread(), 0xC0);
    EXPECT_EQ(ppu.STATread(), 0x40);  // the read cleared V only

    ppu.SCRLwrite(5);  // first of a pair: the toggle now waits for y
    while (!ppu.step(341)) {
    }
    ppu.SCRLwrite(9);
    EXPECT_EQ(ppu.SCRLget().x, 5);
    EXPECT_EQ(ppu.SCRLget().y, 9);
    EXPECT_EQ(ppu.STATread(), 0x00);

    ppu.ADDRwrite(0x23);
    while (!ppu.step(341)) {
    }
    ppu.ADDRwrite(0xDB);
    EXPECT_EQ(ppu.ADDRget().value, 0x23DB);
}

// More than eight sprites on a visible line set the overflow flag at the
// end of that line while the picture is drawn; the frame's end clears it.
TEST_F(PpuFixture, SpriteOverflowOnALineOfNineSprites) {
    struct Case {
        const char* name;
        int sprites;  // on lines 100-107
        uint8_t mask;
        int firstLineSet;  // -1: never
    };
    const Case cases[] = {
        {"nine sprites, sprites shown", 9, 0x10, 100},
        {"nine sprites, background alone shown", 9, 0x08, 100},
        {"eight sprites", 8, 0x18, -1},
        {"nine sprites, picture off", 9, 0x00, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PPU fresh;
        for (int i = 0; i < 64; i++) {
            fresh.OAMADDRwrite(static_cast<uint8_t>(i * 4));
            fresh.OAMDATAwrite(i < c.sprites ? 100 : 0xF0);
        }
        fresh.MASKwrite(c.mask);
        int firstLineSet = -1;
        for (int line = 0; line < PPU::VISIBLE_LINES && firstLineSet < 0; line++) {
            fresh.step(PPU::DOTS_PER_LINE);
            if (fresh.STATspriteOverflow()) firstLineSet = line;
        }
        EXPECT_EQ(firstLineSet, c.firstLineSet);
        while (!fresh.step(PPU::DOTS_PER_LINE)) {
        }
        EXPECT_FALSE(fresh.STATspriteOverflow());
    }
}

TEST_F(PpuFixture, SpriteZeroHit) {
    struct Case {
        const char* name;
        uint8_t ctrl;
        uint8_t mask;
        uint8_t attr;
        uint16_t patternAddr;  // the one non-zero pattern byte; sprite 0 shows tile 1
        int hitLine;           // first line whose end sets S, or -1
    };
    const Case cases[] = {
        {"row 0 plane 0", 0x00, 0x10, 0x00, 0x0010, 20},
        {"row 0 plane 1", 0x00, 0x10, 0x00, 0x0018, 20},
        {"sprites hidden", 0x00, 0x00, 0x00, 0x0010, -1},
        {"background only shown", 0x00, 0x08, 0x00, 0x0010, -1},
        {"row 7", 0x00, 0x10, 0x00, 0x0017, 27},
        {"row 7 flipped vertically", 0x00, 0x10, 0x80, 0x0017, 20},
        {"row 0 flipped vertically", 0x00, 0x10, 0x80, 0x0010, 27},
        {"flipped horizontally", 0x00, 0x10, 0x40, 0x0013, 23},
        {"behind the background", 0x00, 0x10, 0x20, 0x0010, 20},
        {"pattern in the other table", 0x08, 0x10, 0x00, 0x0010, -1},
        {"sprite table at $1000", 0x08, 0x10, 0x00, 0x1012, 22},
        {"sixteen-pixel sprites are tested as 8 rows", 0x20, 0x10, 0x00, 0x0020, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PPU fresh;
        fresh.connectCart(&cart);
        for (uint16_t a = 0; a < 0x2000; a++) cart.writeChr(a, 0);
        cart.writeChr(c.patternAddr, 0x01);
        fresh.CTRLwrite(c.ctrl);
        fresh.MASKwrite(c.mask);
        fresh.OAMADDRwrite(0);
        for (uint8_t b : {uint8_t{20}, uint8_t{1}, c.attr, uint8_t{250}}) fresh.OAMDATAwrite(b);

        int hitLine = -1;
        while (fresh.getScanline() < 240 && hitLine < 0) {
            const int line = fresh.getScanline();
            fresh.step(341);
            if (fresh.STATsprite0Hit()) hitLine = line;
        }
        EXPECT_EQ(hitLine, c.hitLine);
    }
}

TEST_F(PpuFixture, SpriteZeroHitLastsUntilVerticalBlank) {
    ppu.MASKwrite(0x10);
    setSprite(0, 20, 1, 0, 0);
    setSprite(1, 100, 2, 0, 0);  // other sprites never score
    cart.writeChr(0x0010, 0xFF);
    cart.writeChr(0x0020, 0xFF);
    runThroughLine(19);
    EXPECT_FALSE(ppu.STATsprite0Hit());
    runThroughLine(20);
    EXPECT_TRUE(ppu.STATsprite0Hit());
    runThroughLine(200);
    EXPECT_EQ(ppu.STATread() & 0x40, 0x40);
    EXPECT_EQ(ppu.STATread() & 0x40, 0x40);
    runThroughLine(240);  // line 241 begins
    EXPECT_FALSE(ppu.STATsprite0Hit());
    EXPECT_TRUE(ppu.STATisInVBlank());
}

// ---- NMI delivery: these need the CPU's interrupt sequence ----

namespace {

// reset_vector.nes: reset at $C123 (jmp to itself), NMI handler at $C126.
struct PpuNmi : ::testing::Test {
    Bus bus;
    CPU cpu;
    PPU ppu;
    Cart cart{romPath("reset_vector")};

    PpuNmi() {
        cpu.connectBus(&bus);
        bus.connectCart(&cart);
        bus.connectPPU(&ppu);
        ppu.connectCart(&cart);
        bus.connectCPU(&cpu);
        cpu.powerOn();
        cpu.reset();
    }
    // Time passes through the bus, which raises the CPU's NMI when the PPU
    // says so.
    void stepDots(long dots) {
        for (long i = 0; i < dots; i++) bus.clock(timing::TICKS_PER_PPU_DOT);
    }
};

}  // namespace

TEST_F(PpuNmi, RaisedWhenLine241Begins) {
    ASSERT_EQ(cpu.getPC(), 0xC123);
    const uint8_t stackBefore = cpu.getS();
    ppu.CTRLwrite(0x80);
    stepDots(DOTS_TO_VBLANK - 1);
    EXPECT_EQ(cpu.getPC(), 0xC123);
    stepDots(1);
    EXPECT_EQ(cpu.getPC(), 0xC126);
    EXPECT_EQ(cpu.getS(), static_cast<uint8_t>(stackBefore - 3));
}

TEST_F(PpuNmi, NotRaisedWhenEnabledAfterLine241Began) {
    stepDots(DOTS_TO_VBLANK);
    ASSERT_TRUE(ppu.STATisInVBlank());
    ppu.CTRLwrite(0x80);
    stepDots(DOTS_PER_FRAME - DOTS_TO_VBLANK);
    EXPECT_EQ(cpu.getPC(), 0xC123);
    ppu.CTRLwrite(0x00);
    stepDots(DOTS_PER_FRAME);  // disabled as the next line 241 begins
    EXPECT_EQ(cpu.getPC(), 0xC123);
}
