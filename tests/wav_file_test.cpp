#include "output/wav_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_support.h"

using file_support::readBytes;
using file_support::ScratchFolder;

// The 44-byte header of a 16-bit mono PCM file, its lengths filled in at
// the end, then the samples little-endian, however they were handed in.
TEST(WavFile, WritesTheHeaderAndTheSamplesLittleEndian) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/sound.wav";
    std::ofstream(path) << "an older and longer file than the one written over it, by far: "
                        << std::string(100, 'x');
    WavFile wav;
    ASSERT_TRUE(wav.open(path, 48000)) << wav.error();
    wav.write({0, 1, -1});
    wav.write({});
    wav.write({32767, -32768});
    ASSERT_TRUE(wav.close()) << wav.error();
    EXPECT_FALSE(wav.close());  // nothing open any more

    // clang-format off
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 46, 0, 0, 0,         // the file's length less 8
        'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0,         // the format's length
        1, 0,                                    // PCM
        1, 0,                                    // one channel
        0x80, 0xBB, 0, 0,                        // 48000 samples a second
        0x00, 0x77, 1, 0,                        // 96000 bytes a second
        2, 0,                                    // 2 bytes a sample
        16, 0,                                   // of 16 bits
        'd', 'a', 't', 'a', 10, 0, 0, 0,         // the samples' length
        0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80,
    };
    // clang-format on
    EXPECT_EQ(readBytes(path), expected);
}

// Until close() the sound grows beside the file: an earlier WAV stands at
// the path, whole, through the run and after any failure (or a kill).
TEST(WavFile, AnEarlierFileStandsUntilTheNewOneIsWhole) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/sound.wav";
    std::ofstream(path) << "the earlier recording";
    const std::vector<uint8_t> earlier = readBytes(path);
    {
        WavFile wav;
        ASSERT_TRUE(wav.open(path, 48000)) << wav.error();
        wav.write({1, 2, 3});
        EXPECT_EQ(readBytes(path), earlier);
        EXPECT_EQ(readBytes(path + ".part").size(), 44u + 6);
        ASSERT_TRUE(wav.close());
    }
    EXPECT_EQ(readBytes(path).size(), 44u + 6);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(WavFile, AFileThatCannotBeWrittenSaysWhy) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    WavFile wav;
    EXPECT_FALSE(wav.open(folder.path + "/missing/sound.wav", 48000));
    EXPECT_EQ(wav.error(), "No such file or directory");
    EXPECT_FALSE(wav.isOpen());
    wav.write({1, 2, 3});
    EXPECT_FALSE(wav.close());
    EXPECT_EQ(wav.error(), "No such file or directory");

    // /dev/full takes the file's opening and refuses its bytes.
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    WavFile full;
    EXPECT_FALSE(full.open("/dev/full", 48000) && full.close());
    EXPECT_EQ(full.error(), "No space left on device");
}
