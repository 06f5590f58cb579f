// The debugger in the emulator's main loop: stops pause it, steps run in it.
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
    EXPECT_EQ(command("break store"), std::vector<std::string>{"Breakpoint 1 at $C012"});
    EXPECT_EQ(turn(), std::vector<std::string>{"Break at $C012 store"});
    EXPECT_EQ(printed, "Break at $C012 store\n");
    EXPECT_EQ(core.messages.back().textColor, Core::YELLOW);
    EXPECT_TRUE(core.paused);
    EXPECT_EQ(core.cpu.getPC(), 0xC012);
    EXPECT_LT(core.ppu.getScanline(), PPU::VBLANK_LINE);

    // Paused, the machine stands still.
    turn();
    EXPECT_EQ(core.cpu.getPC(), 0xC012);
    EXPECT_EQ(core.bus.peek(0x0200), 0);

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
    EXPECT_EQ(turn()[0], "C010 E6 00    INC $00");
    command("step 2");  // INC, STA
    turn();
    command("next");  // JMP main_loop, to the JSR
    turn();
    EXPECT_EQ(core.cpu.getPC(), 0xC00D);
    command("next");
    EXPECT_EQ(turn()[0], "C010 E6 00    INC $00");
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
    EXPECT_EQ(command("break add_two"), std::vector<std::string>{"Breakpoint 1 at $C018"});
    const std::string bare = testing_support::writeTempFile("bare_" + std::to_string(getpid()) + ".nes", {});
    std::filesystem::copy_file(romPath("debug_target"), bare,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(command("loadrom " + bare), std::vector<std::string>{"ROM loaded: " + bare});
    EXPECT_EQ(command("break add_two"), std::vector<std::string>{"Unknown label: add_two"});
    EXPECT_EQ(Core::labelFileFor("/games/x.nes"), "/games/x.dbg");
    EXPECT_EQ(Core::labelFileFor("game"), "game.dbg");
    std::remove(bare.c_str());
}
