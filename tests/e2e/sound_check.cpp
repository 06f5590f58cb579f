// Measures a stretch of a recording made by SDL's disk audio driver (raw
// signed 16-bit mono samples in the machine's byte order) for the
// end-to-end sound test:
//
//   lumavox_sound_check FILE RATE FROM_BYTE TO_BYTE EXPECTED_HZ
//
// prints one line of figures about the samples from FROM_BYTE up to
// TO_BYTE:
//
//   samples N peak P quiet_ms Q hz F
//
// P is the largest sample's size, Q the longest run of near-silent samples
// (below QUIET in size) in milliseconds, and F the frequency within 3% of
// EXPECTED_HZ where the samples are strongest. Exit status 2 when the file
// cannot be read.
//
//   lumavox_sound_check --stalls SECONDS
//
// measures how the machine schedules an ordinary program meanwhile: it
// sleeps a millisecond at a time for SECONDS and prints
//
//   stall_ms S
//
// the longest it was kept from running past the end of a sleep. A busy
// machine that keeps a program off the processor that long can starve the
// emulator's sound in the same way; the test tells such a gap from the
// emulator's own.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "spectrum.h"

namespace {

// About -54 dB of full scale: the tone is far above it, silence far below.
constexpr int QUIET = 64;

}  // namespace

int measureStalls(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    double longest = 0.0;
    for (auto before = Clock::now(); before < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto after = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(after - before).count() - 1.0);
        before = after;
    }
    std::printf("stall_ms %.1f\n", longest);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--stalls") return measureStalls(std::atof(argv[2]));
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE RATE FROM_BYTE TO_BYTE EXPECTED_HZ | --stalls SECONDS\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[2]);
    const long from = std::atol(argv[3]) / 2 * 2;
    const long to = std::atol(argv[4]);
    const double expected = std::atof(argv[5]);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in || rate <= 0.0 || to < from) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    in.seekg(from);
    std::vector<int16_t> samples(static_cast<size_t>((to - from) / 2));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<size_t>(in.gcount() / 2));

    int peak = 0;
    size_t quiet = 0;
    size_t longestQuiet = 0;
    for (const int16_t sample : samples) {
        const int size = std::abs(int{sample});
        peak = std::max(peak, size);
        quiet = size < QUIET ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    const double hz = samples.empty() ? 0.0 : spectrum::strongestNear(samples, rate, expected, 30);
    std::printf("samples %zu peak %d quiet_ms %.2f hz %.2f\n", samples.size(), peak,
                1000.0 * static_cast<double>(longestQuiet) / rate, hz);
    return 0;
}
