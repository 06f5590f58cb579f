// Movies: the text form both ways and the files it refuses, a session's
// recording replayed frame for frame, and the window's record and replay
// against the headless runner's --replay.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "front_support.h"
#include "headless/headless.h"
#include "session/movie.h"
#include "session/session.h"
#include "test_support.h"

using front_support::HeldKeys;
using testing_support::padAt;
using testing_support::romPath;

namespace {

constexpr uint32_t YELLOW = Core::YELLOW;
constexpr uint32_t GREEN = Core::GREEN;
constexpr uint32_t RED = Core::RED;
using Said = std::vector<std::pair<std::string, uint32_t>>;

// e2e_pad.s counts its frames at $00 and shows the pad as the backdrop.
constexpr uint16_t FRAME_COUNT = 0x0000;

std::string tempPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/lumavox_movie_test_" + name;
}

std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Movie::Frame pads(uint8_t pad1, uint8_t pad2 = 0, Movie::Button button = Movie::NO_BUTTON) {
    return {pad1, pad2, button};
}

constexpr const char* HEADER = "lumavox movie 1\ngame 00000000000000ab\n";

}  // namespace

// Movies made in memory come back from their text unchanged: every button
// of both pads, runs and single frames, the console's buttons, a start
// state of every length base64 pads differently.
TEST(MovieText, RoundTrip) {
    std::vector<Movie> movies(5);
    movies[1].frames = {pads(0x01), pads(0x01), pads(0xFF, 0x80), pads(0, 0x80, Movie::RESET), pads(0x0C)};
    movies[2].start = {1, 2, 3};
    movies[2].frames = {pads(0, 0, Movie::POWER), pads(0x10)};
    movies[3].start = {0xFB, 0xFF};
    movies[3].frames.assign(300, pads(0x40, 0x02));
    movies[4].start = {0};
    movies[4].game = 0xFFFFFFFFFFFFFFFF;
    for (size_t i = 0; i < movies.size(); i++) {
        movies[i].game += i;
        Movie back;
        ASSERT_TRUE(Movie::parse(movies[i].text(), back)) << movies[i].text();
        EXPECT_EQ(back.game, movies[i].game);
        EXPECT_EQ(back.start, movies[i].start);
        EXPECT_EQ(back.frames, movies[i].frames) << movies[i].text();
    }
    // A run of frames is one line in the press language.
    EXPECT_NE(movies[3].text().find("\n0:left:300\npad2 0:b:300\n"), std::string::npos);
}

// A movie written by hand: comments, blank lines, buttons in any case,
// presses in any order and overlapping, the console's buttons.
TEST(MovieText, ReadsWhatAPersonWrites) {
    Movie movie;
    ASSERT_TRUE(Movie::parse(std::string(HEADER) +
                                 "# a jump\n"
                                 "frames 6\n\n"
                                 "start power   # from power-on\n"
                                 "2:A+Right:2\n"
                                 "  0:right:4\n"
                                 "pad2 5:start\n"
                                 "3:reset\n",
                             movie));
    EXPECT_EQ(movie.game, 0xABu);
    EXPECT_TRUE(movie.start.empty());
    EXPECT_EQ(movie.frames, (std::vector<Movie::Frame>{pads(0x80), pads(0x80), pads(0x81), pads(0x81, 0, Movie::RESET),
                                                         pads(0), pads(0, 0x08)}));
}

// Texts that are no movie, each refused whole.
TEST(MovieText, RefusesWhatIsNoMovie) {
    const std::string start = std::string(HEADER) + "frames 10\nstart power\n";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a state file", "LVXS\x01\x00\x00\x00"},
        {"another version", "lumavox movie 2\ngame 00000000000000ab\nframes 1\nstart power\n"},
        {"no game", "lumavox movie 1\nframes 1\nstart power\n"},
        {"no frames line", std::string(HEADER) + "start power\n"},
        {"no start", std::string(HEADER) + "frames 1\n"},
        {"short game", "lumavox movie 1\ngame ab\nframes 1\nstart power\n"},
        {"game not hex", "lumavox movie 1\ngame 00000000000000zz\nframes 1\nstart power\n"},
        {"two games", start + "game 00000000000000ab\n"},
        {"negative frames", std::string(HEADER) + "frames -1\nstart power\n"},
        {"more than a day", std::string(HEADER) + "frames 5184001\nstart power\n"},
        {"bad start", std::string(HEADER) + "frames 1\nstart now\n"},
        {"start state not base64", std::string(HEADER) + "frames 1\nstart state ab$d\n"},
        {"start state cut short", std::string(HEADER) + "frames 1\nstart state AQID=\n"},
        {"start state padded inside", std::string(HEADER) + "frames 1\nstart state AQ==AQID\n"},
        {"start state empty", std::string(HEADER) + "frames 1\nstart state\n"},
        {"unknown button", start + "0:jump\n"},
        {"no buttons", start + "0:\n"},
        {"count 0", start + "0:a:0\n"},
        {"press past the end", start + "9:a:2\n"},
        {"press after the end", start + "10:a\n"},
        {"frame not a number", start + "x:a\n"},
        {"negative frame", start + "-1:a\n"},
        {"reset with a count", start + "3:reset:2\n"},
        {"reset on pad 2", start + "pad2 3:reset\n"},
        {"pad 3", start + "pad3 3:a\n"},
        {"pad2 alone", start + "pad2\n"},
        {"two presses on a line", start + "1:a 2:b\n"},
    };
    for (const auto& c : cases) {
        Movie movie;
        movie.game = 7;
        EXPECT_FALSE(Movie::parse(c.text, movie)) << c.why;
        EXPECT_EQ(movie.game, 7u) << c.why << ": a refused text changes nothing";
    }
}

// A movie is written whole or not at all, and read back only for its game.
TEST(MovieFile, WrittenWholeReadForItsGame) {
    Movie movie;
    movie.game = 0x1234;
    movie.frames = {pads(1), pads(2)};
    const std::string path = tempPath("whole.movie");
    std::string reason;
    ASSERT_TRUE(movie.save(path, reason)) << reason;
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    Movie back;
    EXPECT_EQ(Movie::load(path, 0x1234, back), MovieLoad::LOADED);
    EXPECT_EQ(back.frames, movie.frames);
    EXPECT_EQ(Movie::load(path, 0x1235, back), MovieLoad::OTHER_GAME);
    EXPECT_EQ(Movie::load(tempPath("absent.movie"), 0x1234, back), MovieLoad::INVALID);

    const std::string before = readText(path);
    EXPECT_FALSE(movie.save(tempPath("no/such/folder/x.movie"), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(readText(path), before);
    std::remove(path.c_str());
}

namespace {

// A session on e2e_pad.s with the window's frames, history and run-ahead.
struct PadSession {
    Session session;
    PadSession() {
        EXPECT_TRUE(session.loadFile(romPath("e2e_pad")));
        session.setController1(STANDARD);
        session.setController2(STANDARD);
        session.ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
        session.recordHistory = true;
        session.runAhead = 2;
        session.fullReset();
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> out;
        session.saveState(out);
        return out;
    }
};

}  // namespace

// A recording made with run-ahead on, rewound in the middle and reset once,
// replays to the same machine after every frame it kept, and its last
// picture is the machine's own, not run-ahead's.
TEST(MovieSession, RecordingReplaysFrameForFrame) {
    PadSession recorded;
    recorded.session.runFrames(17);
    recorded.session.startRecording();
    std::vector<std::vector<uint8_t>> after;  // the state after each frame kept
    auto play = [&](int from, int count) {
        for (int f = from; f < from + count; f++) {
            recorded.session.runFrame(padAt(f), padAt(f + 40));
            after.push_back(recorded.state());
        }
    };
    play(0, 50);
    for (int i = 0; i < 7; i++) ASSERT_TRUE(recorded.session.stepBack());
    after.resize(after.size() - 7);
    recorded.session.pressReset();
    play(100, 30);
    const Movie movie = recorded.session.stopRecording();
    ASSERT_EQ(movie.frames.size(), 73u);
    EXPECT_EQ(movie.frames[43].button, Movie::RESET);
    EXPECT_EQ(recorded.state(), after.back()) << "stopping leaves the machine as it was";
    const uint64_t lastPicture = recorded.session.frameHash();

    Movie read;
    ASSERT_TRUE(Movie::parse(movie.text(), read));
    PadSession replayed;
    replayed.session.runAhead = 0;
    replayed.session.runFrames(3);
    ASSERT_EQ(replayed.session.startReplay(read), MovieLoad::LOADED);
    for (size_t f = 0; f < read.frames.size(); f++) {
        EXPECT_FALSE(replayed.session.takeReplayEnd());
        // The pads given are not the ones played.
        replayed.session.runFrame(0xFF, 0xFF);
        ASSERT_EQ(replayed.state(), after[f]) << "frame " << f;
    }
    EXPECT_TRUE(replayed.session.takeReplayEnd());
    EXPECT_FALSE(replayed.session.replaying());
    EXPECT_EQ(replayed.session.frameHash(), lastPicture);
}

// Rewinding before a recording's first frame starts it again from there;
// a replay is not rewound before its start.
TEST(MovieSession, RewindingBeforeTheStart) {
    PadSession pad;
    for (int f = 0; f < 20; f++) pad.session.runFrame(0, 0);
    pad.session.startRecording();
    pad.session.runFrame(0x01, 0);
    pad.session.runFrame(0x01, 0);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(pad.session.stepBack());
    const std::vector<uint8_t> rewound = pad.state();
    pad.session.runFrame(0x80, 0);
    const Movie movie = pad.session.stopRecording();
    EXPECT_EQ(movie.frames, std::vector<Movie::Frame>{pads(0x80)});
    EXPECT_EQ(movie.start, rewound);

    ASSERT_EQ(pad.session.startReplay(movie), MovieLoad::LOADED);
    EXPECT_FALSE(pad.session.stepBack());
    EXPECT_EQ(pad.state(), rewound);
}

// A movie of another game, or whose start is no state, changes nothing.
TEST(MovieSession, RefusedMoviesChangeNothing) {
    PadSession pad;
    pad.session.runFrames(10);
    Movie other;
    other.game = pad.session.cart->imageHash() + 1;
    Movie broken;
    broken.game = pad.session.cart->imageHash();
    broken.start = {1, 2, 3};
    broken.frames.resize(5);
    const std::vector<uint8_t> before = pad.state();
    EXPECT_EQ(pad.session.startReplay(other), MovieLoad::OTHER_GAME);
    EXPECT_EQ(pad.session.startReplay(broken), MovieLoad::INVALID);
    EXPECT_FALSE(pad.session.replaying());
    EXPECT_EQ(pad.state(), before);
}

namespace {

// The window's core (no window) on e2e_pad.s, its keyboard held by the test,
// at a speed that neither waits nor sprints, so that run-ahead is on.
class CoreMovies : public ::testing::Test {
protected:
    CoreMovies() : cart(romPath("e2e_pad")) {
        core.setKeyboardState(held.state.data());
        core.enableWindow = false;
        core.emulationSpeed = 50.0;
        core.connectCart(&cart);
        core.setController1(STANDARD);
        core.fullReset();
        core.messages.clear();
    }
    ~CoreMovies() override {
        for (const std::string& file : files) std::remove(file.c_str());
    }

    void frames(int count) {
        for (int i = 0; i < count; i++) core.runIteration();
    }
    Said line(const std::string& text) {
        core.messages.clear();
        core.parseCommand(text);
        Said out;
        for (const Message& m : core.messages) out.emplace_back(m.text, m.textColor);
        return out;
    }
    std::string file(const std::string& name) {
        files.push_back(tempPath(name));
        return files.back();
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> out;
        core.saveState(out);
        return out;
    }
    bool saidLast(const std::string& text, uint32_t colour) {
        return !core.messages.empty() && core.messages.back().text == text &&
               core.messages.back().textColor == colour;
    }

    HeldKeys held;
    Core core;
    Cart cart;
    std::vector<std::string> files;
};

}  // namespace

// The window's picture when a paused recording stops is the headless
// runner's last picture when it replays the movie; the window's replay
// ends on the same picture, with the keyboard kept off the pad.
TEST_F(CoreMovies, HeadlessReplayShowsTheWindowsPicture) {
    ASSERT_EQ(core.runAhead, Core::DEFAULT_RUN_AHEAD);
    frames(12);
    const std::string movie = file("window.movie");
    EXPECT_EQ(line("record " + movie), (Said{{"Recording: " + movie, YELLOW}}));
    frames(10);
    held.press(SDL_SCANCODE_S);  // A
    frames(7);
    held.release(SDL_SCANCODE_S);
    held.press(SDL_SCANCODE_RIGHT);
    frames(9);
    core.commandTogglePause();
    frames(2);
    const uint64_t runAheadPicture = core.frameHash();
    EXPECT_EQ(line("record"), (Said{{"Recorded 26 frames: " + movie, GREEN}}));
    const uint64_t windowPicture = core.frameHash();
    EXPECT_NE(windowPicture, runAheadPicture) << "the sprite moves a pixel a frame";
    const std::vector<uint8_t> stopped = state();

    std::ostringstream out, err;
    EXPECT_EQ(Headless::run({"--replay", movie, "--hash", romPath("e2e_pad")}, out, err), Headless::PASSED)
        << err.str();
    EXPECT_EQ(out.str(), Headless::hashText(windowPicture) + "\n");

    // The window replays it, running ahead, to the same machine; the held key is not played.
    held.release(SDL_SCANCODE_RIGHT);
    held.press(SDL_SCANCODE_A);  // B
    core.commandTogglePause();
    EXPECT_EQ(line("replay " + movie), (Said{{"Replaying: " + movie, YELLOW}}));
    for (int f = 0; f < 26; f++) {
        EXPECT_FALSE(saidLast("Replay ended", GREEN)) << "frame " << f;
        frames(1);
    }
    EXPECT_TRUE(saidLast("Replay ended", GREEN));
    EXPECT_EQ(state(), stopped);
    // Then the player has the pad again.
    frames(1);
    EXPECT_EQ(core.bus.peek(0x0001), 0x40) << "B held";
}

// Bad and other games' movies are refused with their messages and no change.
TEST_F(CoreMovies, RefusedMoviesChangeNothing) {
    frames(5);
    const std::string notMovie = writeText("not.movie", "0:a:3\n");
    Movie other;
    other.game = cart.imageHash() ^ 1;
    other.frames.resize(3);
    const std::string otherGame = file("other.movie");
    std::string reason;
    ASSERT_TRUE(other.save(otherGame, reason));
    files.push_back(notMovie);

    const std::vector<uint8_t> before = state();
    EXPECT_EQ(line("replay " + notMovie), (Said{{"Invalid movie file: " + notMovie, RED}}));
    EXPECT_EQ(line("replay " + otherGame), (Said{{"Movie is for another game: " + otherGame, RED}}));
    const std::string absent = file("absent.movie");
    EXPECT_EQ(line("replay " + absent), (Said{{"Invalid movie file: " + absent, RED}}));
    EXPECT_FALSE(core.replaying());
    EXPECT_EQ(state(), before);

    std::ostringstream out, err;
    EXPECT_EQ(Headless::run({"--replay", otherGame, romPath("e2e_pad")}, out, err), Headless::NOT_LOADED);
    EXPECT_EQ(err.str(), "Movie is for another game: " + otherGame + "\n");
}

// Rewinding while recording cuts the recording back; loading a state is
// refused while a movie records or replays; a file that cannot be written
// is refused as the recording starts, with the reason.
TEST_F(CoreMovies, RewindCutsStatesAreRefused) {
    frames(5);
    const std::string movie = file("cut.movie");
    line("record " + movie);
    frames(20);
    held.press(SDL_SCANCODE_BACKSPACE);
    frames(5);
    held.release(SDL_SCANCODE_BACKSPACE);
    frames(10);
    core.commandSaveSlot();
    EXPECT_EQ(line("loadstate " + file("any.state")), (Said{{"Cannot load a state while recording", RED}}));
    core.messages.clear();
    core.commandLoadSlot();
    EXPECT_TRUE(saidLast("Cannot load a state while recording", RED));
    EXPECT_EQ(line("record"), (Said{{"Recorded 25 frames: " + movie, GREEN}}));

    line("replay " + movie);
    EXPECT_EQ(line("loadstate " + file("any.state")), (Said{{"Cannot load a state while replaying", RED}}));
    EXPECT_EQ(line("replay"), (Said{{"Replay stopped", YELLOW}}));
    EXPECT_FALSE(core.replaying());

    const std::string nowhere = tempPath("no/such/folder/x.movie");
    EXPECT_EQ(line("record " + nowhere),
              (Said{{"Cannot record to " + nowhere + ": No such file or directory", RED}}));
    EXPECT_FALSE(core.recording());
}

// Where a recording cannot be written, it does not start; the reason is
// the system's. Nothing is left beside the path.
TEST_F(CoreMovies, UnwritablePlacesAreRefusedAtTheStart) {
    const std::filesystem::path folder = tempPath("refused-folder");
    std::filesystem::create_directories(folder);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(folder / "missing" / "x.movie").string(), "No such file or directory"},
        {folder.string(), "Is a directory"},
        {(folder / "file.txt" / "x.movie").string(), "Not a directory"},
    };
    std::ofstream(folder / "file.txt") << "a file, not a folder\n";
    for (const auto& c : cases) {
        EXPECT_EQ(line("record " + c.path), (Said{{"Cannot record to " + c.path + ": " + c.reason, RED}}))
            << c.path;
        EXPECT_FALSE(core.recording());
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"file.txt"});
    std::filesystem::remove_all(folder);
}

// A write that fails (the folder went while recording) keeps the
// recording: it goes on, and record OTHER writes it all elsewhere.
TEST_F(CoreMovies, AFailedWriteKeepsTheRecording) {
    const std::filesystem::path folder = tempPath("going-folder");
    std::filesystem::create_directories(folder);
    const std::string gone = (folder / "run.movie").string();
    EXPECT_EQ(line("record " + gone), (Said{{"Recording: " + gone, YELLOW}}));
    frames(10);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(line("record"), (Said{{"Could not save movie: No such file or directory", RED},
                                    {"Still recording: record FILE writes it elsewhere", YELLOW}}));
    EXPECT_TRUE(core.recording());
    frames(5);
    const std::string other = file("other.movie");
    EXPECT_EQ(line("record " + other), (Said{{"Recorded 15 frames: " + other, GREEN}}));
    EXPECT_FALSE(core.recording());
    Movie movie;
    EXPECT_EQ(Movie::load(other, cart.imageHash(), movie), MovieLoad::LOADED);
    EXPECT_EQ(movie.frames.size(), 15u);
}

// What would end a recording writes it first: a replay, another ROM. One
// that cannot be written goes on, and the replay or the ROM waits.
TEST_F(CoreMovies, AReplayOrAnotherRomWritesTheRecordingFirst) {
    const std::string played = file("played.movie");
    line("record " + played);
    frames(4);
    line("record");
    const std::string romFile = romPath("e2e_pad");
    const struct {
        const char* name;
        std::string command;
    } enders[] = {{"replay", "replay " + played}, {"loadrom", "loadrom " + romFile}};
    for (const auto& ender : enders) {
        const std::filesystem::path folder = tempPath("ender-folder");
        std::filesystem::create_directories(folder);
        const std::string movie = (folder / "run.movie").string();
        line("record " + movie);
        frames(6);
        std::filesystem::remove_all(folder);
        const Said refused = line(ender.command);
        ASSERT_FALSE(refused.empty()) << ender.name;
        EXPECT_EQ(refused[0],
                  (std::pair<std::string, uint32_t>{"Could not save movie: No such file or directory", RED}))
            << ender.name;
        EXPECT_TRUE(core.recording()) << ender.name;
        EXPECT_FALSE(core.replaying()) << ender.name;

        std::filesystem::create_directories(folder);
        const Said written = line(ender.command);
        ASSERT_FALSE(written.empty()) << ender.name;
        EXPECT_EQ(written[0], (std::pair<std::string, uint32_t>{"Recorded 6 frames: " + movie, GREEN}))
            << ender.name;
        EXPECT_FALSE(core.recording()) << ender.name;
        std::filesystem::remove_all(folder);
        if (core.replaying()) core.stopReplay();
    }
}

// A quit while recording writes the recording first and says so on
// standard output; when it cannot be written, the first quit is refused
// and a second one quits without it.
TEST(CoreMoviesDeathTest, AQuitWritesTheRecordingFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string movie = tempPath("quit.movie");
    std::remove(movie.c_str());
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // what is printed is what the death test reads
            Cart cart(romPath("e2e_pad"));
            Core core;
            core.enableWindow = false;
            core.connectCart(&cart);
            core.setController1(STANDARD);
            core.fullReset();
            core.parseCommand("record " + movie);
            for (int i = 0; i < 7; i++) core.runIteration();
            core.commandQuit();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "Recorded 7 frames: " + movie);
    Movie written;
    EXPECT_EQ(Movie::load(movie, Cart(romPath("e2e_pad")).imageHash(), written), MovieLoad::LOADED);
    EXPECT_EQ(written.frames.size(), 7u);
    std::remove(movie.c_str());

    const std::filesystem::path folder = tempPath("quit-folder");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::filesystem::create_directories(folder);
            Cart cart(romPath("e2e_pad"));
            Core core;
            core.enableWindow = false;
            core.connectCart(&cart);
            core.setController1(STANDARD);
            core.fullReset();
            core.parseCommand("record " + (folder / "run.movie").string());
            core.runIteration();
            std::filesystem::remove_all(folder);
            core.commandQuit();
            if (!core.recording()) std::exit(4);
            std::cout << "still running\n";
            core.parseCommand("quit");
            std::exit(3);
        },
        testing::ExitedWithCode(0),
        "Could not save movie: No such file or directory\nStill recording: record FILE writes it elsewhere\n"
        "Quit again to leave without the recording\nstill running\n.*Quit without the recording: "
        ".*run.movie");
}

// The movie decides the headless run's frames, presses and start.
TEST(MovieHeadless, ReplayTakesNoFramesPressesOrStart) {
    const std::vector<std::string> others[] = {
        {"--frames", "10"}, {"--press", "0:a"}, {"--input", "/dev/null"}, {"--load-state", "x.state"}};
    for (const std::vector<std::string>& other : others) {
        std::vector<std::string> args = {"--replay", "x.movie", romPath("e2e_pad")};
        args.insert(args.end(), other.begin(), other.end());
        std::ostringstream out, err;
        EXPECT_EQ(Headless::run(args, out, err), Headless::USAGE_ERROR) << other[0];
        EXPECT_EQ(err.str().rfind("--replay takes its frames, presses and start from the movie", 0), 0u)
            << err.str();
    }
}
