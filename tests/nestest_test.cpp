// The public CPU conformance program, run in its automated mode with the trace
// log on, compared line by line with its reference trace.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu_harness.h"
#include "faithful/faithful_machine.h"
#include "test_support.h"

using namespace testing_support;
using namespace cpu_harness;

namespace {

constexpr size_t REFERENCE_LINES = 8991;
constexpr uint16_t AUTOMATED_START = 0xC000;
constexpr unsigned RESET_STACK_DROP = 3;

// One trace line in our notation.
struct TraceLine {
    std::string address, bytes, mnemonic;
    unsigned a, x, y, p, sp;
    long cyc;
};

// The number after key (" A:", " cyc:", ...); it ends at the next blank.
unsigned long number(const std::string& line, const std::string& key, int base = 16) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return 0xFFFFFFFFul;
    return std::stoul(line.substr(at + key.size()), nullptr, base);
}

// The reference marks undocumented opcodes with a '*' in the column before the
// mnemonic, which we do not print; it calls ISC "ISB" and shows 0xEB (USBC) as
// "SBC", which we print as "USB". Everything else is the same three letters.
TraceLine fromReference(const std::string& ref) {
    TraceLine t{ref.substr(0, 4), ref.substr(6, 8), ref.substr(16, 3), 0, 0, 0, 0, 0, 0};
    if (t.mnemonic == "ISB") t.mnemonic = "ISC";
    if (t.bytes.substr(0, 2) == "EB") t.mnemonic = "USB";
    t.a = number(ref, " A:");
    t.x = number(ref, " X:");
    t.y = number(ref, " Y:");
    t.p = number(ref, " P:");
    t.sp = number(ref, " SP:");
    t.cyc = static_cast<long>(number(ref, " CYC:", 10));
    return t;
}

TraceLine fromOurs(const std::string& line) {
    TraceLine t{line.substr(0, 4), line.substr(5, 8), line.substr(14, 3), 0, 0, 0, 0, 0, 0};
    t.a = number(line, " a:");
    t.x = number(line, " x:");
    t.y = number(line, " y:");
    t.p = number(line, " p:", 2);
    t.sp = number(line, " sp:");
    t.cyc = static_cast<long>(number(line, " cyc:", 10));
    return t;
}

// The exact text our trace log writes for a line.
std::string format(const TraceLine& t) {
    char bits[9];
    for (int bit = 7; bit >= 0; bit--) bits[7 - bit] = (t.p >> bit) & 1 ? '1' : '0';
    bits[8] = '\0';
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %s a:%02X x:%02X y:%02X p:%s sp:%02X cyc:%ld", t.address.c_str(),
                  t.bytes.c_str(), t.mnemonic.c_str(), t.a, t.x, t.y, bits, t.sp, t.cyc);
    return text;
}

// A copy of the image whose reset vector enters the automated mode at $C000.
std::string automatedImage(const std::string& dir) {
    std::vector<uint8_t> image = readBytes(dir + "/nestest.nes");
    const size_t resetVector = Cart::HEADER_SIZE + (CPU::RESET_VECTOR - 0xC000);
    if (image.size() != Cart::HEADER_SIZE + Cart::PRG_BANK_SIZE + Cart::CHR_BANK_SIZE) return "";
    image[resetVector] = static_cast<uint8_t>(AUTOMATED_START);
    image[resetVector + 1] = static_cast<uint8_t>(AUTOMATED_START >> 8);
    return writeTempFile("nestest_c000_" + std::to_string(getpid()) + ".nes", image);
}

struct NestestRun : ::testing::Test {
    std::vector<std::string> reference;
    std::vector<std::string> ours;
    uint8_t officialResult = 0xFF;
    uint8_t unofficialResult = 0xFF;

    // Runs as many instructions as the reference has lines, with the trace on.
    // The line machine starts the way the emulator does, powerOn() then
    // reset(); powerOnOnly then powers on again, which leaves SP at $FD as in
    // the reference. The faithful machine's power-on is the reset sequence,
    // which leaves it there too.
    void run(bool powerOnOnly) {
        const std::string dir = sharedRomDir();
        if (dir.empty()) GTEST_SKIP() << "public test ROMs not found (../shared/roms); nestest not run";
        const std::string path = automatedImage(dir);
        ASSERT_FALSE(path.empty()) << "nestest.nes is not the expected one-bank image";
        ScopedWorkDir workDir;
        Machine machine(path);
        std::remove(path.c_str());
        ASSERT_FALSE(machine.cart->blank);
        machine.cpu.enableLogging(true);
        if (powerOnOnly) machine.cpu.powerOn();
        trace(machine, dir);
    }
    void runFaithful() {
        const std::string dir = sharedRomDir();
        if (dir.empty()) GTEST_SKIP() << "public test ROMs not found (../shared/roms); nestest not run";
        const std::string path = automatedImage(dir);
        ASSERT_FALSE(path.empty()) << "nestest.nes is not the expected one-bank image";
        ScopedWorkDir workDir;
        Cart cart(path);
        std::remove(path.c_str());
        ASSERT_FALSE(cart.blank);
        auto machine = std::make_unique<FaithfulMachine>();
        machine->insertCart(&cart);
        machine->cpu.enableLogging(true);
        machine->fullReset();
        trace(*machine, dir);
    }
    template <class M>
    void trace(M& machine, const std::string& dir) {
        reference = readLines(dir + "/nestest.log");
        ASSERT_EQ(reference.size(), REFERENCE_LINES);
        for (size_t i = 0; i < REFERENCE_LINES; i++) machine.cpu.clock();
        EXPECT_FALSE(machine.cpu.isJammed());
        ours = readLines("cpu.log");
        ASSERT_EQ(ours.size(), REFERENCE_LINES);
        officialResult = machine.bus.read(0x0002);
        unofficialResult = machine.bus.read(0x0003);
    }
    // Every field of every line matches the reference's.
    void expectEveryLineMatches() {
        int mismatches = 0;
        for (size_t i = 0; i < REFERENCE_LINES && mismatches < 10; i++) {
            const std::string expected = format(fromReference(reference[i]));
            if (ours[i] == expected) continue;
            ADD_FAILURE() << "line " << i + 1 << "\n  reference: " << reference[i]
                          << "\n  expected:  " << expected << "\n  ours:      " << ours[i];
            mismatches++;
        }
        EXPECT_EQ(mismatches, 0);
        expectPassed();
    }

    void expectPassed() {
        EXPECT_EQ(officialResult, 0x00) << "number of the first failing official test";
        EXPECT_EQ(unofficialResult, 0x00) << "number of the first failing unofficial test";
    }
};

}  // namespace

// From the reference's own start state every field of every line matches.
TEST_F(NestestRun, FromPowerOnEveryTraceLineMatchesTheReference) {
    run(true);
    if (IsSkipped() || HasFatalFailure()) return;
    expectEveryLineMatches();
}

// The faithful machine's CPU is the same instruction set: the same trace.
TEST_F(NestestRun, OnTheFaithfulMachineEveryTraceLineMatchesTheReference) {
    runFaithful();
    if (IsSkipped() || HasFatalFailure()) return;
    expectEveryLineMatches();
}

// After the emulator's start-up the stack pointer begins 3 lower. The program
// copies it into X (TSX), saves and restores it, and loads other values with
// TXS, so SP and X are each either equal to the reference or 3 lower; every
// other field matches exactly.
TEST_F(NestestRun, FromResetTheStackRunsThreeLowerAndTheProgramPasses) {
    run(false);
    if (IsSkipped() || HasFatalFailure()) return;
    int mismatches = 0;
    for (size_t i = 0; i < REFERENCE_LINES && mismatches < 10; i++) {
        const TraceLine ref = fromReference(reference[i]);
        const TraceLine got = fromOurs(ours[i]);
        const bool same = got.address == ref.address && got.bytes == ref.bytes &&
                          got.mnemonic == ref.mnemonic && got.a == ref.a && got.y == ref.y &&
                          got.p == ref.p && got.cyc == ref.cyc &&
                          (got.sp == ref.sp || got.sp == ref.sp - RESET_STACK_DROP) &&
                          (got.x == ref.x || got.x == ref.x - RESET_STACK_DROP);
        if (same) continue;
        ADD_FAILURE() << "line " << i + 1 << "\n  reference: " << reference[i]
                      << "\n  ours:      " << ours[i];
        mismatches++;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(fromOurs(ours.front()).sp, 0xFAu);
    expectPassed();
}
