// Cheats: the code cartridge's codes and the raw form decoded, and what the
// CPU reads with them on (tests/roms/cheat_target.s copies bytes of its
// program memory into RAM every turn of its loop).

#include "machine/cheats.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "test_support.h"

using testing_support::romPath;

namespace {

// Letters stand for A 0, P 1, Z 2, L 3, G 4, I 5, T 6, Y 7, E 8, O 9, X 10,
// U 11, K 12, S 13, V 14, N 15. Each digit of a field is the low three bits
// of one letter and the high bit (8) of another, letters counted from 0:
//   address  $8000 | n3.low  n5.low+n4.high  n2.low+n1.high  n4.low+n3.high
//   value    n1.low+n0.high  n0.low+n5.high (six letters) or n0.low+n7.high (eight)
//   compare  n7.low+n6.high  n6.low+n5.high
// The rows with one P (1) or one E (8) among A's (0) show where each letter's
// bits go; n2's high bit tells the cartridge the code's length and goes nowhere.
struct Decoded {
    const char* code;
    uint16_t address;
    uint8_t value;
    std::optional<uint8_t> compare;
};
const Decoded DECODED[] = {
    {"AAAAAA", 0x8000, 0x00, std::nullopt},
    {"PAAAAA", 0x8000, 0x01, std::nullopt},
    {"EAAAAA", 0x8000, 0x80, std::nullopt},
    {"APAAAA", 0x8000, 0x10, std::nullopt},
    {"AEAAAA", 0x8080, 0x00, std::nullopt},
    {"AAPAAA", 0x8010, 0x00, std::nullopt},
    {"AAEAAA", 0x8000, 0x00, std::nullopt},
    {"AAAPAA", 0x9000, 0x00, std::nullopt},
    {"AAAEAA", 0x8008, 0x00, std::nullopt},
    {"AAAAPA", 0x8001, 0x00, std::nullopt},
    {"AAAAEA", 0x8800, 0x00, std::nullopt},
    {"AAAAAP", 0x8100, 0x00, std::nullopt},
    {"AAAAAE", 0x8000, 0x08, std::nullopt},
    {"NNNNNN", 0xFFFF, 0xFF, std::nullopt},
    // In eight letters the last letter's high bit is the value's bit 3, and
    // the sixth letter's goes to the compare.
    {"AAAAAEAA", 0x8000, 0x00, 0x08},
    {"AAAAAAPA", 0x8000, 0x00, 0x01},
    {"AAAAAAEA", 0x8000, 0x00, 0x80},
    {"AAAAAAAP", 0x8000, 0x00, 0x10},
    {"AAAAAAAE", 0x8000, 0x08, 0x00},
    {"NNNNNNNN", 0xFFFF, 0xFF, 0xFF},
    // Checked by hand: S 13, X 10, I 5, O 9, P 1, O 9 make $91D9 (the digits
    // 1, 1, 5+8, 1+8) and $AD (2+8, 5+8).
    {"SXIOPO", 0x91D9, 0xAD, std::nullopt},
    {"sxiopo", 0x91D9, 0xAD, std::nullopt},
    // Y 7, Y 7, E 8, G 4, P 1, A 0, Z 2, Z 2: $C001 (4, 0, 0, 1), $77, compare $22.
    {"YYEGPAZZ", 0xC001, 0x77, 0x22},
    // The raw form, in hexadecimal with or without '$' or 0x.
    {"91D9=AD", 0x91D9, 0xAD, std::nullopt},
    {"$91d9=$ad?$ce", 0x91D9, 0xAD, 0xCE},
    {"0x8000=1?0x2", 0x8000, 0x01, 0x02},
    {"FFFF=0", 0xFFFF, 0x00, std::nullopt},
};

// The bytes cheat_target.s copies: $00-$02 from $C000-$C002 ($11 $22 $33),
// $03 from $8000 (the ROM byte of $C000), $04 the operand at $C004 ($44).
std::vector<uint8_t> copied(Machine& machine) {
    EXPECT_TRUE(machine.runFrames(1));
    std::vector<uint8_t> bytes;
    for (uint16_t addr = 0; addr <= 4; addr++) bytes.push_back(machine.peek(addr));
    return bytes;
}

}  // namespace

TEST(Cheats, DecodeTable) {
    for (const Decoded& row : DECODED) {
        SCOPED_TRACE(row.code);
        const std::optional<Cheat> cheat = Cheats::decode(row.code);
        ASSERT_TRUE(cheat);
        EXPECT_EQ(cheat->address, row.address);
        EXPECT_EQ(cheat->value, row.value);
        EXPECT_EQ(cheat->compare, row.compare);
    }
    EXPECT_EQ(Cheats::decode("sxiopo")->code, "SXIOPO");
}

TEST(Cheats, BadCodesAreRefused) {
    for (const char* code : {"", "SXIOP", "SXIOPOA", "SXIOPOAEA", "SXIOPB", "SXI PO", "1XIOPO",
                             // raw: below $8000, too many digits, parts missing or not hexadecimal
                             "7FFF=00", "10000=00", "8000=100", "8000=", "=12", "8000=12?", "8000=12?123",
                             "8000", "G000=12", "8000=1G", "8000=12=3", "8000=$", "$=1", "8000=0x"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Cheats::decode(code));
        Cheats cheats;
        EXPECT_FALSE(cheats.add(code));
        EXPECT_TRUE(cheats.empty());
    }
}

TEST(Cheats, SameCheatInAnyFormIsOnOnceAndComesOffByEither) {
    Cheats cheats;
    EXPECT_TRUE(cheats.add("SXIOPO"));
    EXPECT_TRUE(cheats.add("91D9=AD"));
    EXPECT_TRUE(cheats.add("91D9=AD?CE"));  // a compare makes it another cheat
    ASSERT_EQ(cheats.list().size(), 2u);
    EXPECT_FALSE(cheats.remove("91D9=AE"));
    EXPECT_TRUE(cheats.remove("sxiopo"));
    ASSERT_EQ(cheats.list().size(), 1u);
    EXPECT_EQ(cheats.list()[0].code, "91D9=AD?CE");
}

// ---- On a machine ----

TEST(CheatsOnTheMachine, ReadsAnswerTheCheatsAndCompareCodesOnlyOnAMatch) {
    struct Case {
        std::vector<std::string> codes;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {{}, {0x11, 0x22, 0x33, 0x11, 0x44}},
        // Only the address cheated: $8000 shows the same ROM byte unchanged.
        {{"C000=99"}, {0x99, 0x22, 0x33, 0x11, 0x44}},
        {{"OPAGAE"}, {0x99, 0x22, 0x33, 0x11, 0x44}},  // O 9, P 1, A, G 4, A, E 8: $C000=$99
        // An instruction's operand, fetched with its opcode.
        {{"C004=55"}, {0x11, 0x22, 0x33, 0x11, 0x55}},
        // Compare codes: $C001 holds $22 (applies), $C002 holds $33, not $00.
        {{"YYEGPAZZ", "YYEGZAAA"}, {0x11, 0x77, 0x33, 0x11, 0x44}},
        {{"C001=77?22", "C002=77?00"}, {0x11, 0x77, 0x33, 0x11, 0x44}},
        // Two cheats on one address: the last whose compare matches.
        {{"C000=01", "C000=02?11", "C000=03?99"}, {0x02, 0x22, 0x33, 0x11, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes.empty() ? "none" : c.codes[0]);
        Machine machine(romPath("cheat_target"));
        for (const std::string& code : c.codes) ASSERT_TRUE(machine.addCheat(code)) << code;
        EXPECT_EQ(copied(machine), c.bytes);
        // The debugger's way through the instructions reads the same.
        machine.debugger.addBreakpoint(0x0100);
        EXPECT_EQ(copied(machine), c.bytes);
        // So does the faithful machine, which reads the same cheats.
        Machine faithful(romPath("cheat_target"));
        faithful.chooseModel(MachineModel::FAITHFUL);
        for (const std::string& code : c.codes) ASSERT_TRUE(faithful.addCheat(code)) << code;
        EXPECT_EQ(copied(faithful), c.bytes);
    }
}

TEST(CheatsOnTheMachine, OnThroughResetAndPowerOffWhenTakenOffOrAnotherCartridgeGoesIn) {
    Machine machine(romPath("cheat_target"));
    ASSERT_TRUE(machine.addCheat("C000=99"));
    EXPECT_EQ(machine.bus.peek(0xC000), 0x99);
    EXPECT_EQ(machine.cart->read(0xC000), 0x11);  // the cartridge's image is untouched
    machine.reset();
    machine.fullReset();
    EXPECT_EQ(copied(machine)[0], 0x99);

    EXPECT_FALSE(machine.removeCheat("C000=98"));
    EXPECT_TRUE(machine.removeCheat("OPAGAE"));
    EXPECT_EQ(copied(machine)[0], 0x11);

    ASSERT_TRUE(machine.addCheat("C000=99"));
    ASSERT_TRUE(machine.addCheat("C001=98"));
    machine.removeCheats();
    EXPECT_TRUE(machine.cheats().empty());
    EXPECT_EQ(copied(machine)[0], 0x11);

    ASSERT_TRUE(machine.addCheat("C000=99"));
    Cart other(romPath("cheat_target"));
    machine.insertCart(&other);
    EXPECT_TRUE(machine.cheats().empty());
    EXPECT_EQ(machine.bus.peek(0xC000), 0x11);
}

// A state names its game by the image's fingerprint, which cheats leave as
// it is: a state saved with cheats on loads without them and back.
TEST(CheatsOnTheMachine, StatesMoveBetweenMachinesWithAndWithoutCheats) {
    Machine plain(romPath("cheat_target"));
    Machine cheated(romPath("cheat_target"));
    ASSERT_TRUE(cheated.addCheat("C000=99"));
    EXPECT_EQ(cheated.cart->imageHash(), plain.cart->imageHash());
    ASSERT_TRUE(cheated.runFrames(1));
    std::vector<uint8_t> state;
    cheated.saveState(state);
    ASSERT_EQ(plain.loadState(state), StateLoad::LOADED);
    EXPECT_EQ(plain.bus.peek(0x00), 0x99);  // what the cheat had made, as it stood
    EXPECT_EQ(copied(plain)[0], 0x11);      // and no cheat now
    plain.saveState(state);
    ASSERT_EQ(cheated.loadState(state), StateLoad::LOADED);
    EXPECT_EQ(copied(cheated)[0], 0x99);
}
