#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cart.h"
#include "test_support.h"

using namespace testing_support;

// The bundled demo program, build/roms/demo.nes, is a one-bank NROM image the
// emulator can start: its vectors lead into the program, and its pattern
// table holds the font that its text is written with.

namespace {

uint16_t readVector(Cart& cart, uint16_t addr) {
    return static_cast<uint16_t>(cart.read(addr) | (cart.read(static_cast<uint16_t>(addr + 1)) << 8));
}

bool tileIsBlank(Cart& cart, int table, int tile) {
    for (int i = 0; i < 16; i++)
        if (cart.readChr(static_cast<uint16_t>(table * 0x1000 + tile * 16 + i)) != 0) return false;
    return true;
}

}  // namespace

TEST(DemoImage, LoadsAsOneBankNrom) {
    Cart cart(romPath("demo"));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_FALSE(cart.blank);
    EXPECT_EQ(cart.mapperID, 0);
    EXPECT_EQ(cart.romBankCount, 1);
    EXPECT_EQ(cart.chrBankCount, 1);
    EXPECT_FALSE(cart.hasTrainer);
    // The scrolling ground band wraps around through $2400, which must mirror $2000.
    EXPECT_EQ(cart.mirroring, HORIZONTAL);
}

TEST(DemoImage, VectorsLeadIntoTheProgram) {
    Cart cart(romPath("demo"));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    struct Case {
        const char* name;
        uint16_t vector;
    };
    const Case cases[] = {{"NMI", 0xFFFA}, {"reset", 0xFFFC}, {"IRQ/BRK", 0xFFFE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t target = readVector(cart, c.vector);
        EXPECT_GE(target, 0xC000);
        EXPECT_LT(target, 0xFFFA);  // not into the vectors themselves
        // Unused PRG space is filled with $FF (and an empty image reads 0): a
        // vector pointing there would run into garbage.
        uint8_t opcode = cart.read(target);
        EXPECT_NE(opcode, 0xFF);
        EXPECT_NE(opcode, 0x00);
    }
}

TEST(DemoImage, FontSitsAtTheCharacterCodes) {
    Cart cart(romPath("demo"));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    // The demo writes its text as plain characters, so each one's code is its
    // background tile number.
    EXPECT_TRUE(tileIsBlank(cart, 0, ' '));
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        SCOPED_TRACE(std::string("glyph ") + c);
        EXPECT_FALSE(tileIsBlank(cart, 0, c));
    }
}

// The picture six frames after power-on, with no button held: the night sky,
// the title's bevelled letters, the player, the text and the ground band.
TEST(DemoPicture, ShowsTheSceneAfterSixFrames) {
    Machine machine(romPath("demo"));
    ASSERT_EQ(machine.cart->loadStatus, Cart::LOAD_SUCCESS);
    ASSERT_TRUE(machine.runFrames(6));

    struct Case {
        int x, y;
        uint32_t argb;
    };
    const Case cases[] = {
        {0, 0, 0xFF24188C},     {200, 100, 0xFF24188C},  // sky
        {48, 32, 0xFFFCE4A0},   {49, 33, 0xFFF0BC3C},    // title: bevel and face
        {51, 35, 0xFFC84C0C},   {53, 57, 0xFFFC7460},    //
        {127, 120, 0xFF000000}, {127, 121, 0xFFFCBCB0},  // player
        {126, 123, 0xFFD82800},                          //
        {10, 160, 0xFFFCFCFC},  {11, 161, 0xFF000000},   // text
        {0, 192, 0xFF4CDC48},   {100, 192, 0xFF4CDC48},  // top edge of the ground band
        {255, 192, 0xFF4CDC48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        EXPECT_EQ(machine.pixel(c.x, c.y), c.argb);
    }
}

// Below the sprite-zero split the ground band scrolls left by one pixel a
// frame. The band has a pattern, so a band that stood still would show.
TEST(DemoPicture, GroundBandScrollsOnePixelAFrame) {
    constexpr int BAND_TOP = 193;
    Machine machine(romPath("demo"));
    ASSERT_TRUE(machine.runFrames(6));
    for (int frame = 6; frame < 10; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::vector<uint32_t> before(machine.comp.getBuffer(),
                                     machine.comp.getBuffer() + Composite::WIDTH * Composite::HEIGHT);
        ASSERT_TRUE(machine.runFrame());
        int patterned = 0;
        for (int y = BAND_TOP; y < Composite::HEIGHT; y++)
            for (int x = 0; x < Composite::WIDTH - 1; x++)
                if (before[static_cast<size_t>(y * Composite::WIDTH + x)] !=
                    before[static_cast<size_t>(y * Composite::WIDTH + x + 1)])
                    patterned++;
        ASSERT_GT(patterned, 0);
        int moved = 0;
        for (int y = BAND_TOP; y < Composite::HEIGHT; y++)
            for (int x = 0; x < Composite::WIDTH - 1; x++)
                if (machine.pixel(x, y) != before[static_cast<size_t>(y * Composite::WIDTH + x + 1)]) moved++;
        EXPECT_EQ(moved, 0) << "band pixels that did not move one step left";
    }
}

// The demo is silent until A or B is pressed; each press chirps for a sixth
// of a second, and then the demo is silent again.
TEST(DemoSound, ABChirpOnThePress) {
    Machine machine(romPath("demo"));
    auto loudest = [&](int frames) {
        int peak = 0;
        for (int f = 0; f < frames; f++) {
            if (!machine.runFrame()) return -1;
            for (const int16_t sample : machine.apu.getAudioBuffer())
                peak = std::max(peak, std::abs(int{sample}));
        }
        return peak;
    };
    EXPECT_EQ(loudest(30), 0);
    for (const uint8_t button : {uint8_t{0x01}, uint8_t{0x02}}) {  // A, then B
        SCOPED_TRACE(button == 0x01 ? "A" : "B");
        machine.controller1.setState(button);
        EXPECT_GT(loudest(6), 1000);
        // Held, the button does not chirp again.
        loudest(20);
        EXPECT_LT(loudest(30), 100);
        machine.controller1.setState(0);
        EXPECT_LT(loudest(10), 100);
    }
}
