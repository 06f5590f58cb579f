#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using namespace testing_support;

// Whole-machine pictures: a program drawn by the CPU, the PPU and the renderer together.

namespace {

constexpr uint16_t NMI_COUNT = 0x0010;

// The colours ppu_frame.s's palette bytes select.
constexpr uint32_t BACKDROP = 0xFF00E8D8;  // $2C: the sprite-0 write to $3F10 landed on entry 0
constexpr uint32_t BG0_1 = 0xFFA80010;     // $05
constexpr uint32_t BG0_3 = 0xFF7C0800;     // $07
constexpr uint32_t BG1_1 = 0xFF004400;     // $09
constexpr uint32_t BG1_2 = 0xFF005000;     // $0A
constexpr uint32_t BG1_3 = 0xFF003C14;     // $0B
constexpr uint32_t BG2_3 = 0xFF8000F0;     // $13
constexpr uint32_t BG3_3 = 0xFF009038;     // $1B
constexpr uint32_t SP0_1 = 0xFF3CBCFC;     // $21
constexpr uint32_t SP0_2 = 0xFF5C94FC;     // $22
constexpr uint32_t SP1_1 = 0xFFF478FC;     // $24
constexpr uint32_t SP1_2 = 0xFFFC74B4;     // $25
constexpr uint32_t SP2_1 = 0xFF80D010;     // $29
constexpr uint32_t SP3_1 = 0xFFA8E4FC;     // $31

// How the picture follows from the program: with scroll (12, 8) and base
// table $2000, screen pixel (x, y) shows plane pixel (x + 12, y + 8) of
// $2000 for x < 244 and y < 232; columns 244-255 show $2400 (tile 1:
// colour 1 of palette 0); lines 232-239 show $2800/$2C00, which mirror
// $2000/$2400, from their row 0. In $2000 the quadrant of the plane pixel
// picks the palette: left/right by (plane x mod 32) < 16, top/bottom by
// (plane y mod 32) < 16.
uint32_t tableZeroColour3(int planeX, int planeY) {
    const bool right = planeX % 32 >= 16;
    const bool bottom = planeY % 32 >= 16;
    const uint32_t colours[4] = {BG0_3, BG1_3, BG2_3, BG3_3};
    return colours[bottom * 2 + right];
}

struct Point {
    int x, y;
    uint32_t colour;
    const char* why;
};

const Point POINTS[] = {
    {0, 0, BG0_3, "plane (12,8): tile row 1, column 1; top-left quadrant"},
    {3, 0, BG0_3, "plane (15,8)"},
    {4, 0, BG1_1, "plane (16,8): tile 4 column 0, colour 1; top-right quadrant"},
    {7, 0, BG1_1, "plane (19,8): tile 4 column 3"},
    {8, 0, BG1_2, "plane (20,8): tile 4 column 4, colour 2"},
    {11, 7, BG1_2, "plane (23,15): still tile row 1"},
    {12, 0, BG1_3, "plane (24,8): column 3, tile 3"},
    {3, 8, BG2_3, "plane (15,16): bottom-left quadrant"},
    {4, 8, BG3_3, "plane (16,16): tile row 2 is tile 3; bottom-right quadrant"},
    {243, 50, BG3_3, "plane (255,58): last column of $2000"},
    {244, 50, BG0_1, "$2400 column 0"},
    {255, 231, BG0_1, "$2400 row 239"},
    {0, 232, BG0_3, "$2800 = $2000, plane (12,0)"},
    {4, 239, BG1_3, "plane (16,7): row 0 column 2 is plain tile 3"},
    {250, 235, BG0_1, "$2C00 = $2400"},
    // Sprite 0 at (40,100): columns 0-3 colour 1, 4-5 transparent, 6-7 colour 2.
    {40, 100, SP0_1, "sprite 0 column 0"},
    {43, 107, SP0_1, "sprite 0 column 3, its last line"},
    {44, 100, BG1_3, "sprite 0 transparent: plane (56,108)"},
    {46, 103, SP0_2, "sprite 0 column 6"},
    {40, 99, BG1_3, "above sprite 0: plane (52,107)"},
    {40, 108, BG3_3, "below sprite 0: plane (52,116)"},
    // Sprite 1 at (60,100), flipped: columns 0-1 colour 2, 2-3 transparent, 4-7 colour 1.
    {60, 100, SP1_2, "sprite 1 column 0"},
    {61, 100, SP1_2, "sprite 1 column 1"},
    {62, 100, BG0_3, "sprite 1 transparent: plane (74,108)"},
    {64, 100, SP1_1, "sprite 1 column 4"},
    {67, 107, SP1_1, "sprite 1 column 7"},
    // Sprite 2 at (80,160) behind the background; lines 160-167 are plane row 168-175,
    // tile row 21, transparent up to screen x 83.
    {0, 160, BACKDROP, "transparent tile"},
    {79, 160, BACKDROP, "transparent tile, left of sprite 2"},
    {80, 160, SP2_1, "sprite 2 where the background is transparent"},
    {83, 167, SP2_1, "sprite 2 column 3"},
    {84, 160, BG0_3, "plane (96,168): opaque tile 3"},
    {86, 160, BG0_3, "sprite 2 colour 2 hidden behind tile 3"},
    {80, 168, BG3_3, "below sprite 2: plane (92,176)"},
    // Sprite 3 at (252,20): its transparent and colour-2 columns are cut off, not wrapped.
    {251, 20, BG0_1, "$2400 left of sprite 3"},
    {252, 20, SP3_1, "sprite 3 column 0"},
    {255, 27, SP3_1, "sprite 3 column 3, its last line"},
    {2, 20, BG2_3, "plane (14,28)"},
};

std::vector<uint32_t> frameOf(Machine& m) {
    return std::vector<uint32_t>(m.comp.getBuffer(),
                                 m.comp.getBuffer() + Composite::WIDTH * Composite::HEIGHT);
}

}  // namespace

TEST(FrameTest, PictureMatchesTheProgram) {
    Machine m(romPath("ppu_frame"));
    ASSERT_FALSE(m.cart->blank);
    ASSERT_TRUE(m.runFrames(6));
    EXPECT_GE(m.bus.read(NMI_COUNT), 2);

    for (const Point& p : POINTS)
        EXPECT_EQ(m.pixel(p.x, p.y), p.colour) << p.x << "," << p.y << ": " << p.why;

    // Two whole lines: line 50 is plane row 58 (bottom quadrants) and has no
    // sprite; line 165 is plane row 173 (top quadrants) through the transparent
    // tiles and sprite 2.
    for (int x = 0; x < 256; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(m.pixel(x, 50), x < 244 ? tableZeroColour3(x + 12, 58) : BG0_1);
        uint32_t expected = x < 244 ? tableZeroColour3(x + 12, 173) : BG0_1;
        if (x < 84) expected = x < 80 ? BACKDROP : SP2_1;
        EXPECT_EQ(m.pixel(x, 165), expected);
    }
}

TEST(FrameTest, PictureIsStableFromFrameToFrame) {
    Machine m(romPath("ppu_frame"));
    ASSERT_TRUE(m.runFrames(6));
    const std::vector<uint32_t> first = frameOf(m);
    const int nmis = m.bus.read(NMI_COUNT);
    ASSERT_TRUE(m.runFrame());
    EXPECT_EQ(frameOf(m), first);
    EXPECT_EQ(m.bus.read(NMI_COUNT), nmis + 1);  // one NMI per frame
}

// The renderer leaves a row alone when nothing it shows has changed since
// it was drawn. A machine whose renderer forgets what it drew before every
// frame (connecting it again does that) draws every row afresh: after
// every frame the two pictures agree, on every program the build
// assembles (they scroll, move sprites and rewrite pattern memory,
// nametables and palette) and nestest, with the pad pressed.
TEST(FrameTest, RowsKeptFromTheLastFrameMatchRowsDrawnAfresh) {
    std::vector<std::string> files = builtRomPaths();
    if (!sharedRomDir().empty()) files.push_back(sharedRomDir() + "/nestest.nes");
    // right, down, left + A, up, B, START, SELECT, none: eight frames each
    const uint8_t pads[] = {0x80, 0x20, 0x41, 0x10, 0x02, 0x08, 0x04, 0x00};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Machine kept(file), afresh(file);
        ASSERT_FALSE(kept.cart->blank);
        for (int frame = 0; frame < 200; frame++) {
            const uint8_t pad = pads[(frame / 8) % sizeof pads];
            kept.controller1.setState(pad);
            afresh.controller1.setState(pad);
            afresh.comp.connectPPU(&afresh.ppu);
            ASSERT_TRUE(kept.runFrame());
            ASSERT_TRUE(afresh.runFrame());
            ASSERT_EQ(frameOf(kept), frameOf(afresh)) << "frame " << frame;
        }
    }
}
