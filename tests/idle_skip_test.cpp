// Idle-loop skipping changes nothing but the time a frame takes: every ROM
// the build makes and every public test ROM, on both machines, runs the
// same with skipping on and off (every frame's picture, the samples, the
// instructions counted and the final state's bytes); and what turns it off.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

using namespace testing_support;

namespace {

// A few seconds of each program: past its start, into what it does next.
constexpr int FRAMES = 300;
constexpr uint16_t IDLE_FRAMES = 0x0300;  // tests/roms/idle_loops.s
constexpr uint16_t IDLE_TURNS = 0x0301;
constexpr const char* GATE_CHEAT = "C000=01";  // opens idle_loops.s's gate

// A ROM to run: a path, or "" with the reason it is not there.
struct Rom {
    std::string name;
    std::string path;
};

// Shown by name where a test's parameters are listed.
void PrintTo(const Rom& rom, std::ostream* out) { *out << rom.name; }

std::vector<Rom> romsToRun() {
    std::vector<Rom> roms;
    for (const std::string& path : builtRomPaths())
        roms.push_back({std::filesystem::path(path).stem().string(), path});
    const std::string dir = sharedRomDir();
    if (dir.empty()) {
        roms.push_back({"public", ""});
        return roms;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".nes") found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) {
        std::string name = "public_" + std::filesystem::relative(path, dir).replace_extension().string();
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        roms.push_back({name, path});
    }
    return roms;
}

std::unique_ptr<Machine> machineFor(const std::string& path, MachineModel model, bool skipping) {
    auto machine = std::make_unique<Machine>(path);
    machine->skipIdleLoops(skipping);
    machine->chooseModel(model);
    return machine;
}

// Both machines through the same frames with the same pads: equal
// pictures and samples after every frame, equal instruction counts and
// states at the end.
void expectTheSameRuns(Machine& skipping, Machine& running, int frames) {
    for (int frame = 0; frame < frames; frame++) {
        skipping.controller1.setState(padAt(frame));
        running.controller1.setState(padAt(frame));
        const bool ended = skipping.runFrame();
        ASSERT_EQ(ended, running.runFrame()) << "frame " << frame;
        ASSERT_EQ(skipping.frameChecksum(), running.frameChecksum()) << "frame " << frame;
        ASSERT_EQ(skipping.apu.getAudioBuffer(), running.apu.getAudioBuffer()) << "frame " << frame;
        if (!ended) break;
    }
    EXPECT_EQ(skipping.instructions, running.instructions);
    std::vector<uint8_t> skippedState;
    std::vector<uint8_t> ranState;
    skipping.saveState(skippedState);
    running.saveState(ranState);
    EXPECT_EQ(skippedState, ranState);
}

using Param = std::tuple<Rom, MachineModel>;
class IdleSkipEquality : public testing::TestWithParam<Param> {};

TEST_P(IdleSkipEquality, RunsTheSameWithAndWithoutSkipping) {
    const auto& [rom, model] = GetParam();
    if (rom.path.empty())
        GTEST_SKIP() << "public test ROMs not found (../shared/roms): only the built ones compared";
    const auto skipping = machineFor(rom.path, model, true);
    if (skipping->cart->blank) GTEST_SKIP() << rom.path << " is no cartridge this machine runs";
    const auto running = machineFor(rom.path, model, false);
    expectTheSameRuns(*skipping, *running, FRAMES);
    EXPECT_EQ(running->bus.idleInstructionsSkipped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roms, IdleSkipEquality,
                         testing::Combine(testing::ValuesIn(romsToRun()),
                                          testing::Values(MachineModel::LINE, MachineModel::FAITHFUL)),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == MachineModel::LINE ? "_line" : "_faithful");
                         });

// The window's frames end as the vertical blank begins, where the NMI is
// raised: skipping stops short of that line's end too.
TEST(IdleSkip, FramesThatEndAtTheVerticalBlankAreTheSame) {
    for (const char* name : {"demo", "idle_loops", "busy_machine"}) {
        SCOPED_TRACE(name);
        const auto skipping = machineFor(romPath(name), MachineModel::LINE, true);
        const auto running = machineFor(romPath(name), MachineModel::LINE, false);
        skipping->ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
        running->ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
        expectTheSameRuns(*skipping, *running, FRAMES);
    }
}

// The loops of idle_loops.s are skipped: on the line machine most of its
// instructions are. The gate's loop reads program memory, which a cheat
// patches: the cheat's byte is what both the CPU and the loop's recogniser
// read, so that with the cheat on the program leaves the gate every frame.
TEST(IdleSkip, SkipsTheWaitingLoopsAndSeesTheCheatsBytes) {
    for (const bool cheat : {false, true}) {
        SCOPED_TRACE(cheat ? "gate opened by a cheat" : "gate shut");
        const auto skipping = machineFor(romPath("idle_loops"), MachineModel::LINE, true);
        const auto running = machineFor(romPath("idle_loops"), MachineModel::LINE, false);
        if (cheat) {
            ASSERT_TRUE(skipping->addCheat(GATE_CHEAT));
            ASSERT_TRUE(running->addCheat(GATE_CHEAT));
        }
        expectTheSameRuns(*skipping, *running, 200);  // fewer than the byte counts
        const uint8_t frames = skipping->peek(IDLE_FRAMES);
        EXPECT_GT(frames, 190);
        EXPECT_EQ(skipping->peek(IDLE_TURNS),
                  cheat ? frames + 1 : 1);  // a turn begins before the first frame
        EXPECT_GT(skipping->bus.idleInstructionsSkipped(), static_cast<uint64_t>(skipping->instructions) / 2);
    }
}

// What runs every instruction whatever the switch says: the debugger
// armed (a breakpoint, a watchpoint, a step: scripts' callbacks are
// those), a write watcher and the trace log. Each run is still the same.
struct Watcher : WriteWatcher {
    int writes = 0;
    void noteWrite(uint16_t, uint8_t) override { writes++; }
};

TEST(IdleSkip, IsOffWhileTheDebuggerIsArmedOrWritesAreWatched) {
    enum Kind { BREAKPOINT, WATCHPOINT, READ_WATCHPOINT, WRITE_WATCHER };
    for (const Kind kind : {BREAKPOINT, WATCHPOINT, READ_WATCHPOINT, WRITE_WATCHER}) {
        SCOPED_TRACE(kind);
        const auto skipping = machineFor(romPath("idle_loops"), MachineModel::LINE, true);
        const auto running = machineFor(romPath("idle_loops"), MachineModel::LINE, false);
        Watcher watcher;
        if (kind == BREAKPOINT) skipping->debugger.addBreakpoint(0xFFF0);           // never reached
        if (kind == WATCHPOINT) skipping->debugger.addWatchpoint(0x07FF);           // never written
        if (kind == READ_WATCHPOINT) skipping->debugger.addReadWatchpoint(0x07FF);  // never read
        if (kind == WRITE_WATCHER) skipping->bus.watchWrites(&watcher);
        expectTheSameRuns(*skipping, *running, 30);
        EXPECT_EQ(skipping->bus.idleInstructionsSkipped(), 0u);
        if (kind == WRITE_WATCHER) {
            EXPECT_GT(watcher.writes, 30);
        }
    }
}

// A step runs its instructions one by one, inside an idle loop too.
TEST(IdleSkip, IsOffWhileTheDebuggerSteps) {
    const auto machine = machineFor(romPath("idle_loops"), MachineModel::LINE, true);
    ASSERT_TRUE(machine->runFrames(3));
    const uint64_t skippedBefore = machine->bus.idleInstructionsSkipped();
    const long long ranBefore = machine->instructions;
    constexpr int STEPS = 2000;  // within a frame (about 8500 of them)
    machine->debugger.step(STEPS, false);
    EXPECT_FALSE(machine->runFrame());
    EXPECT_EQ(machine->instructions - ranBefore, STEPS);
    EXPECT_EQ(machine->bus.idleInstructionsSkipped(), skippedBefore);
}

TEST(IdleSkip, IsOffWhileTheTraceIsLogged) {
    const std::filesystem::path folder = std::filesystem::path(tempFolder()) / "lumavox_idle_skip_trace";
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);  // the trace is written in the working directory
    const auto skipping = machineFor(romPath("idle_loops"), MachineModel::LINE, true);
    const auto running = machineFor(romPath("idle_loops"), MachineModel::LINE, false);
    skipping->cpu.enableLogging(true);
    expectTheSameRuns(*skipping, *running, 3);
    std::filesystem::current_path(before);
    EXPECT_EQ(skipping->bus.idleInstructionsSkipped(), 0u);
    EXPECT_GT(std::filesystem::file_size(folder / "cpu.log"), 0u);
    std::filesystem::remove_all(folder);
}

// The switch reaches the machine that runs: set before the faithful one
// is chosen or after, and back on the line machine.
TEST(IdleSkip, TheSwitchStaysThroughAChangeOfMachine) {
    Machine machine(romPath("idle_loops"));
    EXPECT_TRUE(machine.idleLoopsSkipped());
    machine.skipIdleLoops(false);
    machine.chooseModel(MachineModel::FAITHFUL);
    machine.chooseModel(MachineModel::LINE);
    EXPECT_FALSE(machine.idleLoopsSkipped());
    ASSERT_TRUE(machine.runFrames(10));
    EXPECT_EQ(machine.bus.idleInstructionsSkipped(), 0u);
    machine.skipIdleLoops(true);
    ASSERT_TRUE(machine.runFrames(10));
    EXPECT_GT(machine.bus.idleInstructionsSkipped(), 0u);
}

}  // namespace
