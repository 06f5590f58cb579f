#pragma once

// Frequency analysis of rendered sound for the audio tests: the amplitude of
// one frequency (a windowed DFT at any frequency, not only at a bin), the
// strongest frequency near an expected one, and a whole amplitude spectrum.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace spectrum {

constexpr double PI = 3.14159265358979323846;

// The amplitude, in sample units, of the sinusoid at `hz` in the samples,
// measured under a Hann window (whose mean is one half).
inline double toneAmplitude(const std::vector<int16_t>& samples, double rate, double hz) {
    const size_t n = samples.size();
    std::complex<double> sum = 0.0;
    const std::complex<double> turn = std::polar(1.0, -2.0 * PI * hz / rate);
    std::complex<double> phase = 1.0;
    for (size_t i = 0; i < n; i++) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(i) / static_cast<double>(n));
        sum += window * samples[i] * phase;
        phase *= turn;
    }
    return 4.0 * std::abs(sum) / static_cast<double>(n);
}

// Of the frequencies expected x (1 + k / 1000) for k = -steps..steps, the one
// where the samples are strongest.
inline double strongestNear(const std::vector<int16_t>& samples, double rate, double expected, int steps) {
    double best = expected;
    double bestAmplitude = -1.0;
    for (int k = -steps; k <= steps; k++) {
        const double hz = expected * (1.0 + k / 1000.0);
        const double amplitude = toneAmplitude(samples, rate, hz);
        if (amplitude > bestAmplitude) {
            bestAmplitude = amplitude;
            best = hz;
        }
    }
    return best;
}

// The amplitude spectrum of the last 2^bits samples under a four-term
// Blackman-Harris window (side lobes below -92 dB): bin k is k x rate / 2^bits Hz.
inline std::vector<double> amplitudeSpectrum(const std::vector<int16_t>& samples, int bits) {
    const size_t n = size_t{1} << bits;
    const size_t start = samples.size() - n;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        const double x = 2.0 * PI * static_cast<double>(i) / static_cast<double>(n);
        const double window =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = window * samples[start + i];
    }
    // Iterative radix-2 FFT: bit-reversed order, then butterflies.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2.0 * PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t j = 0; j < len / 2; j++) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= turn;
            }
        }
    }
    std::vector<double> amplitudes(n / 2);
    for (size_t k = 0; k < n / 2; k++) amplitudes[k] = std::abs(a[k]);
    return amplitudes;
}

// The strongest component of a tone at f0 that is not a harmonic of it, in
// dB against the fundamental: aliases, spurs and noise. Bins within `guard`
// of a harmonic below the Nyquist frequency, and below `floorHz`, are left
// out.
inline double worstNonHarmonicDb(const std::vector<int16_t>& samples, double rate, double f0, int bits,
                                 int guard = 8, double floorHz = 30.0) {
    const std::vector<double> amplitudes = amplitudeSpectrum(samples, bits);
    const double binHz = rate / static_cast<double>(size_t{1} << bits);
    const long fundamentalBin = std::lround(f0 / binHz);
    double fundamental = 0.0;
    for (long k = fundamentalBin - guard; k <= fundamentalBin + guard; k++)
        fundamental = std::max(fundamental, amplitudes[static_cast<size_t>(k)]);
    double worst = 0.0;
    for (size_t k = 0; k < amplitudes.size(); k++) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz < floorHz) continue;
        const double harmonic = std::round(hz / f0);
        if (harmonic >= 1 && std::fabs(hz - harmonic * f0) <= guard * binHz) continue;
        worst = std::max(worst, amplitudes[k]);
    }
    return 20.0 * std::log10(worst / fundamental);
}

// The gain at `hz` of the console's output filters (first-order high-passes
// at 90 Hz and 440 Hz, first-order low-pass at 14 kHz).
inline double consoleFilterGain(double hz) {
    auto highPass = [hz](double corner) { return hz / std::sqrt(hz * hz + corner * corner); };
    const double lowPass = 14000.0 / std::sqrt(hz * hz + 14000.0 * 14000.0);
    return highPass(90.0) * highPass(440.0) * lowPass;
}

}  // namespace spectrum
