// The Zapper in port 2 on both machines, seen by a small program that reads
// $4017 all frame long (tests/roms/zapper.s): the trigger, the light at a
// white and a black spot and off the picture, when the light comes and how
// long it lasts; its states, and a session's recording of it.

#include "controllers/zapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "session/session.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// What tests/roms/zapper.s keeps in RAM for the frame before the last vertical blank.
constexpr uint16_t OUT_SEEN = 0x20, OUT_COUNT = 0x21, OUT_FIRST = 0x23, OUT_TRIGGER = 0x25;
// Its poll loop's CPU cycles a read, seeing no light and seeing light.
constexpr double DARK_READ_CYCLES = 28, LIT_READ_CYCLES = 41;
constexpr double CPU_CYCLES_PER_LINE = 341.0 / 3;
constexpr int WHITE_BELOW = 120;  // rows 0-119 are white, 120-239 black

struct Model {
    const char* name;
    MachineModel model;
};
const Model MODELS[] = {{"line", MachineModel::LINE}, {"faithful", MachineModel::FAITHFUL}};

struct Reading {
    bool seen;
    unsigned count;
    unsigned first;
    bool trigger;
};

class ZapperTest : public ::testing::Test {
protected:
    // The program running on `model` with the Zapper in port 2, aimed and
    // pulled as given for a few frames; what it read in the last one.
    Reading read(MachineModel model, const ZapperInput& input) {
        session.chooseModel(model);
        session.fullReset();
        session.setZapper(input);
        for (int frame = 0; frame < FRAMES; frame++) EXPECT_TRUE(session.runFrame(0, 0));
        auto word = [this](uint16_t at) {
            return unsigned{session.peek(at)} | unsigned{session.peek(at + 1)} << 8;
        };
        return {session.peek(OUT_SEEN) == 1, word(OUT_COUNT), word(OUT_FIRST),
                session.peek(OUT_TRIGGER) != 0};
    }
    void SetUp() override {
        ASSERT_TRUE(session.loadFile(romPath("zapper")));
        session.setController2(ZAPPER);
    }
    static constexpr int FRAMES = 6;
    Session session;
};

}  // namespace

// Bit 4 follows the trigger, bit 3 the light: seen at a white spot, never
// at a black one or off the picture, whatever the trigger does.
TEST_F(ZapperTest, TriggerAndLightAtWhiteBlackAndOffThePicture) {
    struct Case {
        const char* what;
        ZapperInput input;
        bool seen;
    };
    const Case cases[] = {
        {"white, released", ZapperInput::aimedAt(128, 60, false), true},
        {"white, pulled", ZapperInput::aimedAt(128, 60, true), true},
        {"black, released", ZapperInput::aimedAt(128, 180, false), false},
        {"black, pulled", ZapperInput::aimedAt(128, 180, true), false},
        {"off the picture, pulled", ZapperInput::aimedAt(300, 60, true), false},
        {"off the picture, released", ZapperInput{}, false},
        {"the last white row's corner", ZapperInput::aimedAt(255, WHITE_BELOW - 1, false), true},
        {"the first black row", ZapperInput::aimedAt(0, WHITE_BELOW, false), false},
    };
    for (const Model& model : MODELS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model.name) + ": " + c.what);
            const Reading r = read(model.model, c.input);
            EXPECT_EQ(r.seen, c.seen);
            EXPECT_EQ(r.trigger, c.input.trigger);
        }
    }
}

// The light lasts about 26 lines after the aimed point is drawn, on both
// machines, and comes a line later for each line further down.
TEST_F(ZapperTest, LightComesAsTheLineIsDrawnAndLastsAbout26Lines) {
    for (const Model& model : MODELS) {
        SCOPED_TRACE(model.name);
        const Reading high = read(model.model, ZapperInput::aimedAt(40, 20, false));
        const Reading low = read(model.model, ZapperInput::aimedAt(40, 100, false));
        for (const Reading& r : {high, low}) {
            ASSERT_TRUE(r.seen);
            const double lines = r.count * LIT_READ_CYCLES / CPU_CYCLES_PER_LINE;
            EXPECT_NEAR(lines, ZapperStateHandler::LIGHT_LINES, 1.0);
        }
        const double later = (low.first - high.first) * DARK_READ_CYCLES / CPU_CYCLES_PER_LINE;
        EXPECT_NEAR(later, 80, 1.0);
    }
}

// Reading the Zapper takes no vertical blank's NMI away: the program,
// reading $4017 all frame long, counts one a frame on both machines (the
// faithful machine runs its picture unit to each read's dot, past the NMI's
// rise at times, which the CPU's interrupt poll at that dot still sees).
TEST_F(ZapperTest, ReadsLoseNoNmi) {
    constexpr uint16_t NMIS = 0x26;
    constexpr int FRAMES_COUNTED = 300;
    for (const Model& model : MODELS) {
        SCOPED_TRACE(model.name);
        read(model.model, ZapperInput::aimedAt(128, 60, false));
        const uint8_t before = session.peek(NMIS);
        for (int frame = 0; frame < FRAMES_COUNTED; frame++) ASSERT_TRUE(session.runFrame(0, 0));
        EXPECT_EQ(static_cast<uint8_t>(session.peek(NMIS) - before), FRAMES_COUNTED % 256);
    }
}

// The luminance rule: white and the pale colours are bright; the mid greys,
// the sky blue and black are not.
TEST(Zapper, BrightColours) {
    struct Case {
        uint32_t argb;
        bool bright;
    };
    const Case cases[] = {{0xFFFCFCFC, true},  {0xFFA8E4FC, true},  {0xFFC4C4C4, true},
                          {0xFFBCBCBC, false}, {0xFF3CBCFC, false}, {0xFF000000, false}};
    for (const Case& c : cases) EXPECT_EQ(ZapperStateHandler::bright(c.argb), c.bright) << std::hex << c.argb;
}

// A state saved with the Zapper plugged in loads, with its aim, on both
// machines; a state of a machine without one is still written as before
// (its ports' sections at version 1).
TEST_F(ZapperTest, StatesKeepTheZapper) {
    for (const Model& model : MODELS) {
        SCOPED_TRACE(model.name);
        read(model.model, ZapperInput::aimedAt(10, 20, true));
        std::vector<uint8_t> state;
        session.saveState(state);
        session.setZapper(ZapperInput{});
        session.controller2.setZapper(ZapperInput{});
        ASSERT_EQ(session.loadState(state), StateLoad::LOADED);
        EXPECT_EQ(session.controller2.zapper()->input(), ZapperInput::aimedAt(10, 20, true));
    }
    EXPECT_EQ(Controller(STANDARD).savedStateVersion(), 1u);
    EXPECT_EQ(Controller(DISCONNECTED).savedStateVersion(), 1u);
    EXPECT_EQ(Controller(ZAPPER).savedStateVersion(), Controller::STATE_VERSION);
}

// A recording takes the Zapper frame by frame; its text reads back the
// same, and a replay in a session with a pad in port 2 plugs the Zapper
// and reads what the recording read.
TEST_F(ZapperTest, MoviesRecordAndReplayTheZapper) {
    session.fullReset();
    session.startRecording();
    session.aimZapper(128, 60);
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(session.runFrame(0, 0));
    session.pullZapperTrigger(true);
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(session.runFrame(0, 0));
    session.aimZapperOffPicture();
    ASSERT_TRUE(session.runFrame(0, 0));
    const std::vector<uint8_t> ram(session.workRam(), session.workRam() + 0x30);
    const Movie movie = session.stopRecording();
    const std::string text = movie.text();
    EXPECT_NE(text.find("port2 zapper\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0:aim@128,60:3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3:trigger@128,60:3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("6:trigger@off\n"), std::string::npos) << text;
    Movie back;
    ASSERT_TRUE(Movie::parse(text, back));
    EXPECT_EQ(back.frames, movie.frames);
    EXPECT_TRUE(back.zapper);

    session.setController2(STANDARD);
    session.setZapper(ZapperInput{});
    ASSERT_EQ(session.startReplay(back), MovieLoad::LOADED);
    EXPECT_TRUE(session.zapperPlugged());
    while (session.replaying()) ASSERT_TRUE(session.runFrame(0, 0));
    EXPECT_EQ(std::vector<uint8_t>(session.workRam(), session.workRam() + 0x30), ram);
}

// A Zapper plugged in during a recording makes a movie with it, which reads back.
TEST_F(ZapperTest, AZapperPluggedWhileRecordingIsInTheMovie) {
    session.setController2(STANDARD);
    session.fullReset();
    session.startRecording();
    ASSERT_TRUE(session.runFrame(0, 0));
    session.setController2(ZAPPER);
    session.aimZapper(5, 6);
    ASSERT_TRUE(session.runFrame(0, 0));
    const Movie movie = session.stopRecording();
    EXPECT_TRUE(movie.zapper);
    Movie back;
    ASSERT_TRUE(Movie::parse(movie.text(), back));
    EXPECT_EQ(back.frames, movie.frames);
    EXPECT_EQ(back.frames[1].zapper, ZapperInput::aimedAt(5, 6, false));
}

// The movie reader's Zapper presses: their errors are named, and a Zapper
// press needs the movie's "port2 zapper" line.
TEST(Zapper, PressLanguage) {
    struct Case {
        const char* word;
        bool good;
        const char* why;  // a part of the reason
    };
    const Case cases[] = {
        {"aim@0,0", true, ""},       {"AIM@255,239", true, ""},       {"trigger@off", true, ""},
        {"aim@256,0", false, "X"},   {"aim@0,240", false, "Y"},       {"aim@-1,0", false, "X"},
        {"aim@10", false, "X,Y"},    {"trigger@1,2,3", false, "X,Y"}, {"aim@off", false, "X,Y"},
        {"trigger@x,1", false, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_TRUE(isZapperPress(c.word));
        ZapperInput input;
        std::string why;
        EXPECT_EQ(parseZapperPress(c.word, input, why), c.good);
        if (!c.good) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    EXPECT_FALSE(isZapperPress("a+b"));
    const std::string head = "lumavox movie 1\ngame 0000000000000000\nframes 4\nstart power\n";
    Movie movie;
    Movie::Problem problem;
    EXPECT_FALSE(Movie::parse(head + "1:aim@3,4:2\n", movie, problem));
    EXPECT_NE(problem.reason.find("port2 zapper"), std::string::npos) << problem.reason;
    ASSERT_TRUE(Movie::parse(head + "port2 zapper\n1:aim@3,4:2\n", movie, problem)) << problem.reason;
    EXPECT_EQ(movie.frames[2].zapper, ZapperInput::aimedAt(3, 4, false));
    EXPECT_EQ(movie.frames[3].zapper, ZapperInput{});
}
