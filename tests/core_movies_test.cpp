// The window's record and replay of movies, against the headless runner's
// --replay (the movies themselves: movie_test.cpp).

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
#include "machine/fnv.h"
#include "session/movie.h"
#include "session/turbo.h"
#include "test_support.h"

using front_support::HeldKeys;
using testing_support::romPath;

namespace {

constexpr uint32_t YELLOW = Core::YELLOW;
constexpr uint32_t GREEN = Core::GREEN;
constexpr uint32_t RED = Core::RED;
using Said = std::vector<std::pair<std::string, uint32_t>>;

std::string tempPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/lumavox_core_movies_test_" + name;
}

std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string readText(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

}  // namespace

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
    EXPECT_EQ(out.str(), hashText(windowPicture) + "\n");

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

// Every action that changes the machine is recorded, whatever asked for it:
// the R key, Shift+R, the console's power, cheats (one already on when the
// recording starts), setmem and K. The movie replays, in the headless runner
// with no cheat given and in the window, to the picture the window showed.
TEST_F(CoreMovies, KeysCheatsAndWritesAreRecorded) {
    // e2e_pad.s loads the sprite's colour from $C0B0: the cheat changes it.
    EXPECT_EQ(line("cheat C0B0=05"), (Said{{"Cheat on: C0B0=05", GREEN}}));
    frames(12);
    const std::string movie = file("actions.movie");
    line("record " + movie);
    frames(5);
    core.handleKeyboardEvent(front_support::keyEvent(SDLK_r));
    frames(4);
    held.press(SDL_SCANCODE_LSHIFT);
    core.handleKeyboardEvent(front_support::keyEvent(SDLK_r));
    held.release(SDL_SCANCODE_LSHIFT);
    frames(3);
    line("uncheat all");
    frames(2);
    line("power");
    line("cheat C0B0=06");
    line("setmem 0x10 0x2A");  // the block's colour
    frames(2);
    core.handleKeyboardEvent(front_support::keyEvent(SDLK_k));
    frames(2);
    core.handleKeyboardEvent(front_support::keyEvent(SDLK_k));
    frames(2);
    core.commandTogglePause();
    EXPECT_EQ(line("record"), (Said{{"Recorded 20 frames: " + movie, GREEN}}));
    const uint64_t windowPicture = core.frameHash();
    const std::vector<uint8_t> stopped = state();
    const std::string text = readText(movie);
    for (const char* recorded :
         {"\n0:cheat:C0B0=05\n", "\n5:reset\n", "\n9:powercycle\n", "\n12:uncheat:all\n", "\n14:poweron\n",
          "\n14:cheat:C0B0=06\n", "\n14:write:0010=2A\n", "\n16:kill\n", "\n18:revive\n"})
        EXPECT_NE(text.find(recorded), std::string::npos) << recorded << " in\n" << text;

    std::ostringstream out, err;
    EXPECT_EQ(Headless::run({"--replay", movie, "--hash", romPath("e2e_pad")}, out, err), Headless::PASSED)
        << err.str();
    EXPECT_EQ(out.str(), hashText(windowPicture) + "\n");

    line("uncheat all");
    core.commandTogglePause();
    line("replay " + movie);
    frames(20);
    EXPECT_TRUE(saidLast("Replay ended", GREEN));
    EXPECT_EQ(state(), stopped);
}

// Turbo held while recording is recorded as the presses it made: each
// frame's pad holds A where turbo held it down in that frame, by the
// machine's frame number, and the movie names no turbo button. So it
// replays without turbo, in the headless runner and in the window, whatever
// the turbo rate and keys are then.
TEST_F(CoreMovies, TurboIsRecordedAsThePressesItMade) {
    frames(12);
    const std::string movie = file("turbo.movie");
    line("record " + movie);
    const uint32_t start = core.frameNumber();
    held.press(SDL_SCANCODE_X);  // turbo A
    held.press(SDL_SCANCODE_RIGHT);
    frames(60);
    held.release(SDL_SCANCODE_X);
    held.release(SDL_SCANCODE_RIGHT);
    frames(5);
    core.commandTogglePause();
    EXPECT_EQ(line("record"), (Said{{"Recorded 65 frames: " + movie, GREEN}}));
    const uint64_t windowPicture = core.frameHash();
    const std::vector<uint8_t> stopped = state();

    Movie recorded;
    ASSERT_EQ(Movie::load(movie, cart.imageHash(), recorded), MovieLoad::LOADED);
    ASSERT_EQ(recorded.frames.size(), 65u);
    const Turbo atStart;
    int presses = 0;
    for (uint32_t f = 0; f < 65; f++) {
        const bool down = f < 60 && atStart.down(start + f);
        const uint8_t pad = f < 60 ? padBit(PAD_RIGHT) | (down ? padBit(PAD_A) : 0) : 0;
        EXPECT_EQ(recorded.frames[f].pad1, pad) << "frame " << f;
        if (down && (f == 0 || !atStart.down(start + f - 1))) presses++;
    }
    // A second of frames (60 of 60.0988) at 15 a second; one more when the first frame falls in a press.
    EXPECT_GE(presses, 15);
    EXPECT_LE(presses, 16);
    EXPECT_EQ(readText(movie).find("turbo"), std::string::npos) << readText(movie);

    std::ostringstream out, err;
    EXPECT_EQ(Headless::run({"--replay", movie, "--hash", romPath("e2e_pad")}, out, err), Headless::PASSED)
        << err.str();
    EXPECT_EQ(out.str(), hashText(windowPicture) + "\n");

    // The window's replay, with another rate and the turbo keys held, ends where the recording did.
    line("turbo 30");
    held.press(SDL_SCANCODE_X);
    held.press(SDL_SCANCODE_Z);
    core.commandTogglePause();
    EXPECT_EQ(line("replay " + movie), (Said{{"Replaying: " + movie, YELLOW}}));
    frames(65);
    EXPECT_TRUE(saidLast("Replay ended", GREEN));
    EXPECT_EQ(state(), stopped);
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
    EXPECT_EQ(line("replay " + notMovie),
              (Said{{notMovie + ":1: not a movie: the first line is not \"lumavox movie 1\"", RED}}));
    EXPECT_EQ(line("replay " + otherGame), (Said{{"Movie is for another game: " + otherGame, RED}}));
    const std::string absent = file("absent.movie");
    EXPECT_EQ(line("replay " + absent), (Said{{"File not found: " + absent, RED}}));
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
