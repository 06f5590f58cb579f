#include "debug/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/debugger_text.h"
#include "faithful/faithful_machine.h"
#include "test_support.h"

using testing_support::builtRomPaths;
using testing_support::labelPath;
using testing_support::romPath;
using testing_support::sharedRomDir;

namespace {

// The program tests/roms/debug_target.s, with its labels, run from reset.
// Its NMI is off, so nothing but the program moves the CPU.
struct DebugTarget : ::testing::Test {
    Machine machine{romPath("debug_target")};
    Debugger& debugger = machine.debugger;

    DebugTarget() { EXPECT_TRUE(debugger.labels.load(labelPath("debug_target"))); }

    uint16_t label(const char* name) {
        const std::optional<uint16_t> address = debugger.labels.find(name);
        EXPECT_TRUE(address) << name;
        return address.value_or(0);
    }

    // Runs until the debugger stops the machine (within a few frames).
    Debugger::Stop runToStop() {
        for (int frame = 0; frame < 5; frame++) {
            if (machine.runFrame()) continue;
            if (const std::optional<Debugger::Stop> stop = debugger.takeStop()) return *stop;
        }
        ADD_FAILURE() << "no stop";
        return {};
    }

    uint8_t counter() { return machine.bus.peek(label("counter")); }
};

}  // namespace

// The machine stops before the instruction at a breakpoint, by label, and
// the next run starts with that instruction: once round the loop per stop.
TEST_F(DebugTarget, ABreakpointStopsBeforeItsInstructionEveryTimeRound) {
    const uint16_t mainLoop = label("main_loop");
    EXPECT_EQ(debugger.addBreakpoint(mainLoop).number, 1);
    for (int round = 0; round < 3; round++) {
        const Debugger::Stop stop = runToStop();
        EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
        EXPECT_EQ(stop.pc, mainLoop);
        EXPECT_EQ(machine.cpu.getPC(), mainLoop);
        EXPECT_EQ(counter(), round);
        EXPECT_EQ(DebuggerText::describe(stop, debugger.labels, machine.cpu, machine.ppu, machine.bus),
                  std::vector<std::string>{"Break at $C00D main_loop"});
    }
}

// A reset brings the CPU to a breakpoint on its first instruction anew,
// even when the machine stood there already.
TEST_F(DebugTarget, AResetReachesABreakpointAtTheStartAnew) {
    debugger.addBreakpoint(label("reset"));
    for (int reset = 0; reset < 2; reset++) {
        const Debugger::Stop stop = runToStop();
        EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
        EXPECT_EQ(stop.pc, label("reset"));
        EXPECT_EQ(machine.cpu.getCycles(), 7);  // nothing ran
        machine.reset();
    }
    EXPECT_EQ(runToStop().pc, label("reset"));
    // Without a reset the next run starts with that instruction, and the
    // program, never back there, runs to the frame's end.
    EXPECT_TRUE(machine.runFrame());
    EXPECT_FALSE(debugger.takeStop());
    EXPECT_GT(machine.cpu.getCycles(), 7);
}

// A watchpoint stops after the instruction that wrote, by label, with the
// value written and where the instruction began; a read-modify-write
// counts, and so does a write of the value already there.
TEST_F(DebugTarget, AWatchpointStopsAfterTheWrite) {
    debugger.addWatchpoint(label("total"));
    for (int round = 1; round <= 3; round++) {
        const Debugger::Stop stop = runToStop();
        EXPECT_EQ(stop.reason, Debugger::Stop::WATCH);
        EXPECT_EQ(stop.address, 0x0200);
        EXPECT_EQ(stop.value, 2 * round);
        EXPECT_EQ(stop.pc, label("store"));
        EXPECT_EQ(machine.cpu.getPC(), label("store") + 3);  // the JMP after it has not run
        EXPECT_EQ(machine.bus.peek(0x0200), 2 * round);
    }
    EXPECT_EQ(DebuggerText::describe(runToStop(), debugger.labels, machine.cpu, machine.ppu, machine.bus),
              std::vector<std::string>{"Write $08 to $0200 total at $C012 store"});

    debugger.removeAll();
    debugger.addWatchpoint(label("counter"));
    Debugger::Stop stop = runToStop();
    EXPECT_EQ(stop.pc, label("main_loop") + 3);  // INC counter
    EXPECT_EQ(stop.value, 5);
    // The clearing loop at reset writes 0 over the 0 that power-on left.
    machine.fullReset();
    stop = runToStop();
    EXPECT_EQ(stop.pc, label("reset@clear"));
    EXPECT_EQ(stop.value, 0);
}

// A read watchpoint stops after the instruction that read, with the value
// read; writes do not stop it, and with it removed work RAM's reads are
// watched no more.
TEST_F(DebugTarget, AReadWatchpointStopsAfterTheRead) {
    const Debugger::Point point = debugger.addReadWatchpoint(label("total"));
    EXPECT_EQ(point.kind, Debugger::Kind::READ);
    const uint16_t read = label("add_two") + 1;  // LDA total, after CLC
    for (int round = 0; round < 3; round++) {
        const Debugger::Stop stop = runToStop();
        EXPECT_EQ(stop.reason, Debugger::Stop::READ);
        EXPECT_EQ(stop.address, 0x0200);
        EXPECT_EQ(stop.value, 2 * round);
        EXPECT_EQ(stop.pc, read);
        EXPECT_EQ(machine.cpu.getPC(), read + 3);
        EXPECT_EQ(machine.cpu.getA(), 2 * round);
    }
    EXPECT_EQ(DebuggerText::describe(runToStop(), debugger.labels, machine.cpu, machine.ppu, machine.bus),
              std::vector<std::string>{"Read $06 from $0200 total at $C019 add_two+1"});
    EXPECT_TRUE(debugger.remove(point.number));
    EXPECT_TRUE(machine.runFrame());
    EXPECT_FALSE(debugger.takeStop());
}

// A read watchpoint sees every way an instruction reads: its operand in
// each addressing mode, the pointer of an indirect one, a read-modify-write,
// a pull, a register; a store to the address is no read.
TEST(DebuggerReads, EachWayAnInstructionReads) {
    struct Case {
        uint16_t address;
        const char* reader;  // the label of the first instruction that reads it
        const char* next;    // of the next one, or null when none does
    };
    const Case cases[] = {
        {0x0022, "read_zpx", nullptr},    {0x0402, "read_abx", nullptr},    {0x0405, "read_aby", nullptr},
        {0x0010, "read_inx", "read_iny"}, {0x0011, "read_inx", "read_iny"}, {0x0300, "read_inx", nullptr},
        {0x0305, "read_iny", nullptr},    {0x0030, "read_rmw", nullptr},    {0x0040, "read_cmp", nullptr},
        {0x01FF, "read_pla", nullptr},    {0x2002, "read_reg", nullptr},    {0x0051, "read_jmp", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        Machine machine(romPath("read_modes"));
        Debugger& debugger = machine.debugger;
        ASSERT_TRUE(debugger.labels.load(labelPath("read_modes")));
        debugger.addReadWatchpoint(c.address);
        EXPECT_FALSE(machine.runFrame());
        const std::optional<Debugger::Stop> stop = debugger.takeStop();
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->reason, Debugger::Stop::READ);
        EXPECT_EQ(stop->address, c.address);
        EXPECT_EQ(stop->pc, debugger.labels.find(c.reader));
        if (c.next) {
            EXPECT_FALSE(machine.runFrame());
            const std::optional<Debugger::Stop> again = debugger.takeStop();
            ASSERT_TRUE(again);
            EXPECT_EQ(again->pc, debugger.labels.find(c.next));
        }
        // No other instruction reads it: the rest of the frame runs to its end.
        EXPECT_TRUE(machine.runFrame());
    }
}

// step runs single instructions into a subroutine; next runs a JSR to its
// return as one; a breakpoint on the way stops a next early.
TEST_F(DebugTarget, StepEntersACallAndNextRunsOverIt) {
    const uint16_t mainLoop = label("main_loop");
    debugger.addBreakpoint(mainLoop);
    runToStop();
    debugger.removeAll();
    const uint8_t stack = machine.cpu.getS();

    debugger.step(1, false);
    Debugger::Stop stop = runToStop();
    EXPECT_EQ(stop.reason, Debugger::Stop::STEP);
    EXPECT_EQ(machine.cpu.getPC(), label("add_two"));
    EXPECT_EQ(machine.cpu.getS(), static_cast<uint8_t>(stack - 2));

    debugger.step(5, false);  // CLC, LDA, ADC, BCC, RTS
    runToStop();
    EXPECT_EQ(machine.cpu.getPC(), mainLoop + 3);

    debugger.step(3, false);  // INC, STA, JMP
    runToStop();
    EXPECT_EQ(machine.cpu.getPC(), mainLoop);
    debugger.step(1, true);  // the JSR and the whole of add_two
    stop = runToStop();
    EXPECT_EQ(stop.reason, Debugger::Stop::STEP);
    EXPECT_EQ(machine.cpu.getPC(), mainLoop + 3);
    EXPECT_EQ(machine.cpu.getS(), stack);
    EXPECT_EQ(machine.cpu.getA(), 4);  // add_two ran: total was 2

    debugger.step(4, true);  // INC, STA, JMP, JSR...
    debugger.addBreakpoint(label("add_two::done"));
    stop = runToStop();
    EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
    EXPECT_EQ(stop.pc, label("add_two::done"));
    // The stop ended the step: the machine runs on to the breakpoint again.
    stop = runToStop();
    EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
    EXPECT_EQ(machine.bus.peek(0x0200), 6);
}

// After a step the next instruction and the registers are shown.
TEST_F(DebugTarget, AStepShowsTheNextInstructionAndTheRegisters) {
    debugger.step(5, false);  // SEI, LDX, TXS, LDA, LDX; then STA counter,X
    const Debugger::Stop stop = runToStop();
    EXPECT_EQ(DebuggerText::describe(stop, debugger.labels, machine.cpu, machine.ppu, machine.bus),
              (std::vector<std::string>{"reset@clear:", "C008 95 00    STA counter,X",
                                        "A=00 X=07 Y=00 P=24 S=FF PC=C008", "CYC=17 LINE=0 DOT=30"}));
}

// A jammed CPU runs nothing: a step ends at once, and a breakpoint on the
// jam is never reached.
TEST(DebuggerJam, AStepOfAJammedCpuEndsAtOnce) {
    Machine machine(romPath("cpu_jam"));
    machine.cpu.jammed = true;
    machine.debugger.addBreakpoint(machine.cpu.getPC());
    EXPECT_TRUE(machine.runFrame());
    EXPECT_FALSE(machine.debugger.takeStop());
    machine.debugger.step(10, false);
    EXPECT_FALSE(machine.runFrame());
    const std::optional<Debugger::Stop> stop = machine.debugger.takeStop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->reason, Debugger::Stop::STEP);
}

// Points are numbered from 1 in one series; a second point of a kind at an
// address is the first one; removing one keeps the others' numbers.
TEST(DebuggerPoints, NumberedInOneSeries) {
    Debugger debugger;
    EXPECT_FALSE(debugger.armed());
    EXPECT_EQ(debugger.addBreakpoint(0xC000).number, 1);
    EXPECT_EQ(debugger.addWatchpoint(0xC000).number, 2);
    EXPECT_EQ(debugger.addBreakpoint(0xC000).number, 1);
    EXPECT_EQ(debugger.addWatchpoint(0x0300).number, 3);
    EXPECT_TRUE(debugger.armed());
    EXPECT_TRUE(debugger.remove(2));
    EXPECT_FALSE(debugger.remove(2));
    EXPECT_EQ(debugger.addBreakpoint(0x8000).number, 4);
    std::vector<int> numbers;
    for (const Debugger::Point& point : debugger.points()) numbers.push_back(point.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4}));
    debugger.removeAll();
    EXPECT_FALSE(debugger.armed());
}

// The checked loop is the same machine: with a breakpoint nothing reaches,
// or a watchpoint whose stops are run past, every assembled ROM (and
// nestest, when the public ROMs are there) makes the same pictures, the
// same cycle count and the same instruction count as without.
TEST(DebuggerChecks, ChangeNothingTheMachineDoes) {
    std::vector<std::string> roms = builtRomPaths();
    if (!sharedRomDir().empty()) roms.push_back(sharedRomDir() + "/nestest.nes");
    constexpr int FRAMES = 20;
    for (const std::string& rom : roms) {
        SCOPED_TRACE(rom);
        Machine plain(rom);
        ASSERT_TRUE(plain.runFrames(FRAMES));
        for (const bool watch : {false, true}) {
            Machine checked(rom);
            // The stack's top: pushed to by any program with an NMI or a JSR.
            if (watch)
                checked.debugger.addWatchpoint(0x01FF);
            else
                checked.debugger.addBreakpoint(0x0000);
            for (int frame = 0; frame < FRAMES; frame++)
                while (!checked.runFrame()) ASSERT_TRUE(checked.debugger.takeStop());
            EXPECT_EQ(checked.frameChecksum(), plain.frameChecksum());
            EXPECT_EQ(checked.cpu.getCycles(), plain.cpu.getCycles());
            EXPECT_EQ(checked.instructions, plain.instructions);
        }
    }
}

// regs on either machine: the running one's CPU, and where its picture
// unit stands at the CPU's cycle (the faithful unit, which runs only to
// each access, three dots a cycle from dot 0: 21 after the reset
// sequence's 7 cycles, though it has not run them yet).
TEST(DebuggerText, RegistersOfTheRunningMachine) {
    struct Case {
        MachineModel model;
        int frames;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {MachineModel::LINE, 1, {"A=00 X=00 Y=00 P=24 S=FA PC=C123", "CYC=29788 LINE=0 DOT=1"}},
        {MachineModel::FAITHFUL, 0, {"A=00 X=00 Y=00 P=24 S=FD PC=C123", "CYC=7 LINE=0 DOT=21"}},
        // 27394 cycles are 82182 dots: line 241, dot 1.
        {MachineModel::FAITHFUL, 1, {"A=00 X=00 Y=00 P=24 S=FD PC=C123", "CYC=27394 LINE=241 DOT=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Machine machine(romPath("reset_vector"));
        machine.chooseModel(c.model);
        ASSERT_TRUE(machine.runFrames(c.frames));
        EXPECT_EQ(DebuggerText::registerLines(machine), c.lines);
    }
}

// The registers as regs shows them, and memory as mem does: eight bytes a
// line, the last one shorter, wrapping from $FFFF to $0000.
TEST(DebuggerText, RegistersAndMemoryLines) {
    Machine machine(romPath("reset_vector"));
    EXPECT_EQ(DebuggerText::registerLines(machine.cpu, machine.ppu),
              (std::vector<std::string>{"A=00 X=00 Y=00 P=24 S=FA PC=C123", "CYC=7 LINE=0 DOT=0"}));
    EXPECT_EQ(DebuggerText::registerLines(machine), DebuggerText::registerLines(machine.cpu, machine.ppu));
    for (uint16_t i = 0; i < 3; i++) machine.bus.write(i, static_cast<uint8_t>(0x10 + i));
    EXPECT_EQ(DebuggerText::memoryLines(machine.bus, 0xFFFB, 8),
              (std::vector<std::string>{"FFFB: C1 23 C1 26 C1 10 11 12"}));
    EXPECT_EQ(DebuggerText::memoryLines(machine.bus, 0xC000, 11),
              (std::vector<std::string>{"C000: A5 5A EA EA EA EA EA EA", "C008: EA EA EA"}));
    EXPECT_EQ(DebuggerText::memoryLines(machine.bus, 0x0002, 1), (std::vector<std::string>{"0002: 12"}));
}

namespace {

// The registers of the CPU the machine runs, the line machine's or the faithful one's.
struct RunningCpu {
    uint16_t pc;
    uint8_t a, s;
    int32_t cycles;
};

RunningCpu runningCpu(const Machine& machine) {
    if (const FaithfulMachine* faithful = machine.faithfulMachine())
        return {faithful->cpu.getPC(), faithful->cpu.getA(), faithful->cpu.getS(), faithful->cpu.getCycles()};
    return {machine.cpu.getPC(), machine.cpu.getA(), machine.cpu.getS(), machine.cpu.getCycles()};
}

}  // namespace

// Break- and watchpoints and steps stop both machines alike, where the
// program is the same: debug_target runs nothing the two machines differ on.
TEST(DebuggerModels, PointsAndStepsStopBothMachines) {
    for (const MachineModel model : {MachineModel::LINE, MachineModel::FAITHFUL}) {
        SCOPED_TRACE(model == MachineModel::LINE ? "line" : "faithful");
        Machine machine(romPath("debug_target"));
        machine.chooseModel(model);
        Debugger& debugger = machine.debugger;
        ASSERT_TRUE(debugger.labels.load(labelPath("debug_target")));
        auto label = [&](const char* name) { return debugger.labels.find(name).value_or(0); };
        auto runToStop = [&]() -> Debugger::Stop {
            for (int frame = 0; frame < 5; frame++) {
                if (machine.runFrame()) continue;
                if (const std::optional<Debugger::Stop> stop = debugger.takeStop()) return *stop;
            }
            ADD_FAILURE() << "no stop";
            return {};
        };

        debugger.addBreakpoint(label("reset"));
        Debugger::Stop stop = runToStop();
        EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
        EXPECT_EQ(runningCpu(machine).pc, label("reset"));
        debugger.removeAll();

        debugger.addBreakpoint(label("main_loop"));
        for (int round = 0; round < 3; round++) {
            stop = runToStop();
            EXPECT_EQ(stop.reason, Debugger::Stop::BREAK);
            EXPECT_EQ(stop.pc, label("main_loop"));
            EXPECT_EQ(runningCpu(machine).pc, label("main_loop"));
            EXPECT_EQ(machine.peek(label("counter")), round);
        }
        debugger.removeAll();

        const struct {
            Debugger::Kind kind;
            Debugger::Stop::Reason reason;
            uint16_t pc;          // of the instruction that stopped it
            uint16_t afterwards;  // the CPU's pc after the stop
        } points[] = {
            {Debugger::Kind::WATCH, Debugger::Stop::WATCH, label("store"),
             static_cast<uint16_t>(label("store") + 3)},
            {Debugger::Kind::READ, Debugger::Stop::READ, static_cast<uint16_t>(label("add_two") + 1),
             static_cast<uint16_t>(label("add_two") + 4)},
        };
        for (const auto& point : points) {
            const int number = point.kind == Debugger::Kind::WATCH
                                   ? debugger.addWatchpoint(0x0200).number
                                   : debugger.addReadWatchpoint(0x0200).number;
            const uint8_t before = machine.peek(0x0200);
            stop = runToStop();
            EXPECT_EQ(stop.reason, point.reason);
            EXPECT_EQ(stop.address, 0x0200);
            EXPECT_EQ(stop.pc, point.pc);
            EXPECT_EQ(stop.value, point.kind == Debugger::Kind::WATCH ? before + 2 : before);
            EXPECT_EQ(runningCpu(machine).pc, point.afterwards);
            EXPECT_TRUE(debugger.remove(number));
        }

        // Step into the call and over it.
        debugger.addBreakpoint(label("main_loop"));
        runToStop();
        debugger.removeAll();
        const uint8_t stack = runningCpu(machine).s;
        debugger.step(1, false);
        EXPECT_EQ(runToStop().reason, Debugger::Stop::STEP);
        EXPECT_EQ(runningCpu(machine).pc, label("add_two"));
        EXPECT_EQ(runningCpu(machine).s, static_cast<uint8_t>(stack - 2));
        debugger.step(5 + 3, false);  // add_two's five, then INC, STA, JMP
        runToStop();
        EXPECT_EQ(runningCpu(machine).pc, label("main_loop"));
        debugger.step(1, true);
        EXPECT_EQ(runToStop().reason, Debugger::Stop::STEP);
        EXPECT_EQ(runningCpu(machine).pc, label("main_loop") + 3);
        EXPECT_EQ(runningCpu(machine).s, stack);

        // With every point off the frames end again.
        EXPECT_TRUE(machine.runFrame());
        EXPECT_FALSE(debugger.takeStop());
    }
}

// The faithful machine's checked loop is the same machine too: a breakpoint
// nothing reaches or a watchpoint whose stops are run past (with regs shown
// at each) leaves its pictures, cycles and instruction count as they are
// without.
TEST(DebuggerModels, ChecksChangeNothingTheFaithfulMachineDoes) {
    constexpr int FRAMES = 10;
    for (const std::string& rom : builtRomPaths()) {
        SCOPED_TRACE(rom);
        Machine plain(rom);
        plain.chooseModel(MachineModel::FAITHFUL);
        ASSERT_TRUE(plain.runFrames(FRAMES));
        for (const bool watch : {false, true}) {
            Machine checked(rom);
            checked.chooseModel(MachineModel::FAITHFUL);
            if (watch)
                checked.debugger.addWatchpoint(0x01FF);
            else
                checked.debugger.addBreakpoint(0x0000);
            for (int frame = 0; frame < FRAMES; frame++)
                while (!checked.runFrame()) {
                    ASSERT_TRUE(checked.debugger.takeStop());
                    DebuggerText::registerLines(checked);
                }
            EXPECT_EQ(checked.faithfulMachine()->frameChecksum(), plain.faithfulMachine()->frameChecksum());
            EXPECT_EQ(runningCpu(checked).cycles, runningCpu(plain).cycles);
            EXPECT_EQ(checked.instructions, plain.instructions);
        }
    }
}

// On the faithful machine mem shows its memory, and a step's stop its next
// instruction and its registers.
TEST(DebuggerText, TheFaithfulMachinesRegistersAndMemory) {
    Machine machine(romPath("reset_vector"));
    machine.chooseModel(MachineModel::FAITHFUL);
    EXPECT_EQ(DebuggerText::registerLines(machine),
              (std::vector<std::string>{"A=00 X=00 Y=00 P=24 S=FD PC=C123", "CYC=7 LINE=0 DOT=21"}));
    for (uint16_t i = 0; i < 3; i++) machine.faithfulMachine()->bus.write(i, static_cast<uint8_t>(0x10 + i));
    EXPECT_EQ(DebuggerText::memoryLines(machine, 0xFFFE, 5),
              (std::vector<std::string>{"FFFE: 26 C1 10 11 12"}));
    machine.debugger.step(1, false);
    EXPECT_FALSE(machine.runFrame());
    const std::optional<Debugger::Stop> stop = machine.debugger.takeStop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(DebuggerText::describe(*stop, machine.debugger.labels, machine),
              (std::vector<std::string>{"C123 4C 23 C1 JMP $C123", "A=00 X=00 Y=00 P=24 S=FD PC=C123",
                                        "CYC=10 LINE=0 DOT=30"}));
    EXPECT_EQ(DebuggerText::runningPc(machine), machine.faithfulMachine()->cpu.getPC());
}
