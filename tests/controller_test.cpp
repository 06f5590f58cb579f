/*
 * Drives a controller port through the calls a game's port accesses would make, and checks the bit
 * that each read returns. Writing 1 and then 0 restarts the sequence at button A. After that, each
 * read answers one button, lowest mask bit first, and moves the pad's read position on. Because
 * that position carries over between calls, the order of writes and reads in a test matters. The
 * last test compares the mask's layout with the pad's struct and with the names in the web page's
 * script.
 */
#include "controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/standard.h"

namespace {

// Reading uses up the sequence: a second call carries on where the first one stopped, unless the
// pad is strobed in between.
std::vector<int> readBits(Controller& pad, int count) {
    std::vector<int> bits;
    for (int i = 0; i < count; i++) bits.push_back(pad.read());
    return bits;
}

}  // namespace

TEST(StandardPad, FreshPadStartsAtTheSecondButton) {
    Controller pad(STANDARD);
    pad.setState(0b10101010);  // B, start, down, right
    // readIndex starts at 1: b, select, start, up, down, left, right, then 1s.
    EXPECT_EQ(readBits(pad, 10), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 1, 1, 1}));
}

TEST(StandardPad, StrobeThenEightButtonsThenOnes) {
    Controller pad(STANDARD);
    pad.setState(0b01100101);  // a, select, left, down
    pad.write(1);
    pad.write(0);
    EXPECT_EQ(readBits(pad, 12), (std::vector<int>{1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1}));
    // Nothing held still gives 1 past the eighth read.
    pad.setState(0);
    // The twelve reads above ran past the last button, so without a new strobe the cleared mask
    // would not show and the reads would go on giving 1.
    pad.write(1);
    pad.write(0);
    EXPECT_EQ(readBits(pad, 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(StandardPad, StrobeHighRepeatsButtonA) {
    Controller pad(STANDARD);
    pad.setState(0x01);
    pad.write(1);
    EXPECT_EQ(readBits(pad, 4), (std::vector<int>{1, 1, 1, 1}));
    pad.write(0);
    // Reads under a high strobe did not advance, so A still comes first here, then B, which is not
    // held.
    EXPECT_EQ(readBits(pad, 2), (std::vector<int>{1, 0}));
}

TEST(StandardPad, OnlyBitZeroStrobes) {
    for (uint8_t low : {0x00, 0x02, 0xFE}) {
        Controller pad(STANDARD);
        pad.setState(0xFF);
        pad.write(1);
        pad.write(0);
        readBits(pad, 3);
        pad.write(low);  // strobe stays low: the sequence goes on
        EXPECT_EQ(readBits(pad, 6), (std::vector<int>{1, 1, 1, 1, 1, 1}));
        // With 0xFF held, a restarted sequence would have read as ones too. Clearing the mask
        // tells them apart: 3 + 6 reads are past the eighth button and give 1, while a restart
        // would now be at the seventh button and give 0.
        pad.setState(0);
        EXPECT_EQ(pad.read(), 1) << "past the eighth button";
    }
}

TEST(StandardPad, StateChangesShowInTheRemainingReads) {
    Controller pad(STANDARD);
    pad.write(1);
    pad.write(0);
    EXPECT_EQ(readBits(pad, 4), (std::vector<int>{0, 0, 0, 0}));
    // The strobe does not freeze the mask. Four reads have used up bits 0 to 3, so the next four
    // take bits 4 to 7 of the new value.
    pad.setState(0xF0);
    EXPECT_EQ(readBits(pad, 4), (std::vector<int>{1, 1, 1, 1}));
}

TEST(StandardPad, LongReadSequencesKeepAnsweringOne) {
    Controller pad(STANDARD);
    pad.write(1);
    pad.write(0);
    for (int i = 0; i < 8; i++) pad.read();
    // 100000 reads is more than a 16-bit counter can hold, so a position that wrapped round to the
    // buttons would show as a 0. ASSERT stops at the first one.
    for (int i = 0; i < 100000; i++) ASSERT_EQ(pad.read(), 1);
}

TEST(StandardPad, SetButtonStateChangesOnlyTheMask) {
    Controller pad(STANDARD);
    pad.setState(0x81);
    pad.setButtonState(0x06, true);
    // 0x81 with 0x06 added is 0x87, and without 0x01 it is 0x86: bits 1, 2 and 7.
    pad.setButtonState(0x01, false);
    pad.write(1);
    pad.write(0);
    EXPECT_EQ(readBits(pad, 8), (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 1}));
}

// peek answers what the next read will, and leaves the pad where it was.
TEST(StandardPad, PeekShowsTheNextReadWithoutShifting) {
    Controller pad(STANDARD);
    pad.setState(0b00000101);  // a, select
    pad.write(1);
    pad.write(0);
    std::vector<int> peeks;
    for (int i = 0; i < 10; i++) {
        peeks.push_back(pad.peek());
        // The second peek shows that peeking itself does not move the position.
        EXPECT_EQ(pad.peek(), peeks.back());
        EXPECT_EQ(pad.read(), peeks.back()) << i;
    }
    EXPECT_EQ(peeks, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(Controller(DISCONNECTED).peek(), 0);
}

TEST(DisconnectedPort, AnswersZeroAndIgnoresEverything) {
    Controller port(DISCONNECTED);
    EXPECT_FALSE(port.stateHandler);
    port.setState(0xFF);
    port.write(1);
    port.write(0);
    // The ninth read matters: a standard pad would answer 1 there.
    EXPECT_EQ(readBits(port, 9), (std::vector<int>(9, 0)));
}

// The pad byte's layout is written once (controller.h): the pad's own view
// of the byte and the web page's copy of the names agree with it.
TEST(PadLayout, OneLayoutForEveryFrontEnd) {
    const std::pair<PadButton, void (*)(StandardControllerState&)> fields[] = {
        {PAD_A, [](StandardControllerState& s) { s.a = 1; }},
        {PAD_B, [](StandardControllerState& s) { s.b = 1; }},
        {PAD_SELECT, [](StandardControllerState& s) { s.select = 1; }},
        {PAD_START, [](StandardControllerState& s) { s.start = 1; }},
        {PAD_UP, [](StandardControllerState& s) { s.up = 1; }},
        {PAD_DOWN, [](StandardControllerState& s) { s.down = 1; }},
        {PAD_LEFT, [](StandardControllerState& s) { s.left = 1; }},
        {PAD_RIGHT, [](StandardControllerState& s) { s.right = 1; }},
    };
    for (const auto& [button, set] : fields) {
        // A cleared state for each button leaves raw holding just the bit that its setter wrote.
        StandardControllerState state{};
        set(state);
        EXPECT_EQ(state.raw, padBit(button)) << PAD_BUTTON_NAMES[button];
    }

    std::ifstream file(LUMAVOX_SOURCE_DIR "/web/machine.js");
    ASSERT_TRUE(file) << "web/machine.js";
    std::stringstream text;
    text << file.rdbuf();
    std::smatch names;
    // The match results point into this string, so it must outlive them.
    const std::string js = text.str();
    ASSERT_TRUE(std::regex_search(js, names, std::regex("PAD_BUTTON_NAMES = \\[([^\\]]*)\\]")));
    std::string expected;
    // Two names x and y become 'x', 'y'. The comparison is exact, so the script's list must keep
    // single quotes, one space after each comma and no line breaks.
    for (const char* name : PAD_BUTTON_NAMES)
        expected += (expected.empty() ? "'" : ", '") + std::string(name) + "'";
    EXPECT_EQ(names[1].str(), expected);
}
