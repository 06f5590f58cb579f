#pragma once

#include <cstddef>
#include <vector>

// Stands in for the audio unit: it is advanced with the CPU and hands out
// silence once per frame.
class APU {
public:
    static constexpr size_t AUDIO_BUFFER_SIZE = 44100;

    APU() = default;
    void reset() {}
    void step(int /*cycles*/) {}
    std::vector<unsigned char> getAudioBuffer() const;
};
