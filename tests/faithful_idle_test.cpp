// The faithful machine's idle-loop skipping: which loops it skips, what turns it off, and the
// runs the same with it as without (idle_skip_test.cpp compares every ROM on both machines).

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "faithful/faithful_machine.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uint16_t IDLE_FRAMES = 0x0300;  // tests/roms/idle_loops.s
constexpr uint16_t IDLE_TURNS = 0x0301;
constexpr const char* GATE_CHEAT = "C000=01";  // idle_loops.s's gate byte

std::unique_ptr<Machine> faithfulFor(const std::string& path, bool skipping) {
    auto machine = std::make_unique<Machine>(path);
    machine->skipIdleLoops(skipping);
    machine->chooseModel(MachineModel::FAITHFUL);
    return machine;
}

uint64_t skipped(Machine& machine) { return machine.faithfulMachine()->bus.idleInstructionsSkipped(); }

// The same frames, samples, instruction counts and final state.
void expectTheSameRuns(Machine& skipping, Machine& running, int frames) {
    for (int frame = 0; frame < frames; frame++) {
        skipping.controller1.setState(padAt(frame));
        running.controller1.setState(padAt(frame));
        ASSERT_EQ(skipping.runFrame(), running.runFrame()) << "frame " << frame;
        ASSERT_EQ(skipping.frameChecksum(), running.frameChecksum()) << "frame " << frame;
        ASSERT_EQ(skipping.apu.getAudioBuffer(), running.apu.getAudioBuffer()) << "frame " << frame;
    }
    EXPECT_EQ(skipping.instructions, running.instructions);
    std::vector<uint8_t> skippedState, ranState;
    skipping.saveState(skippedState);
    running.saveState(ranState);
    EXPECT_EQ(skippedState, ranState);
    EXPECT_EQ(skipped(running), 0u);
}

struct Watcher : WriteWatcher {
    int writes = 0;
    void noteWrite(uint16_t, uint8_t) override { writes++; }
};

}  // namespace

// The demo and nestest wait for the NMI in a loop on a RAM byte: most of
// their instructions are skipped, and each frame comes out the same.
TEST(FaithfulIdleSkip, TheWaitForTheNmiIsSkipped) {
    std::vector<std::string> roms = {romPath("demo")};
    if (!sharedRomDir().empty()) roms.push_back(sharedRomDir() + "/nestest.nes");
    for (const std::string& rom : roms) {
        SCOPED_TRACE(rom);
        const auto skipping = faithfulFor(rom, true);
        const auto running = faithfulFor(rom, false);
        expectTheSameRuns(*skipping, *running, 120);
        EXPECT_GT(skipped(*skipping), static_cast<uint64_t>(skipping->instructions) * 9 / 10);
    }
}

// idle_loops.s: the status poll (BIT $2002 / BPL) runs, the loop on RAM
// is skipped. (Its PPUCTRL write after one vertical blank falls in the
// faithful picture unit's warm-up, so no NMI comes: the loop waits each
// frame to its end, with a cheat on the program's bytes or without.)
TEST(FaithfulIdleSkip, SkipsTheLoopOnWorkRam) {
    for (const bool cheat : {false, true}) {
        SCOPED_TRACE(cheat ? "gate opened by a cheat" : "gate shut");
        const auto skipping = faithfulFor(romPath("idle_loops"), true);
        const auto running = faithfulFor(romPath("idle_loops"), false);
        if (cheat) {
            ASSERT_TRUE(skipping->addCheat(GATE_CHEAT));
            ASSERT_TRUE(running->addCheat(GATE_CHEAT));
        }
        expectTheSameRuns(*skipping, *running, 200);
        EXPECT_EQ(skipping->peek(IDLE_FRAMES), 0);
        EXPECT_EQ(skipping->peek(IDLE_TURNS), 1);
        EXPECT_GT(skipped(*skipping), static_cast<uint64_t>(skipping->instructions) / 2);
    }
}

// The debugger armed (its run never skips), a write watcher and the trace
// log run every instruction; the runs stay the same.
TEST(FaithfulIdleSkip, IsOffWhileTheDebuggerIsArmedOrWritesAreWatched) {
    enum Kind { BREAKPOINT, WATCHPOINT, WRITE_WATCHER };
    for (const Kind kind : {BREAKPOINT, WATCHPOINT, WRITE_WATCHER}) {
        SCOPED_TRACE(kind);
        const auto skipping = faithfulFor(romPath("idle_loops"), true);
        const auto running = faithfulFor(romPath("idle_loops"), false);
        Watcher watcher;
        if (kind == BREAKPOINT) skipping->debugger.addBreakpoint(0xFFF0);  // never reached
        if (kind == WATCHPOINT) skipping->debugger.addWatchpoint(0x07FF);  // never written
        if (kind == WRITE_WATCHER) skipping->faithfulMachine()->bus.watchWrites(&watcher);
        expectTheSameRuns(*skipping, *running, 30);
        EXPECT_EQ(skipped(*skipping), 0u);
        if (kind == WRITE_WATCHER) {
            EXPECT_GT(watcher.writes, 0);
        }
    }
}

TEST(FaithfulIdleSkip, IsOffWhileTheTraceIsLogged) {
    const std::filesystem::path folder = std::filesystem::path(tempFolder()) / "lumavox_faithful_idle_trace";
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);  // the trace is written in the working directory
    const auto skipping = faithfulFor(romPath("idle_loops"), true);
    const auto running = faithfulFor(romPath("idle_loops"), false);
    skipping->faithfulMachine()->cpu.enableLogging(true);
    expectTheSameRuns(*skipping, *running, 3);
    std::filesystem::current_path(before);
    EXPECT_EQ(skipped(*skipping), 0u);
    EXPECT_GT(std::filesystem::file_size(folder / "cpu.log"), 0u);
    std::filesystem::remove_all(folder);
}

// A saved state taken while the CPU waits loads into a machine that then
// runs as one that never skipped.
TEST(FaithfulIdleSkip, AStateSavedWhileWaitingRunsOnTheSame) {
    const auto skipping = faithfulFor(romPath("demo"), true);
    const auto running = faithfulFor(romPath("demo"), false);
    expectTheSameRuns(*skipping, *running, 50);
    std::vector<uint8_t> state;
    skipping->saveState(state);
    const auto loadedSkipping = faithfulFor(romPath("demo"), true);
    const auto loadedRunning = faithfulFor(romPath("demo"), false);
    ASSERT_EQ(loadedSkipping->loadState(state), StateLoad::LOADED);
    ASSERT_EQ(loadedRunning->loadState(state), StateLoad::LOADED);
    expectTheSameRuns(*loadedSkipping, *loadedRunning, 50);
    EXPECT_GT(skipped(*loadedSkipping), 0u);
}
