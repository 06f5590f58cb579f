/*
 * Checks how a frame becomes a PNG file: under a name made from a time, under a name the caller
 * gives, and on the F12 key. The tests draw a known picture, or run a small ROM for five frames,
 * save it in a scratch folder, then decode the PNG and compare its pixels with the source passed
 * through opaque(). Failures are checked through the returned result and through what is left on
 * disk. The cases that need an unwritable folder depend on the user and the machine, so they are
 * skipped where unwritableFolder() returns an empty name.
 */
#include "output/screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core.h"
#include "file_support.h"
#include "front_support.h"
#include "test_support.h"

using file_support::opaque;
using file_support::Picture;
using file_support::readPng;
using file_support::ScratchFolder;
using front_support::keyEvent;
using front_support::lastColor;
using front_support::lastText;
using testing_support::romPath;

namespace {

// Runs the scope in another current folder.
class ScopedChdir {
public:
    // The current folder is stored in the initializer, before the change, so the destructor has
    // the right place to return to. The error_code overload turns a failed change into ok == false
    // instead of an exception, so a test must check ok before it relies on relative paths.
    explicit ScopedChdir(const std::string& folder) : old(std::filesystem::current_path()) {
        std::error_code error;
        std::filesystem::current_path(folder, error);
        ok = !error;
    }
    ~ScopedChdir() { std::filesystem::current_path(old); }
    // A copy would change the folder back a second time, at the end of its own scope, so copying
    // is ruled out.
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;
    bool ok = false;

private:
    std::filesystem::path old;
};

// A folder in which this process cannot create files: a read-only folder
// for an ordinary user; for root, whom permissions do not stop, /sys.
// "" when there is none.
std::string unwritableFolder(const ScratchFolder& scratch) {
    std::string folder = "/sys";
    // Mode 0555 lets the owner list and enter the folder but not create files in it, which the F12
    // test needs, since it makes this its current folder. mkdir also fails when the folder is
    // already there, so a second call with the same scratch folder returns "".
    if (geteuid() != 0) {
        folder = scratch.path + "/locked";
        if (mkdir(folder.c_str(), 0555) != 0) return "";
    }
    // The mode bits alone do not prove a refusal, so a real file is tried. The x in "wbx" makes
    // fopen fail on an existing file, so nothing already there is truncated; a probe that does get
    // created is removed again.
    const std::string probe = folder + "/lumavox-probe";
    if (std::FILE* f = std::fopen(probe.c_str(), "wbx")) {
        std::fclose(f);
        std::remove(probe.c_str());
        return "";
    }
    // The callers expect the text "Permission denied", which belongs to EACCES. A folder that
    // refuses for another reason, such as a read-only file system, would give a different text and
    // so does not count.
    return errno == EACCES ? folder : "";
}

// A frame in which every pixel differs from its neighbours, with an alpha byte that is not opaque.
std::vector<uint32_t> patternFrame() {
    std::vector<uint32_t> frame(Composite::WIDTH * Composite::HEIGHT);
    // The column goes in bits 16-23, the row in bits 8-15 and their exclusive or in the low byte.
    // At x = 3, y = 5 the pixel is 0x12030506. Swapped rows and columns or a shifted line
    // therefore change the pixels, and the 0x12 on top shows whether the alpha byte was dealt
    // with.
    for (int y = 0; y < Composite::HEIGHT; y++)
        for (int x = 0; x < Composite::WIDTH; x++)
            frame[y * Composite::WIDTH + x] = 0x12000000u | static_cast<uint32_t>(x) << 16 |
                                              static_cast<uint32_t>(y) << 8 |
                                              static_cast<uint32_t>((x ^ y) & 0xFF);
    return frame;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// 2024-03-05 06:07:08 in local time.
std::time_t aMoment() {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. With tm_isdst at
    // -1 mktime works out daylight saving itself, and converting the result back to local time
    // gives the same digits in the test machine's own time zone.
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 6;
    local.tm_min = 7;
    local.tm_sec = 8;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace

TEST(Screenshot, WritesTheFrameAsA256By240Png) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint32_t> frame = patternFrame();
    const Screenshot::Result shot = Screenshot::save(frame.data(), folder.path, aMoment());
    ASSERT_TRUE(shot.saved) << shot.error;
    EXPECT_EQ(shot.name, folder.path + "/lumavox-20240305-060708.png");
    const Picture picture = readPng(shot.name);
    // A picture that could not be decoded stops the test here, with the reader's message, before
    // its size and pixels are compared.
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.pixels, opaque(frame.data()));
}

TEST(Screenshot, NeverOverwritesAFile) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string plain = folder.path + "/lumavox-20240305-060708.png";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first save looks for a free name.
    std::ofstream(plain) << "keep me";
    const std::vector<uint32_t> frame = patternFrame();
    std::vector<std::string> names;
    // The same moment three times gives the same base name three times. The plain name is taken
    // from the start, so the saves must move on to -2, -3 and -4.
    for (int i = 0; i < 3; i++) names.push_back(Screenshot::save(frame.data(), folder.path, aMoment()).name);
    EXPECT_EQ(names, (std::vector<std::string>{folder.path + "/lumavox-20240305-060708-2.png",
                                               folder.path + "/lumavox-20240305-060708-3.png",
                                               folder.path + "/lumavox-20240305-060708-4.png"}));
    std::string kept;
    std::getline(std::ifstream(plain), kept);
    EXPECT_EQ(kept, "keep me");
    for (const std::string& name : names) EXPECT_EQ(readPng(name).pixels, opaque(frame.data())) << name;
}

TEST(Screenshot, AFolderThatCannotBeWrittenIsReported) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::vector<uint32_t> frame = patternFrame();
    struct Case {
        std::string folder;
        std::string error;
    };
    std::vector<Case> cases = {{scratch.path + "/missing", "No such file or directory"},
                               {scratch.path + "/file.png", "Not a directory"}};
    // The second case uses this plain file where a folder is expected, so it has to exist before
    // the loop runs.
    std::ofstream(scratch.path + "/file.png") << "x";
    const std::string locked = unwritableFolder(scratch);
    if (!locked.empty()) cases.push_back({locked, "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const Screenshot::Result shot = Screenshot::save(frame.data(), c.folder, aMoment());
        EXPECT_FALSE(shot.saved);
        EXPECT_EQ(shot.error, c.error);
        EXPECT_FALSE(exists(shot.name));
    }
    // The skip comes after the loop, so the missing folder and the file used as a folder are still
    // checked on a machine without an unwritable folder.
    if (locked.empty()) GTEST_SKIP() << "no folder here refuses this process's files";
}

// A name given is written as given, replacing a file there; where it
// cannot be written, nothing is left.
TEST(Screenshot, SaveAsWritesTheNameGivenInTheSameForm) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint32_t> frame = patternFrame();
    const std::string path = folder.path + "/given.png";
    // Unlike save(), which looks for a free name, saveAs() has to replace this text: the PNG must
    // decode from the same path afterwards.
    std::ofstream(path) << "an older file";
    const Screenshot::Result shot = Screenshot::saveAs(frame.data(), path);
    ASSERT_TRUE(shot.saved) << shot.error;
    EXPECT_EQ(shot.name, path);
    const Picture picture = readPng(path);
    ASSERT_EQ(picture.error, "");
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.pixels, opaque(frame.data()));

    const Screenshot::Result missing = Screenshot::saveAs(frame.data(), folder.path + "/missing/given.png");
    EXPECT_FALSE(missing.saved);
    EXPECT_EQ(missing.error, "No such file or directory");
    EXPECT_FALSE(Screenshot::saveAs(nullptr, path).saved);
}

// A failed screenshot leaves what stood at its name as it was: a folder is
// refused, a device is written and stays one, and through a link the
// link's target gets the picture.
TEST(Screenshot, SaveAsNeverReplacesWhatIsNoFile) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint32_t> frame = patternFrame();
    const Screenshot::Result onFolder = Screenshot::saveAs(frame.data(), folder.path);
    EXPECT_FALSE(onFolder.saved);
    EXPECT_EQ(onFolder.error, "Not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path));

    EXPECT_TRUE(Screenshot::saveAs(frame.data(), "/dev/null").saved);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    if (std::filesystem::is_character_file("/dev/full")) {
        // /dev/full opens normally and fails when data is written to it, so this reaches the error
        // path after a successful open. Cleaning up there must not delete the node, which a
        // process running as root could do.
        const Screenshot::Result full = Screenshot::saveAs(frame.data(), "/dev/full");
        EXPECT_FALSE(full.saved);
        EXPECT_EQ(full.error, "No space left on device");
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }

    const std::string target = folder.path + "/target.png";
    const std::string link = folder.path + "/link.png";
    // The target does not exist yet, so the save has to create it through the link. Writing a new
    // file and renaming it over the link would leave a plain file at link.png and fail the check
    // below.
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(Screenshot::saveAs(frame.data(), link).saved);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readPng(target).pixels, opaque(frame.data()));
}

TEST(Screenshot, F12SavesThePictureWithoutTheOverlayInTheCurrentFolder) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    Core core;
    core.enableWindow = false;
    Cart cart(romPath("e2e_pad"));
    core.connectCart(&cart);
    core.setController1(STANDARD);
    core.fullReset();
    // The inner loop clocks the CPU until clock() returns true, which ends one of the five frames.
    for (int frame = 0; frame < 5; frame++)
        while (!core.cpu.clock()) {
        }
    core.messages.clear();
    {
        ScopedChdir in(folder.path);
        ASSERT_TRUE(in.ok);
        // The second may change while the key is handled, so the time is taken on both sides and a
        // name made from either one is accepted.
        const std::time_t before = std::time(nullptr);
        core.handleKeyboardEvent(keyEvent(SDLK_F12));
        const std::time_t after = std::time(nullptr);
        // The whole path, the folder's name with the file's.
        const std::string path = lastText(core).substr(std::string("Screenshot saved: ").size());
        const std::string name = std::filesystem::path(path).filename().string();
        EXPECT_TRUE(name == Screenshot::baseName(before) + ".png" ||
                    name == Screenshot::baseName(after) + ".png")
            << lastText(core);
        EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
        // The two spellings of the folder may differ, for example through a symbolic link, so the
        // folders themselves are compared and not their text.
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(path).parent_path(), folder.path))
            << path;
        EXPECT_EQ(lastColor(core), Core::GREEN);
        // The bare file name is opened relative to the current folder, which proves that the
        // picture landed there.
        const Picture picture = readPng(name);
        ASSERT_EQ(picture.error, "");
        EXPECT_EQ(picture.pixels, opaque(core.comp.getBuffer()));
    }

    const std::string locked = unwritableFolder(folder);
    if (locked.empty()) GTEST_SKIP() << "no folder here refuses this process's files";
    // Declared after folder, this is destroyed first, so the process has left the locked folder
    // before the scratch folder's destructor runs.
    ScopedChdir in(locked);
    ASSERT_TRUE(in.ok);
    core.handleKeyboardEvent(keyEvent(SDLK_F12));
    EXPECT_EQ(lastText(core), "Screenshot failed: Permission denied");
    EXPECT_EQ(lastColor(core), Core::RED);
}
