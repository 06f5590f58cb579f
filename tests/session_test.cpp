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

// What the front ends read and write through the session: CPU reads that
// change nothing, CPU writes, work RAM and the cartridge's RAM where the
// CPU sees them, where nothing answers, and the text on the nametables.
TEST(Session, FrontEndsReadAndWriteThroughTheSession) {
    Session session;
    ASSERT_TRUE(session.loadFile(romPath("cart_ram")));
    start(session);
    session.write(0x0805, 0x5A);  // work RAM, seen again every $800
    EXPECT_EQ(session.workRam()[5], 0x5A);
    EXPECT_EQ(session.peek(0x1805), 0x5A);
    session.write(0x6001, 0xC3);
    ASSERT_NE(session.cartridgeRam(), nullptr);
    EXPECT_EQ(session.cartridgeRamSize(), 0x2000u);
    EXPECT_EQ(session.cartridgeRam()[1], 0xC3);
    EXPECT_EQ(session.peek(Session::CARTRIDGE_RAM_START + 1), 0xC3);
    // A peek of the PPU's status leaves its vertical blank flag to the next read.
    ASSERT_TRUE(session.runFrame(0, 0));
    const uint8_t status = session.peek(0x2002);
    EXPECT_EQ(session.peek(0x2002), status);
    EXPECT_EQ(session.gameHash(), session.cart->imageHash());

    Session bare;
    ASSERT_TRUE(bare.loadFile(romPath("cheat_target")));
    EXPECT_EQ(bare.cartridgeRam(), nullptr);
    EXPECT_EQ(bare.cartridgeRamSize(), 0u);
    const struct {
        uint16_t address;
        bool withRam;
        bool withoutRam;
    } answers[] = {{0x0000, true, true},  {0x2002, true, true},  {0x4016, true, true}, {0x4020, false, false},
                   {0x6000, true, false}, {0x7FFF, true, false}, {0x8000, true, true}, {0xFFFF, true, true}};
    for (const auto& a : answers) {
        EXPECT_EQ(session.answersAt(a.address), a.withRam) << std::hex << a.address;
        EXPECT_EQ(bare.answersAt(a.address), a.withoutRam) << std::hex << a.address;
    }
    EXPECT_EQ(Session().gameHash(), 0u);
    EXPECT_FALSE(Session().answersAt(0x8000));

    // until_text.s writes "Passed" in frame 20 (ASCII tiles) and "Done" in
    // frame 30 (tiles 32 below their characters).
    Session text;
    ASSERT_TRUE(text.loadFile(romPath("until_text")));
    start(text);
    const uint32_t changes = text.nametableChanges();
    play(text, 0, 25);
    EXPECT_NE(text.nametableChanges(), changes);
    EXPECT_TRUE(text.showsText("Passed"));
    EXPECT_FALSE(text.showsText("Done"));
    play(text, 25, 10);
    EXPECT_TRUE(text.showsText("Done"));
}
