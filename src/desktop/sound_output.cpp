// The machine's sound on its way to the window's audio device.
#include "desktop/sound_output.h"

bool SoundOutput::open() { return window.initAudio(FREQUENCY, AUDIO_S16SYS, CHANNELS, DEVICE_SAMPLES); }

void SoundOutput::startFrame(bool playing, double speed) {
    if (!playing) {
        stop();
        return;
    }
    // A device that has stopped taking samples would hold every frame back.
    if (flowing && window.queuedAudioMs() > AudioRateControl::MAX_QUEUED_MS) flowing = false;
    if (!flowing) {
        // The queue starts at its level, with silence, so that it has
        // something left to play whenever a frame comes a little late.
        window.clearAudioQueue();
        const auto primer =
            static_cast<size_t>(AudioRateControl::TARGET_MS * window.audioFrequency() / 1000.0);
        deviceSamples.assign(primer, 0);
        window.queueAudio(&deviceSamples);
        rateControl.restart();
        apu.setSampleOutput(true);
        window.setAudioClock(true);
        flowing = true;
    }
    const double adjustment = rateControl.update(window.queuedAudioMs());
    apu.setSampleRate(AudioRateControl::emulatedSampleRate(window.audioFrequency(), speed, adjustment));
}

void SoundOutput::finishFrame(const std::vector<int16_t>& samples) {
    if (!flowing) return;
    deviceSamples.resize(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        deviceSamples[i] = static_cast<int16_t>(samples[i] * volume / MAX_VOLUME);
    window.queueAudio(&deviceSamples);
}

void SoundOutput::stop() {
    apu.setSampleOutput(false);
    window.setAudioClock(false);
    if (!flowing) return;
    window.clearAudioQueue();
    flowing = false;
}
