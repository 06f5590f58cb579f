// WAV files: the sound of a run, 16-bit mono.
#include "output/wav_file.h"

#include <cerrno>
#include <cstring>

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
    // Finishes a file still open before its failure, length and rate are overwritten, since
    // closing uses all three.
    close();
    failure.clear();
    dataBytes = 0;
    rate = sampleRate;
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        failure = std::strerror(errno);
        return false;
    }
    // The lengths are 0 until close() knows them.
    return writeHeader();
}

void WavFile::write(const std::vector<int16_t>& samples) {
    if (!file || !failure.empty()) return;
    // Compares against the room left, in samples, so that no sum can overflow.
    if (samples.size() > (MAX_DATA_BYTES - dataBytes) / BYTES_PER_SAMPLE) {
        fail("more sound than a WAV file holds");
        return;
    }
    bytes.clear();
    // The cast keeps the bit pattern of negative samples: -2 becomes 0xFFFE, written FE FF.
    for (int16_t sample : samples) putLittleEndian(bytes, static_cast<uint16_t>(sample), BYTES_PER_SAMPLE);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fail(std::strerror(errno));
        return;
    }
    // Counted only after a complete write, so the final header never claims bytes that failed to
    // go out.
    dataBytes += static_cast<uint32_t>(bytes.size());
}

bool WavFile::close() {
    if (!file) return false;
    // The header has a fixed size, so writing it again at the start replaces the zero lengths
    // without touching the samples. After a failure it is left as it was.
    if (failure.empty() && std::fseek(file, 0, SEEK_SET) != 0) fail(std::strerror(errno));
    if (failure.empty()) writeHeader();
    // Closed even after a failure; buffered data may first fail to reach the disk here.
    if (std::fclose(file) != 0 && failure.empty()) fail(std::strerror(errno));
    file = nullptr;
    return failure.empty();
}

void WavFile::fail(const std::string& reason) {
    // The first reason is kept, as later ones may only follow from it.
    if (failure.empty()) failure = reason;
}

bool WavFile::writeHeader() {
    std::vector<uint8_t> header;
    putTag(header, "RIFF");
    // Counts what follows this field, so the first 8 bytes are left out: 1000 bytes of sound give
    // 44 - 8 + 1000 = 1036.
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
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        fail(std::strerror(errno));
        return false;
    }
    return true;
}
