#include "apu.h"

std::vector<unsigned char> APU::getAudioBuffer() const {
    return std::vector<unsigned char>(AUDIO_BUFFER_SIZE, 0);
}
