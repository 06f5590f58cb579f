#include "apu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bus.h"
#include "cart.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uint8_t FIVE_STEP = APU::FRAME_FIVE_STEP;
constexpr uint8_t INHIBIT = APU::FRAME_INHIBIT;

// The console's length counter loads, by index.
constexpr int LENGTHS[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                             12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

// An APU with its own count of the CPU cycles it has been stepped.
struct Timed {
    APU apu;
    int64_t time = 0;

    void write(uint16_t addr, uint8_t val) { apu.writeRegister(addr, val); }
    void advanceTo(int64_t t) {
        apu.step(static_cast<int>(t - time));
        time = t;
    }
    uint8_t status() { return apu.readStatus(); }
    // A write of five-step mode clocks the quarter- and half-frame units as
    // the new sequence begins, 3 or 4 cycles after the write: one clock of
    // each per write and wait.
    void clockHalfFrames(int count) {
        for (int i = 0; i < count; i++) {
            write(APU::FRAME_COUNTER, FIVE_STEP);
            advanceTo(time + APU::FRAME_RESTART_DELAY + 1);
        }
    }
    uint8_t output(APU::Channel channel) { return apu.channelOutput(channel); }
    // The highest output from now up to and including `t`, read after every cycle.
    int maxOutputUntil(APU::Channel channel, int64_t t) {
        int highest = 0;
        while (time < t) {
            advanceTo(time + 1);
            highest = std::max(highest, static_cast<int>(output(channel)));
        }
        return highest;
    }
    // Cycles between two rising edges of a channel's output.
    int64_t period(APU::Channel channel) {
        int64_t edges[2] = {};
        int found = 0;
        uint8_t last = output(channel);
        for (int64_t limit = time + 200000; time < limit && found < 2;) {
            advanceTo(time + 1);
            const uint8_t now = output(channel);
            if (now > last && last == 0) edges[found++] = time;
            last = now;
        }
        return found == 2 ? edges[1] - edges[0] : -1;
    }
    // The times at which a channel's output changes, until `t`.
    std::vector<int64_t> changesUntil(APU::Channel channel, int64_t t) {
        std::vector<int64_t> changes;
        uint8_t last = output(channel);
        while (time < t) {
            advanceTo(time + 1);
            const uint8_t now = output(channel);
            if (now != last) changes.push_back(time);
            last = now;
        }
        return changes;
    }
};

// Pulse 1 at timer period `period` with duty 3, whose first step is high:
// until time passes, its output is its volume.
void startPulse(APU& apu, uint8_t control, int period = 0x100, uint8_t sweep = 0) {
    apu.writeRegister(APU::STATUS, 0x01);
    apu.writeRegister(APU::PULSE1_CONTROL, static_cast<uint8_t>(0xC0 | control));
    apu.writeRegister(APU::PULSE1_SWEEP, sweep);
    apu.writeRegister(APU::PULSE1_TIMER_LOW, static_cast<uint8_t>(period & 0xFF));
    apu.writeRegister(APU::PULSE1_TIMER_HIGH, static_cast<uint8_t>(0x08 | period >> 8));  // length 254
}

// The triangle at timer period `period`, its length counter loaded, and
// its linear counter loaded by one quarter-frame clock.
void startTriangle(Timed& t, uint8_t control, int period) {
    t.write(APU::STATUS, 0x04);
    t.write(APU::TRIANGLE_CONTROL, control);
    t.write(APU::TRIANGLE_TIMER_LOW, static_cast<uint8_t>(period));
    t.write(APU::TRIANGLE_TIMER_HIGH, 0x08);  // length 254, linear reload flag
    t.clockHalfFrames(1);
}

// A cartridge whose one program bank (at $8000 and again at $C000) is filled by the caller.
struct SampleMemory {
    std::vector<uint8_t> image = inesImage(1, 1);
    Bus bus;
    std::unique_ptr<Cart> cart;

    uint8_t& at(uint16_t addr) { return image[Cart::HEADER_SIZE + (addr & 0x3FFF)]; }
    void load(APU& apu, const std::string& name) {
        const std::string path = writeTempFile(name, image);
        cart = std::make_unique<Cart>(path);
        std::remove(path.c_str());
        bus.connectCart(cart.get());
        apu.connectBus(&bus);
    }
};

}  // namespace

// ---- Length counters ----

TEST(ApuLength, EveryIndexLoadsTheTableValueOnEveryChannel) {
    struct Channel {
        const char* name;
        uint8_t enable;
        uint16_t control;
        uint16_t lengthRegister;
    };
    const Channel channels[] = {
        {"pulse 1", 0x01, APU::PULSE1_CONTROL, APU::PULSE1_TIMER_HIGH},
        {"pulse 2", 0x02, APU::PULSE2_CONTROL, APU::PULSE2_TIMER_HIGH},
        {"triangle", 0x04, APU::TRIANGLE_CONTROL, APU::TRIANGLE_TIMER_HIGH},
        {"noise", 0x08, APU::NOISE_CONTROL, APU::NOISE_LENGTH},
    };
    for (const Channel& channel : channels) {
        for (int index = 0; index < 32; index++) {
            SCOPED_TRACE(std::string(channel.name) + " index " + std::to_string(index));
            Timed t;
            t.write(APU::STATUS, channel.enable);
            t.write(channel.control, 0x00);  // not halted
            t.write(channel.lengthRegister, static_cast<uint8_t>(index << 3));
            int clocks = 0;
            while ((t.status() & channel.enable) && clocks < 300) {
                t.clockHalfFrames(1);
                clocks++;
            }
            EXPECT_EQ(clocks, LENGTHS[index]);
        }
    }
}

TEST(ApuLength, HaltKeepsTheCountAndDisablingClearsIt) {
    Timed t;
    t.write(APU::STATUS, 0x01);
    t.write(APU::PULSE1_CONTROL, 0x20);     // halted
    t.write(APU::PULSE1_TIMER_HIGH, 0x18);  // index 3: 2
    t.clockHalfFrames(10);
    EXPECT_EQ(t.status() & 0x01, 0x01);

    t.write(APU::STATUS, 0x00);
    EXPECT_EQ(t.status() & 0x01, 0x00);
    t.write(APU::PULSE1_TIMER_HIGH, 0x08);  // ignored while disabled
    EXPECT_EQ(t.status() & 0x01, 0x00);
    t.write(APU::STATUS, 0x01);  // enabling alone loads nothing
    EXPECT_EQ(t.status() & 0x01, 0x00);
    t.write(APU::PULSE1_TIMER_HIGH, 0x08);
    EXPECT_EQ(t.status() & 0x01, 0x01);
}

// The unit takes a written value in one cycle after the write, behind that
// cycle's frame-sequencer clock. A $4017 write at cycle 100 starts a
// sequence at 104, whose first half-frame clock comes 14913 cycles later.
constexpr int64_t FIRST_HALF_FRAME = 104 + 14913;

// A pulse's length counter at 1 (2 loaded, then the clock of a five-step
// write) meets that clock with its halt bit changed on one of the two
// cycles before it.
TEST(ApuLength, AHaltWrittenOnTheCycleBeforeAClockTakesEffectAfterIt) {
    struct Case {
        const char* name;
        uint8_t before;  // $4000 up to the change: halted ($30) or not ($10)
        uint8_t written;
        int64_t writeCycle;
        bool clocked;
    };
    const Case cases[] = {
        {"halted two cycles before", 0x10, 0x30, FIRST_HALF_FRAME - 2, false},
        {"halted on the cycle before", 0x10, 0x30, FIRST_HALF_FRAME - 1, true},
        {"let go two cycles before", 0x30, 0x10, FIRST_HALF_FRAME - 2, true},
        {"let go on the cycle before", 0x30, 0x10, FIRST_HALF_FRAME - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.write(APU::STATUS, 0x01);
        t.write(APU::PULSE1_CONTROL, 0x10);
        t.write(APU::PULSE1_TIMER_HIGH, 0x18);  // index 3: 2
        t.advanceTo(100);
        t.write(APU::FRAME_COUNTER, FIVE_STEP | INHIBIT);
        t.advanceTo(110);
        EXPECT_EQ(t.status() & 0x01, 0x01);
        t.write(APU::PULSE1_CONTROL, c.before);
        t.advanceTo(c.writeCycle);
        t.write(APU::PULSE1_CONTROL, c.written);
        t.advanceTo(FIRST_HALF_FRAME);
        EXPECT_EQ(t.status() & 0x01, c.clocked ? 0x00 : 0x01);
    }
}

// A length load that lands on the cycle of a half-frame clock is dropped
// while the counter counts (the clock wins); at 0 the clock has nothing to
// do, and the load goes through unclocked.
TEST(ApuLength, ALoadOnTheCycleOfAClockIsDroppedWhileTheCounterCounts) {
    struct Case {
        const char* name;
        bool counting;  // 6 loaded before, or nothing
        int64_t writeCycle;
        int remaining;  // half-frame clocks until the count reaches 0
    };
    const Case cases[] = {
        {"landing before the clock: loaded, then clocked", true, FIRST_HALF_FRAME - 2, 1},
        {"landing on the clock: dropped", true, FIRST_HALF_FRAME - 1, 5},
        {"landing after the clock: loaded", true, FIRST_HALF_FRAME, 2},
        {"landing on the clock at 0: loaded", false, FIRST_HALF_FRAME - 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.write(APU::STATUS, 0x01);
        if (c.counting) t.write(APU::PULSE1_TIMER_HIGH, 0x38);  // index 7: 6
        t.advanceTo(100);
        t.write(APU::FRAME_COUNTER, INHIBIT);
        t.advanceTo(c.writeCycle);
        t.write(APU::PULSE1_TIMER_HIGH, 0x18);  // index 3: 2
        t.advanceTo(FIRST_HALF_FRAME + 1);
        int remaining = 0;
        while ((t.status() & 0x01) && remaining < 300) {
            t.clockHalfFrames(1);
            remaining++;
        }
        EXPECT_EQ(remaining, c.remaining);
    }
}

// ---- Envelope ----

// A pulse of 18 cycles a step, whose envelope is the highest output over
// one turn of its duty sequence (no frame-sequencer clock comes meanwhile).
constexpr int ENVELOPE_PULSE_PERIOD = 8;
int envelopeVolume(Timed& t) {
    return t.maxOutputUntil(APU::PULSE1, t.time + 8 * 2 * (ENVELOPE_PULSE_PERIOD + 1));
}

TEST(ApuEnvelope, DecaysByItsPeriodAndLoops) {
    struct Case {
        uint8_t control;  // --LC VVVV
        int clocks;
        int volume;
    };
    const Case cases[] = {
        {0x00, 0, 0},   {0x00, 1, 15}, {0x00, 2, 14},  {0x00, 15, 1},  {0x00, 16, 0},
        {0x00, 17, 0},  {0x20, 16, 0}, {0x20, 17, 15}, {0x20, 18, 14}, {0x03, 1, 15},
        {0x03, 4, 15},  {0x03, 5, 14}, {0x03, 60, 1},  {0x03, 61, 0},  {0x0F, 16, 15},
        {0x0F, 17, 14}, {0x19, 0, 9},  {0x19, 20, 9},  {0x30, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("control " + std::to_string(c.control) + " after " + std::to_string(c.clocks));
        Timed t;
        startPulse(t.apu, c.control, ENVELOPE_PULSE_PERIOD);
        t.clockHalfFrames(c.clocks);
        EXPECT_EQ(envelopeVolume(t), c.volume);
    }
}

TEST(ApuEnvelope, RestartsAtFifteenAfterALengthWrite) {
    Timed t;
    startPulse(t.apu, 0x00, ENVELOPE_PULSE_PERIOD);
    t.clockHalfFrames(6);
    EXPECT_EQ(envelopeVolume(t), 10);
    t.write(APU::PULSE1_TIMER_HIGH, 0x08);
    t.clockHalfFrames(1);
    EXPECT_EQ(envelopeVolume(t), 15);
}

// ---- Sweep ----

// The channel is silent while its period is below 8 or the sweep's target
// is beyond $7FF, whether or not the sweep is enabled.
TEST(ApuSweep, MutesShortPeriodsAndTargetsOutOfRange) {
    struct Case {
        int period;
        uint8_t sweep;  // EPPP NSSS
        bool audible;
    };
    const Case cases[] = {
        {7, 0x00, false},     {8, 0x00, true},     {0x3FF, 0x00, true},
        {0x400, 0x00, false}, {0x400, 0x01, true}, {0x7FF, 0x07, false},
        {0x7FF, 0x0F, true},  {0x400, 0x08, true}, {0x600, 0x81, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("period " + std::to_string(c.period) + " sweep " + std::to_string(c.sweep));
        APU apu;
        startPulse(apu, 0x3F, c.period, c.sweep);  // constant volume 15, halted
        EXPECT_EQ(apu.channelOutput(APU::PULSE1), c.audible ? 15 : 0);
        // Pulse 2 follows the same rule.
        apu.writeRegister(APU::STATUS, 0x02);
        apu.writeRegister(APU::PULSE2_CONTROL, 0xFF);
        apu.writeRegister(APU::PULSE2_SWEEP, c.sweep);
        apu.writeRegister(APU::PULSE2_TIMER_LOW, static_cast<uint8_t>(c.period & 0xFF));
        apu.writeRegister(APU::PULSE2_TIMER_HIGH, static_cast<uint8_t>(0x08 | c.period >> 8));
        EXPECT_EQ(apu.channelOutput(APU::PULSE2), c.audible ? 15 : 0);
    }
}

// One half-frame clock moves the period to the target: pulse 1 subtracts
// one more than pulse 2 when negating. Seen in the tone's period, 16 x (t + 1).
TEST(ApuSweep, UpdatesThePeriodWithEachChannelsNegateRule) {
    struct Case {
        bool pulse2;
        uint8_t sweep;
        int period;
        int updated;
    };
    const Case cases[] = {
        {false, 0x81, 0x100, 0x180}, {true, 0x81, 0x100, 0x180},  {false, 0x89, 0x100, 0x07F},
        {true, 0x89, 0x100, 0x080},  {false, 0x8A, 0x0F0, 0x0B3}, {true, 0x8A, 0x0F0, 0x0B4},
        {false, 0x80, 0x100, 0x100}, {false, 0x01, 0x100, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pulse2 ? "pulse 2" : "pulse 1") + " sweep " + std::to_string(c.sweep));
        Timed t;
        const uint16_t base = c.pulse2 ? APU::PULSE2_CONTROL : APU::PULSE1_CONTROL;
        const APU::Channel channel = c.pulse2 ? APU::PULSE2 : APU::PULSE1;
        t.write(APU::STATUS, 0x03);
        t.write(base, 0xBF);  // duty 2, halted, constant volume 15
        t.write(static_cast<uint16_t>(base + 1), c.sweep);
        t.write(static_cast<uint16_t>(base + 2), static_cast<uint8_t>(c.period & 0xFF));
        t.write(static_cast<uint16_t>(base + 3), static_cast<uint8_t>(0x08 | c.period >> 8));
        EXPECT_EQ(t.period(channel), 16 * (c.period + 1));
        t.write(APU::FRAME_COUNTER, FIVE_STEP);  // one half-frame clock
        EXPECT_EQ(t.period(channel), 16 * (c.updated + 1));
    }
}

// ---- Triangle ----

TEST(ApuTriangle, StepsOnlyWhileBothCountersRun) {
    struct Case {
        const char* name;
        uint8_t control;  // CRRR RRRR
        bool enabled;
        int period;
        int quarterClocks;
        bool steps;
    };
    const Case cases[] = {
        {"linear counter not yet loaded", 0x03, true, 2, 0, false},
        {"linear counter loaded", 0x03, true, 2, 1, true},
        {"two decrements left", 0x03, true, 2, 3, true},
        {"linear counter ran out", 0x03, true, 2, 4, false},
        {"control keeps reloading", 0x83, true, 2, 10, true},
        {"reload value 0", 0x00, true, 2, 1, false},
        {"length counter 0", 0x83, false, 2, 1, false},
        {"period 1 is held", 0x83, true, 1, 1, false},
        {"period 0 is held", 0x83, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.write(APU::STATUS, c.enabled ? 0x04 : 0x00);
        t.write(APU::TRIANGLE_CONTROL, c.control);
        t.write(APU::TRIANGLE_TIMER_LOW, static_cast<uint8_t>(c.period));
        t.write(APU::TRIANGLE_TIMER_HIGH, 0x08);  // length 254, linear reload flag
        t.clockHalfFrames(c.quarterClocks);
        EXPECT_EQ(!t.changesUntil(APU::TRIANGLE, 200).empty(), c.steps);
    }
}

TEST(ApuTriangle, SilencedItHoldsItsStep) {
    Timed t;
    startTriangle(t, 0xFF, 2);
    // Three cycles a step: at cycle 20 the sequence is inside its falling half.
    t.advanceTo(20);
    const uint8_t held = t.output(APU::TRIANGLE);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 15);
    t.write(APU::STATUS, 0x00);
    EXPECT_TRUE(t.changesUntil(APU::TRIANGLE, 500).empty());
    EXPECT_EQ(t.output(APU::TRIANGLE), held);
}

TEST(ApuTriangle, PlaysTheThirtyTwoStepSequence) {
    Timed t;
    startTriangle(t, 0xFF, 9);  // ten cycles a step
    std::vector<int> levels;
    for (int i = 0; i < 64; i++) {
        t.advanceTo(t.time + 10);
        levels.push_back(t.output(APU::TRIANGLE));
    }
    // Wherever it started, it runs down to 0 and up to 15 by ones, each end twice.
    const int start = static_cast<int>(std::find(levels.begin(), levels.end(), 15) - levels.begin());
    ASSERT_LT(start + 33, 64);
    const int sequence[32] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1,  0,
                              0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int first = levels[start + 1] == 15 ? start + 1 : start;
    for (int i = 0; i < 32; i++) EXPECT_EQ(levels[first + i], sequence[i]) << "step " << i;
}

// ---- Noise ----

TEST(ApuNoise, TimerPeriodsByIndex) {
    const int periods[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
    for (int index = 0; index < 16; index++) {
        SCOPED_TRACE("index " + std::to_string(index));
        Timed t;
        t.write(APU::STATUS, 0x08);
        t.write(APU::NOISE_CONTROL, 0x3F);  // halted, constant volume 15
        t.write(APU::NOISE_PERIOD, static_cast<uint8_t>(index));
        t.write(APU::NOISE_LENGTH, 0x08);
        // The output changes only on shifts; the first 32 shifts from power-on
        // give changes 1, 12 and 2 shifts apart, so the gaps' divisor is the period.
        const std::vector<int64_t> changes = t.changesUntil(APU::NOISE, 34LL * periods[index]);
        ASSERT_GE(changes.size(), 4u);
        int64_t divisor = 0;
        for (size_t i = 1; i < changes.size(); i++) divisor = std::gcd(divisor, changes[i] - changes[i - 1]);
        EXPECT_EQ(divisor, periods[index]);
    }
}

// The shift register starts at 1; its output bit is bit 0, and a 1 there
// silences the channel. The first 40 bits in each mode, from the feedback
// rule (bit 0 XOR bit 1, or bit 6 in the short mode), and the sequences'
// lengths: 32767 shifts, and 93 in the short mode.
TEST(ApuNoise, FeedbackGivesBothSequences) {
    const std::string first40[2] = {"0000000000000010000000000000110000000000",
                                    "0000000000000010000000010000010010000000"};
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode ? "short mode" : "long mode");
        Timed t;
        t.write(APU::STATUS, 0x08);
        t.write(APU::NOISE_CONTROL, 0x3F);
        t.write(APU::NOISE_PERIOD, mode ? 0x80 : 0x00);  // 4 cycles a shift
        t.write(APU::NOISE_LENGTH, 0x08);
        // One reading per shift, at a fixed phase between shifts.
        std::string bits;
        for (int i = 0; i < 32767 + 200; i++) {
            t.advanceTo(t.time + 4);
            bits += t.output(APU::NOISE) ? '0' : '1';
        }
        // The first reading comes after the first or the second shift.
        EXPECT_TRUE(bits.compare(0, 40, first40[mode]) == 0 || bits.compare(0, 39, first40[mode], 1, 39) == 0)
            << bits.substr(0, 40);
        const size_t length = mode ? 93 : 32767;
        EXPECT_EQ(bits.substr(0, 200), bits.substr(length, 200));
        if (mode) {
            EXPECT_NE(bits.substr(0, 100), bits.substr(31, 100));
        }
    }
}

// A silent channel goes on with its sequence: when it sounds again it is
// where a channel that sounded all along would be.
TEST(ApuSilence, ChannelsKeepTheirSequenceWhileSilent) {
    struct Case {
        const char* name;
        APU::Channel channel;
        uint8_t enable;
        uint16_t control;
        uint8_t silent;  // control value: volume 0
        uint8_t loud;    // control value: volume 15
        uint16_t period;
        uint8_t periodValue;
        uint16_t length;
    };
    const Case cases[] = {
        {"noise", APU::NOISE, 0x08, APU::NOISE_CONTROL, 0x30, 0x3F, APU::NOISE_PERIOD, 0x02,
         APU::NOISE_LENGTH},
        {"short noise", APU::NOISE, 0x08, APU::NOISE_CONTROL, 0x30, 0x3F, APU::NOISE_PERIOD, 0x83,
         APU::NOISE_LENGTH},
        {"pulse", APU::PULSE1, 0x01, APU::PULSE1_CONTROL, 0x70, 0x7F, APU::PULSE1_TIMER_LOW, 0x13,
         APU::PULSE1_TIMER_HIGH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed loud;
        Timed quiet;
        for (Timed* t : {&loud, &quiet}) {
            t->write(APU::STATUS, c.enable);
            t->write(c.control, t == &loud ? c.loud : c.silent);
            t->write(c.period, c.periodValue);
            t->write(c.length, 0x08);
        }
        loud.advanceTo(12345);
        quiet.advanceTo(12345);
        EXPECT_EQ(quiet.output(c.channel), 0);
        quiet.write(c.control, c.loud);
        for (int i = 0; i < 500; i++) {
            loud.advanceTo(loud.time + 7);
            quiet.advanceTo(quiet.time + 7);
            ASSERT_EQ(quiet.output(c.channel), loud.output(c.channel)) << "cycle " << quiet.time;
        }
    }
}

// ---- DMC ----

// Each bit of a sample byte, lowest first, adds 2 to the level (up to 127)
// or subtracts 2 (down to 0); a step that would leave the range is skipped.
TEST(ApuDmc, LevelStepsByTwoWithinItsRange) {
    struct Case {
        uint8_t level;
        uint8_t byte;
        int levels[8];
    };
    const Case cases[] = {
        {0, 0xFF, {2, 4, 6, 8, 10, 12, 14, 16}},
        {120, 0xFF, {122, 124, 126, 126, 126, 126, 126, 126}},
        {125, 0x01, {127, 125, 123, 121, 119, 117, 115, 113}},
        {5, 0x00, {3, 1, 1, 1, 1, 1, 1, 1}},
        {64, 0xA5, {66, 64, 66, 64, 62, 64, 62, 64}},
        {2, 0x02, {0, 2, 0, 0, 0, 0, 0, 0}},
        {127, 0x00, {125, 123, 121, 119, 117, 115, 113, 111}},
    };
    SampleMemory memory;
    for (size_t i = 0; i < std::size(cases); i++)
        memory.at(static_cast<uint16_t>(0xC000 + i * 64)) = cases[i].byte;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Timed t;
        memory.load(t.apu, "apu_dmc_levels.nes");
        t.write(APU::DMC_LEVEL, c.level);
        t.write(APU::DMC_CONTROL, 0x0F);  // 54 cycles a bit
        t.write(APU::DMC_ADDRESS, static_cast<uint8_t>(i));
        t.write(APU::DMC_LENGTH, 0);  // one byte
        t.write(APU::STATUS, 0x10);
        // One reading per bit; the byte starts once the output unit's current
        // eight silent bits are over.
        std::vector<int> readings;
        for (int bit = 0; bit < 40; bit++) {
            t.advanceTo(t.time + 54);
            readings.push_back(t.output(APU::DMC));
        }
        size_t first = 0;
        while (first < readings.size() && readings[first] == c.level) first++;
        ASSERT_LE(first + 8, readings.size());
        for (int bit = 0; bit < 8; bit++) EXPECT_EQ(readings[first + bit], c.levels[bit]) << "bit " << bit;
        EXPECT_EQ(readings.back(), c.levels[7]);  // then it holds
    }
}

// A sample at $FFC0 of 65 bytes reads on from $8000 after $FFFF.
TEST(ApuDmc, AddressWrapsFromTheTopToProgramMemory) {
    SampleMemory memory;
    for (int addr = 0xFFC0; addr <= 0xFFFF; addr++) memory.at(static_cast<uint16_t>(addr)) = 0x00;
    memory.at(0x8000) = 0xFF;
    Timed t;
    memory.load(t.apu, "apu_dmc_wrap.nes");
    t.write(APU::DMC_LEVEL, 100);
    t.write(APU::DMC_CONTROL, 0x0F);
    t.write(APU::DMC_ADDRESS, 0xFF);  // $FFC0
    t.write(APU::DMC_LENGTH, 4);      // 65 bytes
    t.write(APU::STATUS, 0x10);
    EXPECT_EQ(t.apu.readStatus() & APU::STATUS_DMC_ACTIVE, APU::STATUS_DMC_ACTIVE);
    // 64 zero bytes take the level to 0; the 65th byte, from $8000, raises it by 16.
    t.advanceTo(70 * 8 * 54);
    EXPECT_EQ(t.output(APU::DMC), 16);
    EXPECT_EQ(t.apu.readStatus() & APU::STATUS_DMC_ACTIVE, 0);
}

TEST(ApuDmc, LoopRestartsAndTheInterruptFlagFollowsItsRules) {
    SampleMemory memory;
    memory.at(0xC000) = 0x55;
    Timed t;
    memory.load(t.apu, "apu_dmc_flags.nes");
    t.write(APU::FRAME_COUNTER, INHIBIT);  // no frame interrupt flag in the way

    // Looping: bytes keep remaining and no flag is raised.
    t.write(APU::DMC_CONTROL, 0xCF);  // interrupt enabled, loop
    t.write(APU::DMC_LENGTH, 1);      // 17 bytes
    t.write(APU::STATUS, 0x10);
    t.advanceTo(20000);
    EXPECT_EQ(t.apu.readStatus(), APU::STATUS_DMC_ACTIVE);

    // Not looping: the last byte's fetch raises the flag; reading $4015 keeps it.
    t.write(APU::DMC_CONTROL, 0x8F);
    t.advanceTo(40000);
    EXPECT_EQ(t.apu.readStatus(), APU::STATUS_DMC_INTERRUPT);
    EXPECT_EQ(t.apu.readStatus(), APU::STATUS_DMC_INTERRUPT);
    // A $4015 write clears it (and, with D set, restarts the sample).
    t.write(APU::STATUS, 0x10);
    EXPECT_EQ(t.apu.readStatus() & APU::STATUS_DMC_INTERRUPT, 0);
    t.advanceTo(60000);
    EXPECT_EQ(t.apu.readStatus(), APU::STATUS_DMC_INTERRUPT);
    // So does clearing the interrupt enable.
    t.write(APU::DMC_CONTROL, 0x0F);
    EXPECT_EQ(t.apu.readStatus(), 0);
    // With D clear, the sample stops: no bytes remain.
    t.write(APU::DMC_CONTROL, 0x4F);
    t.write(APU::STATUS, 0x10);
    EXPECT_EQ(t.apu.readStatus(), APU::STATUS_DMC_ACTIVE);
    t.write(APU::STATUS, 0x00);
    EXPECT_EQ(t.apu.readStatus(), 0);
}

TEST(ApuDmc, WithoutABusItReadsZeros) {
    Timed t;
    t.write(APU::DMC_LEVEL, 40);
    t.write(APU::DMC_CONTROL, 0x0F);
    t.write(APU::STATUS, 0x10);
    t.advanceTo(4 * 8 * 54);
    EXPECT_EQ(t.output(APU::DMC), 24);
}

// ---- $4015 ----

TEST(ApuStatus, ReportsCountersAndFlagsAndClearsOnlyTheFrameFlag) {
    Timed t;
    EXPECT_EQ(t.status(), 0);
    t.write(APU::STATUS, 0x0F);
    t.write(APU::PULSE1_TIMER_HIGH, 0x08);
    t.write(APU::NOISE_LENGTH, 0x08);
    EXPECT_EQ(t.status(), 0x09);
    t.write(APU::PULSE2_TIMER_HIGH, 0x08);
    t.write(APU::TRIANGLE_TIMER_HIGH, 0x08);
    EXPECT_EQ(t.status(), 0x0F);
    t.write(APU::STATUS, 0x05);  // pulse 2 and noise off
    EXPECT_EQ(t.status(), 0x05);

    t.advanceTo(29829);  // past the power-on sequence's frame interrupt
    EXPECT_EQ(t.status(), 0x05 | APU::STATUS_FRAME_INTERRUPT);
    EXPECT_EQ(t.status(), 0x05);  // bit 5 never reads 1
}

// A read sees everything due up to its own cycle of the instruction: the
// power-on sequence's frame interrupt flag comes at cycle 29822.
TEST(ApuStatus, AReadLandsOnItsCycleOfTheInstruction) {
    struct Case {
        int64_t instructionStart;
        int accessCycle;
        bool flag;
    };
    const Case cases[] = {
        {29819, 2, false}, {29819, 3, true}, {29818, 3, false}, {29818, 4, true}, {29822, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.instructionStart) + " + " + std::to_string(c.accessCycle));
        Timed t;
        t.advanceTo(c.instructionStart);
        EXPECT_EQ(t.apu.readStatus(c.accessCycle) == APU::STATUS_FRAME_INTERRUPT, c.flag);
    }
}

TEST(ApuStatus, ResetSilencesAndPowerOnClearsEverything) {
    SampleMemory memory;
    Timed t;
    memory.load(t.apu, "apu_reset.nes");
    t.write(APU::FRAME_COUNTER, FIVE_STEP);
    t.write(APU::STATUS, 0x1F);
    t.write(APU::PULSE1_CONTROL, 0x3F);
    t.write(APU::PULSE1_TIMER_HIGH, 0x08);
    t.write(APU::NOISE_CONTROL, 0x3F);
    t.write(APU::NOISE_LENGTH, 0x08);
    t.write(APU::DMC_LEVEL, 50);
    t.write(APU::DMC_CONTROL, 0xCF);
    t.write(APU::STATUS, 0x1F);
    EXPECT_EQ(t.status(), 0x19);

    t.apu.reset();
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(t.output(APU::PULSE1), 0);
    EXPECT_EQ(t.output(APU::NOISE), 0);
    EXPECT_EQ(t.output(APU::DMC), 50);  // the level stays
    // The sequencer goes on in five-step mode: no frame interrupt.
    t.advanceTo(100000);
    EXPECT_EQ(t.status(), 0);

    t.apu.powerOn();
    EXPECT_EQ(t.output(APU::DMC), 0);
    EXPECT_EQ(t.output(APU::TRIANGLE), 15);
    // Four-step mode again.
    t.advanceTo(100000 + 29821);
    EXPECT_EQ(t.status(), 0);
    t.advanceTo(100000 + 29822);
    EXPECT_EQ(t.status(), APU::STATUS_FRAME_INTERRUPT);
}

// At power the sequencer runs as if $00 had been written to $4017 nine
// cycles before the first instruction, and a reset writes the last value
// again nine cycles before the next one. The write restarts the sequence 3
// cycles later, 4 when the unit's cycles fall the other way (at power they
// begin with the first instruction); the four-step sequence sets the frame
// interrupt flag 29828 cycles after it starts: 29822 or 29823 cycles after
// the first instruction.
TEST(ApuPowerAndReset, TheFrameCounterIsWrittenNineCyclesBeforeTheFirstInstruction) {
    struct Case {
        const char* name;
        bool reset;  // else power on
        uint8_t lastWritten;
        int64_t at;
        int64_t flag;  // cycles after `at` until the flag shows; 0: never
    };
    const Case cases[] = {
        {"power on at an even cycle", false, 0x00, 100000, 29822},
        {"power on at an odd cycle", false, 0x00, 100001, 29822},
        {"power on after five-step mode", false, FIVE_STEP, 100000, 29822},
        {"reset at an even cycle", true, 0x00, 100000, 29822},
        {"reset at an odd cycle", true, 0x00, 100001, 29823},
        {"reset keeps the inhibit", true, INHIBIT, 100000, 0},
        {"reset keeps five-step mode", true, FIVE_STEP, 100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.write(APU::FRAME_COUNTER, c.lastWritten);
        t.advanceTo(c.at);
        if (c.reset)
            t.apu.reset();
        else
            t.apu.powerOn();
        if (c.flag) {
            t.advanceTo(c.at + c.flag - 1);
            EXPECT_EQ(t.status(), 0);
            t.advanceTo(c.at + c.flag);
            EXPECT_EQ(t.status(), APU::STATUS_FRAME_INTERRUPT);
        } else {
            for (int64_t after = 1000; after < 80000; after += 1000) {
                t.advanceTo(c.at + after);
                ASSERT_EQ(t.status(), 0) << after;
            }
        }
    }
}

// A fresh unit is one powered on at cycle 0.
TEST(ApuPowerAndReset, AFreshUnitIsOnePoweredOn) {
    Timed t;
    t.advanceTo(29821);
    EXPECT_EQ(t.status(), 0);
    t.advanceTo(29822);
    EXPECT_EQ(t.status(), APU::STATUS_FRAME_INTERRUPT);
}

// ---- Frame sequencer ----

// A $4017 write restarts the sequence 3 or 4 cycles after it, where one of
// the unit's cycles begins: on even cycles here, the unit having been
// powered on at cycle 0. The start shows in the frame interrupt flag, which
// the four-step sequence sets from 29828 cycles after it.
TEST(ApuFrameSequencer, RestartsThreeOrFourCyclesAfterTheWrite) {
    struct Case {
        int64_t instructionStart;
        int accessCycle;
        int64_t start;
    };
    const Case cases[] = {
        {100, 0, 104}, {101, 0, 104}, {102, 0, 106}, {100, 3, 106}, {101, 3, 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.instructionStart) + " + " + std::to_string(c.accessCycle));
        Timed t;
        t.advanceTo(c.instructionStart);
        t.apu.writeRegister(APU::FRAME_COUNTER, 0x00, c.accessCycle);
        t.advanceTo(c.start + 29827);
        EXPECT_EQ(t.status(), 0);
        t.advanceTo(c.start + 29828);
        EXPECT_EQ(t.status(), APU::STATUS_FRAME_INTERRUPT);
    }
}

// The four-step sequence sets the flag on three cycles in a row, the last
// of them the next sequence's first: a read on the first clears it, and it
// is set again twice.
TEST(ApuFrameSequencer, FourStepModeSetsTheFlagOnThreeCyclesInARow) {
    Timed t;
    t.advanceTo(100);
    t.write(APU::FRAME_COUNTER, 0x00);
    const int64_t start = 104;
    struct Read {
        int64_t cycle;
        bool flag;
    };
    const Read reads[] = {
        {29827, false}, {29828, true},          {29829, true},         {29830, true},
        {29831, false}, {29830 + 29827, false}, {29830 + 29828, true},
    };
    for (const Read& r : reads) {
        t.advanceTo(start + r.cycle);
        EXPECT_EQ(t.status() == APU::STATUS_FRAME_INTERRUPT, r.flag) << r.cycle;
    }
}

// Until the restart the running sequence goes on in its own mode: the
// power-on sequence's first quarter-frame clock, at cycle 7451, still comes
// when a write of five-step mode restarts the sequence (with a clock of its
// own) one cycle after it, and not when the restart comes first. Seen in a
// decaying envelope: 15 after one clock, 14 after two.
TEST(ApuFrameSequencer, TheOldSequenceRunsUntilTheRestart) {
    struct Case {
        int64_t writeCycle;
        int64_t restart;
        int volume;
    };
    const Case cases[] = {{7447, 7450, 15}, {7449, 7452, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE("restart at " + std::to_string(c.restart));
        Timed t;
        startPulse(t.apu, 0x00, ENVELOPE_PULSE_PERIOD);
        t.advanceTo(c.writeCycle);
        t.write(APU::FRAME_COUNTER, FIVE_STEP);
        t.advanceTo(7460);
        EXPECT_EQ(envelopeVolume(t), c.volume);
    }
}

// Quarter-frame clocks seen in a pulse's envelope (period 0: one step down
// per clock) in the sequence that a $4017 write at cycle 100 starts at
// cycle 104. Around each time, the highest output over the 145 cycles
// before it and the 145 from it on.
TEST(ApuFrameSequencer, QuarterFrameClocksInBothModes) {
    struct Event {
        int64_t cycle;
        int before;
        int after;
    };
    struct Mode {
        uint8_t value;
        std::vector<Event> events;
    };
    const Mode modes[] = {
        {0x00,
         {{7457, 0, 15},
          {14913, 15, 14},
          {22371, 14, 13},
          {29829, 13, 12},
          {29830 + 7457, 12, 11},
          {29830 + 14913, 11, 10}}},
        {FIVE_STEP,
         {{7457, 15, 14},
          {14913, 14, 13},
          {22371, 13, 12},
          {29829, 12, 12},
          {37281, 12, 11},
          {37282 + 7457, 11, 10}}},
    };
    const int64_t start = 104;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.value ? "five-step" : "four-step");
        Timed t;
        t.advanceTo(100);
        t.write(APU::STATUS, 0x01);
        t.write(APU::PULSE1_CONTROL, 0xC0);  // duty 3, decaying envelope of period 0
        t.write(APU::PULSE1_TIMER_LOW, 8);   // 18 cycles a step
        t.write(APU::PULSE1_TIMER_HIGH, 0x08);
        t.write(APU::FRAME_COUNTER, mode.value);
        for (const Event& e : mode.events) {
            SCOPED_TRACE(e.cycle);
            const int64_t at = start + e.cycle;
            t.advanceTo(at - 146);
            EXPECT_EQ(t.maxOutputUntil(APU::PULSE1, at - 1), e.before);
            EXPECT_EQ(t.maxOutputUntil(APU::PULSE1, at + 144), e.after);
        }
    }
}

// Half-frame clocks seen in a length counter of 2, and the frame interrupt
// flag, in the sequence that a $4017 write at cycle 100 starts at cycle 104.
TEST(ApuFrameSequencer, HalfFrameClocksAndTheInterruptFlag) {
    struct Case {
        uint8_t value;
        int64_t lengthEnds;  // cycle after the start at which the count reaches 0
        int64_t interrupt;   // first cycle with the flag set, or 0 for never
    };
    const Case cases[] = {
        {0x00, 29829, 29828},
        {INHIBIT, 29829, 0},
        {FIVE_STEP, 14913, 0},
        {FIVE_STEP | INHIBIT, 14913, 0},
    };
    const int64_t start = 104;
    for (const Case& c : cases) {
        SCOPED_TRACE("$4017 = " + std::to_string(c.value));
        Timed t;
        t.advanceTo(100);
        t.write(APU::STATUS, 0x02);
        t.write(APU::PULSE2_TIMER_HIGH, 0x18);  // index 3: 2
        t.write(APU::FRAME_COUNTER, c.value);
        t.advanceTo(start + c.lengthEnds - 1);
        EXPECT_EQ(t.status() & 0x02, 0x02);
        t.advanceTo(start + c.lengthEnds);
        EXPECT_EQ(t.status() & 0x02, 0x00);

        Timed flag;
        flag.advanceTo(100);
        flag.write(APU::FRAME_COUNTER, c.value);
        if (c.interrupt) {
            flag.advanceTo(start + c.interrupt - 1);
            EXPECT_EQ(flag.status(), 0);
            flag.advanceTo(start + c.interrupt);
            EXPECT_EQ(flag.status(), APU::STATUS_FRAME_INTERRUPT);
            EXPECT_EQ(flag.status(), 0);  // the read cleared it
        } else {
            for (int64_t at = 1000; at < 130000; at += 1000) {
                flag.advanceTo(100 + at);
                ASSERT_EQ(flag.status(), 0) << at;
            }
        }
    }
}

TEST(ApuFrameSequencer, SettingTheInhibitClearsAPendingFlag) {
    APU apu;
    apu.step(30000);
    apu.writeRegister(APU::FRAME_COUNTER, INHIBIT);
    EXPECT_EQ(apu.readStatus(), 0);
}

// ---- Mixer and samples ----

TEST(ApuMixer, LevelsFollowTheConsolesFormulas) {
    EXPECT_EQ(APU::pulseMix(0), 0.0f);
    EXPECT_NEAR(APU::pulseMix(1), 95.88 / (8128.0 + 100.0), 1e-6);
    EXPECT_NEAR(APU::pulseMix(15), 0.149377, 1e-5);
    EXPECT_NEAR(APU::pulseMix(30), 0.258483, 1e-5);
    EXPECT_EQ(APU::tndMix(0, 0, 0), 0.0f);
    EXPECT_NEAR(APU::tndMix(15, 0, 0), 0.246412, 1e-5);
    EXPECT_NEAR(APU::tndMix(0, 15, 0), 0.174431, 1e-5);
    EXPECT_NEAR(APU::tndMix(0, 0, 127), 0.574264, 1e-5);
    EXPECT_NEAR(APU::tndMix(15, 15, 127), 0.741516, 1e-5);
}

TEST(ApuSamples, OneFramesWorthAtTheOutputRate) {
    APU apu;
    EXPECT_EQ(apu.sampleRate(), 48000.0);
    size_t total = 0;
    for (int frame = 0; frame < 10; frame++) {
        apu.step(29781);
        const std::vector<int16_t>& samples = apu.getAudioBuffer();
        EXPECT_NEAR(static_cast<double>(samples.size()), 29781 * 48000.0 / 1789773.0, 1.0);
        for (int16_t s : samples) ASSERT_EQ(s, 0);  // silence
        total += samples.size();
    }
    // No sample lost or made twice between frames.
    EXPECT_NEAR(static_cast<double>(total), 297810 * 48000.0 / 1789773.0, 1.0);

    // One second at a fractional rate, taken frame by frame.
    apu.setSampleRate(22050.5);
    total = 0;
    for (int frame = 0; frame < 60; frame++) {
        apu.step(frame < 59 ? 29830 : 1789773 - 59 * 29830);
        total += apu.getAudioBuffer().size();
    }
    EXPECT_NEAR(static_cast<double>(total), 22050.5, 1.0);
}

// The buffer is reused: after the first frames nothing is allocated again.
TEST(ApuSamples, BuffersAreReusedFromFrameToFrame) {
    APU apu;
    apu.writeRegister(APU::STATUS, 0x01);
    apu.writeRegister(APU::PULSE1_CONTROL, 0xBF);
    apu.writeRegister(APU::PULSE1_TIMER_LOW, 111);
    apu.writeRegister(APU::PULSE1_TIMER_HIGH, 0x08);
    std::vector<const int16_t*> buffers;
    for (int frame = 0; frame < 100; frame++) {
        apu.step(29781);
        const int16_t* data = apu.getAudioBuffer().data();
        if (std::find(buffers.begin(), buffers.end(), data) == buffers.end()) buffers.push_back(data);
    }
    EXPECT_LE(buffers.size(), 2u);
}

TEST(ApuSamples, UntakenSamplesAreKeptForAQuarterSecondAtMost) {
    APU apu;
    apu.step(1789773);  // one second without taking any
    EXPECT_LE(apu.getAudioBuffer().size(), 48000u / 4 + ApuOutput::CHUNK_SAMPLES + 1);
    apu.step(29781);
    EXPECT_NEAR(static_cast<double>(apu.getAudioBuffer().size()), 798.7, 1.0);
}

TEST(ApuSamples, OutputCanBeTurnedOffWhileTheUnitsRun) {
    APU apu;
    apu.setSampleOutput(false);
    EXPECT_FALSE(apu.sampleOutput());
    apu.step(29829);
    EXPECT_TRUE(apu.getAudioBuffer().empty());
    EXPECT_EQ(apu.readStatus(), APU::STATUS_FRAME_INTERRUPT);
    apu.setSampleOutput(true);
    apu.step(29781);
    EXPECT_NEAR(static_cast<double>(apu.getAudioBuffer().size()), 798.7, 1.0);
}

TEST(ApuSamples, RatesOutsideTheRangeAreBroughtIntoIt) {
    APU apu;
    apu.setSampleRate(std::nan(""));
    EXPECT_EQ(apu.sampleRate(), 48000.0);
    apu.setSampleRate(0.0);
    EXPECT_EQ(apu.sampleRate(), ApuOutput::MIN_SAMPLE_RATE);
    apu.setSampleRate(-5.0);
    EXPECT_EQ(apu.sampleRate(), ApuOutput::MIN_SAMPLE_RATE);
    apu.setSampleRate(1e12);
    EXPECT_EQ(apu.sampleRate(), ApuOutput::MAX_SAMPLE_RATE);
    apu.step(29781);
    EXPECT_NEAR(static_cast<double>(apu.getAudioBuffer().size()), 29781 * 1e6 / 1789773.0, 1.0);
}

// Whatever is written, wherever the DMC's sample lies and however long it
// is, the unit keeps running and its output stays in range.
TEST(ApuRobustness, SurvivesAnyRegisterWrites) {
    SampleMemory memory;
    for (int addr = 0x8000; addr <= 0xBFFF; addr++)
        memory.at(static_cast<uint16_t>(addr)) = static_cast<uint8_t>(addr * 37);
    APU apu;
    memory.load(apu, "apu_any_writes.nes");
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int i = 0; i < 20000; i++) {
        const uint16_t addr = static_cast<uint16_t>(0x4000 + next() % 0x18);
        apu.writeRegister(addr, static_cast<uint8_t>(next()));
        apu.step(static_cast<int>(next() % 300));
        if (i % 500 == 0) {
            apu.readStatus();
            apu.getAudioBuffer();
        }
        ASSERT_LE(apu.channelOutput(APU::DMC), 127);
        ASSERT_LE(apu.channelOutput(APU::NOISE), 15);
    }
}
