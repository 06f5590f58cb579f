// The machine's sound on its way to the window's audio device.
#pragma once

#include <cstdint>
#include <vector>

#include "apu.h"
#include "desktop/audio_rate_control.h"
#include "window.h"

// The machine's sound on its way to the window's audio device: opening the
// device, the sample rate that keeps the device's queue level, the volume,
// and emptying the queue whenever the emulator goes silent.
class SoundOutput {
public:
    // The device asked for: 48000 samples a second, signed 16-bit, mono,
    // taken from the queue in blocks of this many samples (about 11 ms).
    static constexpr int FREQUENCY = static_cast<int>(ApuOutput::DEFAULT_SAMPLE_RATE);
    static constexpr int CHANNELS = 1;
    static constexpr int DEVICE_SAMPLES = 512;
    // Sound plays at speeds from MIN_SPEED to MAX_SPEED, its pitch following
    // the speed; at other speeds the emulator is silent.
    static constexpr double MIN_SPEED = 0.5;
    static constexpr double MAX_SPEED = 2.0;
    static constexpr int MAX_VOLUME = 100;

    SoundOutput(Window& window, APU& apu) : window(window), apu(apu) {}

    // Opens the window's audio device; false when there is none.
    bool open();
    bool hasDevice() const { return window.hasAudioDevice(); }
    // True when a game running at this speed is heard: a device is open,
    // the sound is on and the speed lies in the band that sounds.
    bool audibleAt(double speed) const {
        return hasDevice() && on && speed >= MIN_SPEED && speed <= MAX_SPEED;
    }

    // Before a frame runs: while `playing`, the audio unit makes samples for
    // it at the rate that keeps the device's queue level (the first frame
    // of sound queues silence up to that level first); otherwise it makes
    // none and the queue is emptied, so that nothing stale plays later.
    void startFrame(bool playing, double speed);
    // After the frame: its samples, at the volume, go to the device.
    void finishFrame(const std::vector<int16_t>& samples);
    // Every silent state: the audio unit runs on without making samples.
    void stop();

    // The samples handed to the device after the last frame.
    const std::vector<int16_t>& lastQueued() const { return deviceSamples; }

    bool on = true;
    int volume = MAX_VOLUME;

private:
    Window& window;
    APU& apu;
    // True from the first frame of sound to the next silent state.
    bool flowing = false;
    AudioRateControl rateControl;
    // The samples handed to the device, at the volume (reused every frame).
    std::vector<int16_t> deviceSamples;
};
