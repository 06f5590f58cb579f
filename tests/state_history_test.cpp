// The rewind history: states come back newest first, exactly as pushed,
// down to the oldest kept; the oldest go first when the budget is full.

#include "states/state_history.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_support.h"

using namespace testing_support;

namespace {

// States as a machine's follow each other: mostly the same bytes, a few
// changed each time.
std::vector<std::vector<uint8_t>> driftingStates(int count, size_t size) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> states;
    std::vector<uint8_t> state(size);
    for (uint8_t& byte : state) byte = static_cast<uint8_t>(random());
    for (int i = 0; i < count; i++) {
        for (int change = 0; change < 20; change++) state[random() % size] = static_cast<uint8_t>(random());
        states.push_back(state);
    }
    return states;
}

// States with nothing in common: their differences do not compress.
std::vector<uint8_t> noise(size_t size, std::mt19937& random) {
    std::vector<uint8_t> state(size);
    for (uint8_t& byte : state) byte = static_cast<uint8_t>(random());
    return state;
}

}  // namespace

TEST(StateHistory, GivesTheStatesBackNewestFirstThenNothing) {
    const std::vector<std::vector<uint8_t>> states = driftingStates(50, 3000);
    StateHistory history;
    std::vector<uint8_t> state;
    EXPECT_FALSE(history.pop(state));
    for (const std::vector<uint8_t>& s : states) history.push(s);
    EXPECT_EQ(history.size(), states.size());
    for (size_t i = states.size(); i-- > 0;) {
        ASSERT_TRUE(history.pop(state)) << i;
        EXPECT_TRUE(state == states[i]) << i;
    }
    EXPECT_EQ(history.size(), 0u);
    EXPECT_FALSE(history.pop(state));
    EXPECT_EQ(history.compressedBytes(), 0u);
}

// Pushing again after going back continues from the state reached.
TEST(StateHistory, PushAfterPopContinuesFromThere) {
    const std::vector<std::vector<uint8_t>> states = driftingStates(10, 500);
    StateHistory history;
    for (int i = 0; i < 6; i++) history.push(states[i]);
    std::vector<uint8_t> state;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(history.pop(state));
    for (int i = 6; i < 10; i++) history.push(states[i]);
    for (const int expected : {9, 8, 7, 6, 2, 1, 0}) {
        ASSERT_TRUE(history.pop(state));
        EXPECT_TRUE(state == states[expected]) << expected;
    }
    EXPECT_FALSE(history.pop(state));
}

TEST(StateHistory, AStateOfAnotherSizeStartsAfresh) {
    StateHistory history;
    history.push(std::vector<uint8_t>(100, 1));
    history.push(std::vector<uint8_t>(100, 2));
    history.push(std::vector<uint8_t>(120, 3));
    EXPECT_EQ(history.size(), 1u);
    std::vector<uint8_t> state;
    ASSERT_TRUE(history.pop(state));
    EXPECT_EQ(state, std::vector<uint8_t>(120, 3));
    EXPECT_FALSE(history.pop(state));
}

// Over its budget the history forgets its oldest states, and still gives
// back the newest ones exactly, round the ring more than once.
TEST(StateHistory, DropsTheOldestWhenOverItsBudget) {
    constexpr size_t BUDGET = 256 * 1024;
    constexpr size_t STATE_SIZE = 10000;
    std::mt19937 random(3);
    std::vector<std::vector<uint8_t>> states;
    StateHistory history(BUDGET);
    for (int i = 0; i < 100; i++) {
        states.push_back(noise(STATE_SIZE, random));
        history.push(states.back());
    }
    // Seven eighths of the budget hold the differences, each a little over
    // the state's size, and the newest state is kept whole.
    EXPECT_LE(history.size(), BUDGET * 7 / 8 / STATE_SIZE + 1);
    EXPECT_GE(history.size(), BUDGET * 7 / 8 / (STATE_SIZE + 100) - 1);
    EXPECT_LE(history.compressedBytes(), BUDGET * 7 / 8);
    const size_t kept = history.size();
    std::vector<uint8_t> state;
    for (size_t i = 0; i < kept; i++) {
        ASSERT_TRUE(history.pop(state));
        EXPECT_TRUE(state == states[states.size() - 1 - i]) << i;
    }
    EXPECT_FALSE(history.pop(state));
}

// However the states come, everything the history holds stays within the
// default budget.
TEST(StateHistory, StaysWithinItsBudget) {
    std::mt19937 random(5);
    StateHistory history;
    size_t pushed = 0;
    for (; pushed < 2000; pushed++) history.push(noise(24 * 1024, random));
    EXPECT_LT(history.size(), pushed);
    EXPECT_LE(history.memoryUsed(), StateHistory::DEFAULT_BUDGET);
}

// The busiest test program keeps far more than a minute in the default
// budget: its compressed differences, taken over ten seconds, would fill a
// minute's worth many times over.
TEST(StateHistory, AMinuteOfTheBusiestProgramFitsEasily) {
    Machine machine(romPath("busy_machine"));
    StateHistory history;
    std::vector<uint8_t> state;
    constexpr int FRAMES = 600;
    for (int frame = 0; frame < FRAMES; frame++) {
        machine.controller1.setState(padAt(frame));
        machine.saveState(state);
        history.push(state);
        ASSERT_TRUE(machine.runFrame());
        machine.apu.getAudioBuffer();
    }
    ASSERT_EQ(history.size(), static_cast<size_t>(FRAMES));
    const double perMinute = static_cast<double>(history.compressedBytes()) / (FRAMES - 1) * 3600;
    EXPECT_LT(perMinute * 4, static_cast<double>(StateHistory::DEFAULT_BUDGET) * 7 / 8) << perMinute;
    EXPECT_LE(history.memoryUsed(), StateHistory::DEFAULT_BUDGET);
}

// Rewinding as the emulator does: a state pushed before each frame (once
// the pad is set), and to go back a frame, the newest state loaded and its
// frame run again. ppu_frame counts its frames at $0010; going back to a
// known frame brings back exactly the machine there.
TEST(StateHistory, RewindsToAKnownEarlierFrame) {
    constexpr uint16_t FRAME_COUNT = 0x0010;
    constexpr int FRAMES = 200;
    constexpr int BACK_TO = 120;
    Machine machine(romPath("ppu_frame"));
    StateHistory history;
    std::vector<uint8_t> state;
    std::vector<uint8_t> afterBackTo;
    uint8_t countThen = 0;
    uint64_t pictureThen = 0;
    for (int frame = 0; frame < FRAMES; frame++) {
        machine.controller1.setState(padAt(frame));
        machine.saveState(state);
        history.push(state);
        ASSERT_TRUE(machine.runFrame());
        if (frame == BACK_TO) {
            machine.saveState(afterBackTo);
            countThen = machine.bus.read(FRAME_COUNT);
            pictureThen = machine.frameChecksum();
        }
    }
    ASSERT_NE(machine.bus.read(FRAME_COUNT), countThen);

    for (int frame = FRAMES - 1; frame >= BACK_TO; frame--) {
        ASSERT_TRUE(history.pop(state)) << frame;
        ASSERT_EQ(machine.loadState(state), StateLoad::LOADED) << frame;
        ASSERT_TRUE(machine.runFrame());
    }
    EXPECT_EQ(machine.bus.read(FRAME_COUNT), countThen);
    EXPECT_EQ(machine.frameChecksum(), pictureThen);
    machine.saveState(state);
    EXPECT_TRUE(state == afterBackTo);

    // On down to the oldest state, the one pushed before the first frame:
    // the machine as it started.
    for (int frame = BACK_TO - 1; frame >= 0; frame--) ASSERT_TRUE(history.pop(state)) << frame;
    EXPECT_FALSE(history.pop(state));
    Machine started(romPath("ppu_frame"));
    started.controller1.setState(padAt(0));
    std::vector<uint8_t> atStart;
    started.saveState(atStart);
    EXPECT_TRUE(state == atStart);
}
