#include "desktop/rom_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using testing_support::writeTempFile;

namespace {

// One name per process: test processes may run side by side.
const std::string WATCHED = "watched_" + std::to_string(getpid()) + ".nes";
const std::string NOT_YET = "not_yet_" + std::to_string(getpid()) + ".nes";

// A file whose every rewrite has a modification time a second later than
// the one before, as rewrites seconds apart would: the file system's clock
// may not tell two writes of one moment apart.
struct WatchedFile {
    std::string path = writeTempFile(WATCHED, {1, 2, 3});
    std::filesystem::file_time_type time = std::filesystem::last_write_time(path);
    void rewrite(const std::vector<uint8_t>& bytes) {
        writeTempFile(WATCHED, bytes);
        time += std::chrono::seconds(1);
        std::filesystem::last_write_time(path, time);
    }
    ~WatchedFile() { std::remove(path.c_str()); }
};

}  // namespace

// A change is told once the file has stood still for SETTLE_MS, and once
// only; a file that keeps changing is not told until it stops. Time is
// given by the test, in milliseconds.
TEST(RomWatcher, TellsAChangeOnceTheFileStandsStill) {
    WatchedFile file;
    RomWatcher watcher;
    EXPECT_FALSE(watcher.poll(1000));  // nothing watched
    watcher.watch(file.path, 1000);
    EXPECT_EQ(watcher.path(), file.path);
    EXPECT_FALSE(watcher.poll(2000));  // unchanged

    file.rewrite({4, 5, 6});
    EXPECT_FALSE(watcher.poll(3000));  // seen changing
    EXPECT_FALSE(watcher.poll(3100));
    file.rewrite({4, 5, 6, 7});  // still being written
    EXPECT_FALSE(watcher.poll(3199));
    EXPECT_FALSE(watcher.poll(3300));
    EXPECT_TRUE(watcher.poll(3399));   // 200 ms still
    EXPECT_FALSE(watcher.poll(4000));  // told once
    EXPECT_FALSE(watcher.poll(9000));
}

// It looks at most every POLL_MS: a change in between waits for the next look.
TEST(RomWatcher, LooksAtMostEveryPollInterval) {
    WatchedFile file;
    RomWatcher watcher;
    watcher.watch(file.path, 1000);
    file.rewrite({9});
    EXPECT_FALSE(watcher.poll(1049));  // too soon to look
    EXPECT_FALSE(watcher.poll(1050));  // seen changing
    EXPECT_FALSE(watcher.poll(1200));
    EXPECT_FALSE(watcher.poll(1249));  // too soon to look again
    EXPECT_TRUE(watcher.poll(1250));
}

// A file that goes is a change too (a load of it then fails), and so is
// its coming back; a change back to what was loaded is none.
TEST(RomWatcher, AFileThatGoesAndComesBack) {
    WatchedFile file;
    RomWatcher watcher;
    watcher.watch(file.path, 0);
    std::remove(file.path.c_str());
    EXPECT_FALSE(watcher.poll(100));
    EXPECT_TRUE(watcher.poll(300));
    file.rewrite({1, 2, 3});
    EXPECT_FALSE(watcher.poll(400));
    EXPECT_TRUE(watcher.poll(600));

    const std::filesystem::file_time_type loaded = file.time;
    file.rewrite({7, 7, 7});
    EXPECT_FALSE(watcher.poll(700));
    writeTempFile(WATCHED, {1, 2, 3});
    std::filesystem::last_write_time(file.path, loaded);
    EXPECT_FALSE(watcher.poll(800));
    EXPECT_FALSE(watcher.poll(2000));
}

// Watching a file that is not there yet tells its first appearance.
TEST(RomWatcher, AFileNotThereYet) {
    const std::string path = writeTempFile(NOT_YET, {});
    std::remove(path.c_str());
    RomWatcher watcher;
    watcher.watch(path, 0);
    EXPECT_FALSE(watcher.poll(500));
    writeTempFile(NOT_YET, {1});
    EXPECT_FALSE(watcher.poll(600));
    EXPECT_TRUE(watcher.poll(800));
    std::remove(path.c_str());
}

// An iNES file shorter than its header says is a build not yet done: it is
// waited for, however long it stands still, and told once it is whole.
TEST(RomWatcher, WaitsForARomShorterThanItsHeader) {
    WatchedFile file;
    RomWatcher watcher;
    watcher.watch(file.path, 1000);
    std::vector<uint8_t> image = testing_support::inesImage(1, 1);
    const std::vector<uint8_t> whole = image;
    image.resize(image.size() - 100);
    file.rewrite(image);
    EXPECT_FALSE(watcher.poll(2000));
    EXPECT_FALSE(watcher.poll(3000));  // standing still, but short
    EXPECT_FALSE(watcher.poll(60000));
    file.rewrite(whole);
    EXPECT_FALSE(watcher.poll(61000));
    EXPECT_TRUE(watcher.poll(62000));
}
