// Saved states as the player meets them: the slots behind F5, F7 and the
// digit keys, the console's savestate, loadstate and runahead, holding
// Backspace to rewind, and run-ahead's picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core.h"
#include "front_support.h"
#include "states/state_keeper.h"
#include "test_support.h"

using front_support::HeldKeys;
using front_support::keyEvent;
using testing_support::romPath;
using testing_support::tempFolder;
using testing_support::writeTempFile;

namespace {

using Said = std::vector<std::pair<std::string, uint32_t>>;
constexpr uint32_t YELLOW = Core::YELLOW;
constexpr uint32_t GREEN = Core::GREEN;
constexpr uint32_t RED = Core::RED;

// e2e_pad.s counts its frames at $00 and shows the pad as the backdrop.
constexpr uint16_t FRAME_COUNT = 0x0000;

std::string tempPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/lumavox_test_" + name;
}

// A windowless core running e2e_pad.s at full speed, whose keyboard the test holds.
class CoreStates : public ::testing::Test {
protected:
    explicit CoreStates(const std::string& rom = "e2e_pad") : cart(romPath(rom)) {
        core.setKeyboardState(held.state.data());
        core.enableWindow = false;
        core.emulationSpeed = Core::SPRINT_SPEED;
        core.connectCart(&cart);
        core.setController1(STANDARD);
        core.fullReset();
        core.messages.clear();
    }

    void frames(int count) {
        for (int i = 0; i < count; i++) core.runIteration();
    }
    uint8_t frameCount() { return core.bus.read(FRAME_COUNT); }

    // The messages an action leaves, as (text, colour) pairs.
    template <class Action>
    Said said(Action action) {
        core.messages.clear();
        action();
        Said out;
        for (const Message& m : core.messages) out.emplace_back(m.text, m.textColor);
        return out;
    }
    Said line(const std::string& text) {
        return said([&] { core.parseCommand(text); });
    }
    Said key(SDL_Keycode key, SDL_Scancode scancode) {
        return said([&] { core.handleKeyboardEvent(keyEvent(key, SDL_KEYDOWN, 0, scancode)); });
    }

    HeldKeys held;
    Core core;
    Cart cart;
};

}  // namespace

TEST_F(CoreStates, SlotsSaveAndLoadWithTheirMessages) {
    frames(10);
    EXPECT_EQ(key(SDLK_F5, SDL_SCANCODE_F5), (Said{{"State saved: slot 1", GREEN}}));
    const uint8_t saved = frameCount();
    EXPECT_EQ(key(SDLK_3, SDL_SCANCODE_3), (Said{{"Slot 3", YELLOW}}));
    EXPECT_EQ(key(SDLK_F7, SDL_SCANCODE_F7), (Said{{"Slot 3 is empty", YELLOW}}));
    frames(20);
    EXPECT_EQ(key(SDLK_1, SDL_SCANCODE_1), (Said{{"Slot 1", YELLOW}}));
    EXPECT_EQ(key(SDLK_F7, SDL_SCANCODE_F7), (Said{{"State loaded: slot 1", GREEN}}));
    EXPECT_EQ(frameCount(), saved);
    EXPECT_EQ(key(SDLK_0, SDL_SCANCODE_0), (Said{{"Slot 0", YELLOW}}));
    EXPECT_EQ(core.stateSlot, 0);
}

TEST_F(CoreStates, AKeyThatPlaysThePadOnlyPlaysThePad) {
    core.keys[Core::A] = SDL_SCANCODE_F5;
    core.keys[Core::B] = SDL_SCANCODE_2;
    EXPECT_TRUE(key(SDLK_F5, SDL_SCANCODE_F5).empty());
    EXPECT_TRUE(key(SDLK_2, SDL_SCANCODE_2).empty());
    EXPECT_EQ(core.stateSlot, 1);
    EXPECT_EQ(key(SDLK_F7, SDL_SCANCODE_F7), (Said{{"Slot 1 is empty", YELLOW}}));
}

TEST_F(CoreStates, RunAheadTakesZeroToFourFrames) {
    struct Case {
        const char* line;
        Said said;
        int runAhead;
    };
    const Case cases[] = {
        {"runahead 0", {{"Run-ahead: 0 frames", YELLOW}}, 0},
        {"runahead 4", {{"Run-ahead: 4 frames", YELLOW}}, 4},
        {"runahead 2", {{"Run-ahead: 2 frames", YELLOW}}, 2},
        {"runahead 5", {{"Invalid run-ahead", RED}}, 2},
        {"runahead -1", {{"Invalid run-ahead", RED}}, 2},
        {"runahead two", {{"Invalid run-ahead", RED}}, 2},
        {"runahead", {{"Usage: runahead <0-4>", YELLOW}}, 2},
        {"savestate", {{"Usage: savestate <file>", YELLOW}}, 2},
        {"loadstate", {{"Usage: loadstate <file>", YELLOW}}, 2},
    };
    EXPECT_EQ(core.runAhead, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line(c.line), c.said);
        EXPECT_EQ(core.runAhead, c.runAhead);
    }
}

TEST_F(CoreStates, StateFilesAndEveryBadOne) {
    frames(10);
    const std::string good = tempPath("good.state");
    std::remove(good.c_str());
    EXPECT_EQ(line("savestate " + good), (Said{{"State saved: " + good, GREEN}}));
    const uint8_t saved = frameCount();
    std::ifstream in(good, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);

    // Another game's state: the same machine with the demo in the slot.
    std::string other = tempPath("other.state");
    {
        Machine demo(romPath("demo"));
        std::vector<uint8_t> state;
        demo.saveState(state);
        other = writeTempFile("other.state", state);
    }
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    std::vector<uint8_t> flipped = bytes;
    flipped[0] ^= 0xFF;
    const std::string missing = tempPath("no_such_folder/x.state");
    struct Case {
        std::string path;
        Said said;
    };
    const Case cases[] = {
        {missing, {{"File not found: " + missing, RED}}},
        {tempFolder(), {{"Not a regular file: " + tempFolder(), RED}}},
        {writeTempFile("empty.state", {}), {{"Invalid state file: " + tempPath("empty.state"), RED}}},
        {writeTempFile("cut.state", cut), {{"Invalid state file: " + tempPath("cut.state"), RED}}},
        {writeTempFile("flipped.state", flipped),
         {{"Invalid state file: " + tempPath("flipped.state"), RED}}},
        {romPath("e2e_pad"), {{"Invalid state file: " + romPath("e2e_pad"), RED}}},
        {other, {{"State is for another game: " + other, RED}}},
    };
    frames(15);
    const uint8_t now = frameCount();
    std::vector<uint8_t> before;
    core.saveState(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(line("loadstate " + c.path), c.said);
        // A bad file changes nothing.
        std::vector<uint8_t> after;
        core.saveState(after);
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(frameCount(), now);
    EXPECT_EQ(line("loadstate " + good), (Said{{"State loaded: " + good, GREEN}}));
    EXPECT_EQ(frameCount(), saved);

    // A folder that is not there: the system's reason, and no file.
    EXPECT_EQ(line("savestate " + missing), (Said{{"Could not save state: No such file or directory", RED}}));
    std::ifstream none(missing);
    EXPECT_FALSE(none.good());
}

// Holding Backspace goes back one frame a turn, to the frame count the
// program had then, and plays on from there once it is let go; with
// nothing left it stays on the oldest frame.
TEST_F(CoreStates, RewindGoesBackToAnEarlierFrame) {
    frames(100);
    const uint8_t count = frameCount();
    held.press(SDL_SCANCODE_BACKSPACE);
    frames(30);
    EXPECT_EQ(frameCount(), static_cast<uint8_t>(count - 30));
    EXPECT_EQ(core.messages.back().text, "Rewinding");
    EXPECT_EQ(core.messages.back().textColor, YELLOW);
    held.release(SDL_SCANCODE_BACKSPACE);
    frames(5);
    EXPECT_EQ(frameCount(), static_cast<uint8_t>(count - 25));

    held.press(SDL_SCANCODE_BACKSPACE);
    frames(200);
    const uint8_t oldest = frameCount();
    frames(3);
    EXPECT_EQ(frameCount(), oldest);
}

// Run-ahead shows the frame that a run without it shows one turn later.
TEST(CoreRunAhead, ShowsTheFrameThatComesNext) {
    struct Run {
        Cart cart{romPath("demo")};
        Core core;
        explicit Run(int runAhead) {
            core.enableWindow = false;
            core.emulationSpeed = 50.0;  // no wait, and not sprinting
            core.connectCart(&cart);
            core.setController1(STANDARD);
            core.fullReset();
            core.runAhead = runAhead;
        }
        std::vector<uint32_t> picture() {
            const uint32_t* p = core.comp.getBuffer();
            return std::vector<uint32_t>(p, p + Composite::WIDTH * Composite::HEIGHT);
        }
    };
    Run plain(0), ahead(1);
    plain.core.runIteration();
    for (int i = 0; i < 40; i++) {
        plain.core.runIteration();
        ahead.core.runIteration();
        ASSERT_EQ(ahead.picture(), plain.picture()) << "turn " << i;
    }
    // Pausing keeps the picture; a frame advance steps it forward, never back.
    ahead.core.commandTogglePause();
    ahead.core.runIteration();
    EXPECT_EQ(ahead.picture(), plain.picture());
    ahead.core.commandFrameAdvance();
    ahead.core.runIteration();
    plain.core.runIteration();
    EXPECT_EQ(ahead.picture(), plain.picture());
}

// The frames run ahead make no sound and leave nothing behind: a machine
// shown a frame ahead after each of its own makes the same samples, and
// ends in the same state, as one never run ahead.
TEST(CoreRunAhead, LeavesTheSoundAndTheMachineAsTheyWere) {
    for (const char* rom : {"apu_pulse", "apu_triangle", "apu_noise", "apu_dmc", "busy_machine"}) {
        SCOPED_TRACE(rom);
        Machine plain(romPath(rom));
        Machine ahead(romPath(rom));
        StateKeeper keeper(ahead);
        for (int frame = 0; frame < 60; frame++) {
            ASSERT_TRUE(plain.runFrame());
            ASSERT_TRUE(ahead.runFrame());
            ASSERT_EQ(ahead.apu.getAudioBuffer(), plain.apu.getAudioBuffer()) << "frame " << frame;
            keeper.showAhead(1);
        }
        std::vector<uint8_t> plainState, aheadState;
        plain.saveState(plainState);
        ahead.saveState(aheadState);
        EXPECT_TRUE(aheadState == plainState);
    }
}
