// The debugger in the emulator's main loop: stops pause it, steps run in
// it, and a ROM rebuilt on disk is loaded again (--watch).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core.h"
#include "front_support.h"
#include "session/movie.h"
#include "test_support.h"

using front_support::texts;
using testing_support::labelPath;
using testing_support::romPath;

namespace {

// A windowless core on tests/roms/debug_target.s, its labels read, whose
// presents return at once.
struct DebugCore : ::testing::Test {
    Core core;
    Cart cart{romPath("debug_target")};

    DebugCore() {
        core.enableWindow = false;
        core.emulationSpeed = Core::SPRINT_SPEED;
        core.connectCart(&cart);
        core.fullReset();
        core.messages.clear();
    }

    // The messages of one line or one turn, and what they printed.
    std::vector<std::string> said(const std::function<void()>& action) {
        core.messages.clear();
        testing::internal::CaptureStdout();
        action();
        printed = testing::internal::GetCapturedStdout();
        return texts(core);
    }
    std::vector<std::string> command(const std::string& line) {
        return said([&] { core.parseCommand(line); });
    }
    std::vector<std::string> turn() {
        return said([&] { core.runIteration(); });
    }

    std::string printed;
};

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

}  // namespace

// A breakpoint pauses the loop where it is, mid-frame, and says so in
// yellow and on standard output; continue (or P) runs on to the next stop.
TEST_F(DebugCore, ABreakPausesTheLoopAndContinueResumes) {
    EXPECT_EQ(command("break store"), std::vector<std::string>{"Breakpoint 1 at $C012 store"});
    EXPECT_EQ(turn(), std::vector<std::string>{"Break at $C012 store"});
    EXPECT_EQ(printed, "Break at $C012 store\n");
    EXPECT_EQ(core.messages.back().textColor, Core::YELLOW);
    EXPECT_TRUE(core.paused);
    EXPECT_EQ(core.cpu.getPC(), 0xC012);
    EXPECT_LT(core.ppu.getScanline(), PPU::VBLANK_LINE);

    // Paused, the machine stands still, and says where once the stop's message has gone.
    core.messages.clear();
    turn();
    EXPECT_EQ(core.cpu.getPC(), 0xC012);
    EXPECT_EQ(core.bus.peek(0x0200), 0);
    EXPECT_EQ(core.messageList.standing, "Stopped at $C012 store");

    EXPECT_EQ(command("continue"), std::vector<std::string>{"Emulation resumed."});
    EXPECT_EQ(turn(), std::vector<std::string>{"Break at $C012 store"});
    EXPECT_EQ(core.bus.peek(0x0200), 2);
    core.commandTogglePause();  // P
    turn();
    EXPECT_EQ(core.bus.peek(0x0200), 4);
    EXPECT_TRUE(core.paused);

    // Without the breakpoint the program runs whole frames again.
    command("delete 1");
    command("continue");
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(core.ppu.getScanline(), PPU::VBLANK_LINE);
    turn();
    EXPECT_EQ(core.messageList.standing, "");
}

// An address between labels is named by the label before it and how far
// after it lies, in the confirmations, the stop messages and the line that
// stands while the machine is stopped; P, which runs it again, ends that line.
TEST_F(DebugCore, StopsNameTheLabelBeforeAndTheOffset) {
    EXPECT_EQ(command("break $C015"), std::vector<std::string>{"Breakpoint 1 at $C015 store+3"});
    EXPECT_EQ(command("watch total"), std::vector<std::string>{"Watchpoint 2 at $0200 total"});
    EXPECT_EQ(turn(), std::vector<std::string>{"Write $02 to $0200 total at $C012 store"});
    turn();
    EXPECT_EQ(core.messageList.standing, "Stopped at $C015 store+3");
    command("delete 2");
    core.commandTogglePause();
    EXPECT_EQ(turn(), std::vector<std::string>{"Break at $C015 store+3"});
    turn();
    EXPECT_EQ(core.messageList.standing, "Stopped at $C015 store+3");
    command("delete 1");
    core.commandTogglePause();
    turn();
    turn();
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(core.messageList.standing, "");
}

// step and next run in the loop's next turn and pause there, showing the
// next instruction and the registers; next takes a JSR with its
// subroutine as one instruction.
TEST_F(DebugCore, StepAndNextShowWhereTheyStop) {
    command("break main_loop");
    turn();
    command("delete");

    EXPECT_TRUE(command("step").empty());
    EXPECT_FALSE(core.paused);
    const std::vector<std::string> stepped = turn();
    ASSERT_EQ(stepped.size(), 4u);
    EXPECT_EQ(stepped[0], "add_two:");
    EXPECT_EQ(stepped[1], "C018 18       CLC");
    EXPECT_EQ(stepped[2], "A=00 X=FF Y=00 P=A4 S=FD PC=C018");
    EXPECT_EQ(stepped[3].rfind("CYC=", 0), 0u);
    EXPECT_EQ(printed, lines(stepped));
    EXPECT_TRUE(core.paused);

    command("step 5");  // CLC, LDA, ADC, BCC, RTS
    EXPECT_EQ(turn()[0], "C010 E6 00    INC counter");
    command("step 2");  // INC, STA
    turn();
    command("next");  // JMP main_loop, to the JSR
    turn();
    EXPECT_EQ(core.cpu.getPC(), 0xC00D);
    command("next");
    EXPECT_EQ(turn()[0], "C010 E6 00    INC counter");
    EXPECT_EQ(core.cpu.getA(), 4);
    EXPECT_EQ(core.cpu.getS(), 0xFF);
}

// P while a step is still running ends it: no stop comes later.
TEST_F(DebugCore, PEndsAStepThatIsStillRunning) {
    command("next 10000");
    core.commandTogglePause();
    EXPECT_TRUE(core.paused);
    core.commandTogglePause();
    for (int i = 0; i < 3; i++) EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(core.paused);
}

// The build's ROMs have their labels read when they load; a ROM without a
// debug file beside it leaves none behind.
TEST_F(DebugCore, LabelsComeAndGoWithTheRom) {
    EXPECT_EQ(command("break add_two"), std::vector<std::string>{"Breakpoint 1 at $C018 add_two"});
    const std::string bare = testing_support::writeTempFile("bare_" + std::to_string(getpid()) + ".nes", {});
    std::filesystem::copy_file(romPath("debug_target"), bare,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(command("loadrom " + bare), std::vector<std::string>{"ROM loaded: " + bare});
    EXPECT_EQ(command("break add_two"), std::vector<std::string>{"Unknown label: add_two"});
    EXPECT_EQ(Core::labelFileFor("/games/x.nes"), "/games/x.dbg");
    EXPECT_EQ(Core::labelFileFor("game"), "game.dbg");
    std::remove(bare.c_str());
}

namespace {

// A ROM and its debug file in a folder of their own, which a test rewrites
// as a rebuild would: each write a second later, by the files' clocks.
struct RomFolder {
    // One folder per process: test processes may run side by side.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumavox_watch_test_" + std::to_string(getpid()));
    std::string rom = (dir / "game.nes").string();
    std::filesystem::file_time_type time;

    explicit RomFolder(const std::string& program) {
        std::filesystem::create_directories(dir);
        build(program);
    }
    ~RomFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void build(const std::string& program) {
        write(readFile(romPath(program)), readFile(labelPath(program)));
    }
    void write(const std::string& romBytes, const std::string& labelText) {
        std::ofstream(rom, std::ios::binary | std::ios::trunc) << romBytes;
        std::ofstream(dir / "game.dbg", std::ios::trunc) << labelText;
        time = time == std::filesystem::file_time_type{} ? std::filesystem::last_write_time(rom)
                                                         : time + std::chrono::seconds(1);
        std::filesystem::last_write_time(rom, time);
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Turns of the loop until a message starting with `text` shows, for at most
// 20 seconds of real time (the change must stand still for 200 ms first).
bool turnUntil(Core& core, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        core.runIteration();
        for (const Message& message : core.messages)
            if (message.text.rfind(text, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// With --watch, a rebuilt ROM is loaded again, powered on and reset, with
// its labels read afresh and the break- and watchpoints kept; a broken
// write leaves the game running and says why in red, and the next good
// build loads.
TEST(CoreReload, ARebuiltRomLoadsAgainAndABrokenOneIsRefused) {
    RomFolder folder("reset_vector");
    Core core;
    core.enableWindow = false;
    core.emulationSpeed = Core::SPRINT_SPEED;
    core.reloadOnChange = true;
    Cart cart(folder.rom);
    core.connectCart(&cart);
    core.fullReset();
    testing::internal::CaptureStdout();
    // $C000 holds data in reset_vector, and the first instruction in debug_target.
    core.parseCommand("break 0xC000");
    core.parseCommand("watch 0x0200");
    core.messages.clear();

    folder.build("debug_target");
    ASSERT_TRUE(turnUntil(core, "Break at")) << testing::internal::GetCapturedStdout();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ROM reloaded: " + folder.rom + "\nLabels loaded: 9\n"), std::string::npos)
        << printed;
    EXPECT_EQ(texts(core).back(), "Break at $C000 reset");
    EXPECT_EQ(core.cpu.getCycles(), 7);  // powered on and reset, and stopped at once
    EXPECT_EQ(core.debugger.points().size(), 2u);
    EXPECT_NE(core.cart, &cart);
    EXPECT_EQ(core.cart->filename, folder.rom);

    // Half a file: no header. The running game stays.
    const Cart* running = core.cart;
    folder.write("NES", "");
    core.messages.clear();
    ASSERT_TRUE(turnUntil(core, "Invalid ROM format: " + folder.rom));
    EXPECT_EQ(core.messages.back().textColor, Core::RED);
    EXPECT_EQ(core.cart, running);
    EXPECT_EQ(core.bus.peek(0xC000), 0x78);  // debug_target's SEI

    folder.build("reset_vector");
    core.messages.clear();
    ASSERT_TRUE(turnUntil(core, "ROM reloaded: " + folder.rom));
    EXPECT_EQ(core.bus.peek(0xC000), 0xA5);
    EXPECT_TRUE(core.debugger.labels.find("reset"));
    EXPECT_EQ(*core.debugger.labels.find("reset"), 0xC123);
}

// A reload would end a recording: the recording is written first, then the
// rebuilt ROM loads.
TEST(CoreReload, ARecordingIsWrittenBeforeTheReload) {
    RomFolder folder("reset_vector");
    Core core;
    core.enableWindow = false;
    core.emulationSpeed = Core::SPRINT_SPEED;
    core.reloadOnChange = true;
    Cart cart(folder.rom);
    core.connectCart(&cart);
    core.fullReset();
    const std::string movie = (folder.dir / "run.movie").string();
    core.parseCommand("record " + movie);
    ASSERT_TRUE(core.recording());
    for (int i = 0; i < 3; i++) core.runIteration();
    testing::internal::CaptureStdout();
    folder.build("debug_target");
    const bool reloaded = turnUntil(core, "ROM reloaded: " + folder.rom);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reloaded) << printed;
    const size_t recorded = printed.find("Recorded ");
    ASSERT_NE(recorded, std::string::npos) << printed;
    EXPECT_LT(recorded, printed.find("ROM reloaded: ")) << printed;
    EXPECT_FALSE(core.recording());
    Movie written;
    EXPECT_EQ(Movie::load(movie, cart.imageHash(), written), MovieLoad::LOADED);
    EXPECT_GE(written.frames.size(), 3u);
}
