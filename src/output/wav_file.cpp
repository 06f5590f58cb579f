// WAV files: the sound of a run, 16-bit mono.
#include "output/wav_file.h"

namespace {

constexpr int CHANNELS = 1;
constexpr int BITS_PER_SAMPLE = 16;
constexpr int FORMAT_PCM = 1;
constexpr int FORMAT_CHUNK_SIZE = 16;

// Shifts rather than copies memory, so the order holds on any host: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

WavFile::~WavFile() { close(); }

bool WavFile::open(const std::string& path, int sampleRate) {
    writer.abandon();
    failure.clear();
    dataBytes = 0;
    rate = sampleRate;
    if (!writer.open(path)) {
        failure = writer.error();
        return false;
    }
    // The lengths are 0 until close() knows them.
    return writeHeader();
}

void WavFile::write(const std::vector<int16_t>& samples) {
    // A frame may make no sound at all (the CPU jammed): nothing to write.
    if (!writer.isOpen() || !failure.empty() || samples.empty()) return;
    if (samples.size() > (MAX_DATA_BYTES - dataBytes) / BYTES_PER_SAMPLE) {
        fail("more sound than a WAV file holds");
        return;
    }
    bytes.clear();
    for (int16_t sample : samples) putLittleEndian(bytes, static_cast<uint16_t>(sample), BYTES_PER_SAMPLE);
    if (!writer.write(bytes.data(), bytes.size())) {
        fail(writer.error());
        return;
    }
    dataBytes += static_cast<uint32_t>(bytes.size());
}

bool WavFile::close() {
    if (!writer.isOpen()) return false;
    // A device takes the header as it was first written: it cannot be gone back over.
    if (failure.empty() && writer.seekable()) writeHeader(0);
    if (failure.empty() && !writer.commit()) fail(writer.error());
    writer.abandon();
    return failure.empty();
}

void WavFile::fail(const std::string& reason) {
    // The first reason is kept, as later ones may only follow from it.
    if (failure.empty()) failure = reason;
}

bool WavFile::writeHeader(long offset) {
    std::vector<uint8_t> header;
    putTag(header, "RIFF");
    putLittleEndian(header, HEADER_SIZE - 8 + dataBytes, 4);
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    putLittleEndian(header, FORMAT_CHUNK_SIZE, 4);
    putLittleEndian(header, FORMAT_PCM, 2);
    putLittleEndian(header, CHANNELS, 2);
    putLittleEndian(header, static_cast<uint32_t>(rate), 4);
    putLittleEndian(header, static_cast<uint32_t>(rate * CHANNELS * BYTES_PER_SAMPLE), 4);  // bytes a second
    putLittleEndian(header, CHANNELS * BYTES_PER_SAMPLE, 2);                                // bytes a frame
    putLittleEndian(header, BITS_PER_SAMPLE, 2);
    putTag(header, "data");
    putLittleEndian(header, dataBytes, 4);
    const bool written = offset < 0
                             ? writer.write(header.data(), header.size())
                             : writer.writeAt(static_cast<uint64_t>(offset), header.data(), header.size());
    if (!written) fail(writer.error());
    return written;
}
