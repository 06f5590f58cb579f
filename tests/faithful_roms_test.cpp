// The public test programs of the picture unit, the CPU's interrupts and DMA, the audio unit's
// timing and the CPU's extra accesses, run on the faithful machine. Each prints its verdict as
// text in the first nametable; the apu_reset programs ask for the reset button and get it.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "faithful/faithful_machine.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// One row per program, and adding a row to ROMS is enough to get another test, since the suite at
// the end is built from that table.
struct PublicRom {
    // Joined to the folder with a '/', so it has no leading slash. It also identifies the program
    // in failure messages and, with its punctuation replaced, in the test's name.
    const char* path;     // below the public test data's folder
    // Matched with its exact case. Its first character also picks how hasVerdict looks for an end:
    // '$' means a result code, anything else means the pass and fail words.
    const char* verdict;  // what it shows when it passes
    // With 0x20, tile 0 reads as a space. A wrong value here would garble the text, so no verdict
    // would be found and the run would go on to MAX_FRAMES.
    int firstChar;        // the character of tile 0 (see PPU::nametableText)
};

// clang-format off
const PublicRom ROMS[] = {
    {"ppu/ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/04-nmi_control.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/06-suppression.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", "Passed", 0},
    {"ppu/ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", "Passed", 0},
    {"ppu/sprite_hit_tests_2005/01.basics.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/02.alignment.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/03.corners.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/04.flip.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/05.left_clip.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/06.right_edge.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/07.screen_bottom.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/08.double_height.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/09.timing_basics.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/10.timing_order.nes", "PASSED", 0},
    {"ppu/sprite_hit_tests_2005/11.edge_timing.nes", "PASSED", 0},
    {"ppu/sprite_overflow_tests/1.Basics.nes", "PASSED", 0},
    {"ppu/sprite_overflow_tests/2.Details.nes", "PASSED", 0},
    {"ppu/sprite_overflow_tests/3.Timing.nes", "PASSED", 0},
    {"ppu/sprite_overflow_tests/4.Obscure.nes", "PASSED", 0},
    {"ppu/sprite_overflow_tests/5.Emulator.nes", "PASSED", 0},
    {"ppu/blargg_ppu_tests_2005/palette_ram.nes", "$01", 0},
    {"ppu/blargg_ppu_tests_2005/power_up_palette.nes", "$01", 0},
    {"ppu/blargg_ppu_tests_2005/sprite_ram.nes", "$01", 0},
    {"ppu/blargg_ppu_tests_2005/vbl_clear_time.nes", "$01", 0},
    {"ppu/blargg_ppu_tests_2005/vram_access.nes", "$01", 0},
    {"ppu/cpu_interrupts_v2/rom_singles/1-cli_latency.nes", "Passed", 0},
    {"ppu/cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", "Passed", 0},
    {"ppu/cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", "Passed", 0},
    {"ppu/cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", "Passed", 0},
    {"ppu/cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", "Passed", 0},
    {"ppu/ppu_open_bus/ppu_open_bus.nes", "Passed", 0},
    {"ppu/oam_read/oam_read.nes", "Passed", 0},
    {"timing/apu_reset/4015_cleared.nes", "Passed", 0},
    {"timing/apu_reset/4017_timing.nes", "Passed", 0},
    {"timing/apu_reset/4017_written.nes", "Passed", 0},
    {"timing/apu_reset/irq_flag_cleared.nes", "Passed", 0},
    {"timing/apu_reset/len_ctrs_enabled.nes", "Passed", 0},
    {"timing/apu_reset/works_immediately.nes", "Passed", 0},
    {"timing/apu_test/1-len_ctr.nes", "Passed", 0},
    {"timing/apu_test/2-len_table.nes", "Passed", 0},
    {"timing/apu_test/3-irq_flag.nes", "Passed", 0},
    {"timing/apu_test/4-jitter.nes", "Passed", 0},
    {"timing/apu_test/5-len_timing.nes", "Passed", 0},
    {"timing/apu_test/6-irq_flag_timing.nes", "Passed", 0},
    {"timing/apu_test/7-dmc_basics.nes", "Passed", 0},
    {"timing/apu_test/8-dmc_rates.nes", "Passed", 0},
    {"timing/blargg_apu_2005/01.len_ctr.nes", "$01", 0},
    {"timing/blargg_apu_2005/02.len_table.nes", "$01", 0},
    {"timing/blargg_apu_2005/03.irq_flag.nes", "$01", 0},
    {"timing/blargg_apu_2005/04.clock_jitter.nes", "$01", 0},
    {"timing/blargg_apu_2005/05.len_timing_mode0.nes", "$01", 0},
    {"timing/blargg_apu_2005/06.len_timing_mode1.nes", "$01", 0},
    {"timing/blargg_apu_2005/07.irq_flag_timing.nes", "$01", 0},
    {"timing/blargg_apu_2005/09.reset_timing.nes", "$01", 0},
    {"timing/blargg_apu_2005/10.len_halt_timing.nes", "$01", 0},
    {"timing/blargg_apu_2005/11.len_reload_timing.nes", "$01", 0},
    {"timing/cpu_dummy_writes/cpu_dummy_writes_oam.nes", "Passed", 0x20},
    {"timing/instr_misc/03-dummy_reads.nes", "Passed", 0},
    {"timing/instr_misc/04-dummy_reads_apu.nes", "Passed", 0},
};
// clang-format on

// About 40 seconds of the console's time; every program has its verdict
// long before.
constexpr int MAX_FRAMES = 2400;
// The programs want the button pressed at least 100 ms after they ask.
constexpr int RESET_DELAY_FRAMES = 15;

// A pass or a failure in the words the program uses, or, for the programs
// that show a result code ('$' then two hex digits), a whole code.
bool hasVerdict(const std::string& text, const PublicRom& rom) {
    // Failures count as verdicts too, so a failing program ends its run at once instead of using
    // up all its frames. Whether the verdict is the right one is decided later, in the test body.
    if (rom.verdict[0] != '$') {
        for (const char* word : {"Passed", "Failed", "PASSED", "FAILED"})
            if (text.find(word) != std::string::npos) return true;
        return false;
    }
    // A '$' without two hex digits after it is passed over and the search goes on from the next
    // character. The bound keeps both digits inside the text: "$01" has size 3 and 0 + 2 < 3
    // holds, while a half-drawn "$0" doesn't count yet.
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1))
        if (at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[at + 2])))
            return true;
    return false;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PublicRom. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PublicRom& rom, std::ostream* out) { *out << rom.path; }

class FaithfulPublicRoms : public ::testing::TestWithParam<PublicRom> {};

}  // namespace

TEST_P(FaithfulPublicRoms, Pass) {
    const PublicRom& rom = GetParam();
    const std::string dir = sharedRomDir();
    // No folder means the test is skipped, not failed. Once the folder exists, a cart that comes
    // up blank is a failure.
    if (dir.empty())
        GTEST_SKIP() << "public test ROMs not found (../shared/roms); not run on the faithful machine";

    Cart cart(dir + "/" + rom.path);
    ASSERT_FALSE(cart.blank) << rom.path;
    // Declared after the cart, so it is destroyed first and the cart pointer it was given stays
    // valid for its whole life.
    auto machine = std::make_unique<FaithfulMachine>();
    machine->insertCart(&cart);
    machine->controller1 = Controller(STANDARD);
    machine->fullReset();
    std::string text;
    // The frame at which to press reset, or -1 when no press is pending or done for the current
    // request.
    int resetAt = -1;
    for (int frame = 0; frame < MAX_FRAMES; frame++) {
        ASSERT_TRUE(machine->runFrame()) << "frame " << frame << " never ended";
        text = machine->ppu.nametableText(0, rom.firstChar);
        // Leaves the text of the deciding frame in place for the check after the loop, and comes
        // before any reset could wipe it.
        if (hasVerdict(text, rom)) break;
        const bool asking = text.find("Press RESET") != std::string::npos;
        // Only the first frame of a request sets the time. A request first seen at frame 100 gives
        // a press after frame 115, and the frames between don't push it back.
        if (asking && resetAt < 0) resetAt = frame + RESET_DELAY_FRAMES;
        if (frame == resetAt) machine->reset();
        // After the press resetAt keeps its value while the request is still on screen, so one
        // request gets one press. Once the text is gone this rearms it, and a later request gets
        // its own press.
        if (!asking && frame > resetAt) resetAt = -1;
    }
    // The failure words are ruled out as well, so a screen showing both kinds doesn't pass. A run
    // that reached MAX_FRAMES without a verdict fails here, with its last screen in the message.
    const bool passed = text.find(rom.verdict) != std::string::npos &&
                        text.find("Failed") == std::string::npos && text.find("FAILED") == std::string::npos;
    EXPECT_TRUE(passed) << rom.path << " shows:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Public, FaithfulPublicRoms, ::testing::ValuesIn(ROMS),
                         [](const ::testing::TestParamInfo<PublicRom>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, so the folders are kept:
                             // "ppu/oam_read/oam_read.nes" becomes "ppu_oam_read_oam_read_nes".
                             // Two paths differing only in punctuation would collide.
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
