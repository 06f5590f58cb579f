// The sample rate that keeps the audio device's queue level.
#include "desktop/audio_rate_control.h"

#include <algorithm>

#include "machine/timing.h"

double AudioRateControl::emulatedSampleRate(double deviceRate, double speed, double adjustment) {
    const double samplesPerFrame = deviceRate / (PRESENTED_FRAME_RATE * speed) * (1.0 + adjustment);
    return samplesPerFrame * (timing::CPU_CLOCK_HZ / CONSOLE_FRAME_CYCLES);
}

void AudioRateControl::restart() {
    level = TARGET_MS;
    current = 0.0;
}

double AudioRateControl::update(double queuedMs) {
    level += SMOOTHING * (queuedMs - level);
    // Below the target the frames bring a little more than the device plays.
    current = std::clamp((TARGET_MS - level) / FULL_ADJUSTMENT_MS * MAX_ADJUSTMENT, -MAX_ADJUSTMENT,
                         MAX_ADJUSTMENT);
    return current;
}
