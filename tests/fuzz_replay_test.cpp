// The fuzz targets' kept inputs, run again by the unit tests (the
// console's: console_fuzz_replay_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "corpus_support.h"
#include "state_machine.h"
#include "states/state_format.h"

// The fuzz targets' entry points, built into the tests under other names.
extern "C" int fuzz_loader_input(const uint8_t* data, size_t size);
extern "C" int fuzz_machine_input(const uint8_t* data, size_t size);
extern "C" int fuzz_state_input(const uint8_t* data, size_t size);
extern "C" int fuzz_labels_input(const uint8_t* data, size_t size);
extern "C" int fuzz_input_input(const uint8_t* data, size_t size);
extern "C" int fuzz_movie_input(const uint8_t* data, size_t size);
extern "C" int fuzz_script_input(const uint8_t* data, size_t size);

using corpus_support::corpus;
using corpus_support::replayCorpus;

TEST(FuzzCorpus, Loader) { replayCorpus("loader", fuzz_loader_input); }
TEST(FuzzCorpus, Machine) { replayCorpus("machine", fuzz_machine_input); }
TEST(FuzzCorpus, State) { replayCorpus("state", fuzz_state_input); }
TEST(FuzzCorpus, Labels) { replayCorpus("labels", fuzz_labels_input); }
TEST(FuzzCorpus, Input) { replayCorpus("input", fuzz_input_input); }
TEST(FuzzCorpus, Movie) { replayCorpus("movie", fuzz_movie_input); }
TEST(FuzzCorpus, Script) { replayCorpus("script", fuzz_script_input); }

// The state target's seeds are states its machine takes, so that the
// fuzzer starts past the header and the versions, inside the parts: most
// of the kept inputs load (those the fuzzer kept for the checks they
// fail are the rest), and some of every layout the reader knows.
TEST(FuzzCorpus, MostStateInputsLoad) {
    const auto inputs = corpus("state");
    ASSERT_FALSE(inputs.empty());
    size_t loaded = 0;
    std::map<uint8_t, size_t> loadedByLayout;
    for (const auto& [name, bytes] : inputs) {
        Machine machine(state_fuzz::imagePath());
        ASSERT_TRUE(state_fuzz::runFrames(machine, state_fuzz::FRAMES_BEFORE));
        if (machine.loadState(bytes) != StateLoad::LOADED) continue;
        loaded++;
        loadedByLayout[bytes[4]]++;
    }
    EXPECT_GT(loaded * 2, inputs.size()) << loaded << " of " << inputs.size() << " load";
    for (uint8_t layout = 1; layout <= StateFormat::VERSION; layout++)
        EXPECT_GT(loadedByLayout[layout], 0u) << "none of layout " << int{layout} << " loads";
}
