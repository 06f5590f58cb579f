#include <gtest/gtest.h>

#include <string>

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
