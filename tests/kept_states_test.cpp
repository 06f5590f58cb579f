// States and a movie written by earlier builds, kept in tests/data: they
// load, and play on to the pictures those builds showed.
//
// busy_machine.vN.state: layout N, saved by the build of that layout after
//   lumavox --headless --frames 200 --press 20:start:10 --press 60:right+a:40
//   --wav FILE (so that the output stage is busy), layout 1 by the build
//   before the audio unit's state version 2
// busy_machine.v2.movie: 180 frames recorded by a layout-2 build's session,
//   from a state 40 frames in, with the pad, a reset and a power-on; the
//   recording ended on the picture b73188beb9a506cd

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "headless/headless.h"
#include "machine/apu_output.h"
#include "states/state_format.h"
#include "test_support.h"

using namespace testing_support;

namespace {

std::string dataPath(const std::string& name) { return std::string(LUMAVOX_TEST_DATA) + "/" + name; }

std::vector<uint8_t> readData(const std::string& name) {
    std::ifstream in(dataPath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The length of the section whose header starts at `at`.
size_t sectionLength(const std::vector<uint8_t>& state, size_t at) {
    size_t length = 0;
    for (int i = 3; i >= 0; i--) length = length << 8 | state[at + StateFormat::SECTION_HEADER_SIZE - 4 + i];
    return length;
}

// What the headless runner prints for these arguments (then busy_machine's path).
std::string headless(std::vector<std::string> args) {
    args.push_back(romPath("busy_machine"));
    std::ostringstream out, err;
    const int status = Headless::run(args, out, err);
    return std::to_string(status) + " " + out.str() + err.str();
}

// The picture after 120 frames from each state, as the builds that wrote
// them showed it.
constexpr const char* AFTER_STATE = "0 afe6b737277cc5ad\n";
const char* const KEPT_STATES[] = {"busy_machine.v1.state", "busy_machine.v2.state", "busy_machine.v3.state"};

}  // namespace

TEST(KeptStates, LoadAndPlayOnToTheSamePicture) {
    for (const char* name : KEPT_STATES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            headless({"--load-state", dataPath(name), "--frames", "120", "--press", "30:a+up:20", "--hash"}),
            AFTER_STATE);
    }
}

TEST(KeptStates, AMovieReplaysToThePictureItsRecordingEndedOn) {
    EXPECT_EQ(headless({"--replay", dataPath("busy_machine.v2.movie"), "--hash"}), "0 b73188beb9a506cd\n");
}

// The same moment saved in each layout: loaded, each saves as this build
// saves that moment (layout 1's audio unit but for its converted impulses).
TEST(KeptStates, AnUpgradedStateSavesAsThisBuildSavesIt) {
    const std::vector<uint8_t> current = readData("busy_machine.v3.state");
    ASSERT_FALSE(current.empty());
    for (const char* name : KEPT_STATES) {
        SCOPED_TRACE(name);
        Machine machine(romPath("busy_machine"));
        ASSERT_EQ(machine.loadState(readData(name)), StateLoad::LOADED);
        std::vector<uint8_t> saved;
        machine.saveState(saved);
        if (std::string(name) != "busy_machine.v1.state") {
            EXPECT_TRUE(saved == current);
            continue;
        }
        // Layout 1's output stage made its samples with the shorter step:
        // its impulses and its filters' levels (the end of the audio unit's
        // section, the fourth) differ, and nothing else.
        ASSERT_EQ(saved.size(), current.size());
        size_t apuEnd = StateFormat::HEADER_SIZE;
        for (int section = 0; section < 4; section++)
            apuEnd += StateFormat::SECTION_HEADER_SIZE + sectionLength(saved, apuEnd);
        const size_t output = apuEnd - (ApuOutput::TAPS + 3) * sizeof(float);
        EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + output, current.begin()));
        EXPECT_TRUE(std::equal(saved.begin() + apuEnd, saved.end(), current.begin() + apuEnd));
    }
}

// Layout 1's output stage, converted, goes on as this build's does: from the
// same moment, the two sounds meet within a few milliseconds (while the
// old steps end with their old shape, which centres them 8 samples sooner)
// and are the same from then on; and the converted one jumps no more from
// sample to sample than this build's, so there is no click.
TEST(KeptStates, AConvertedOutputStageSoundsOnWithoutAClick) {
    std::vector<int16_t> converted, current;
    for (auto [name, sound] :
         {std::pair{"busy_machine.v1.state", &converted}, {"busy_machine.v3.state", &current}}) {
        Machine machine(romPath("busy_machine"));
        ASSERT_EQ(machine.loadState(readData(name)), StateLoad::LOADED) << name;
        for (int frame = 0; frame < 10; frame++) {
            ASSERT_TRUE(machine.runFrame());
            const std::vector<int16_t>& samples = machine.apu.getAudioBuffer();
            sound->insert(sound->end(), samples.begin(), samples.end());
        }
    }
    ASSERT_EQ(converted.size(), current.size());
    ASSERT_GT(converted.size(), 4000u);
    auto largestJump = [](const std::vector<int16_t>& sound, size_t end) {
        int largest = 0;
        for (size_t i = 1; i < end; i++) largest = std::max(largest, std::abs(sound[i] - sound[i - 1]));
        return largest;
    };
    const size_t settling = 2 * ApuOutput::TAPS;
    EXPECT_GT(largestJump(current, settling), 0) << "the sound must move";
    EXPECT_LE(largestJump(converted, settling), largestJump(current, settling) * 5 / 4);
    for (size_t i = 4 * settling; i < converted.size(); i++) {
        ASSERT_LE(std::abs(converted[i] - current[i]), i < 16 * settling ? 1 : 0) << "sample " << i;
    }
}

// A state of a later layout, or with a section of a later version, is
// refused with a message that says where it came from.
TEST(KeptStates, AStateOfANewerLumavoxIsRefusedSayingSo) {
    const std::vector<uint8_t> current = readData("busy_machine.v3.state");
    ASSERT_GT(current.size(), StateFormat::HEADER_SIZE + StateFormat::SECTION_HEADER_SIZE);
    std::vector<uint8_t> laterLayout = current;
    laterLayout[4] = StateFormat::VERSION + 1;
    std::vector<uint8_t> laterCpu = current;
    laterCpu[StateFormat::HEADER_SIZE + 4] = CPU::STATE_VERSION + 1;
    for (const auto& [name, bytes] :
         {std::pair{"later_layout.state", laterLayout}, {"later_cpu.state", laterCpu}}) {
        const std::string path = writeTempFile(name, bytes);
        EXPECT_EQ(headless({"--load-state", path, "--hash"}),
                  "3 State is from a newer lumavox: " + path + "\n");
    }
}
