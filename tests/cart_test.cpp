/*
 * Loads iNES images, made by hand or assembled, and checks the outcome, the header fields and the
 * bytes that come back from program, cartridge and pattern memory. Nearly all the hand-made ones
 * go through loadImage, which compares loading from memory with loading from a file before it
 * hands the test a cartridge of its own. An image that is refused must leave the blank state that
 * expectBlank describes. The last tests run an assembled program on a whole Machine and judge
 * cartridge RAM by the results the program leaves in work RAM.
 */
#include "cart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "test_support.h"

using namespace testing_support;

namespace {

// The same image handed over in memory loads as its file does: the same
// outcome, the same fingerprint, the same bytes at the reset vector.
void expectBytesLoadAsFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    Cart fromFile(writeTempFile(name, bytes));
    // The name is only a label here, since the bytes come from memory; it must still come back as
    // filename.
    Cart fromBytes(bytes.data(), bytes.size(), name);
    EXPECT_EQ(fromBytes.loadStatus, fromFile.loadStatus);
    EXPECT_EQ(fromBytes.blank, fromFile.blank);
    EXPECT_EQ(fromBytes.imageHash(), fromFile.imageHash());
    EXPECT_EQ(fromBytes.filename, name);
    // Both ends of the first 16 KB slot, the start of the second, and the reset vector. For a
    // refused image both sides read 0, so the comparison holds for bad input too.
    for (uint16_t addr : {0x8000, 0xBFFF, 0xC000, 0xFFFC, 0xFFFD})
        EXPECT_EQ(fromBytes.read(addr), fromFile.read(addr));
    EXPECT_EQ(fromBytes.readChr(0x1FFF), fromFile.readChr(0x1FFF));
}

// Every image of these tests loads from its file and, compared, from memory.
Cart loadImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The comparison works on two cartridges of its own, so the one returned is freshly loaded and
    // its filename is the path of the temporary file, which a test can load again.
    expectBytesLoadAsFile(name, bytes);
    return Cart(writeTempFile(name, bytes));
}

// Blank means that no mapper was created and that reads still answer, with 0, at any of these
// addresses.
void expectBlank(Cart& cart) {
    EXPECT_TRUE(cart.blank);
    EXPECT_FALSE(cart.mapper);
    for (uint16_t addr : {0x0000, 0x6000, 0x8000, 0xC000, 0xFFFC}) EXPECT_EQ(cart.read(addr), 0);
    EXPECT_EQ(cart.readChr(0x0000), 0);
}

}  // namespace

TEST(CartLoad, EmptyNameIsEmpty) {
    Cart cart("");
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_EMPTY);
    // With no header read the version stays 1, whereas a header with flags 7 at zero gives 0, as
    // HeaderFields checks.
    EXPECT_EQ(cart.iNESVersion, 1);
    expectBlank(cart);
}

TEST(CartLoad, DefaultCartridgeIsBlank) {
    Cart cart;
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_EMPTY);
    expectBlank(cart);
}

TEST(CartLoad, MissingFileIsNotFound) {
    Cart cart("/nonexistent/lumavox/game.nes");
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_FILE_NOT_FOUND);
    EXPECT_EQ(cart.filename, "/nonexistent/lumavox/game.nes");
    EXPECT_EQ(cart.iNESVersion, 1);
    expectBlank(cart);
}

TEST(CartLoad, BadInputGivesAnOutcomeNotACrash) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;
    };
    std::vector<uint8_t> badSignature = inesImage(1, 1);
    // Only the fourth signature byte is spoiled; the rest is a valid one-bank image, so nothing
    // else can be the cause of the refusal.
    badSignature[3] = 0x00;
    std::vector<uint8_t> noPrg = inesImage(0, 1);
    std::vector<uint8_t> threePrg = inesImage(3, 1);
    std::vector<uint8_t> random(5000);
    // A fixed formula, so that a failure repeats. The first byte is 7, not 'N', so the signature
    // cannot match.
    for (size_t i = 0; i < random.size(); i++) random[i] = static_cast<uint8_t>(i * 131 + 7);
    // The mapper number is split over two header bytes: the high half of flags 6 holds its low
    // four bits, the high half of flags 7 its high four. So 0x10 in flags 6 is mapper 1, and 0x10
    // in flags 7 is mapper 16.
    const Case cases[] = {
        {"empty_file", {}, Cart::LOAD_INVALID_FORMAT},
        {"three_bytes", {'N', 'E', 'S'}, Cart::LOAD_INVALID_FORMAT},
        {"bad_signature", badSignature, Cart::LOAD_INVALID_FORMAT},
        {"random_bytes", random, Cart::LOAD_INVALID_FORMAT},
        {"no_prg_banks", noPrg, Cart::LOAD_INVALID_FORMAT},
        {"three_prg_banks", threePrg, Cart::LOAD_INVALID_FORMAT},
        {"mapper_1", inesImage(1, 1, 0x10), Cart::LOAD_UNSUPPORTED_MAPPER},
        {"mapper_16", inesImage(1, 1, 0x00, 0x10), Cart::LOAD_UNSUPPORTED_MAPPER},
        // A board we do not run, with a bank count NROM could not hold: the mapper is what the user needs to
        // hear.
        {"mapper_1_many_banks", inesImage(8, 0, 0x10), Cart::LOAD_UNSUPPORTED_MAPPER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cart cart = loadImage(c.name, c.bytes);
        EXPECT_EQ(cart.loadStatus, c.status);
        expectBlank(cart);
    }
}

TEST(CartLoad, DirectoryIsNotAnImage) {
    // Only success is ruled out, because whether opening or reading a directory fails depends on
    // the platform.
    Cart cart(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    EXPECT_NE(cart.loadStatus, Cart::LOAD_SUCCESS);
    expectBlank(cart);
}

TEST(CartLoad, HeaderOnlyFileNamesItsMapperAndLoadsZeros) {
    // A header announcing two banks with no data behind it: the missing bytes are zero.
    std::vector<uint8_t> image = inesImage(2, 1, 0x01);
    // Leaves the 16 header bytes alone. With two banks announced, $FFFF lies in the second one, so
    // both banks are seen to be zero-filled.
    image.resize(16);
    Cart cart = loadImage("header_only", image);
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_FALSE(cart.blank);
    EXPECT_EQ(cart.read(0x8000), 0);
    EXPECT_EQ(cart.read(0xFFFF), 0);
}

TEST(CartLoad, HeaderFields) {
    // Flags 6 of 0x03 is vertical mirroring (bit 0) plus battery (bit 1), with the trainer bit
    // clear. Bits 2 and 3 of flags 7 give the version: 0x08 is 2.
    Cart cart = loadImage("fields", inesImage(2, 1, 0x03, 0x08));
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_EQ(cart.romBankCount, 2);
    EXPECT_EQ(cart.romSize, 32768);
    EXPECT_EQ(cart.chrBankCount, 1);
    EXPECT_EQ(cart.chrSize, 8192);
    EXPECT_EQ(cart.mapperID, 0);
    EXPECT_TRUE(cart.batteryBacked);
    EXPECT_TRUE(cart.verticalMirroring);
    EXPECT_FALSE(cart.hasTrainer);
    EXPECT_EQ(cart.iNESVersion, 2);
    EXPECT_EQ(cart.trainerSize, 0);

    Cart plain = loadImage("plain", inesImage(1, 1));
    EXPECT_EQ(plain.iNESVersion, 0);
}

TEST(CartLoad, MirroringChoice) {
    // Bit 3 (four screens) wins over bit 0 (vertical), which is why 0x09 gives the same answer as
    // 0x08.
    const struct {
        uint8_t flags6;
        MirroringType expected;
    } cases[] = {{0x00, HORIZONTAL}, {0x01, VERTICAL}, {0x08, FOUR_SCREEN}, {0x09, FOUR_SCREEN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags6));
        Cart cart = loadImage("mirroring", inesImage(1, 1, c.flags6));
        EXPECT_EQ(cart.mirroring, c.expected);
    }
}

TEST(CartLoad, TrainerIsSkipped) {
    std::vector<uint8_t> image = inesImage(1, 1, 0x04);
    image[16] = 0x11;        // trainer
    // A trainer sits between header and program, which then starts at byte 528. Were it not
    // skipped, $8000 would read 0x11.
    image[16 + 512] = 0x22;  // first PRG byte
    Cart cart = loadImage("trainer", image);
    EXPECT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_EQ(cart.trainerSize, 512);
    EXPECT_EQ(cart.read(0x8000), 0x22);
}

TEST(Nrom, OneBankIsSeenAtBothSlots) {
    std::vector<uint8_t> image = inesImage(1, 1);
    image[16] = 0xA1;
    // $FFFC is $3FFC into the upper slot and $BFFC is $3FFC into the lower, so the single bank
    // must answer the same byte at both.
    image[16 + 0x3FFC] = 0x34;
    Cart cart = loadImage("one_bank", image);
    EXPECT_EQ(cart.read(0x8000), 0xA1);
    EXPECT_EQ(cart.read(0xC000), 0xA1);
    EXPECT_EQ(cart.read(0xFFFC), 0x34);
    EXPECT_EQ(cart.read(0xBFFC), 0x34);
}

TEST(Nrom, TwoBanks) {
    std::vector<uint8_t> image = inesImage(2, 1);
    image[16] = 0x01;
    image[16 + 16384] = 0x02;
    // Offset 32767 is $FFFF - $8000, the last byte of the second bank.
    image[16 + 32767] = 0x03;
    Cart cart = loadImage("two_banks", image);
    EXPECT_EQ(cart.read(0x8000), 0x01);
    EXPECT_EQ(cart.read(0xC000), 0x02);
    EXPECT_EQ(cart.read(0xFFFF), 0x03);
}

TEST(Nrom, NothingBelowProgramMemoryAndRomIsReadOnly) {
    std::vector<uint8_t> image = inesImage(1, 1);
    image[16] = 0x5A;
    Cart cart = loadImage("readonly", image);
    for (uint16_t addr : {0x4020, 0x5FFF, 0x6000, 0x7FFF}) {
        cart.write(addr, 0x77);
        EXPECT_EQ(cart.read(addr), 0) << addr;
    }
    cart.write(0x8000, 0x77);
    EXPECT_EQ(cart.read(0x8000), 0x5A);
    cart.mapper->writeProtect = false;  // the flag does not open the ROM
    cart.write(0x8000, 0x77);
    EXPECT_EQ(cart.read(0x8000), 0x5A);
}

TEST(Nrom, BatteryBitGivesEightKilobytesOfRam) {
    std::vector<uint8_t> image = inesImage(1, 1, 0x02);
    image[16] = 0x5A;
    Cart cart = loadImage("battery_ram", image);
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    for (uint32_t addr = 0x6000; addr <= 0x7FFF; addr++)
        ASSERT_EQ(cart.read(static_cast<uint16_t>(addr)), 0) << "zero at load: " << addr;

    // Mixing in the high byte makes neighbouring pages differ: $6001 gets 0xC4 and $6101 gets
    // 0xC5. A smaller RAM repeated over the range would not pass.
    for (uint32_t addr = 0x6000; addr <= 0x7FFF; addr++)
        cart.write(static_cast<uint16_t>(addr), static_cast<uint8_t>(addr ^ addr >> 8 ^ 0xA5));
    // Read back only after the whole range is written, so that a write landing on another
    // address's byte shows up.
    for (uint32_t addr = 0x6000; addr <= 0x7FFF; addr++)
        ASSERT_EQ(cart.read(static_cast<uint16_t>(addr)), static_cast<uint8_t>(addr ^ addr >> 8 ^ 0xA5))
            << addr;

    // Only that range: below it nothing answers, above it is ROM.
    cart.write(0x5FFF, 0x44);
    cart.write(0x8000, 0x44);
    EXPECT_EQ(cart.read(0x5FFF), 0);
    EXPECT_EQ(cart.read(0x8000), 0x5A);

    // Nothing is saved: the same image loads again with the RAM zeroed.
    Cart again(cart.filename);
    // $6001 held 0xC4 in the first cartridge, so a 0 here means the RAM is new.
    EXPECT_EQ(again.read(0x6001), 0);
}

TEST(Nrom, PatternRomIsReadOnly) {
    std::vector<uint8_t> image = inesImage(1, 1);
    // Pattern data follows the single 16 KB program bank.
    image[16 + 16384] = 0x3C;
    image[16 + 16384 + 0x1FFF] = 0xC3;
    Cart cart = loadImage("chr_rom", image);
    EXPECT_EQ(cart.readChr(0x0000), 0x3C);
    EXPECT_EQ(cart.readChr(0x1FFF), 0xC3);
    // One past the 8 KB: it reads 0 and does not wrap round to the 0x3C at $0000.
    EXPECT_EQ(cart.readChr(0x2000), 0);
    cart.writeChr(0x0000, 0x99);
    EXPECT_EQ(cart.readChr(0x0000), 0x3C);
}

TEST(Nrom, NoPatternBanksGivesPatternRam) {
    // A pattern bank count of zero asks for RAM, which starts zeroed and, unlike pattern ROM,
    // keeps what is written.
    Cart cart = loadImage("chr_ram", inesImage(1, 0));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_EQ(cart.readChr(0x0010), 0);
    cart.writeChr(0x0010, 0x99);
    cart.writeChr(0x1FFF, 0x42);
    cart.writeChr(0x2000, 0x42);  // beyond pattern memory: dropped
    EXPECT_EQ(cart.readChr(0x0010), 0x99);
    EXPECT_EQ(cart.readChr(0x1FFF), 0x42);
    EXPECT_EQ(cart.readChr(0x2000), 0);
}

TEST(Nrom, TwoPatternBanksLeavePatternMemoryBlank) {
    std::vector<uint8_t> image = inesImage(1, 2);
    image[16 + 16384] = 0x3C;
    Cart cart = loadImage("two_chr", image);
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    EXPECT_EQ(cart.readChr(0x0000), 0);
}

TEST(CartLoad, AssembledRomLoads) {
    Cart cart(romPath("reset_vector"));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    // The vector is stored low byte first: $C123.
    EXPECT_EQ(cart.read(0xFFFC), 0x23);
    EXPECT_EQ(cart.read(0xFFFD), 0xC1);
}

// ---- A program that keeps its state in cartridge RAM (cart_ram.s) ----

namespace {

constexpr uint16_t STARTS = 0x0600;  // the start count the program read back
constexpr uint16_t MISSES = 0x0601;  // bytes that did not read back, two bytes
// The program sets this to 1 when it has finished.
constexpr uint16_t DONE = 0x06FF;
// $6000 is left out because the start count lives there.
constexpr int CART_RAM_BYTES_CHECKED = 0x1FFF;  // $6001-$7FFF

// Runs the program from where the CPU stands until it marks its end.
bool runToTheEnd(Machine& machine) {
    // A 1 left over from an earlier run would end the loop before the program had done anything.
    machine.bus.write(DONE, 0);
    // The limit turns a program that never finishes into a failed assertion instead of a hang.
    for (long i = 0; i < 1000000; i++) {
        if (machine.bus.read(DONE) == 1) return true;
        machine.cpu.clock();
    }
    return false;
}

// Low byte first: 0xFF at $0601 and 0x1F at $0602 make 0x1FFF.
int misses(Machine& machine) { return machine.bus.read(MISSES) | machine.bus.read(MISSES + 1) << 8; }

}  // namespace

TEST(CartRam, ProgramKeepsItsStateThereAcrossResetAndPowerCycle) {
    Machine machine;
    Cart cart(romPath("cart_ram"));
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    ASSERT_TRUE(cart.batteryBacked);
    // The cartridge goes in before the reset, because the CPU takes its start address from the
    // cartridge's reset vector.
    machine.insertCart(&cart);
    machine.fullReset();
    ASSERT_TRUE(runToTheEnd(machine));
    EXPECT_EQ(machine.bus.read(STARTS), 1);
    EXPECT_EQ(misses(machine), 0);

    const struct {
        const char* name;
        void (Machine::*restart)();
    } restarts[] = {
        {"reset", &Machine::reset}, {"powerOn", &Machine::powerOn}, {"fullReset", &Machine::fullReset}};
    // Carried over from one restart to the next, so the cases depend on their order: the counts
    // expected are 2, 3 and 4.
    int starts = 1;
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.name);
        (machine.*r.restart)();
        ASSERT_TRUE(runToTheEnd(machine));
        EXPECT_EQ(machine.bus.read(STARTS), ++starts) << "the count survived";
        EXPECT_EQ(misses(machine), 0);
    }
}

TEST(CartRam, WithoutTheBatteryBitNothingIsKept) {
    std::ifstream in(romPath("cart_ram"), std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A ROM that could not be opened gives an empty vector; stopping here keeps the access to
    // image[6] in range.
    ASSERT_GT(image.size(), Cart::HEADER_SIZE);
    // Clears the battery bit alone; the mirroring and mapper bits of flags 6 stay as assembled.
    image[6] &= static_cast<uint8_t>(~0x02);

    Machine machine;
    Cart cart(writeTempFile("cart_ram_no_battery.nes", image));
    ASSERT_FALSE(cart.batteryBacked);
    machine.insertCart(&cart);
    machine.fullReset();
    // The second start shows that the count does not grow over a reset either.
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(runToTheEnd(machine));
        EXPECT_EQ(machine.bus.read(STARTS), 0) << "$6000 reads 0";
        // Without RAM each checked byte reads 0 and counts as a miss, 8191 in all.
        EXPECT_EQ(misses(machine), CART_RAM_BYTES_CHECKED);
        machine.reset();
    }
}
