// WAV files: the sound of a run, 16-bit mono.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/files.h"

// A WAV file of signed 16-bit mono samples, written as they come: the
// 44-byte header of a PCM file, then the samples, little-endian. The
// header's two lengths are known only at the end: close() writes them, and
// only then does the file take its place (Files::Writer: an earlier file
// at the path stays whole until then, and after any failure).
class WavFile {
public:
    static constexpr int HEADER_SIZE = 44;
    static constexpr int BYTES_PER_SAMPLE = 2;
    // The header's lengths are 32 bits: the file's length less 8 bytes, and
    // the samples' length, must both fit.
    static constexpr uint32_t MAX_DATA_BYTES = UINT32_MAX - (HEADER_SIZE - 8);

    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Starts the file that replaces the one at path; false when it cannot
    // be written (error() says why).
    bool open(const std::string& path, int sampleRate);
    bool isOpen() const { return writer.isOpen(); }
    // Appends the samples. After the first failure nothing more is written.
    void write(const std::vector<int16_t>& samples);
    // Completes the header and puts the file in its place; false when any
    // step since open() failed (nothing is then left of it), or when no
    // file was open.
    bool close();
    // Why the file could not be written, or "".
    const std::string& error() const { return failure; }

private:
    void fail(const std::string& reason);
    // At the file's end, or over the header at offset 0.
    bool writeHeader(long offset = -1);

    Files::Writer writer;
    int rate = 0;
    uint32_t dataBytes = 0;
    std::string failure;
    std::vector<uint8_t> bytes;  // the samples as written, reused
};
