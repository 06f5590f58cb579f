// Fingerprints of what the machine does, so that work on its speed (or
// anything else) cannot change its behaviour unseen. Each ROM runs from
// power-on with a fixed pad script, the samples taken after every frame as
// the emulator takes them; at a few frame counts three hashes are compared
// with the table: the machine's state (CPU registers and cycle count, work
// RAM, the PPU's position and sprite memory), the picture, and every sample
// made so far.
//
// The hashes are the same in every build: the audio path uses float
// arithmetic without fused or reordered operations, so optimisation does
// not change a sample.
//
// A change that means to alter behaviour updates the table: a failing row
// prints the values it found, written as a row.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "machine/fnv.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// FNV-1a over values taken apart into their bytes, low byte first.
struct Fnv {
    // The running hash. Adding nothing leaves it at its start value: the sound column of the
    // cpu_jam rows is 0xcbf29ce484222325, the 64-bit FNV-1a start value, so no sample was made in
    // those runs.
    Fnv1a sum;
    uint64_t hash() const { return sum.hash; }
    // Shifts the bytes out of the value, so the host's own byte order has no effect on the table:
    // add(0x1234, 2) feeds 0x34 and then 0x12. Bits above the count are dropped, and the count may
    // be at most 8, since a shift by 64 is undefined.
    void add(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; i++) sum.add((value >> (8 * i)) & 0xFF);
    }
};

// The order and width of the fields are part of the table: adding, moving or widening one changes
// the state column of every row though the machine behaves as before. Fixed widths also keep
// neighbouring fields from running into each other. The audio unit is not hashed here, so a change
// in it shows through the sound hash, or through what the program does with it.
uint64_t stateHash(Machine& m) {
    Fnv f;
    f.add(m.cpu.getA(), 1);
    f.add(m.cpu.getX(), 1);
    f.add(m.cpu.getY(), 1);
    f.add(m.cpu.getPC(), 2);
    f.add(m.cpu.getS(), 1);
    f.add(m.cpu.getP(), 1);
    // The low 32 bits are plenty: 600 frames of about 29781 cycles come to some 17.9 million, far
    // below 2^32.
    f.add(static_cast<uint32_t>(m.cpu.getCycles()), 4);
    // In the table all three cpu_jam rows have the same state, so after the jam neither the cycle
    // count nor the PPU's position moves between frames 1 and 600.
    f.add(m.cpu.isJammed(), 1);
    // RAM_MASK is itself the last address read. The range has to stay within RAM, because reading
    // a hardware register can change the machine, as a read of the PPU's status clears its
    // vertical-blank flag. The 16-bit counter also needs a bound below 0xFFFF, or it would wrap
    // and never end.
    for (uint16_t addr = 0; addr <= Bus::RAM_MASK; addr++) f.add(m.bus.read(addr), 1);
    f.add(static_cast<uint32_t>(m.ppu.getScanline()), 4);
    f.add(static_cast<uint32_t>(m.ppu.getDot()), 4);
    f.add(static_cast<uint32_t>(m.ppu.getFrame()), 4);
    for (uint8_t b : m.ppu.getOAM().raw) f.add(b, 1);
    return f.hash();
}

// One row of the table. The rows of one ROM must stand together with their frame counts rising:
// the test runs one machine forwards only, and the list of test names drops a repeated name only
// when it directly follows itself.
struct Checkpoint {
    const char* rom;  // a ROM the build makes, or "nestest" from the public test data
    // Frames completed since power-on: 60 means that frames 0 to 59 have run, with the pad
    // script's entries 0 to 59.
    int frames;
    uint64_t state;
    uint64_t picture;
    // Runs on from power-on, unlike the other two hashes, which are taken at the checkpoint: one
    // changed sample in frame 0 alters this column in all of the ROM's rows. It can also be the
    // only difference, as apu_noise and apu_triangle have equal states and pictures throughout.
    uint64_t sound;
};

// clang-format off
const Checkpoint TABLE[] = {
    {"apu_clean_tones", 1, 0x2352cfee3034c21a, 0xc20e8c0f69c0a325, 0x1f177cb9de1e7703},
    {"apu_clean_tones", 60, 0xdb07f3aee575a728, 0xc20e8c0f69c0a325, 0xdc25d935650d7202},
    {"apu_clean_tones", 600, 0xdfa4395cfb3460e9, 0xc20e8c0f69c0a325, 0xad1d17bfd2b0134e},
    {"apu_dmc", 1, 0x927d1b2de663407c, 0xc20e8c0f69c0a325, 0xd5a7ec94a1606b51},
    {"apu_dmc", 60, 0x5e10f3d2a492b5ad, 0xc20e8c0f69c0a325, 0x03d1c9814d9b3b7d},
    {"apu_dmc", 600, 0xc45a19972fd98486, 0xc20e8c0f69c0a325, 0xf62f298dfd2373b6},
    {"apu_noise", 1, 0x7525aab2b5b18196, 0xc20e8c0f69c0a325, 0xc1fce3e8b4f8fd7b},
    {"apu_noise", 60, 0x5a09e9a916bea713, 0xc20e8c0f69c0a325, 0x70011ba6fa225d2f},
    {"apu_noise", 600, 0xfe0781b1826e7f74, 0xc20e8c0f69c0a325, 0x0e095a5a0d59c1cc},
    {"apu_pulse", 1, 0x95a24c5ccf70546b, 0xc20e8c0f69c0a325, 0xf2e8ba943ce14292},
    {"apu_pulse", 60, 0x0aae5dfa4a49f602, 0xc20e8c0f69c0a325, 0xb173cf20e6671da8},
    {"apu_pulse", 600, 0xdc68aae58d4a9af1, 0xc20e8c0f69c0a325, 0x0eeb6b9d66a9be41},
    {"apu_triangle", 1, 0x7525aab2b5b18196, 0xc20e8c0f69c0a325, 0x114d358dbdbcedb2},
    {"apu_triangle", 60, 0x5a09e9a916bea713, 0xc20e8c0f69c0a325, 0xeba1e30f1ad02f27},
    {"apu_triangle", 600, 0xfe0781b1826e7f74, 0xc20e8c0f69c0a325, 0x85b6737e7e9fdd96},
    {"busy_machine", 1, 0x389a049e79da6d26, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"busy_machine", 60, 0xa141049ecbbf71d5, 0x999ee6ed568d4085, 0x312ef2cfc016e8fe},
    {"busy_machine", 200, 0x1c6bbd96782cf42a, 0xdfecc6d8a219448d, 0x15045442a03e4377},
    {"busy_machine", 600, 0x6f7390c816a7224e, 0x5cb973a25067cdd5, 0xbe4e238ea6b0a395},
    {"cart_ram", 1, 0xcf68d16d26bb171a, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cart_ram", 60, 0xdc7530f8955182fc, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cart_ram", 600, 0x893190444504cf77, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"cheat_target", 1, 0x986c636e66e06827, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cheat_target", 60, 0x075179e961cb5e28, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cheat_target", 600, 0xe3c3b20503f8607f, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"cpu_brk", 1, 0xaf65b4b24fca43ca, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cpu_brk", 60, 0x6e0ede0bbb2a025d, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cpu_brk", 600, 0x7ed7af1aa806c52a, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"cpu_jam", 1, 0xe3b0fc302454c45b, 0x3fd4ebc4ab9ce325, 0xcbf29ce484222325},
    {"cpu_jam", 60, 0xe3b0fc302454c45b, 0x3fd4ebc4ab9ce325, 0xcbf29ce484222325},
    {"cpu_jam", 600, 0xe3b0fc302454c45b, 0x3fd4ebc4ab9ce325, 0xcbf29ce484222325},
    {"cpu_nmi", 1, 0x2474457898f05bac, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cpu_nmi", 60, 0x98af5a1663db3be5, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cpu_nmi", 600, 0xbd8848db1a977d02, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"cpu_unstable", 1, 0x926cf2b40a4bf73d, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cpu_unstable", 60, 0x80de40fe2ed5d244, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cpu_unstable", 600, 0xa565d34fe87158fb, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"cpu_wrap", 1, 0x9aa31ef1611e2099, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"cpu_wrap", 60, 0x64f44d0a3bbe4b14, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"cpu_wrap", 600, 0xf04e4d9133b9cc1f, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"debug_target", 1, 0x2dd90ab906206b10, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"debug_target", 60, 0xd500c9093845c51f, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"debug_target", 600, 0x7ab746d8ee0b50a1, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"dmc_repeated_read", 1, 0x82a2909f407a91d3, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"dmc_repeated_read", 60, 0x40b7112d982c8f3b, 0xc20e8c0f69c0a325, 0x15dc342b44248ad4},
    {"dmc_repeated_read", 600, 0x8f959924954bdc8c, 0xc20e8c0f69c0a325, 0x9fc4480c75a854da},
    {"demo", 1, 0x2e161ea3197b9ddd, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"demo", 60, 0x7cb2205b311e706f, 0xe267e3a78b784799, 0xeea864510024fb2e},
    {"demo", 600, 0x36607dec12e39e96, 0x28f5278bde80b769, 0xc7118048b1086df0},
    {"e2e_pad", 1, 0xae0db953f2927f5e, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"e2e_pad", 60, 0x3dcdda41d0dc3dd5, 0xa71dd537d0d41825, 0x79b323027093cb6d},
    {"e2e_pad", 600, 0xf8fcd936ee84ea88, 0xc6273fe05d281825, 0xb3bb38a76f1dfdcd},
    {"e2e_sound", 1, 0xd114b3b6a5ac0ab0, 0xc20e8c0f69c0a325, 0xd85cb396589c6177},
    {"e2e_sound", 60, 0x0c4140caeaea2ac7, 0xb7da0b4710e6cf25, 0x73fc288d0f6d02e0},
    {"e2e_sound", 600, 0x82e85d83fe5ca742, 0xdcb73ee576760a25, 0xd0596cdabd50180d},
    {"headless", 1, 0x052870237052d600, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"headless", 60, 0x382ecff15be93b0c, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"headless", 600, 0x6e5a213b3946de74, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"idle_loops", 1, 0xf9c169a63d143ebc, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"idle_loops", 60, 0xe3877465c0240702, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"idle_loops", 600, 0xfe962563aaaa9761, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"netplay_pads", 1, 0xf62e225577be9570, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"netplay_pads", 60, 0xdbac287fc5df2c34, 0x2cb30916857e2325, 0x79b323027093cb6d},
    {"netplay_pads", 600, 0x617601b7dd1db935, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"pitfalls", 1, 0x55433f4b18b205e5, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"pitfalls", 60, 0x88928aeb9791a3d7, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"pitfalls", 600, 0x4afdfb5a0363ae28, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"ppu_early", 1, 0xc3b28e310bf5cd49, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"ppu_early", 60, 0x71330a857a2276bd, 0xb00079523b9ce325, 0x79b323027093cb6d},
    {"ppu_early", 600, 0x96cd7f73a2c6f2f6, 0xb00079523b9ce325, 0xb3bb38a76f1dfdcd},
    {"ppu_frame", 1, 0x528a541e32b2850d, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"ppu_frame", 60, 0xab451c3086f7edf9, 0xeb39600955c8cf85, 0x79b323027093cb6d},
    {"ppu_frame", 600, 0x38b347ac9eda570e, 0xeb39600955c8cf85, 0xb3bb38a76f1dfdcd},
    {"read_modes", 1, 0x9326668aa1224d04, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"read_modes", 60, 0xe8e0cc0188d2d755, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"read_modes", 600, 0xaa46a3b8c159b632, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"reset_vector", 1, 0x267acc2c4523b75b, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"reset_vector", 60, 0xc0f64fb6db3fd394, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"reset_vector", 600, 0xec33c2bb999e045b, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"until_text", 1, 0x01da0f4d5c9e825e, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"until_text", 60, 0x8ffd0f8e9c0117a8, 0x01e0bc0fc1f35125, 0x79b323027093cb6d},
    {"until_text", 600, 0x0da390ac36f776db, 0x01e0bc0fc1f35125, 0xb3bb38a76f1dfdcd},
    {"two_machines", 1, 0x2606addafbed52b9, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"two_machines", 60, 0x87775a399a585bf1, 0xc20e8c0f69c0a325, 0x79b323027093cb6d},
    {"two_machines", 600, 0xf8e179d12fd7eeea, 0xc20e8c0f69c0a325, 0xb3bb38a76f1dfdcd},
    {"zapper", 1, 0x4e7df7a4b94fad69, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"zapper", 60, 0x45f08756bc96677e, 0xc19603381bd90325, 0x79b323027093cb6d},
    {"zapper", 600, 0x859fa9b8d4f9389c, 0xc19603381bd90325, 0xb3bb38a76f1dfdcd},
    {"nestest", 1, 0x2c00a17ace3cf7b2, 0xc20e8c0f69c0a325, 0x05dc98e0459aa455},
    {"nestest", 60, 0x5e66b2d9e5b57d20, 0x64eee548b1215541, 0x526a8d8f6a20658d},
    {"nestest", 600, 0x1cc2dffbce7857d1, 0x613a9167852f537d, 0xe596b7504689d796},
};
// clang-format on

std::string hex(uint64_t value) {
    // Needs 19 characters: "0x", 16 digits and the closing zero. Padding with zeros gives the
    // printed row the same form as the table's, so it can be pasted in.
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// An empty result means that the public test data was not found, which the test turns into a skip
// and not a failure.
std::string romFile(const std::string& rom) {
    if (rom != "nestest") return romPath(rom);
    const std::string dir = sharedRomDir();
    return dir.empty() ? "" : dir + "/nestest.nes";
}

// The parameter is a ROM's name and not a row, so all checkpoints of a ROM share one run:
// busy_machine takes 600 frames for its four rows, where a run for each would take 1 + 60 + 200 +
// 600 = 861.
class BehaviourHash : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(BehaviourHash, MatchesTheTable) {
    const std::string rom = GetParam();
    const std::string file = romFile(rom);
    if (file.empty()) GTEST_SKIP() << "public test data not found (set LUMAVOX_SHARED_ROMS); nestest not run";

    std::vector<Checkpoint> checkpoints;
    // Keeps the table's order, which the frame loop below relies on.
    for (const Checkpoint& c : TABLE)
        if (rom == c.rom) checkpoints.push_back(c);
    // With no rows the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(checkpoints.empty());

    Machine machine(file);
    ASSERT_FALSE(machine.cart->blank) << file;
    // The sound hash and the frame counter live outside the checkpoint loop, so both carry over
    // from one checkpoint to the next.
    Fnv sound;
    int frame = 0;
    for (const Checkpoint& c : checkpoints) {
        // Continues where the last checkpoint stopped: for 1, 60 and 600 it runs 1, 59 and 540
        // frames.
        for (; frame < c.frames; frame++) {
            // Set before the frame runs, so that the program can read it during that frame, and
            // chosen by the frame's number since power-on, so adding a checkpoint does not shift
            // the script.
            machine.controller1.setState(padAt(frame));
            ASSERT_TRUE(machine.runFrame()) << "frame " << frame << " never ended";
            // Each buffer holds one frame's samples, so it is hashed before the next frame runs. A
            // sample of -2 becomes 0xFFFE and goes in as 0xFE, 0xFF.
            for (int16_t sample : machine.apu.getAudioBuffer()) sound.add(static_cast<uint16_t>(sample), 2);
        }
        const uint64_t state = stateHash(machine);
        const uint64_t picture = machine.frameChecksum();
        // One check for all three hashes, so that a failure prints a whole row, with the values
        // that still match. As an EXPECT it lets the run go on, and one run shows every row of the
        // ROM that needs updating.
        EXPECT_TRUE(state == c.state && picture == c.picture && sound.hash() == c.sound)
            << "found    {\"" << rom << "\", " << c.frames << ", " << hex(state) << ", " << hex(picture)
            << ", " << hex(sound.hash()) << "},\n"
            << "expected {\"" << rom << "\", " << c.frames << ", " << hex(c.state) << ", " << hex(c.picture)
            << ", " << hex(c.sound) << "}";
    }
}

INSTANTIATE_TEST_SUITE_P(Roms, BehaviourHash, ::testing::ValuesIn([] {
                             std::vector<std::string> roms;
                             // Only the last name is compared, which is enough while a ROM's rows
                             // stand together. Were they split, the name would be listed twice,
                             // and GoogleTest does not accept two tests of one name. The names
                             // also become test names, so they may hold only letters, digits and
                             // underscores.
                             for (const Checkpoint& c : TABLE)
                                 if (roms.empty() || roms.back() != c.rom) roms.push_back(c.rom);
                             return roms;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every ROM the build assembles has rows in the table.
TEST(BehaviourHashTable, CoversEveryBuiltRom) {
    std::set<std::string> listed;
    for (const Checkpoint& c : TABLE) listed.insert(c.rom);
    // A path is reduced to its bare name, so a file demo.nes is looked up as "demo". The check
    // goes one way only: nestest has rows without being a ROM the build makes.
    for (const std::string& path : builtRomPaths())
        EXPECT_EQ(listed.count(std::filesystem::path(path).stem().string()), 1u) << path << " has no row";
}
