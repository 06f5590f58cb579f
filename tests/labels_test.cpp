#include "debug/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using testing_support::labelPath;
using testing_support::romPath;
using testing_support::writeTempFile;

namespace {

std::string textFile(const std::string& name, const std::string& text) {
    return writeTempFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

// The labels of tests/roms/debug_target.s as ld65 wrote them: code, a
// procedure's inner label, a cheap local, and the variables in page zero
// and in RAM; the constants of nes.inc are no labels.
TEST(Labels, ReadsWhatLd65Wrote) {
    Labels labels;
    ASSERT_TRUE(labels.load(labelPath("debug_target")));
    struct Case {
        const char* name;
        uint16_t address;
    };
    const Case cases[] = {
        {"reset", 0xC000}, {"reset@clear", 0xC008}, {"main_loop", 0xC00D},
        {"store", 0xC012}, {"add_two", 0xC018},     {"add_two::done", 0xC022},
        {"nmi", 0xC023},   {"counter", 0x0000},     {"total", 0x0200},
    };
    EXPECT_EQ(labels.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels.find(c.name), c.address);
        ASSERT_NE(labels.nameAt(c.address), nullptr);
        EXPECT_EQ(*labels.nameAt(c.address), c.name);
    }
    for (const char* name : {"PPUCTRL", "done", "@clear", "INES_VERTICAL", "Main_loop"})
        EXPECT_FALSE(labels.find(name)) << name;
    EXPECT_EQ(labels.nameAt(0xC001), nullptr);
}

// An address is named by the label at it or nearest before it, at most
// 255 bytes before; below the first label, or further on, by none.
TEST(Labels, TheLabelBeforeAnAddress) {
    Labels labels;
    ASSERT_TRUE(labels.load(labelPath("debug_target")));
    struct Case {
        uint16_t address;
        const char* name;  // null: none
        uint16_t offset;
    };
    const Case cases[] = {
        {0x0000, "counter", 0}, {0x0001, "counter", 1}, {0x00FF, "counter", 255}, {0x0100, nullptr, 0},
        {0x0200, "total", 0},   {0x02FF, "total", 255}, {0x0300, nullptr, 0},     {0xBFFF, nullptr, 0},
        {0xC001, "reset", 1},   {0xC015, "store", 3},   {0xC023, "nmi", 0},       {0xC122, "nmi", 255},
        {0xC123, nullptr, 0},   {0xFFFF, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint16_t offset = 0xAAAA;
        const std::string* name = labels.nameBefore(c.address, offset);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(*name, c.name);
        EXPECT_EQ(offset, c.offset);
    }
}

// A file that is not there or is no debug file leaves the labels as they
// were (a device that never ends is not read); a good one replaces them all.
TEST(Labels, AFileThatIsNoDebugFileChangesNothing) {
    Labels labels;
    ASSERT_TRUE(labels.load(labelPath("reset_vector")));
    for (const std::string& path :
         {std::string("/no/such/file.dbg"), std::string("/dev/zero"), std::string(LUMAVOX_ROM_DIR),
          romPath("reset_vector"), textFile("empty.dbg", ""), textFile("version.dbg", "version"),
          textFile("words.dbg", "sym\tname=\"x\"\n")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(labels.load(path));
        EXPECT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels.find("reset"), 0xC123);
    }
    ASSERT_TRUE(labels.load(labelPath("debug_target")));
    EXPECT_EQ(labels.find("reset"), 0xC000);
    EXPECT_EQ(labels.nameAt(0xC123), nullptr);
    labels.clear();
    EXPECT_EQ(labels.size(), 0u);
}

// The record format's corners: quoted values with commas and escapes,
// scopes inside scopes, records that are broken or not labels, a label
// whose address another label already names (the outer one is shown).
TEST(Labels, RecordsAsTheFormatAllows) {
    const std::string path =
        textFile("corners.dbg",
                 "version\tmajor=2,minor=0\n"
                 "scope\tid=0,name=\"\",mod=0\n"
                 "scope\tid=1,name=\"outer\",mod=0,type=scope,parent=0\n"
                 "scope\tid=2,name=\"inner\",mod=0,type=scope,parent=1\n"
                 "sym\tid=0,name=\"deep\",addrsize=absolute,scope=2,val=0xC010,type=lab\n"
                 "sym\tid=1,name=\"top\",addrsize=absolute,scope=0,val=0xC010,type=lab\n"
                 "sym\tid=2,name=\"odd, \\\"name\\\"\",scope=0,val=0x10,type=lab\n"
                 "sym\tid=3,name=\"SIZE\",scope=0,val=0x10,type=equ\n"
                 "sym\tid=4,name=\"noval\",scope=0,type=lab\n"
                 "sym\tid=5,name=\"badval\",scope=0,val=0x1Z,type=lab\n"
                 "sym\tid=6,name=\"@local\",parent=99,val=0x20,type=lab\n"
                 "sym\tname=\"noid\",scope=0,val=0x30,type=lab\n"
                 "garbage line without a tab\n"
                 "sym\tid=7,name=\"last\",scope=0,val=0xFFFF,type=lab");
    Labels labels;
    ASSERT_TRUE(labels.load(path));
    EXPECT_EQ(labels.find("outer::inner::deep"), 0xC010);
    EXPECT_EQ(labels.find("top"), 0xC010);
    EXPECT_EQ(*labels.nameAt(0xC010), "top");
    EXPECT_EQ(labels.find("odd, \"name\""), 0x10);
    EXPECT_EQ(*labels.nameAt(0x10), "odd, \"name\"");
    EXPECT_EQ(labels.find("last"), 0xFFFF);
    for (const char* name : {"SIZE", "noval", "badval", "@local", "noid"})
        EXPECT_FALSE(labels.find(name)) << name;
    EXPECT_EQ(labels.size(), 4u);
}
