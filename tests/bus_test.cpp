#include "bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apu.h"
#include "controller.h"
#include "ppu.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A bus with a PPU and both ports, and no cartridge unless a test connects one.
struct BusFixture : ::testing::Test {
    Bus bus;
    PPU ppu;
    Controller pad1{STANDARD};
    Controller pad2{DISCONNECTED};

    BusFixture() {
        bus.connectPPU(&ppu);
        bus.connectController1(&pad1);
        bus.connectController2(&pad2);
    }
};

}  // namespace

TEST_F(BusFixture, RamIsMirroredFourTimes) {
    bus.write(0x0001, 0x5A);
    for (uint16_t addr : {0x0001, 0x0801, 0x1001, 0x1801}) EXPECT_EQ(bus.read(addr), 0x5A) << addr;
    bus.write(0x1FFF, 0x77);
    EXPECT_EQ(bus.read(0x07FF), 0x77);
    bus.clearMem();
    EXPECT_EQ(bus.read(0x0001), 0);
}

TEST_F(BusFixture, UnmappedAndWriteOnlyAddressesReadZero) {
    for (uint16_t addr : {0x2000, 0x2001, 0x2003, 0x2005, 0x2006, 0x4000, 0x4015, 0x4018, 0x401F, 0x4020,
                          0x6000, 0x8000, 0xFFFF})
        EXPECT_EQ(bus.read(addr), 0) << std::hex << addr;
}

TEST_F(BusFixture, PpuRegistersAreMirroredEveryEightBytes) {
    // $3FFB is OAMADDR and $3FFC OAMDATA, eight bytes apart all the way up.
    bus.write(0x3FFB, 0x10);
    bus.write(0x3FFC, 0xAB);
    bus.write(0x2003, 0x10);
    EXPECT_EQ(bus.read(0x2004), 0xAB);
    EXPECT_EQ(bus.read(0x3FFC), 0xAB);
    EXPECT_EQ(ppu.OAMADDRread(), 0x10);
}

TEST_F(BusFixture, StatusMirrorAtTopOfRangeBehavesLikePpuStatus) {
    for (int dot = 0; dot < 241 * 341; dot++) ppu.step(1);  // line 241 begins: vertical blank
    bus.write(0x2005, 0x11);                                // first of a scroll pair
    EXPECT_EQ(bus.read(0x3FFA), 0x80);
    EXPECT_EQ(bus.read(0x3FFA), 0x00);  // the read cleared it
    bus.write(0x2005, 0x22);            // and restarted the pair
    EXPECT_EQ(ppu.SCRLget().x, 0x22);
}

TEST_F(BusFixture, OamDmaCopiesAPageStartingAtOamAddress) {
    for (int i = 0; i < 256; i++)
        bus.write(static_cast<uint16_t>(0x0200 + i), static_cast<uint8_t>(i ^ 0x55));
    bus.write(0x2003, 0x10);
    bus.write(0x4014, 0x02);
    EXPECT_EQ(ppu.getOAM().raw[0x10], 0x00 ^ 0x55);  // from $0200
    EXPECT_EQ(ppu.getOAM().raw[0x00], 0xF0 ^ 0x55);  // from $02F0, wrapped
    EXPECT_EQ(ppu.getOAM().raw[0x0F], 0xFF ^ 0x55);
    EXPECT_EQ(ppu.OAMADDRread(), 0x10);
}

TEST_F(BusFixture, OamDmaFromMirroredRam) {
    bus.write(0x0305, 0x99);
    bus.write(0x2003, 0x00);
    bus.write(0x4014, 0x0B);  // $0B00 mirrors $0300
    EXPECT_EQ(ppu.getOAM().raw[0x05], 0x99);
}

TEST_F(BusFixture, OamDmaWithoutPpuDoesNothing) {
    bus.disconnectPPU();
    bus.write(0x4014, 0x02);  // must not crash
    EXPECT_EQ(bus.read(0x2002), 0);
}

TEST_F(BusFixture, ControllerPortsReadTheirOwnPad) {
    pad1.setState(0x01);  // A held
    bus.write(0x4016, 1);
    bus.write(0x4016, 0);
    EXPECT_EQ(bus.read(0x4016), 1);
    EXPECT_EQ(bus.read(0x4016), 0);
    // Port 2 is disconnected: reads 0, writes change nothing.
    bus.write(0x4017, 1);
    EXPECT_EQ(bus.read(0x4017), 0);
    EXPECT_EQ(bus.read(0x4016), 0);  // port 1 went on with its sequence
    bus.disconnectController1();
    EXPECT_EQ(bus.read(0x4016), 0);
    bus.write(0x4016, 1);
}

TEST_F(BusFixture, TheStrobeAt4016ReachesBothPorts) {
    Controller player2(STANDARD);
    bus.connectController2(&player2);
    pad1.setState(0x01);     // A
    player2.setState(0x82);  // B and right
    bus.write(0x4016, 1);
    bus.write(0x4016, 0);
    uint8_t bits1 = 0;
    uint8_t bits2 = 0;
    for (int i = 0; i < 8; i++) {
        bits1 |= static_cast<uint8_t>(bus.read(0x4016) << i);
        bits2 |= static_cast<uint8_t>(bus.read(0x4017) << i);
    }
    EXPECT_EQ(bits1, 0x01);
    EXPECT_EQ(bits2, 0x82);
    // A write to $4017 reaches port 2 alone.
    bus.write(0x4017, 1);
    EXPECT_EQ(bus.read(0x4017), 0);  // B is not A: port 2 restarted at A
    EXPECT_EQ(bus.read(0x4016), 1);  // port 1 past its eighth button
}

// $4000-$4013 and $4015 are the audio unit's; a $4015 read is its status.
TEST_F(BusFixture, AudioRegistersReachTheApu) {
    APU apu;
    bus.connectAPU(&apu);
    EXPECT_EQ(bus.read(0x4015), 0);
    bus.write(0x4015, 0x0F);
    bus.write(0x4003, 0x08);  // pulse 1 length
    bus.write(0x400F, 0x08);  // noise length
    EXPECT_EQ(bus.read(0x4015), 0x09);
    bus.write(0x4013, 0x01);  // a 17-byte DMC sample
    bus.write(0x4015, 0x1F);
    EXPECT_EQ(bus.read(0x4015), 0x19);
    bus.write(0x4015, 0x00);
    EXPECT_EQ(bus.read(0x4015), 0);
    bus.disconnectAPU();
    bus.write(0x4015, 0x0F);  // without an APU nothing answers
    EXPECT_EQ(bus.read(0x4015), 0);
}

// A $4017 write reaches controller port 2 and the audio unit's frame sequencer.
TEST_F(BusFixture, FrameCounterWriteAlsoReachesPort2) {
    APU apu;
    bus.connectAPU(&apu);
    Controller pad{STANDARD};
    bus.connectController2(&pad);
    pad.setState(0x01);       // A held
    bus.write(0x4017, 0x41);  // strobe on, frame interrupt inhibited
    bus.write(0x4017, 0x40);  // strobe off: the buttons are latched
    EXPECT_EQ(bus.read(0x4017), 1);
    apu.step(30000);  // past the point where the frame interrupt flag would be set
    EXPECT_EQ(bus.read(0x4015), 0);
    bus.write(0x4017, 0x00);
    apu.step(30000);
    EXPECT_EQ(bus.read(0x4015), APU::STATUS_FRAME_INTERRUPT);
}

TEST_F(BusFixture, CartridgeSpaceGoesToTheCartridge) {
    Cart cart(romPath("reset_vector"));
    ASSERT_FALSE(cart.blank);
    bus.connectCart(&cart);
    EXPECT_EQ(bus.read(0x8000), 0xA5);
    EXPECT_EQ(bus.read(0xC001), 0x5A);
    EXPECT_EQ(bus.read(0xFFFC), 0x23);
    EXPECT_EQ(bus.read(0xFFFD), 0xC1);
    EXPECT_EQ(bus.read(0x6000), 0);
    bus.write(0x8000, 0x00);  // ROM ignores writes
    EXPECT_EQ(bus.read(0x8000), 0xA5);
}

TEST_F(BusFixture, BlankCartridgeReadsZero) {
    Cart blank("");
    bus.connectCart(&blank);
    for (uint16_t addr : {0x4020, 0x8000, 0xC000, 0xFFFC}) EXPECT_EQ(bus.read(addr), 0);
    bus.write(0x8000, 1);
    EXPECT_EQ(bus.read(0x8000), 0);
}

// Every byte of $4020-$FFFF reads as the cartridge answers it, for a
// two-bank image whose bytes all differ from their neighbours; and the bus
// follows the cartridge that is connected now.
TEST_F(BusFixture, CartridgeSpaceReadsExactlyWhatTheCartridgeHolds) {
    std::vector<uint8_t> image = inesImage(2, 1);
    for (size_t i = 0; i < 2 * Cart::PRG_BANK_SIZE; i++)
        image[Cart::HEADER_SIZE + i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3 + (i >> 14));
    const std::string path = writeTempFile("bus_two_banks.nes", image);
    Cart cart(path);
    std::remove(path.c_str());
    ASSERT_EQ(cart.loadStatus, Cart::LOAD_SUCCESS);
    Cart blank;

    bus.connectCart(&cart);
    for (uint32_t addr = Bus::CART_START; addr <= 0xFFFF; addr++)
        ASSERT_EQ(bus.read(static_cast<uint16_t>(addr)), cart.read(static_cast<uint16_t>(addr))) << addr;
    EXPECT_EQ(bus.read(0x8000), image[Cart::HEADER_SIZE]);
    EXPECT_EQ(bus.read(0xC000), image[Cart::HEADER_SIZE + Cart::PRG_BANK_SIZE]);

    bus.connectCart(&blank);
    EXPECT_EQ(bus.read(0xC000), 0);
    bus.connectCart(&cart);
    EXPECT_EQ(bus.read(0xFFFF), image[Cart::HEADER_SIZE + 2 * Cart::PRG_BANK_SIZE - 1]);
    bus.disconnectCart();
    EXPECT_EQ(bus.read(0x8000), 0);
    EXPECT_EQ(bus.read(0xFFFF), 0);
}

TEST_F(BusFixture, ClockHandsThreeDotsPerCpuCycle) {
    bus.clock(12);
    EXPECT_EQ(ppu.getDot(), 3);
    bus.clock(24);
    EXPECT_EQ(ppu.getDot(), 9);
    Bus alone;
    EXPECT_FALSE(alone.clock(12));
}

TEST(BusWithoutDevices, ReadsZeroAndDropsWrites) {
    Bus bus;
    for (uint16_t addr : {0x2002, 0x2004, 0x2007, 0x4016, 0x4017, 0x8000}) EXPECT_EQ(bus.read(addr), 0);
    for (uint16_t addr : {0x2000, 0x2007, 0x4014, 0x4016, 0x4017, 0x8000}) bus.write(addr, 0xFF);
    EXPECT_EQ(bus.read(0x0000), 0);
}

// peek answers what a read would answer and changes nothing: after each
// peek, the read of the same address still answers as if it were the first
// look. The machine is caught where every read side effect shows: the
// vertical blank flag set, the data port's buffer full, the frame interrupt
// flag set, the pads strobed. The second round sees what the first round's
// reads did.
TEST(BusPeek, AnswersAsAReadWouldAndChangesNothing) {
    std::vector<uint8_t> image = inesImage(1, 1, 0x02);  // the battery bit gives RAM at $6000
    image[Cart::HEADER_SIZE] = 0x5A;                     // $8000
    Cart cart(writeTempFile("bus_peek.nes", image));
    Machine machine;
    machine.insertCart(&cart);
    machine.controller1 = Controller(STANDARD);
    machine.controller2 = Controller(STANDARD);
    Bus& bus = machine.bus;

    bus.write(0x0123, 0x45);
    bus.write(0x6000, 0x67);
    bus.write(0x2006, 0x20);
    bus.write(0x2006, 0x00);
    bus.write(0x2007, 0x89);
    bus.write(0x2007, 0x8A);
    bus.write(0x2006, 0x20);
    bus.write(0x2006, 0x00);
    bus.read(0x2007);  // the buffer holds $89, the address is $2001
    bus.write(0x2003, 0x10);
    bus.write(0x2004, 0xAB);
    bus.write(0x2003, 0x10);
    machine.controller1.setState(0x01);  // A
    machine.controller2.setState(0x02);  // B
    bus.write(0x4016, 1);
    bus.write(0x4016, 0);
    machine.apu.step(30000);  // past the power-on sequence's frame interrupt
    while (machine.ppu.getScanline() < PPU::VBLANK_LINE) machine.ppu.step(PPU::DOTS_PER_LINE);

    struct Case {
        uint16_t address;
        uint8_t rounds[2];
    };
    const Case cases[] = {
        {0x0123, {0x45, 0x45}}, {0x0923, {0x45, 0x45}},  // a mirror of work RAM
        {0x3FFA, {0x80, 0x00}},  // PPUSTATUS's last mirror: the read ends the vertical blank flag
        {0x2002, {0x00, 0x00}}, {0x2004, {0xAB, 0xAB}},
        {0x2007, {0x89, 0x8A}},  // the buffer, refilled from $2001 by the read
        {0x2000, {0x00, 0x00}},  // write-only
        {0x4015, {0x40, 0x00}},  // the read clears the frame interrupt flag
        {0x4016, {0x01, 0x00}},  // pad 1: A, then B
        {0x4017, {0x00, 0x01}},  // pad 2: A, then B
        {0x4000, {0x00, 0x00}}, {0x6000, {0x67, 0x67}},
        {0x8000, {0x5A, 0x5A}},
    };
    for (int round = 0; round < 2; round++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " $" << std::hex << c.address);
            EXPECT_EQ(bus.peek(c.address), c.rounds[round]);
            EXPECT_EQ(bus.peek(c.address), c.rounds[round]);
            EXPECT_EQ(bus.read(c.address), c.rounds[round]);
        }
    }
}
// peek answers what a read would, and leaves no trace: a read after it
// answers as the read of a machine that was never peeked at, and so does
// the read after that. Two machines run the same program to the start of
// a vertical blank (the status has its flag, the audio unit its frame
// interrupt) with a pad strobed; then one peeks twice before it reads.
TEST(BusPeek, AnswersAsAReadWithoutItsSideEffects) {
    const uint16_t addresses[] = {0x0000, 0x0011, 0x07FF, 0x1801, 0x2000, 0x2001, 0x2002, 0x2003,
                                  0x2004, 0x2005, 0x2006, 0x2007, 0x3FFA, 0x3FFF, 0x4000, 0x4015,
                                  0x4016, 0x4017, 0x4018, 0x5000, 0x6000, 0x8000, 0xC123, 0xFFFF};
    for (const uint16_t addr : addresses) {
        SCOPED_TRACE(addr);
        Machine peeked(romPath("e2e_pad"));
        Machine plain(romPath("e2e_pad"));
        for (Machine* machine : {&peeked, &plain}) {
            machine->ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK);
            ASSERT_TRUE(machine->runFrames(3));
            machine->controller1.setState(0x05);  // A and SELECT
            machine->bus.write(0x4016, 1);
            machine->bus.write(0x4016, 0);
        }
        const uint8_t first = peeked.bus.peek(addr);
        EXPECT_EQ(peeked.bus.peek(addr), first);
        EXPECT_EQ(first, plain.bus.read(addr));
        EXPECT_EQ(peeked.bus.read(addr), first);
        EXPECT_EQ(peeked.bus.read(addr), plain.bus.read(addr));
    }
}

// The registers that a read changes, one by one.
TEST_F(BusFixture, PeekLeavesTheDeviceRegistersAlone) {
    for (int dot = 0; dot < 241 * 341; dot++) ppu.step(1);  // vertical blank
    EXPECT_EQ(bus.peek(0x2002), 0x80);
    EXPECT_EQ(bus.peek(0x2002), 0x80);
    EXPECT_TRUE(ppu.STATisInVBlank());

    // The data port answers its buffer (or a palette entry) and stays put.
    bus.write(0x2006, 0x3F);
    bus.write(0x2006, 0x01);
    bus.write(0x2007, 0x2A);  // palette entry 1; the address moves on to $3F02
    bus.write(0x2006, 0x3F);
    bus.write(0x2006, 0x01);
    EXPECT_EQ(bus.peek(0x2007), 0x2A);
    EXPECT_EQ(bus.peek(0x2007), 0x2A);
    EXPECT_EQ(ppu.ADDRget().value, 0x3F01);

    pad1.setState(0x02);  // B
    bus.write(0x4016, 1);
    bus.write(0x4016, 0);
    EXPECT_EQ(bus.peek(0x4016), 0);  // A
    EXPECT_EQ(bus.peek(0x4016), 0);
    EXPECT_EQ(bus.read(0x4016), 0);
    EXPECT_EQ(bus.peek(0x4016), 1);  // B, next
    EXPECT_EQ(bus.read(0x4016), 1);
}
