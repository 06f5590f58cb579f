// Movies: the text form both ways and the files it refuses, a session's
// recording replayed frame for frame, and the headless runner's --replay.
// The window's record and replay: core_movies_test.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "machine/fnv.h"
#include "session/movie.h"
#include "session/session.h"
#include "test_support.h"

using testing_support::padAt;
using testing_support::romPath;

namespace {

// Uses TMPDIR when it is set and /tmp otherwise. The name is glued to a prefix, not put in a
// folder of its own, so "no/such/folder/x.movie" gives a path below "lumavox_movie_test_no", a
// folder these tests do not create.
std::string tempPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/lumavox_movie_test_" + name;
}

// The stream is a temporary that dies at the end of its statement, so the text is flushed and the
// file closed before the path is returned. Binary mode keeps the bytes as given, and truncation
// replaces what an earlier run left.
std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// A file that cannot be opened reads as an empty string, with no failure reported here.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One frame's input, a bit for each button held: 0x01 is A, 0x02 B, 0x08 Start, 0x40 Left and 0x80
// Right, so 0x81 is A and Right together. Cheats, writes and the kill are left unset.
Movie::Frame pads(uint8_t pad1, uint8_t pad2 = 0, Movie::Button button = Movie::NO_BUTTON) {
    return {pad1, pad2, button, {}, {}, {}, {}};
}

constexpr const char* HEADER = "lumavox movie 1\ngame 00000000000000ab\n";

}  // namespace

// Movies made in memory come back from their text unchanged: every button
// of both pads, runs and single frames, the console's buttons, a start
// state of every length base64 pads differently.
TEST(MovieText, RoundTrip) {
    // The first of the six stays as constructed, which covers a movie without frames. The start
    // states below have three, two and one bytes, which base64 ends with no, one and two "="
    // signs.
    std::vector<Movie> movies(6);
    // Two equal frames make a run, then the first pad holds all eight buttons. The second pad's
    // Right lasts over frames 2 and 3 while the first pad changes and a reset falls in, so each
    // pad's runs have to be followed separately.
    movies[1].frames = {pads(0x01), pads(0x01), pads(0xFF, 0x80), pads(0, 0x80, Movie::RESET), pads(0x0C)};
    movies[2].start = {1, 2, 3};
    movies[2].frames = {pads(0, 0, Movie::POWER), pads(0x10)};
    // These two bytes encode as "+/8=", which brings in the two base64 characters that are neither
    // letters nor digits.
    movies[3].start = {0xFB, 0xFF};
    movies[3].frames.assign(300, pads(0x40, 0x02));
    movies[4].start = {0};
    movies[4].game = 0xFFFFFFFFFFFFFFFF;
    movies[5].frames = {pads(0, 0, Movie::POWER_CYCLE), pads(0x01), pads(0x02, 0, Movie::POWER)};
    movies[5].frames[0].cheats = {{Movie::CheatChange::ON, "SXIOPO"}, {Movie::CheatChange::ON, "c0b0=05"}};
    // ALL_OFF goes with an empty code because it names no single cheat.
    movies[5].frames[2].cheats = {{Movie::CheatChange::OFF, "SXIOPO"}, {Movie::CheatChange::ALL_OFF, ""}};
    // One address is written twice with another write between, so the comparison fails if the
    // order changes or if the two writes are merged.
    movies[5].frames[1].writes = {{0x2000, 0x80}, {0x0000, 0xFF}, {0x2000, 0x00}};
    movies[5].frames[1].killed = true;
    // False is a value of its own here, a revive, and must not come back as the unset state of
    // frame 0.
    movies[5].frames[2].killed = false;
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
    // The lines after the header come in no fixed order of frames, and a press without a count
    // lasts one frame.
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
    // An empty start state is how a movie says that it begins at power-on.
    EXPECT_TRUE(movie.start.empty());
    // Right is held for frames 0 to 3 and A+Right for 2 and 3. Overlapping presses are joined, so
    // frames 2 and 3 give 0x81, with the reset on 3. Frame 4 has no press but still exists,
    // because "frames 6" sets the length, and frame 5 has the second pad's Start.
    EXPECT_EQ(movie.frames, (std::vector<Movie::Frame>{pads(0x80), pads(0x80), pads(0x81), pads(0x81, 0, Movie::RESET),
                                                         pads(0), pads(0, 0x08)}));
}

// The console's buttons and the cheats by their words: a movie's "power"
// is the power switched on, as it always was; "powercycle" adds the reset.
TEST(MovieText, ButtonAndCheatWords) {
    using Change = Movie::CheatChange;
    // One line of a movie with the button, cheats, writes and kill it must leave on its frame. An
    // unset "killed" means the line says nothing about it, while true is a kill and false a
    // revive.
    const struct {
        const char* line;
        Movie::Button button;
        std::vector<Change> cheats;
        std::vector<Movie::Write> writes;
        std::optional<bool> killed;
    } cases[] = {
        {"0:reset", Movie::RESET, {}, {}, {}},
        {"0:power", Movie::POWER, {}, {}, {}},
        {"0:PowerOn", Movie::POWER, {}, {}, {}},
        {"0:powercycle", Movie::POWER_CYCLE, {}, {}, {}},
        {"0:cheat:SXIOPO", Movie::NO_BUTTON, {{Change::ON, "SXIOPO"}}, {}, {}},
        {"0:uncheat:8000=01?02", Movie::NO_BUTTON, {{Change::OFF, "8000=01?02"}}, {}, {}},
        {"0:UNCHEAT:ALL", Movie::NO_BUTTON, {{Change::ALL_OFF, ""}}, {}, {}},
        {"0:write:0010=2A", Movie::NO_BUTTON, {}, {{0x0010, 0x2A}}, {}},
        {"0:write:ffff=0", Movie::NO_BUTTON, {}, {{0xFFFF, 0x00}}, {}},
        {"0:kill", Movie::NO_BUTTON, {}, {}, true},
        {"0:Revive", Movie::NO_BUTTON, {}, {}, false},
    };
    for (const auto& c : cases) {
        Movie movie;
        // The line is put on frame 0 of a one-frame movie, so the rest of the text is the same for
        // each case.
        ASSERT_TRUE(Movie::parse(std::string(HEADER) + "frames 1\nstart power\n" + c.line + "\n", movie))
            << c.line;
        // The four parts are compared for each case, so a word that also sets something else fails
        // too: "0:kill" has to leave the button at NO_BUTTON and both lists empty.
        EXPECT_EQ(movie.frames[0].button, c.button) << c.line;
        EXPECT_EQ(movie.frames[0].cheats, c.cheats) << c.line;
        EXPECT_EQ(movie.frames[0].writes, c.writes) << c.line;
        EXPECT_EQ(movie.frames[0].killed, c.killed) << c.line;
    }
    // Written back, each button has its one word.
    for (Movie::Button button : {Movie::RESET, Movie::POWER, Movie::POWER_CYCLE}) {
        EXPECT_EQ(Movie::buttonNamed(Movie::buttonWord(button)), button);
        Movie movie;
        movie.frames = {pads(0, 0, button)};
        // The newlines on both sides make the search match a whole line, so a longer word that
        // begins with the same letters does not pass.
        EXPECT_NE(movie.text().find(std::string("\n0:") + Movie::buttonWord(button) + "\n"),
                  std::string::npos);
    }
    // Reading and writing differ here: "power" and "PowerOn" are both read as POWER, but it is
    // written as "poweron".
    EXPECT_EQ(Movie::buttonWord(Movie::POWER), std::string("poweron"));
    EXPECT_EQ(Movie::buttonWord(Movie::POWER_CYCLE), std::string("powercycle"));
}

// Texts that are no movie, each refused whole.
TEST(MovieText, RefusesWhatIsNoMovie) {
    // A complete movie of ten frames, numbered 0 to 9. Cases built on it append one line, so that
    // line is the reason for the refusal.
    const std::string start = std::string(HEADER) + "frames 10\nstart power\n";
    // The limits are tested one step beyond: a day at 60 frames a second is 5184000 frames, so
    // 5184001 is refused, and "9:a:2" would hold frames 9 and 10 where 9 is the last. "AQID" is
    // already a full base64 group for three bytes, so the "=" after it begins a group that is cut
    // short.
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
        {"a machine of no name", start + "machine dots\n"},
        {"two machines", start + "machine faithful\nmachine line\n"},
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
        {"power cycle with a count", start + "3:powercycle:2\n"},
        {"cheat without a code", start + "3:cheat\n"},
        {"cheat that is no code", start + "3:cheat:QQQ\n"},
        {"cheat on pad 2", start + "pad2 3:cheat:SXIOPO\n"},
        {"uncheat without a code", start + "3:uncheat\n"},
        {"cheat past the end", start + "10:cheat:SXIOPO\n"},
        {"write without a value", start + "3:write:0010\n"},
        {"write without anything", start + "3:write\n"},
        {"write past the address space", start + "3:write:10000=01\n"},
        {"write of more than a byte", start + "3:write:0010=100\n"},
        {"write not in hexadecimal", start + "3:write:00G0=01\n"},
        {"write with a sign", start + "3:write:+010=01\n"},
        {"write on pad 2", start + "pad2 3:write:0010=01\n"},
        {"kill with a count", start + "3:kill:2\n"},
        {"revive on pad 2", start + "pad2 3:revive\n"},
        {"pad 3", start + "pad3 3:a\n"},
        {"pad2 alone", start + "pad2\n"},
        {"two presses on a line", start + "1:a 2:b\n"},
        // A movie holds the presses turbo made, never the turbo buttons.
        {"a turbo button", start + "1:turboa:3\n"},
        {"a turbo button with a pad's", start + "1:a+turbob\n"},
    };
    for (const auto& c : cases) {
        Movie movie;
        // A marker that none of the texts contains. Many of them have a good game line before the
        // bad one, so a parser that filled in the caller's movie as it read would leave 0xab here.
        movie.game = 7;
        EXPECT_FALSE(Movie::parse(c.text, movie)) << c.why;
        EXPECT_EQ(movie.game, 7u) << c.why << ": a refused text changes nothing";
    }
}

// A movie that does not load says where and why, as --input's presses do.
TEST(MovieFile, ABrokenMovieSaysWhereAndWhy) {
    const std::string start = std::string(HEADER) + "frames 10\nstart power\n";
    const std::string folder = tempPath("folder.movie");
    // Stands in for a path that exists but is not a file. The call is also content with a folder
    // that is already there.
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        std::string message;
    };
    // The files are written while this table is built, before the loop starts. A fault found in a
    // line is reported as path and line number. A missing start line belongs to no line, so its
    // message has just the path.
    const Case cases[] = {
        {writeText("empty.movie", ""), tempPath("empty.movie") + ": empty, not a movie"},
        {writeText("state.movie", "LVXS\x01"),
         tempPath("state.movie") + ":1: not a movie: the first line is not \"lumavox movie 1\""},
        {writeText("button.movie", start + "\n# a comment\n30:jump\n"),
         tempPath("button.movie") + ":7: not a press: 30:jump"},
        {writeText("past.movie", start + "0:a\n9:b:2\n"),
         tempPath("past.movie") + ":6: a press past the last frame (the movie has 10)"},
        {writeText("game.movie", "lumavox movie 1\ngame 12\n"),
         tempPath("game.movie") + ":2: not a game's fingerprint (16 hexadecimal digits): 12"},
        {writeText("frames.movie", std::string(HEADER) + "frames many\n"),
         tempPath("frames.movie") + ":3: not a count of frames (0 to 5184000): many"},
        {writeText("start.movie", std::string(HEADER) + "start now\n"),
         tempPath("start.movie") + ":3: not a start (\"start power\" or \"start state BASE64\"): start now"},
        {writeText("twice.movie", start + "frames 2\n"), tempPath("twice.movie") + ":5: a second frames line: frames 2"},
        {writeText("nostart.movie", std::string(HEADER) + "frames 1\n"), tempPath("nostart.movie") + ": no start line"},
        {tempPath("absent.movie"), "File not found: " + tempPath("absent.movie")},
        {folder, "Not a regular file: " + folder},
        {writeText("other.movie", "lumavox movie 1\ngame 00000000000000ac\nframes 1\nstart power\n"),
         "Movie is for another game: " + tempPath("other.movie")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Movie movie;
        std::string why;
        // The game asked for is the one in HEADER, so the last case, 00000000000000ac, fails for
        // its game alone. The result may be any kind of refusal, since the exact message is
        // checked next.
        EXPECT_NE(Movie::load(c.path, 0xab, movie, why), MovieLoad::LOADED);
        EXPECT_EQ(why, c.message);
        // The folder is one of the cases but is left for the line after the loop. For the absent
        // file the removal fails, and that result is ignored.
        if (!std::filesystem::is_directory(c.path)) std::remove(c.path.c_str());
    }
    std::filesystem::remove(folder);
}

// A movie is written whole or not at all, and read back only for its game.
TEST(MovieFile, WrittenWholeReadForItsGame) {
    Movie movie;
    movie.game = 0x1234;
    movie.frames = {pads(1), pads(2)};
    const std::string path = tempPath("whole.movie");
    std::string reason;
    ASSERT_TRUE(movie.save(path, reason)) << reason;
    // After a successful save no file with the ".part" suffix may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    Movie back;
    EXPECT_EQ(Movie::load(path, 0x1234, back), MovieLoad::LOADED);
    EXPECT_EQ(back.frames, movie.frames);
    // The file is the one just loaded, and its fingerprint is off by one. The result differs from
    // that of the absent file below, so a caller can tell the two apart.
    EXPECT_EQ(Movie::load(path, 0x1235, back), MovieLoad::OTHER_GAME);
    EXPECT_EQ(Movie::load(tempPath("absent.movie"), 0x1234, back), MovieLoad::INVALID);

    const std::string before = readText(path);
    // The parent folders do not exist, so the save has to fail and give a reason. The movie saved
    // earlier must keep its bytes.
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
        // A failed load is recorded as a test failure, but the constructor goes on, because EXPECT
        // does not leave it.
        EXPECT_TRUE(session.loadFile(romPath("e2e_pad")));
        session.setController1(STANDARD);
        session.setController2(STANDARD);
        session.ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
        // The history is what stepBack() goes back through, so the rewinding tests depend on it.
        session.recordHistory = true;
        session.runAhead = 2;
        // Comes last, so that the machine starts with the game loaded and both controllers and the
        // frame edge already chosen.
        session.fullReset();
    }
    // The saved state as bytes. Comparing two of these compares whatever a save state holds, not
    // just a picture or a few registers.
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
    // Some frames go by first, so the recording begins in the middle of a run and the movie has to
    // carry a start state.
    recorded.session.runFrames(17);
    recorded.session.startRecording();
    std::vector<std::vector<uint8_t>> after;  // the state after each frame kept
    // Runs frames with made-up input and keeps the state after each one. The second pad takes its
    // input 40 frames ahead of the first, so the two do not simply play the same presses.
    auto play = [&](int from, int count) {
        for (int f = from; f < from + count; f++) {
            recorded.session.runFrame(padAt(f), padAt(f + 40));
            after.push_back(recorded.state());
        }
    };
    play(0, 50);
    // Seven of the fifty frames are taken back, which leaves frames 0 to 42. The list of states is
    // cut by the same seven, so that its index stays the movie's frame number.
    for (int i = 0; i < 7; i++) ASSERT_TRUE(recorded.session.stepBack());
    after.resize(after.size() - 7);
    // Pressed between two frames, the reset belongs to the next one to run, which is frame 43.
    recorded.session.pressReset();
    play(100, 30);
    const Movie movie = recorded.session.stopRecording();
    // 50 frames, less the 7 rewound, plus 30 more.
    ASSERT_EQ(movie.frames.size(), 73u);
    EXPECT_EQ(movie.frames[43].button, Movie::RESET);
    EXPECT_EQ(recorded.state(), after.back()) << "stopping leaves the machine as it was";
    const uint64_t lastPicture = recorded.session.frameHash();

    Movie read;
    ASSERT_TRUE(Movie::parse(movie.text(), read));
    PadSession replayed;
    // The recording ran two frames ahead and the replay runs none, so equal states show that
    // run-ahead leaves no trace in the movie.
    replayed.session.runAhead = 0;
    // Puts the machine somewhere else, so the replay matches only if startReplay() really sets the
    // movie's start.
    replayed.session.runFrames(3);
    ASSERT_EQ(replayed.session.startReplay(read), MovieLoad::LOADED);
    for (size_t f = 0; f < read.frames.size(); f++) {
        // The end must not be announced before the last frame has run. It is asked for again after
        // the loop, when it must be.
        EXPECT_FALSE(replayed.session.takeReplayEnd());
        // The pads given are not the ones played.
        replayed.session.runFrame(0xFF, 0xFF);
        ASSERT_EQ(replayed.state(), after[f]) << "frame " << f;
    }
    EXPECT_TRUE(replayed.session.takeReplayEnd());
    EXPECT_FALSE(replayed.session.replaying());
    EXPECT_EQ(replayed.session.frameHash(), lastPicture);
}

// Rewinding to the very frame a button, a cheat or a write was made before
// keeps it in the recording: the machine the history gives back has it.
TEST(MovieSession, RewindingToAPressKeepsIt) {
    PadSession recorded;
    recorded.session.runAhead = 0;
    recorded.session.startRecording();
    std::vector<std::vector<uint8_t>> after;
    auto play = [&](int from, int count) {
        for (int f = from; f < from + count; f++) {
            recorded.session.runFrame(padAt(f), 0);
            after.push_back(recorded.state());
        }
    };
    play(0, 10);
    // The reset, the cheat and the write are all made between frames 9 and 10, so they belong to
    // frame 10.
    recorded.session.pressReset();
    recorded.session.addCheat("C0B0=05");
    recorded.session.write(0x0010, 0x2A);  // e2e_pad.s's block colour
    play(10, 5);
    // Takes back frames 10 to 14 and stops just before frame 10, at the point where the three
    // changes had already been made.
    for (int i = 0; i < 5; i++) ASSERT_TRUE(recorded.session.stepBack());
    after.resize(10);
    // Records frames 10 to 19 anew with other presses. The three changes are not made again, so
    // finding them on frame 10 below shows that the rewind kept them.
    play(20, 10);
    const Movie movie = recorded.session.stopRecording();
    ASSERT_EQ(movie.frames.size(), 20u);
    EXPECT_EQ(movie.frames[10].button, Movie::RESET);
    EXPECT_EQ(movie.frames[10].cheats,
              (std::vector<Movie::CheatChange>{{Movie::CheatChange::ON, "C0B0=05"}}));
    EXPECT_EQ(movie.frames[10].writes, (std::vector<Movie::Write>{{0x0010, 0x2A}}));

    Movie read;
    ASSERT_TRUE(Movie::parse(movie.text(), read));
    EXPECT_EQ(read.frames, movie.frames);
    PadSession replayed;
    replayed.session.runAhead = 0;
    ASSERT_EQ(replayed.session.startReplay(read), MovieLoad::LOADED);
    for (size_t f = 0; f < read.frames.size(); f++) {
        replayed.session.runFrame(0, 0);
        ASSERT_EQ(replayed.state(), after[f]) << "frame " << f;
    }
    // Nobody added a cheat to this session by hand: it came from the movie.
    EXPECT_EQ(replayed.session.cheats().size(), 1u);
}

// Rewinding before a recording's first frame starts it again from there;
// a replay is not rewound before its start.
TEST(MovieSession, RewindingBeforeTheStart) {
    PadSession pad;
    for (int f = 0; f < 20; f++) pad.session.runFrame(0, 0);
    pad.session.startRecording();
    pad.session.runFrame(0x01, 0);
    pad.session.runFrame(0x01, 0);
    // Two steps undo the recorded frames and three go on into the twenty played before them. The
    // history reaches back past the start of the recording.
    for (int i = 0; i < 5; i++) ASSERT_TRUE(pad.session.stepBack());
    const std::vector<uint8_t> rewound = pad.state();
    pad.session.runFrame(0x80, 0);
    const Movie movie = pad.session.stopRecording();
    // The two frames with A are gone, and the movie begins at the rewound state with the one frame
    // played since.
    EXPECT_EQ(movie.frames, std::vector<Movie::Frame>{pads(0x80)});
    EXPECT_EQ(movie.start, rewound);

    ASSERT_EQ(pad.session.startReplay(movie), MovieLoad::LOADED);
    // The same session has just stepped back through its history, but at the start of a replay the
    // step is refused and the machine stays at the movie's start.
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
    // The right game, so the refusal comes from the start state, whose three bytes are no saved
    // machine.
    broken.game = pad.session.cart->imageHash();
    broken.start = {1, 2, 3};
    broken.frames.resize(5);
    const std::vector<uint8_t> before = pad.state();
    EXPECT_EQ(pad.session.startReplay(other), MovieLoad::OTHER_GAME);
    EXPECT_EQ(pad.session.startReplay(broken), MovieLoad::INVALID);
    EXPECT_FALSE(pad.session.replaying());
    EXPECT_EQ(pad.state(), before);
}

// The movie decides the headless run's frames, presses and start.
TEST(MovieHeadless, ReplayTakesNoFramesPressesOrStart) {
    // The input file is really written, so the refusal cannot come from its absence. The movie and
    // the state file are just names: the clash of options has to be reported before either is
    // needed.
    const std::vector<std::string> others[] = {{"--frames", "10"},
                                               {"--press", "0:a"},
                                               {"--input", writeText("empty.input", "")},
                                               {"--load-state", "x.state"}};
    for (const std::vector<std::string>& other : others) {
        std::vector<std::string> args = {"--replay", "x.movie", romPath("e2e_pad")};
        // The second option goes after the game's path, so options are read there too.
        args.insert(args.end(), other.begin(), other.end());
        std::ostringstream out, err;
        EXPECT_EQ(Headless::run(args, out, err), Headless::USAGE_ERROR) << other[0];
        // A search from position 0 that must return 0 tests that the message begins with these
        // words; what follows them is left open.
        EXPECT_EQ(err.str().rfind("--replay takes its frames, presses and start from the movie", 0), 0u)
            << err.str();
    }
}

// A movie names the machine it was recorded on: the faithful machine's say
// so in a line, the line machine's need none (as every movie before).
TEST(MovieText, TheMachineLine) {
    Movie movie;
    movie.frames = {pads(0x01)};
    EXPECT_EQ(movie.text().find("machine"), std::string::npos);
    movie.machine = MachineModel::FAITHFUL;
    Movie back;
    ASSERT_TRUE(Movie::parse(movie.text(), back));
    EXPECT_EQ(back.machine, MachineModel::FAITHFUL);
    EXPECT_NE(movie.text().find("\nmachine faithful\n"), std::string::npos);
    for (const auto& [line, model] :
         {std::pair{"", MachineModel::LINE}, std::pair{"machine line\n", MachineModel::LINE},
          std::pair{"machine faithful\n", MachineModel::FAITHFUL}}) {
        // Set to the opposite of what is expected, so the parser has to assign the machine itself.
        // With no machine line it must put LINE back, not leave the FAITHFUL it was given.
        back.machine = model == MachineModel::LINE ? MachineModel::FAITHFUL : MachineModel::LINE;
        ASSERT_TRUE(Movie::parse(std::string(HEADER) + "frames 1\nstart power\n" + line, back)) << line;
        EXPECT_EQ(back.machine, model) << line;
    }
}

// A movie recorded on the faithful machine replays on it, frame for frame,
// in a session that ran the line machine; one whose start state is of the
// other machine than its machine line says is refused and changes nothing.
TEST(MovieSession, ReplaysOnTheMachineItWasRecordedOn) {
    PadSession recorded;
    // Chosen before the frames and the recording, so the start state is already one of the
    // faithful machine.
    recorded.session.chooseModel(MachineModel::FAITHFUL);
    recorded.session.runFrames(5);
    recorded.session.startRecording();
    std::vector<std::vector<uint8_t>> after;
    for (int f = 0; f < 30; f++) {
        recorded.session.runFrame(padAt(f), padAt(f + 40));
        after.push_back(recorded.state());
    }
    const Movie movie = recorded.session.stopRecording();
    Movie read;
    ASSERT_TRUE(Movie::parse(movie.text(), read));
    EXPECT_EQ(read.machine, MachineModel::FAITHFUL);

    PadSession replayed;
    replayed.session.runFrames(3);
    // Just the label is changed. The start state is still the faithful machine's, and the two now
    // contradict each other.
    Movie mislabelled = read;
    mislabelled.machine = MachineModel::LINE;
    const std::vector<uint8_t> before = replayed.state();
    EXPECT_EQ(replayed.session.startReplay(mislabelled), MovieLoad::INVALID);
    // Checked apart from the state, because a refusal that came after switching machines would
    // show here.
    EXPECT_EQ(replayed.session.model(), MachineModel::LINE);
    EXPECT_EQ(replayed.state(), before);

    ASSERT_EQ(replayed.session.startReplay(read), MovieLoad::LOADED);
    // The replay switches the session to the movie's machine by itself; nothing here calls
    // chooseModel() on it.
    EXPECT_EQ(replayed.session.model(), MachineModel::FAITHFUL);
    for (size_t f = 0; f < read.frames.size(); f++) {
        replayed.session.runFrame(0xFF, 0xFF);
        ASSERT_EQ(replayed.state(), after[f]) << "frame " << f;
    }
    EXPECT_TRUE(replayed.session.takeReplayEnd());

    // The headless runner replays it on the faithful machine too, with or without --faithful.
    const std::string path = tempPath("faithful.movie");
    std::string reason;
    ASSERT_TRUE(movie.save(path, reason)) << reason;
    for (const bool faithfulGiven : {false, true}) {
        std::vector<std::string> args = {"--replay", path, "--hash", romPath("e2e_pad")};
        // Put at the front, so the option and value pairs that follow stay together.
        if (faithfulGiven) args.insert(args.begin(), "--faithful");
        std::ostringstream out, err;
        EXPECT_EQ(Headless::run(args, out, err), Headless::PASSED) << err.str();
        // The output is one line and nothing more: the hash of the last picture, equal to that of
        // the session that made the recording.
        EXPECT_EQ(out.str(), hashText(recorded.session.frameHash()) + "\n");
    }
    std::remove(path.c_str());
}
