/*
 * Each test pairs a corpus subdirectory with its entry point, and a shared helper feeds that entry
 * the files one by one, in no fixed order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The fuzz targets' entry points, built into the tests under other names.
extern "C" int fuzz_loader_input(const uint8_t* data, size_t size);
extern "C" int fuzz_machine_input(const uint8_t* data, size_t size);
extern "C" int fuzz_console_input(const uint8_t* data, size_t size);
extern "C" int fuzz_state_input(const uint8_t* data, size_t size);
extern "C" int fuzz_labels_input(const uint8_t* data, size_t size);
extern "C" int fuzz_input_input(const uint8_t* data, size_t size);
extern "C" int fuzz_movie_input(const uint8_t* data, size_t size);

namespace {

// Every input the fuzzers kept runs again here, in the normal and the
// sanitizer builds: a fixed cause stays fixed.
void replayCorpus(const char* target, int (*entry)(const uint8_t*, size_t)) {
    const std::filesystem::path dir = std::filesystem::path(LUMAVOX_FUZZ_CORPUS) / target;
    // A failed ASSERT returns from this void function; going on would make directory_iterator
    // throw.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int replayed = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        // The extra parentheses keep this from parsing as a function declaration. An empty file
        // gives size 0 and a data pointer that may be null.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().string());
        // A nonzero result is recorded and the loop goes on, so one run names each such file by
        // its traced path.
        EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
        replayed++;
    }
    // With an empty directory the loop checks nothing, so this makes the test fail.
    EXPECT_GT(replayed, 0);
}

}  // namespace

TEST(FuzzCorpus, Loader) { replayCorpus("loader", fuzz_loader_input); }
TEST(FuzzCorpus, Machine) { replayCorpus("machine", fuzz_machine_input); }
TEST(FuzzCorpus, Console) { replayCorpus("console", fuzz_console_input); }
TEST(FuzzCorpus, State) { replayCorpus("state", fuzz_state_input); }
TEST(FuzzCorpus, Labels) { replayCorpus("labels", fuzz_labels_input); }
TEST(FuzzCorpus, Input) { replayCorpus("input", fuzz_input_input); }
TEST(FuzzCorpus, Movie) { replayCorpus("movie", fuzz_movie_input); }
