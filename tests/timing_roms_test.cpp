// The public test programs that check the audio unit's timing, its state
// after power and reset, and the CPU's extra bus accesses. Each prints its
// verdict as text in the first nametable: "Passed" or "Failed #N" (and why),
// or, in blargg_apu_2005, a lone result code where $01 means passed. The
// apu_reset programs ask for the reset button ("Press RESET") and go on
// after it; the test presses it as a person would, a moment after the
// request shows.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "test_support.h"

using namespace testing_support;

namespace {

struct TimingRom {
    const char* path;  // below the public test data's timing/ folder
    const char* verdict;
    // The character of tile 0 (see PPU::nametableText).
    int firstChar;
};

// clang-format off
const TimingRom ROMS[] = {
    {"apu_reset/4015_cleared.nes", "Passed", 0},
    {"apu_reset/4017_timing.nes", "Passed", 0},
    {"apu_reset/4017_written.nes", "Passed", 0},
    {"apu_reset/irq_flag_cleared.nes", "Passed", 0},
    {"apu_reset/len_ctrs_enabled.nes", "Passed", 0},
    {"apu_reset/works_immediately.nes", "Passed", 0},
    {"apu_test/1-len_ctr.nes", "Passed", 0},
    {"apu_test/2-len_table.nes", "Passed", 0},
    {"apu_test/3-irq_flag.nes", "Passed", 0},
    {"apu_test/4-jitter.nes", "Passed", 0},
    {"apu_test/5-len_timing.nes", "Passed", 0},
    {"apu_test/6-irq_flag_timing.nes", "Passed", 0},
    {"apu_test/7-dmc_basics.nes", "Passed", 0},
    {"apu_test/8-dmc_rates.nes", "Passed", 0},
    {"blargg_apu_2005/01.len_ctr.nes", "$01", 0},
    {"blargg_apu_2005/02.len_table.nes", "$01", 0},
    {"blargg_apu_2005/03.irq_flag.nes", "$01", 0},
    {"blargg_apu_2005/04.clock_jitter.nes", "$01", 0},
    {"blargg_apu_2005/05.len_timing_mode0.nes", "$01", 0},
    {"blargg_apu_2005/06.len_timing_mode1.nes", "$01", 0},
    {"blargg_apu_2005/07.irq_flag_timing.nes", "$01", 0},
    {"blargg_apu_2005/09.reset_timing.nes", "$01", 0},
    {"blargg_apu_2005/10.len_halt_timing.nes", "$01", 0},
    {"blargg_apu_2005/11.len_reload_timing.nes", "$01", 0},
    {"cpu_dummy_writes/cpu_dummy_writes_oam.nes", "Passed", 0x20},
    {"instr_misc/03-dummy_reads.nes", "Passed", 0},
    {"instr_misc/04-dummy_reads_apu.nes", "Passed", 0},
};
// clang-format on

// About 40 seconds of the console's time; every program has its verdict
// long before.
constexpr int MAX_FRAMES = 2400;
// The programs want the button pressed at least 100 ms after they ask.
constexpr int RESET_DELAY_FRAMES = 15;
// "Passed" or "Failed"; or, for the programs that show a result code ('$'
// then two hex digits, printed one character at a time), a whole code.
bool hasVerdict(const std::string& text, const TimingRom& rom) {
    if (rom.verdict[0] != '$')
        return text.find("Passed") != std::string::npos || text.find("Failed") != std::string::npos;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1))
        if (at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[at + 2])))
            return true;
    return false;
}

void PrintTo(const TimingRom& rom, std::ostream* out) { *out << rom.path; }

class TimingRoms : public ::testing::TestWithParam<TimingRom> {};

}  // namespace

TEST_P(TimingRoms, ShowTheirVerdict) {
    const TimingRom& rom = GetParam();
    const std::string dir = sharedRomDir();
    if (dir.empty()) GTEST_SKIP() << "public test ROMs not found (../shared/roms); timing programs not run";

    Machine machine(dir + "/timing/" + rom.path);
    ASSERT_FALSE(machine.cart->blank) << rom.path;
    std::string text;
    int resetAt = -1;
    for (int frame = 0; frame < MAX_FRAMES; frame++) {
        ASSERT_TRUE(machine.runFrame()) << "frame " << frame << " never ended";
        text = machine.ppu.nametableText(0, rom.firstChar);
        if (hasVerdict(text, rom)) break;
        const bool asking = text.find("Press RESET") != std::string::npos;
        if (asking && resetAt < 0) resetAt = frame + RESET_DELAY_FRAMES;
        if (frame == resetAt) {
            machine.reset();
        }
        // A request shown again after the reset is a new one.
        if (!asking && frame > resetAt) resetAt = -1;
    }
    const bool passed =
        text.find(rom.verdict) != std::string::npos && text.find("Failed") == std::string::npos;
    EXPECT_TRUE(passed) << rom.path << " shows:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Public, TimingRoms, ::testing::ValuesIn(ROMS),
                         [](const ::testing::TestParamInfo<TimingRom>& info) {
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
