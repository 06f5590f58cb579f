// The sample rate that keeps the audio device's queue level.
#pragma once

#include "machine/timing.h"

// The rate at which the audio unit makes samples while sound plays. The
// window shows 60 x speed frames a second and the device plays its own
// number of samples a second, so each frame must bring the device exactly
// deviceRate / (60 x speed) samples. The audio unit counts its rate in
// emulated time, in which a frame (29780.5 CPU cycles at 1,789,773 Hz)
// lasts 1/60.0988 s: its rate is that many samples per frame times
// 60.0988. The sound is therefore played 0.16% slower (lower) than the
// console plays it, as the pictures are.
//
// No clock is exact: the device's and the computer's drift apart, and the
// queue of the device would slowly fill up or run dry. Once a frame, the
// queue's level goes in (smoothed, since the device takes its samples in
// blocks), and the rate moves by at most half a percent (a pitch change
// below ten cents) to bring the level back to TARGET_MS.
class AudioRateControl {
public:
    static constexpr double CONSOLE_FRAME_CYCLES = timing::FRAME_CPU_CYCLES;
    static constexpr double PRESENTED_FRAME_RATE = 60.0;

    // The level of queued sound the adjustment steers to, in milliseconds.
    static constexpr double TARGET_MS = 55.0;
    // The largest adjustment either way, and the distance from the target
    // (in milliseconds) at which it is reached.
    static constexpr double MAX_ADJUSTMENT = 0.005;
    static constexpr double FULL_ADJUSTMENT_MS = 20.0;
    // Each reading moves the smoothed level by this share of the difference.
    static constexpr double SMOOTHING = 0.05;
    // More than this queued means the device has stopped taking samples
    // (or nearly): what is queued is dropped and the sound starts afresh.
    static constexpr double MAX_QUEUED_MS = 250.0;

    // The audio unit's rate (samples per second of emulated time) that gives
    // the device deviceRate / (60 x speed) x (1 + adjustment) samples per frame.
    static double emulatedSampleRate(double deviceRate, double speed, double adjustment);

    // Sound starts with the queue filled to TARGET_MS.
    void restart();
    // The queue's level after a present; returns the adjustment for the
    // next frame, between -MAX_ADJUSTMENT and MAX_ADJUSTMENT.
    double update(double queuedMs);
    double adjustment() const { return current; }
    double smoothedLevel() const { return level; }

private:
    double level = TARGET_MS;
    double current = 0.0;
};
