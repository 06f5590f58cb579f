// Saved states of the whole machine: a loaded state continues exactly as
// the machine it was saved from did; an older section or layout is
// upgraded; and a state that is not a whole one, belongs to another game
// or comes from a later program changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/fnv.h"
#include "states/state_format.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs `frames` frames with the pad script from frame `first` on, each pad
// byte XORed with `twist` (another input for the same frames), adding every
// sample to `sound`. False if a frame did not end.
bool play(Machine& machine, int first, int frames, Fnv1a& sound, uint8_t twist = 0) {
    for (int frame = first; frame < first + frames; frame++) {
        machine.controller1.setState(padAt(frame) ^ twist);
        if (!machine.runFrame()) return false;
        for (int16_t sample : machine.apu.getAudioBuffer()) sound.add(static_cast<uint16_t>(sample));
    }
    return true;
}

std::vector<uint8_t> saved(Machine& machine) {
    std::vector<uint8_t> state;
    machine.saveState(state);
    return state;
}

// A section of a state: where its header starts, its tag, its version, its contents.
struct Section {
    size_t start;
    uint32_t tag;
    uint32_t version;
    size_t contents;
    size_t length;
};

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where a section's header holds its version and its length.
constexpr size_t VERSION_AT = 4;
constexpr size_t LENGTH_AT = 8;

std::vector<Section> sections(const std::vector<uint8_t>& state) {
    std::vector<Section> found;
    for (size_t at = StateFormat::HEADER_SIZE; at + StateFormat::SECTION_HEADER_SIZE <= state.size();) {
        const Section section{at, read32(state, at), read32(state, at + VERSION_AT),
                              at + StateFormat::SECTION_HEADER_SIZE, read32(state, at + LENGTH_AT)};
        found.push_back(section);
        at = section.contents + section.length;
    }
    return found;
}

Section sectionTagged(const std::vector<uint8_t>& state, uint32_t tag) {
    for (const Section& section : sections(state))
        if (section.tag == tag) return section;
    ADD_FAILURE() << "no such section";
    return {};
}

std::string tagName(uint32_t tag) {
    std::string name;
    for (int i = 0; i < 4; i++) name += static_cast<char>(tag >> (8 * i));
    return name;
}

// Where two states first differ, for a failure message.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (const Section& section : sections(a))
        for (size_t i = section.contents; i < section.contents + section.length; i++)
            if (a[i] != b[i])
                return "section " + tagName(section.tag) + ", byte " + std::to_string(i - section.contents);
    return a == b ? "none" : "in the header";
}

// Every ROM the build assembles, and nestest when the public test data is there.
std::vector<std::string> determinismRoms() {
    std::vector<std::string> roms = builtRomPaths();
    roms.push_back("nestest");
    return roms;
}

std::string romName(const std::string& rom) { return std::filesystem::path(rom).stem().string(); }

// What happens between saving the state and loading it back.
enum class Detour { OTHER_INPUT, RESET, FRESH_CART, NEW_MACHINE };
struct DetourCase {
    const char* name;
    Detour detour;
};
const DetourCase DETOURS[] = {
    {"150 frames of other input", Detour::OTHER_INPUT},
    {"a reset and 150 frames", Detour::RESET},
    {"a fresh cartridge of the same image and 150 frames", Detour::FRESH_CART},
    {"a new machine of the same image", Detour::NEW_MACHINE},
};
constexpr int DETOUR_FRAMES = 150;
constexpr uint8_t OTHER_INPUT = 0xFF;

class StateDeterminism : public ::testing::TestWithParam<std::string> {};

}  // namespace

// 600 frames straight, against 300 frames, a saved state, a detour, the
// state loaded and 300 frames: the same machine (every byte of its state:
// the CPU's registers and cycle count among them), the same picture and the
// same samples.
TEST_P(StateDeterminism, ALoadedStateGoesOnAsTheMachineDid) {
    std::string path = GetParam();
    if (path == "nestest") {
        const std::string dir = sharedRomDir();
        if (dir.empty())
            GTEST_SKIP() << "public test data not found (set LUMAVOX_SHARED_ROMS); nestest not run";
        path = dir + "/nestest.nes";
    }
    Machine machine(path);
    ASSERT_FALSE(machine.cart->blank) << path;
    Fnv1a before;
    ASSERT_TRUE(play(machine, 0, 300, before));
    const std::vector<uint8_t> state = saved(machine);
    Fnv1a straightSound;
    ASSERT_TRUE(play(machine, 300, 300, straightSound));
    const std::vector<uint8_t> straight = saved(machine);
    const uint64_t straightPicture = machine.frameChecksum();

    std::unique_ptr<Cart> freshCart;  // in the slot from its detour on
    for (const DetourCase& c : DETOURS) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Machine> newMachine;
        Machine* target = &machine;
        Fnv1a detourSound;
        switch (c.detour) {
            case Detour::OTHER_INPUT:
                break;
            case Detour::RESET:
                machine.reset();
                break;
            case Detour::FRESH_CART:
                freshCart = std::make_unique<Cart>(path);
                machine.insertCart(freshCart.get());
                break;
            case Detour::NEW_MACHINE:
                newMachine = std::make_unique<Machine>(path);
                target = newMachine.get();
                break;
        }
        if (c.detour != Detour::NEW_MACHINE) {
            ASSERT_TRUE(play(*target, 300, DETOUR_FRAMES, detourSound, OTHER_INPUT));
        }
        ASSERT_EQ(target->loadState(state), StateLoad::LOADED);
        Fnv1a sound;
        ASSERT_TRUE(play(*target, 300, 300, sound));
        const std::vector<uint8_t> after = saved(*target);
        EXPECT_TRUE(after == straight) << "first difference: " << firstDifference(after, straight);
        // A jammed CPU stops the whole machine, the PPU with it: no frame is
        // drawn after the load, and the frame buffer, which no state holds,
        // keeps the last picture drawn before it.
        if (!target->cpu.isJammed()) {
            EXPECT_EQ(target->frameChecksum(), straightPicture);
        }
        EXPECT_EQ(sound.hash, straightSound.hash);
    }
}

INSTANTIATE_TEST_SUITE_P(Roms, StateDeterminism, ::testing::ValuesIn(determinismRoms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return romName(info.param);
                         });

// A state taken between any two instructions, not only at a frame's end:
// around busy_machine's $4017 write (every 64 frames), whose restart of the
// frame sequence comes a few cycles after the write, and its $4015 read.
// Loaded into a new machine, each goes on exactly as the machine did.
TEST(SavedState, AStateBetweenAnyTwoInstructionsGoesOnAsTheMachineDid) {
    Machine machine(romPath("busy_machine"));
    Fnv1a ignored;
    ASSERT_TRUE(play(machine, 0, 60, ignored));
    // On to the next STA $4017.
    auto atFrameCounterWrite = [&] {
        const uint16_t pc = machine.cpu.getPC();
        return machine.bus.peek(pc) == 0x8D && machine.bus.peek(static_cast<uint16_t>(pc + 1)) == 0x17 &&
               machine.bus.peek(static_cast<uint16_t>(pc + 2)) == 0x40;
    };
    for (int i = 0; i < 3000000 && !atFrameCounterWrite(); i++) machine.cpu.clock();
    ASSERT_TRUE(atFrameCounterWrite());
    for (int instruction = 0; instruction < 40; instruction++) {
        SCOPED_TRACE("instruction " + std::to_string(instruction));
        machine.cpu.clock();
        machine.apu.getAudioBuffer();  // the samples so far are the machine's alone
        const std::vector<uint8_t> state = saved(machine);
        Machine copy(romPath("busy_machine"));
        ASSERT_EQ(copy.loadState(state), StateLoad::LOADED);
        for (int i = 0; i < 3000; i++) {
            machine.cpu.clock();
            copy.cpu.clock();
        }
        ASSERT_EQ(saved(copy), saved(machine));
        ASSERT_EQ(copy.apu.getAudioBuffer(), machine.apu.getAudioBuffer());
        ASSERT_EQ(machine.loadState(state), StateLoad::LOADED);
    }
}

// Saving catches the audio unit up and finishes its samples, as taking
// them would: a machine saved after every frame, its samples taken only
// now and then, makes the same samples and ends in the same state as one
// never saved.
TEST(SavedState, SavingChangesNothingTheMachineWillDo) {
    for (const char* rom : {"apu_dmc", "apu_noise", "apu_pulse", "apu_triangle", "busy_machine", "demo"}) {
        SCOPED_TRACE(rom);
        Machine savedEachFrame(romPath(rom));
        Machine neverSaved(romPath(rom));
        Fnv1a savedSound, neverSavedSound;
        std::vector<uint8_t> state;
        for (int frame = 0; frame < 120; frame++) {
            for (Machine* machine : {&savedEachFrame, &neverSaved}) {
                machine->controller1.setState(padAt(frame));
                ASSERT_TRUE(machine->runFrame());
            }
            savedEachFrame.saveState(state);
            if (frame % 7 != 6) continue;
            for (int16_t sample : savedEachFrame.apu.getAudioBuffer())
                savedSound.add(static_cast<uint16_t>(sample));
            for (int16_t sample : neverSaved.apu.getAudioBuffer())
                neverSavedSound.add(static_cast<uint16_t>(sample));
        }
        EXPECT_EQ(savedSound.hash, neverSavedSound.hash);
        const std::vector<uint8_t> a = saved(savedEachFrame);
        const std::vector<uint8_t> b = saved(neverSaved);
        EXPECT_TRUE(a == b) << "first difference: " << firstDifference(a, b);
    }
}

namespace {

// A machine with every part busy, its pattern RAM in use: the bad states
// are made from its state after 100 frames, and offered to it 20 frames
// later, when every part differs from that state.
class BadState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(machine.cart->blank);
        Fnv1a sound;
        ASSERT_TRUE(play(machine, 0, 100, sound));
        good = saved(machine);
        ASSERT_TRUE(play(machine, 100, 20, sound));
        now = saved(machine);
    }

    // The state is refused as `expected` says, and the machine is as it was.
    void expectRefused(const std::vector<uint8_t>& state, StateLoad expected) {
        const uint64_t picture = machine.frameChecksum();
        EXPECT_EQ(machine.loadState(state), expected);
        const std::vector<uint8_t> after = saved(machine);
        EXPECT_TRUE(after == now) << "changed: " << firstDifference(after, now);
        EXPECT_EQ(machine.frameChecksum(), picture);
    }

    Machine machine{romPath("busy_machine")};
    std::vector<uint8_t> good;
    std::vector<uint8_t> now;
};

std::vector<uint8_t> fillSection(std::vector<uint8_t> state, uint32_t tag, uint8_t byte) {
    const Section section = sectionTagged(state, tag);
    std::fill(state.begin() + section.contents, state.begin() + section.contents + section.length, byte);
    return state;
}

struct BadCase {
    const char* name;
    StateLoad expected;
    std::vector<uint8_t> (*make)(std::vector<uint8_t> good);
};

const BadCase BAD_CASES[] = {
    {"empty", StateLoad::INVALID, [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }},
    {"cut inside the header", StateLoad::INVALID,
     [](std::vector<uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.begin() + 10); }},
    {"the header alone", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         return std::vector<uint8_t>(s.begin(), s.begin() + StateFormat::HEADER_SIZE);
     }},
    {"wrong magic word", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         s[0] = 'X';
         return s;
     }},
    {"a later layout", StateLoad::NEWER,
     [](std::vector<uint8_t> s) {
         write32(s, 4, StateFormat::VERSION + 1);
         return s;
     }},
    {"a later layout, its header cut short", StateLoad::NEWER,
     [](std::vector<uint8_t> s) {
         write32(s, 4, ~0u);
         return std::vector<uint8_t>(s.begin(), s.begin() + 8);
     }},
    {"layout 0", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         write32(s, 4, 0);
         return s;
     }},
    {"a section of version 0", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         write32(s, sectionTagged(s, StateFormat::PPU).start + VERSION_AT, 0);
         return s;
     }},
    {"a section's length past the end", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         const Section first = sections(s).front();
         write32(s, first.start + LENGTH_AT, static_cast<uint32_t>(s.size()));
         return s;
     }},
    {"a byte after the last section", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         s.push_back(0);
         return s;
     }},
    {"an empty section after the last", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         s.resize(s.size() + StateFormat::SECTION_HEADER_SIZE);
         write32(s, s.size() - StateFormat::SECTION_HEADER_SIZE, StateFormat::PAD2);
         write32(s, s.size() - StateFormat::SECTION_HEADER_SIZE + VERSION_AT, Controller::STATE_VERSION);
         return s;
     }},
    {"a section under another tag", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         write32(s, sectionTagged(s, StateFormat::PAD2).start, stateTag("PAD3"));
         return s;
     }},
    {"a section longer than its part", StateLoad::INVALID,
     [](std::vector<uint8_t> s) {
         const Section cpu = sectionTagged(s, StateFormat::CPU);
         write32(s, cpu.start + LENGTH_AT, static_cast<uint32_t>(cpu.length + 1));
         s.insert(s.begin() + static_cast<std::ptrdiff_t>(cpu.contents + cpu.length), 0);
         return s;
     }},
    {"a PPU of values out of range", StateLoad::INVALID,
     [](std::vector<uint8_t> s) { return fillSection(std::move(s), StateFormat::PPU, 0x7F); }},
    {"an audio unit of values out of range", StateLoad::INVALID,
     [](std::vector<uint8_t> s) { return fillSection(std::move(s), StateFormat::APU, 0xFF); }},
    {"a pad past its last button", StateLoad::INVALID,
     [](std::vector<uint8_t> s) { return fillSection(std::move(s), StateFormat::PAD1, 0x01); }},
    {"another game's state", StateLoad::OTHER_GAME,
     [](std::vector<uint8_t>) {
         Machine demo(romPath("demo"));
         return saved(demo);
     }},
    {"a state of a machine without a cartridge", StateLoad::OTHER_GAME,
     [](std::vector<uint8_t>) {
         Machine empty;
         return saved(empty);
     }},
};

}  // namespace

// Any byte of the audio unit's part set to any of a few values: the state
// is refused, or the machine runs on from it with a frame's samples a frame. States
// of the frame sequencer in both its modes, whose step, start and next
// event must agree.
TEST(SavedState, AnAudioUnitChangedAnywhereIsRefusedOrRunsOn) {
    for (const uint8_t frameCounter : {0x00, 0x80}) {
        SCOPED_TRACE("$4017 = " + std::to_string(frameCounter));
        Machine machine(romPath("apu_pulse"));
        Fnv1a ignored;
        ASSERT_TRUE(play(machine, 0, 10, ignored));
        machine.bus.write(0x4017, frameCounter);
        ASSERT_TRUE(play(machine, 10, 1, ignored));
        const std::vector<uint8_t> good = saved(machine);
        const Section apu = sectionTagged(good, StateFormat::APU);
        for (size_t at = apu.contents; at < apu.contents + apu.length; at++) {
            for (const uint8_t byte : {0x00, 0x05, 0x80, 0xFF}) {
                std::vector<uint8_t> state = good;
                state[at] = byte;
                if (machine.loadState(state) != StateLoad::LOADED) continue;
                SCOPED_TRACE("byte " + std::to_string(at - apu.contents) + " set to " + std::to_string(byte));
                for (int frame = 0; frame < 3; frame++) {
                    ASSERT_TRUE(machine.runFrame());
                    const size_t samples = machine.apu.getAudioBuffer().size();
                    ASSERT_TRUE(samples >= 790 && samples <= 810) << samples << " samples";
                }
                // A machine in good order saves states that load.
                ASSERT_EQ(machine.loadState(saved(machine)), StateLoad::LOADED);
            }
        }
    }
}

TEST_F(BadState, IsRefusedAndChangesNothing) {
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.name);
        expectRefused(c.make(good), c.expected);
    }
}

// A section of a version after its part's, whichever section it is, is a
// later program's: refused as newer, and nothing changes. (A port with a
// pad is written at version 1, below the ports' own version.)
TEST_F(BadState, ASectionOfALaterVersionIsRefusedAsNewer) {
    for (const Section& section : sections(good)) {
        SCOPED_TRACE(tagName(section.tag));
        const bool port = section.tag == StateFormat::PAD1 || section.tag == StateFormat::PAD2;
        std::vector<uint8_t> state = good;
        write32(state, section.start + VERSION_AT, (port ? Controller::STATE_VERSION : section.version) + 1);
        expectRefused(state, StateLoad::NEWER);
    }
}

// Cut where a section starts and where its contents start, for every section.
TEST_F(BadState, CutAtAnySectionBoundaryIsRefused) {
    for (const Section& section : sections(good)) {
        for (const size_t cut : {section.start, section.contents}) {
            SCOPED_TRACE(tagName(section.tag) + " cut at " + std::to_string(cut));
            expectRefused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                          StateLoad::INVALID);
        }
    }
}

// Each section's contents cut short by one byte, its length saying so.
TEST_F(BadState, ASectionShorterThanItsPartIsRefused) {
    for (const Section& section : sections(good)) {
        if (section.length == 0) continue;
        SCOPED_TRACE(tagName(section.tag));
        std::vector<uint8_t> state = good;
        write32(state, section.start + LENGTH_AT, static_cast<uint32_t>(section.length - 1));
        state.erase(state.begin() + static_cast<std::ptrdiff_t>(section.contents));
        expectRefused(state, StateLoad::INVALID);
    }
}

// The state is written in the same bytes on every host and every time.
TEST(SavedState, HeaderAndSectionsAreAsDocumented) {
    Machine machine(romPath("cart_ram"));
    const std::vector<uint8_t> state = saved(machine);
    ASSERT_GE(state.size(), StateFormat::HEADER_SIZE);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "LVXS");
    EXPECT_EQ(read32(state, 4), StateFormat::VERSION);
    EXPECT_NE(read32(state, 8) | static_cast<uint64_t>(read32(state, 12)) << 32, 0u);
    std::vector<std::string> tags;
    size_t end = StateFormat::HEADER_SIZE;
    for (const Section& section : sections(state)) {
        tags.push_back(tagName(section.tag) + " " + std::to_string(section.version));
        end = section.contents + section.length;
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"CPU  1", "RAM  1", "PPU  1", "APU  2", "CART 1", "PAD1 1",
                                              "PAD2 1"}));
    EXPECT_EQ(end, state.size());
    // cart_ram's board has 8 KiB of RAM (and no pattern RAM); the RAM is work RAM.
    EXPECT_EQ(sectionTagged(state, StateFormat::CART).length, 8192u);
    EXPECT_EQ(sectionTagged(state, StateFormat::RAM).length, 2048u);
    EXPECT_EQ(saved(machine), state);
}

// The fingerprint is the image's: the same for every cartridge loaded from
// it, another for other program bytes or another board.
TEST(SavedState, CartridgeFingerprintFollowsTheImage) {
    std::vector<uint8_t> image = inesImage(1, 1);
    const Cart a(writeTempFile("state_a.nes", image));
    const Cart again(writeTempFile("state_a2.nes", image));
    image[16 + 100] = 1;
    const Cart otherProgram(writeTempFile("state_b.nes", image));
    image[16 + 100] = 0;
    image[16 + 16384 + 5] = 1;
    const Cart otherPatterns(writeTempFile("state_c.nes", image));
    const Cart withRam(writeTempFile("state_d.nes", inesImage(1, 1, 0x02)));
    const Cart blank;
    EXPECT_EQ(a.imageHash(), again.imageHash());
    EXPECT_NE(a.imageHash(), otherProgram.imageHash());
    EXPECT_NE(a.imageHash(), otherPatterns.imageHash());
    EXPECT_NE(a.imageHash(), withRam.imageHash());
    EXPECT_EQ(blank.imageHash(), 0u);
}

TEST(SavedState, AMachineWithoutCartridgeLoadsItsOwn) {
    Machine machine;
    const std::vector<uint8_t> state = saved(machine);
    EXPECT_EQ(machine.loadState(state), StateLoad::LOADED);
    EXPECT_EQ(saved(machine), state);
}

// The picture after a load is drawn from the loaded memories, not kept from
// what the renderer drew before: the palette and a nametable are changed
// behind the program's back, then the state from before is loaded.
TEST(SavedState, TheNextFrameAfterALoadShowsTheLoadedMemories) {
    Machine machine(romPath("ppu_frame"));
    ASSERT_TRUE(machine.runFrames(10));
    const std::vector<uint8_t> state = saved(machine);
    ASSERT_TRUE(machine.runFrame());
    const uint64_t expected = machine.frameChecksum();

    // Through the data port, which writes video memory at any time here.
    for (const uint16_t address : {0x3F00, 0x3F01, 0x2000, 0x2001}) {
        machine.bus.write(0x2006, static_cast<uint8_t>(address >> 8));
        machine.bus.write(0x2006, static_cast<uint8_t>(address));
        machine.bus.write(0x2007, 0x21);
    }
    ASSERT_TRUE(machine.runFrame());
    ASSERT_NE(machine.frameChecksum(), expected) << "the changes must show";

    ASSERT_EQ(machine.loadState(state), StateLoad::LOADED);
    ASSERT_TRUE(machine.runFrame());
    EXPECT_EQ(machine.frameChecksum(), expected);
}

// Both ports' shift registers and the strobe come back: a read after the
// load answers the button the saved machine would have answered next.
TEST(SavedState, PadsResumeTheirShiftWhereTheStateLeftThem) {
    Machine machine(romPath("reset_vector"));
    machine.controller2 = Controller(STANDARD);
    machine.controller1.setState(0b10110010);
    machine.controller2.setState(0b01001101);
    machine.bus.write(Bus::JOY1, 1);
    machine.bus.write(Bus::JOY1, 0);
    for (int i = 0; i < 3; i++) {
        machine.bus.read(Bus::JOY1);
        machine.bus.read(Bus::JOY2);
    }
    const std::vector<uint8_t> state = saved(machine);
    std::vector<int> expected;
    for (int i = 0; i < 7; i++)
        expected.push_back(machine.bus.read(Bus::JOY1) << 1 | machine.bus.read(Bus::JOY2));

    // Another strobe, held high, and other buttons.
    machine.controller1.setState(0xFF);
    machine.controller2.setState(0x00);
    machine.bus.write(Bus::JOY1, 1);
    ASSERT_EQ(machine.loadState(state), StateLoad::LOADED);
    std::vector<int> reads;
    for (int i = 0; i < 7; i++)
        reads.push_back(machine.bus.read(Bus::JOY1) << 1 | machine.bus.read(Bus::JOY2));
    EXPECT_EQ(reads, expected);
}

// What is plugged into a port is the player's: a state saved with a pad in
// port 2 loads into a machine with port 2 empty, which stays empty, and
// the other way round.
TEST(SavedState, APortKeepsTheDevicePluggedIn) {
    Machine withPad(romPath("reset_vector"));
    withPad.controller2 = Controller(STANDARD);
    withPad.controller2.setState(0xFF);
    Machine withoutPad(romPath("reset_vector"));

    ASSERT_EQ(withoutPad.loadState(saved(withPad)), StateLoad::LOADED);
    EXPECT_EQ(withoutPad.controller2.type, DISCONNECTED);
    EXPECT_EQ(withoutPad.bus.read(Bus::JOY2), 0);

    withPad.bus.write(Bus::JOY1, 1);
    ASSERT_EQ(withPad.loadState(saved(withoutPad)), StateLoad::LOADED);
    EXPECT_EQ(withPad.controller2.type, STANDARD);
    EXPECT_EQ(withPad.bus.read(Bus::JOY2), 1);
}

// Samples made before the load and not taken belong to the time the state
// replaced: the next samples taken are the loaded machine's alone.
TEST(SavedState, SamplesNotTakenBeforeALoadAreDropped) {
    Machine machine(romPath("apu_pulse"));
    Fnv1a sound;
    ASSERT_TRUE(play(machine, 0, 30, sound));
    const std::vector<uint8_t> state = saved(machine);
    ASSERT_TRUE(machine.runFrame());
    const std::vector<int16_t> expected = machine.apu.getAudioBuffer();

    ASSERT_TRUE(machine.runFrames(3));  // samples made, not taken
    ASSERT_EQ(machine.loadState(state), StateLoad::LOADED);
    ASSERT_TRUE(machine.runFrame());
    EXPECT_EQ(machine.apu.getAudioBuffer(), expected);
}

namespace {

// A part whose list grew: version 2 added a member, which power-on sets to
// 0x1234.
struct GrownPart {
    static constexpr uint32_t STATE_VERSION = 2;
    static constexpr uint32_t TAG = stateTag("GROW");
    uint8_t kept = 0;
    uint16_t added = 0;
    template <class Self, class Visitor>
    static void visitState(Self& part, Visitor& state) {
        state.field(part.kept);
        state.added(2, part.added, 0x1234, 0, 0x7FFF);
    }
};

// A state of GrownPart's section alone, at `version`, holding these bytes.
std::vector<uint8_t> grownState(uint32_t version, const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> state;
    {
        StateWriter writer(state, 0);  // sizes the state when it goes
        writer.beginSection(GrownPart::TAG, version);
        writer.bytes(contents.data(), contents.size());
        writer.endSection();
    }
    return state;
}

}  // namespace

// An older section is upgraded: what its version did not hold yet takes its
// power-on value; its own version reads as written; a later version is a
// later program's, and nothing is stored from a section that fails.
TEST(SavedState, AnOlderSectionIsUpgradedAndALaterOneRefused) {
    const struct {
        const char* name;
        std::vector<uint8_t> state;
        bool ok;
        bool newer;
        uint8_t kept;
        uint16_t added;
    } cases[] = {
        {"version 1: the added member gets its power-on value", grownState(1, {7}), true, false, 7, 0x1234},
        {"version 2: as written", grownState(2, {7, 0x42, 0x00}), true, false, 7, 0x0042},
        {"version 2, the added member out of range", grownState(2, {7, 0x00, 0x80}), false, false, 0, 0},
        {"version 1 holding version 2's member", grownState(1, {7, 0x42, 0x00}), false, false, 0, 0},
        {"version 3", grownState(3, {7, 0x42, 0x00}), false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrownPart part;
        StateReader reader(c.state.data(), c.state.size());
        ASSERT_TRUE(reader.wellFormed());
        for (const StateReader::Pass pass : {StateReader::CHECK, StateReader::APPLY}) {
            reader.start(pass);
            if (reader.beginSection(GrownPart::TAG, GrownPart::STATE_VERSION))
                GrownPart::visitState(part, reader);
            reader.endSection();
            reader.endState();
            if (!reader.ok()) break;
        }
        EXPECT_EQ(reader.ok(), c.ok);
        EXPECT_EQ(reader.newer(), c.newer);
        EXPECT_EQ(part.kept, c.kept);
        EXPECT_EQ(part.added, c.added);
    }
}

// A layout-2 state (sections without their own versions, the audio unit's
// at 2) of this moment loads as this build's state of it does.
TEST(SavedState, AStateOfLayout2LoadsAsItsUpgrade) {
    Machine machine(romPath("busy_machine"));
    Fnv1a ignored;
    ASSERT_TRUE(play(machine, 0, 40, ignored));
    const std::vector<uint8_t> current = saved(machine);
    std::vector<uint8_t> layout2(current.begin(), current.begin() + StateFormat::HEADER_SIZE);
    write32(layout2, 4, 2);
    for (const Section& section : sections(current)) {
        layout2.resize(layout2.size() + 8);
        write32(layout2, layout2.size() - 8, section.tag);
        write32(layout2, layout2.size() - 4, static_cast<uint32_t>(section.length));
        layout2.insert(layout2.end(), current.begin() + static_cast<std::ptrdiff_t>(section.contents),
                       current.begin() + static_cast<std::ptrdiff_t>(section.contents + section.length));
    }
    ASSERT_TRUE(play(machine, 40, 20, ignored));
    ASSERT_EQ(machine.loadState(layout2), StateLoad::LOADED);
    EXPECT_EQ(saved(machine), current);
    // Its version 1 audio unit is two layouts back: the same bytes are too long for it.
    write32(layout2, 4, 1);
    EXPECT_EQ(machine.loadState(layout2), StateLoad::INVALID);
}

namespace {

// A part whose section came after the others': its members are listed
// with added(1, ...), the power-on value 0x55.
struct LatePart {
    static constexpr uint32_t STATE_VERSION = 1;
    static constexpr uint32_t TAG = stateTag("LATE");
    uint8_t value = 0;
    template <class Self, class Visitor>
    static void visitState(Self& part, Visitor& state) {
        state.added(1, part.value, 0x55);
    }
};

}  // namespace

// A state written before a section kind was added lacks it: the part takes
// its power-on values. A part that lists members of its first version
// cannot: without its section the state is refused.
TEST(SavedState, ASectionAStateLacksGivesItsPartItsPowerOnValues) {
    auto stateOf = [](const std::vector<uint32_t>& tags) {
        std::vector<uint8_t> state;
        {
            StateWriter writer(state, 0);  // sizes the state when it goes
            for (const uint32_t tag : tags) {
                writer.beginSection(tag, 1);
                writer.field(uint8_t{7});
                writer.endSection();
            }
        }
        return state;
    };
    const uint32_t FIRST = stateTag("FRST");
    const struct {
        const char* name;
        std::vector<uint32_t> tags;
        bool ok;
        uint8_t first;
        uint8_t late;
    } cases[] = {
        {"both sections", {FIRST, LatePart::TAG}, true, 7, 7},
        {"the late section missing at the end", {FIRST}, true, 7, 0x55},
        {"the first section missing", {LatePart::TAG}, false, 0, 0},
        {"the late section before the first", {LatePart::TAG, FIRST}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> state = stateOf(c.tags);
        StateReader reader(state.data(), state.size());
        ASSERT_TRUE(reader.wellFormed());
        uint8_t first = 0;
        LatePart late;
        for (const StateReader::Pass pass : {StateReader::CHECK, StateReader::APPLY}) {
            reader.start(pass);
            if (reader.beginSection(FIRST, 1)) reader.field(first);
            reader.endSection();
            if (reader.beginSection(LatePart::TAG, LatePart::STATE_VERSION))
                LatePart::visitState(late, reader);
            reader.endSection();
            reader.endState();
            if (!reader.ok()) break;
        }
        EXPECT_EQ(reader.ok(), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(late.value, c.late);
    }
}
