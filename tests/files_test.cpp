// The files layer: whole reads of regular files only, and the writer every
// saved file goes through (an earlier file survives any failure; links are
// written through; devices are written, folders refused).
#include "files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_support.h"

using file_support::ScratchFolder;

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool save(const std::string& path, const std::string& text, std::string& reason, bool replace = true) {
    return Files::writeWhole(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), reason, replace);
}

}  // namespace

// Until it is whole, the new file stands beside the old one: a write that
// stops (a failure, a kill) leaves the earlier file as it was.
TEST(FilesWriter, AnEarlierFileSurvivesAWriteThatStops) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/game.state";
    writeText(path, "the earlier file");
    {
        Files::Writer writer;
        ASSERT_TRUE(writer.open(path)) << writer.error();
        ASSERT_TRUE(writer.write("half", 4));
        EXPECT_EQ(readText(path), "the earlier file");
        EXPECT_TRUE(std::filesystem::exists(path + ".part"));
        // A process killed here leaves the part behind; dropped, the writer takes it away.
    }
    EXPECT_EQ(readText(path), "the earlier file");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    // A part left by a save that was killed is cleared by the next save.
    writeText(path + ".part", "a stale part of a killed save");
    std::string reason;
    ASSERT_TRUE(save(path, "the new file", reason)) << reason;
    EXPECT_EQ(readText(path), "the new file");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// A part that is no regular file (a folder, a link planted there) is never
// written through, and the earlier file stays.
TEST(FilesWriter, APartThatIsNoFileIsNeverWrittenThrough) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/run.lvm";
    const std::string elsewhere = folder.path + "/elsewhere";
    writeText(path, "earlier");
    writeText(elsewhere, "not to be touched");
    ASSERT_EQ(symlink(elsewhere.c_str(), (path + ".part").c_str()), 0);
    std::string reason;
    ASSERT_TRUE(save(path, "new", reason)) << reason;
    EXPECT_EQ(readText(path), "new");
    EXPECT_EQ(readText(elsewhere), "not to be touched");

    std::filesystem::create_directory(path + ".part");
    std::filesystem::create_directory(path + ".part/inside");
    EXPECT_FALSE(save(path, "newer", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(readText(path), "new");
}

// What stands at the path decides how it is written.
TEST(FilesWriter, LinksAreWrittenThroughDevicesWrittenFoldersRefused) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.path + "/real.png";
    const std::string link = folder.path + "/link.png";
    const std::string chain = folder.path + "/chain.png";
    writeText(target, "old");
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);  // relative, from the link's folder
    ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);
    std::string reason;
    ASSERT_TRUE(save(chain, "through two links", reason)) << reason;
    EXPECT_TRUE(std::filesystem::is_symlink(chain));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(target), "through two links");

    // A link to nothing yet makes the file it points at.
    const std::string dangling = folder.path + "/dangling";
    ASSERT_EQ(symlink("made.wav", dangling.c_str()), 0);
    ASSERT_TRUE(save(dangling, "made", reason)) << reason;
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(readText(folder.path + "/made.wav"), "made");

    EXPECT_FALSE(save(folder.path, "x", reason));
    EXPECT_EQ(reason, "Not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path));

    // A device is written, never replaced by a file.
    ASSERT_TRUE(save("/dev/null", "into nothing", reason)) << reason;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    if (std::filesystem::is_character_file("/dev/full")) {
        EXPECT_FALSE(save("/dev/full", "too much", reason));
        EXPECT_EQ(reason, "No space left on device");
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }

    // A FIFO nobody reads fails at once, and stays a FIFO.
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(save(fifo, "to no one", reason));
    EXPECT_EQ(reason, "No such device or address");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Without replacing, a file standing at the name is left and the write
// fails with EEXIST; the replaced file's permissions are the new one's.
TEST(FilesWriter, KeepsWhatItMayNotReplaceAndThePermissionsOfWhatItDoes) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/shot.png";
    writeText(path, "first");
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    Files::Writer writer;
    EXPECT_FALSE(writer.open(path, false));
    EXPECT_EQ(writer.errorNumber(), EEXIST);
    EXPECT_EQ(readText(path), "first");

    std::string reason;
    ASSERT_TRUE(save(path, "second", reason)) << reason;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(readText(path), "second");
}

// Only a regular file is read; a FIFO with no writer is refused at once
// instead of waited on.
TEST(FilesRead, ReadsOnlyARegularFileOfItsSize) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/in.txt";
    const std::string fifo = folder.path + "/fifo";
    writeText(file, "12345");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        size_t maxSize;
        Files::Read whole;
        Files::Read start;
        std::string bytes;  // what readStart gives
    };
    const Case cases[] = {
        {file, 5, Files::Read::OK, Files::Read::OK, "12345"},
        {file, 3, Files::Read::TOO_LARGE, Files::Read::OK, "123"},
        {folder.path + "/absent", 5, Files::Read::NOT_FOUND, Files::Read::NOT_FOUND, ""},
        {file + "/below", 5, Files::Read::NOT_FOUND, Files::Read::NOT_FOUND, ""},
        {folder.path, 5, Files::Read::NOT_REGULAR, Files::Read::NOT_REGULAR, ""},
        {fifo, 5, Files::Read::NOT_REGULAR, Files::Read::NOT_REGULAR, ""},
        {"/dev/zero", 5, Files::Read::NOT_REGULAR, Files::Read::NOT_REGULAR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " up to " + std::to_string(c.maxSize));
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Files::readWhole(c.path, c.maxSize, bytes), c.whole);
        EXPECT_EQ(Files::readStart(c.path, c.maxSize, bytes), c.start);
        if (c.start == Files::Read::OK) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        }
    }
    EXPECT_EQ(Files::regularFileSize(file), 5);
    EXPECT_EQ(Files::regularFileSize(fifo), -1);
}
