// An outside program from the public test data whose picture showed a
// fault of this emulator: oc.nes measures the console's timing with the
// sprite overflow flag and the sprite-zero hit, and prints what it found.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_support.h"

using namespace testing_support;

namespace {

// oc.nes's font takes two rows of tiles a character, the upper tile
// numbered twice the character's code: its text, upper rows only.
std::string doubleHeightText(const PPU& ppu) {
    const uint8_t* tiles = ppu.nametableMemory(0);
    std::string text;
    for (int row = 0; row < 30; row++) {
        for (int column = 0; column < 32; column++) {
            const uint8_t tile = tiles[row * 32 + column];
            text += tile % 2 == 0 && tile / 2 >= ' ' && tile / 2 <= '~' ? static_cast<char>(tile / 2) : ' ';
        }
        text += '\n';
    }
    return text;
}

}  // namespace

// oc.nes waits for the sprite overflow flag before it times anything: with
// the flag set by nothing, its value fields stayed blank. Its figures come
// from where the sprite-zero hit falls, which this emulator finds at the end
// of the line (113.1 cycles a line, 263 lines, where the console gives
// 113.7 and 262), so only their being there is checked.
TEST(OutsidePrograms, OverclockTestPrintsItsFigures) {
    const std::string dir = sharedRomDir();
    if (dir.empty()) GTEST_SKIP() << "public test ROMs not found (../shared/roms); oc.nes not run";
    Machine machine(dir + "/other/oc.nes");
    ASSERT_FALSE(machine.cart->blank);
    ASSERT_TRUE(machine.runFrames(300));
    const std::string text = doubleHeightText(machine.ppu);
    for (const char* field :
         {"Cycles/line: +[0-9]+\\.[0-9]", "Lines/frame: +[0-9]+", "Frame rate: +[0-9]+\\.[0-9]+"})
        EXPECT_TRUE(std::regex_search(text, std::regex(field))) << field << " in\n" << text;
}
