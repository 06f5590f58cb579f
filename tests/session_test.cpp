// The session every front end stands on: loads from a file and from bytes
// with their messages, frames with the pads, the samples, run-ahead and the
// rewind history.
#include "session/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "test_support.h"

using namespace testing_support;

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A session started as the front ends start one: a pad in port 1, powered on and reset.
void start(Session& session) {
    session.setController1(STANDARD);
    session.fullReset();
}

// Runs frames with the test pad script from frame `first` on.
void play(Session& session, int first, int frames) {
    for (int f = first; f < first + frames; f++) ASSERT_TRUE(session.runFrame(padAt(f), 0));
}

constexpr int FRAMES = 90;

}  // namespace

TEST(Session, AnImageInMemoryPlaysAsItsFile) {
    const std::string path = romPath("busy_machine");
    const std::vector<uint8_t> bytes = fileBytes(path);
    Session fromFile;
    Session fromBytes;
    ASSERT_TRUE(fromFile.loadFile(path));
    ASSERT_TRUE(fromBytes.loadBytes(bytes.data(), bytes.size(), "busy.nes"));
    EXPECT_EQ(fromFile.loadMessage(), "ROM loaded: " + path);
    EXPECT_EQ(fromBytes.loadMessage(), "ROM loaded: busy.nes");
    start(fromFile);
    start(fromBytes);
    play(fromFile, 0, FRAMES);
    play(fromBytes, 0, FRAMES);
    EXPECT_EQ(fromFile.frameHash(), fromBytes.frameHash());
}

TEST(Session, AnImageThatDoesNotLoadLeavesTheCartridgeInTheSlot) {
    Session session;
    ASSERT_TRUE(session.loadFile(romPath("reset_vector")));
    const Cart* inSlot = session.cart;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"junk.nes", {1, 2, 3}, "Invalid ROM format: junk.nes"},
        {"none.nes", {}, "Invalid ROM format: none.nes"},
        {"mmc1.nes", inesImage(1, 1, 0x10), "Unsupported mapper: mmc1.nes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(session.loadBytes(c.bytes.data(), c.bytes.size(), c.name));
        EXPECT_EQ(session.loadMessage(), c.message);
        EXPECT_EQ(session.cart, inSlot);
    }
    EXPECT_FALSE(session.loadFile("/nonexistent/lumavox/game.nes"));
    EXPECT_EQ(session.loadMessage(), "File not found: /nonexistent/lumavox/game.nes");
    EXPECT_EQ(session.cart, inSlot);
}

TEST(Session, StateLoadMessagesNameWhereTheStateCameFrom) {
    EXPECT_EQ(Session::stateLoadMessage(StateLoad::LOADED, "slot 3"), "State loaded: slot 3");
    EXPECT_EQ(Session::stateLoadMessage(StateLoad::OTHER_GAME, "a.state"),
              "State is for another game: a.state");
    EXPECT_EQ(Session::stateLoadMessage(StateLoad::INVALID, "b.state"), "Invalid state file: b.state");
    EXPECT_EQ(Session::stateLoadMessage(StateLoad::NEWER, "c.state"), "State is from a newer lumavox: c.state");
}

// Run-ahead shows the picture of a frame to come and leaves the machine, and
// the sound it made, where a session without it stands.
TEST(Session, RunAheadShowsAFrameToComeAndKeepsTheMachineAndItsSound) {
    Session ahead;
    Session plain;
    for (Session* session : {&ahead, &plain}) {
        ASSERT_TRUE(session->loadFile(romPath("busy_machine")));
        start(*session);
    }
    ahead.runAhead = 2;
    std::vector<int16_t> aheadSamples, plainSamples, taken;
    for (int f = 0; f < FRAMES; f++) {
        ASSERT_TRUE(ahead.runFrame(0x08, 0));
        ASSERT_TRUE(plain.runFrame(0x08, 0));
        ahead.takeSamples(taken);
        aheadSamples.insert(aheadSamples.end(), taken.begin(), taken.end());
        plain.takeSamples(taken);
        plainSamples.insert(plainSamples.end(), taken.begin(), taken.end());
    }
    std::vector<uint8_t> aheadState, plainState;
    ahead.saveState(aheadState);
    plain.saveState(plainState);
    EXPECT_EQ(aheadState, plainState);
    EXPECT_GT(plainSamples.size(), size_t{FRAMES * 700});
    EXPECT_EQ(aheadSamples, plainSamples);
    // Two more frames with the same pads: the picture run-ahead showed.
    const uint64_t shown = ahead.frameHash();
    EXPECT_NE(shown, plain.frameHash());
    ASSERT_TRUE(plain.runFrame(0x08, 0));
    ASSERT_TRUE(plain.runFrame(0x08, 0));
    EXPECT_EQ(plain.frameHash(), shown);
}

TEST(Session, TheRewindHistoryIsKeptOnlyWhenAskedFor) {
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record);
        Session session;
        ASSERT_TRUE(session.loadFile(romPath("busy_machine")));
        start(session);
        session.recordHistory = record;
        play(session, 0, 10);
        EXPECT_EQ(session.states.stepBack(), record);
    }
}
