// The sample rate that keeps the device's queue level, on a made-up clock:
// a simulated device takes its samples in blocks at its own rate (a little
// off the computer's, or far off), the frame pacer presents the frames, and
// each frame brings the samples the audio unit makes at the rate chosen.

#include "desktop/audio_rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "apu.h"
#include "desktop/frame_pacer.h"
#include "machine/timing.h"

namespace {

constexpr double DEVICE_RATE = 48000.0;
constexpr int DEVICE_BLOCK = 512;

// The samples the audio unit makes in one console frame at this rate.
double samplesPerConsoleFrame(double emulatedRate) {
    return emulatedRate * AudioRateControl::CONSOLE_FRAME_CYCLES / timing::CPU_CLOCK_HZ;
}

// A device that plays DEVICE_RATE x (1 + drift) samples a second of real
// time, taking a block from the queue whenever it starts one; a block that
// finds too little queued is a gap.
struct Device {
    double rate;
    double queued = 0.0;
    double nextBlock = 0.0;
    long gaps = 0;

    void runTo(double now) {
        while (nextBlock <= now) {
            if (queued < DEVICE_BLOCK) {
                gaps++;
                queued = 0.0;
            } else {
                queued -= DEVICE_BLOCK;
            }
            nextBlock += DEVICE_BLOCK * 1000.0 / rate;
        }
    }
    // What the program sees: samples counted at the rate it opened the device with.
    double queuedMs() const { return queued * 1000.0 / DEVICE_RATE; }
};

struct Played {
    double frameRate = 0.0;  // presents a second, after the first ten seconds
    double lowestMs = 1e9;   // queue levels at the presents, after the first ten seconds
    double highestMs = 0.0;
    double largestAdjustment = 0.0;  // at any frame
    double finalAdjustment = 0.0;
    long gaps = 0;  // at any time, the start included
};

// Plays `seconds` of sound at this speed on a device `drift` off.
Played play(double speed, double drift, double seconds = 70.0) {
    std::mt19937 random(777);
    std::uniform_real_distribution<double> work(1.0, 8.0);
    std::uniform_real_distribution<double> oversleep(0.0, 1.0);
    Device device{DEVICE_RATE * (1.0 + drift)};
    FramePacer pacer;
    AudioRateControl control;
    Played run;

    // Sound starts with the queue filled to its level.
    device.queued = AudioRateControl::TARGET_MS * DEVICE_RATE / 1000.0;
    control.restart();
    double now = 0.0;
    double owed = 0.0;  // samples made but not yet whole
    const double settled = 10000.0;
    long presents = 0;
    while (now < seconds * 1000.0) {
        device.runTo(now);
        const double adjustment = control.update(device.queuedMs());
        run.largestAdjustment = std::max(run.largestAdjustment, std::fabs(adjustment));
        owed += samplesPerConsoleFrame(AudioRateControl::emulatedSampleRate(DEVICE_RATE, speed, adjustment));
        const double made = std::floor(owed);
        owed -= made;

        now += work(random);
        device.runTo(now);
        device.queued += made;
        const double wait = pacer.nextWait(now, speed, device.queuedMs());
        if (wait > 0.0) now += wait + oversleep(random);
        device.runTo(now);
        if (now >= settled) {
            presents++;
            run.lowestMs = std::min(run.lowestMs, device.queuedMs());
            run.highestMs = std::max(run.highestMs, device.queuedMs());
        }
    }
    run.frameRate = static_cast<double>(presents) / (now - settled) * 1000.0;
    run.finalAdjustment = control.adjustment();
    run.gaps = device.gaps;
    return run;
}

}  // namespace

TEST(AudioRateControl, EachFrameBringsTheDeviceItsShare) {
    struct Case {
        double speed;
        double adjustment;
        double samples;  // per presented frame
    };
    const Case cases[] = {
        {1.0, 0.0, 800.0},   {2.0, 0.0, 400.0},    {0.5, 0.0, 1600.0},
        {1.0, 0.005, 804.0}, {1.0, -0.005, 796.0}, {1.1, 0.0, 800.0 / 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " adjustment " + std::to_string(c.adjustment));
        const double rate = AudioRateControl::emulatedSampleRate(DEVICE_RATE, c.speed, c.adjustment);
        EXPECT_NEAR(samplesPerConsoleFrame(rate), c.samples, 1e-9);
    }
    // In emulated time: the console's 60.0988 frames a second.
    EXPECT_NEAR(AudioRateControl::emulatedSampleRate(DEVICE_RATE, 1.0, 0.0), 48079.1, 0.1);
}

TEST(AudioRateControl, TheAdjustmentLeansAgainstTheLevelWithinHalfAPercent) {
    struct Case {
        double queuedMs;
        double adjustment;
    };
    const Case cases[] = {
        {AudioRateControl::TARGET_MS, 0.0},
        {AudioRateControl::TARGET_MS - 10.0, 0.0025},
        {AudioRateControl::TARGET_MS + 10.0, -0.0025},
        {AudioRateControl::TARGET_MS - 20.0, 0.005},
        {0.0, 0.005},
        {AudioRateControl::TARGET_MS + 20.0, -0.005},
        {5000.0, -0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.queuedMs));
        AudioRateControl control;
        control.restart();
        // A steady level is taken in over a few dozen frames.
        for (int i = 0; i < 400; i++) control.update(c.queuedMs);
        EXPECT_NEAR(control.adjustment(), c.adjustment, 1e-6);
    }
    // One odd reading (the device just took a block) moves it only a little.
    AudioRateControl control;
    control.restart();
    EXPECT_LT(std::fabs(control.update(AudioRateControl::TARGET_MS - 11.0)), 0.0005);
}

// A device whose clock runs within half a percent of the computer's: the
// frames keep exactly 60 x speed a second and the adjustment alone keeps the
// queue inside its band.
TEST(AudioRateControl, TheQueueStaysLevelOnADeviceThatDrifts) {
    struct Case {
        double speed;
        double drift;
    };
    const Case cases[] = {{1.0, 0.0},   {1.0, 0.003},  {1.0, -0.003},
                          {2.0, 0.002}, {0.5, -0.002}, {1.0, 0.0045}};
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " drift " + std::to_string(c.drift));
        const Played run = play(c.speed, c.drift);
        EXPECT_EQ(run.gaps, 0);
        EXPECT_NEAR(run.frameRate, 60.0 * c.speed, 60.0 * c.speed * 0.001);
        EXPECT_GE(run.lowestMs, FramePacer::AUDIO_LOW_MS);
        EXPECT_LE(run.highestMs, FramePacer::AUDIO_HIGH_MS);
        EXPECT_LE(run.largestAdjustment, AudioRateControl::MAX_ADJUSTMENT);
        // The adjustment has settled on the drift.
        EXPECT_NEAR(run.finalAdjustment, c.drift, 0.001);
    }
}

// A device far off the computer's clock (SDL's disk driver is 2 to 5% off):
// the adjustment stays at its half percent, and the frames follow the sound.
TEST(AudioRateControl, FarOffDevicesSetThePaceWithoutGaps) {
    for (double drift : {0.045, -0.02}) {
        SCOPED_TRACE("drift " + std::to_string(drift));
        const Played run = play(1.0, drift);
        EXPECT_EQ(run.gaps, 0);
        EXPECT_LE(run.largestAdjustment, AudioRateControl::MAX_ADJUSTMENT);
        const double followed = 60.0 * (1.0 + drift) / (1.0 + std::copysign(0.005, drift));
        EXPECT_NEAR(run.frameRate, followed, followed * 0.002);
        // The queue neither runs dry nor grows: one device block beyond the band at most.
        const double blockMs = DEVICE_BLOCK * 1000.0 / DEVICE_RATE;
        EXPECT_GE(run.lowestMs, FramePacer::AUDIO_LOW_MS - blockMs);
        EXPECT_LE(run.highestMs, FramePacer::AUDIO_HIGH_MS + blockMs);
    }
}
