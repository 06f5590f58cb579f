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

// The discrete Fourier transform in place (size a power of two): iterative
// radix-2, bit-reversed order, then butterflies, each factor computed
// afresh so that no rounding builds up.
inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        for (size_t j = 0; j < len / 2; j++) {
            const std::complex<double> w =
                std::polar(1.0, -2.0 * PI * static_cast<double>(j) / static_cast<double>(len));
            for (size_t i = 0; i < n; i += len) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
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
    fft(a);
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

// A Kaiser window of n points with shape `beta` (at 20 its side lobes are
// about 150 dB down).
inline std::vector<double> kaiserWindow(size_t n, double beta) {
    auto besselI0 = [](double x) {
        const double quarterSquare = x * x / 4.0;
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; term > sum * 1e-17; k++) {
            term *= quarterSquare / (static_cast<double>(k) * k);
            sum += term;
        }
        return sum;
    };
    std::vector<double> window(n);
    const double scale = 1.0 / besselI0(beta);
    for (size_t i = 0; i < n; i++) {
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        window[i] = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) * scale;
    }
    return window;
}

// The power spectrum of samples under a Kaiser window (beta 20), padded
// with zeros to a power of two: bin k is k x binHz. White noise of variance
// v adds v x noisePerBin to every bin on average.
struct PowerSpectrum {
    std::vector<double> power;
    double binHz = 0.0;
    double noisePerBin = 0.0;
};

inline PowerSpectrum kaiserPowerSpectrum(const std::vector<int16_t>& samples, double rate) {
    const std::vector<double> window = kaiserWindow(samples.size(), 20.0);
    size_t n = 1;
    while (n < samples.size()) n <<= 1;
    std::vector<std::complex<double>> a(n);
    PowerSpectrum result;
    for (size_t i = 0; i < samples.size(); i++) {
        a[i] = window[i] * samples[i];
        result.noisePerBin += window[i] * window[i];
    }
    fft(a);
    result.power.resize(n / 2);
    for (size_t k = 0; k < n / 2; k++) result.power[k] = std::norm(a[k]);
    result.binHz = rate / static_cast<double>(n);
    return result;
}

// The windowed transform's magnitude at any frequency (Kaiser, beta 20).
inline double kaiserMagnitudeAt(const std::vector<int16_t>& samples, const std::vector<double>& window,
                                double rate, double hz) {
    std::complex<double> sum = 0.0;
    const std::complex<double> turn = std::polar(1.0, -2.0 * PI * hz / rate);
    std::complex<double> phase = 1.0;
    for (size_t i = 0; i < samples.size(); i++) {
        sum += window[i] * samples[i] * phase;
        phase *= turn;
    }
    return std::abs(sum);
}

// How clean a steady tone is, measured over the audible band (20 Hz to
// 20 kHz) under a Kaiser window, beta 20.
struct ToneFigures {
    double hz = 0.0;             // the fundamental found
    double cents = 0.0;          // its distance from the expected pitch
    double snhrDb = 0.0;         // harmonics (k f0 +-10 Hz) over everything else
    double snhrLimitDb = 0.0;    // the same harmonics over 16-bit rounding noise alone
    double sfdrDb = 0.0;         // the fundamental over the strongest other line, up to half the rate
    double dcLsb = 0.0;          // the mean sample (under the window)
    double frameLinesDb = 0.0;   // the strongest line at n x frameHz or f0 +- n x frameHz, against f0
};

inline ToneFigures measureTone(const std::vector<int16_t>& samples, double rate, double expectedHz,
                               double frameHz) {
    constexpr double BAND_LOW = 20.0;
    constexpr double BAND_HIGH = 20000.0;
    constexpr double HARMONIC_REACH = 10.0;
    const PowerSpectrum spectrum = kaiserPowerSpectrum(samples, rate);
    const std::vector<double>& power = spectrum.power;
    const double binHz = spectrum.binHz;
    auto binOf = [&](double hz) { return static_cast<size_t>(std::lround(hz / binHz)); };
    auto nearHarmonic = [&](double hz) {
        const double k = std::round(hz / expectedHz);
        return k >= 1 && std::fabs(hz - k * expectedHz) <= HARMONIC_REACH;
    };
    auto strongest = [&](double from, double to) {
        double best = 0.0;
        for (size_t k = binOf(std::max(from, 0.0)); k <= binOf(to) && k < power.size(); k++)
            best = std::max(best, power[k]);
        return best;
    };
    ToneFigures figures;

    // The pitch: the peak of the windowed transform, narrowed down by
    // golden-section search from the strongest bin near the expected pitch.
    const std::vector<double> window = kaiserWindow(samples.size(), 20.0);
    size_t peakBin = binOf(expectedHz - 3.0);
    for (size_t k = peakBin; k <= binOf(expectedHz + 3.0); k++)
        if (power[k] > power[peakBin]) peakBin = k;
    double low = (static_cast<double>(peakBin) - 1.0) * binHz;
    double high = (static_cast<double>(peakBin) + 1.0) * binHz;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    while (high - low > 1e-7) {
        const double a = high - golden * (high - low);
        const double b = low + golden * (high - low);
        if (kaiserMagnitudeAt(samples, window, rate, a) > kaiserMagnitudeAt(samples, window, rate, b))
            high = b;
        else
            low = a;
    }
    figures.hz = (low + high) / 2.0;
    figures.cents = 1200.0 * std::log2(figures.hz / expectedHz);

    const double fundamental = strongest(expectedHz - HARMONIC_REACH, expectedHz + HARMONIC_REACH);
    double harmonics = 0.0;
    double rest = 0.0;
    double spur = 0.0;
    for (size_t k = 0; k < power.size(); k++) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz < BAND_LOW) continue;
        const bool harmonic = nearHarmonic(hz);
        if (!harmonic) spur = std::max(spur, power[k]);
        if (hz > BAND_HIGH) continue;
        (harmonic ? harmonics : rest) += power[k];
    }
    const double roundingNoise = (BAND_HIGH - BAND_LOW) / binHz * spectrum.noisePerBin / 12.0;
    figures.snhrDb = 10.0 * std::log10(harmonics / rest);
    figures.snhrLimitDb = 10.0 * std::log10(harmonics / roundingNoise);
    figures.sfdrDb = 10.0 * std::log10(fundamental / spur);

    // The mean under the window, which leaves out the tone's unfinished cycle.
    double weighted = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < samples.size(); i++) {
        weighted += window[i] * samples[i];
        weights += window[i];
    }
    figures.dcLsb = weighted / weights;

    double frameLine = 0.0;
    auto frameLineAt = [&](double hz) {
        if (hz >= BAND_LOW && hz <= BAND_HIGH && !nearHarmonic(hz))
            frameLine = std::max(frameLine, strongest(hz - 1.0, hz + 1.0));
    };
    for (int n = 1; n * frameHz <= BAND_HIGH; n++) {
        frameLineAt(n * frameHz);
        frameLineAt(expectedHz + n * frameHz);
        frameLineAt(expectedHz - n * frameHz);
    }
    figures.frameLinesDb = 10.0 * std::log10(frameLine / fundamental);
    return figures;
}

// How deep the nulls of a held random level are. A level that changes only
// at the ends of periods of 1 / nullHz has no power at the multiples of
// nullHz; what the sound has there is error. The power at the multiples
// below 20 kHz (the strongest bin within one of each) over the mean power
// between them (a quarter to three quarters of the way), summed over all of
// them, in dB, under a Kaiser window (beta 20).
inline double noiseNullDepthDb(const std::vector<int16_t>& samples, double rate, double nullHz) {
    const PowerSpectrum spectrum = kaiserPowerSpectrum(samples, rate);
    const std::vector<double>& power = spectrum.power;
    auto binOf = [&](double hz) { return static_cast<size_t>(std::lround(hz / spectrum.binHz)); };
    double nulls = 0.0;
    double lobes = 0.0;
    for (int m = 1; (m + 1) * nullHz < 20000.0; m++) {
        const size_t at = binOf(m * nullHz);
        nulls += std::max({power[at - 1], power[at], power[at + 1]});
        double sum = 0.0;
        const size_t from = binOf((m + 0.25) * nullHz);
        const size_t to = binOf((m + 0.75) * nullHz);
        for (size_t k = from; k <= to; k++) sum += power[k];
        lobes += sum / static_cast<double>(to - from + 1);
    }
    return 10.0 * std::log10(nulls / lobes);
}

// The gain at `hz` of the console's output filters (first-order high-passes
// at 90 Hz and 440 Hz, first-order low-pass at 14 kHz).
inline double consoleFilterGain(double hz) {
    auto highPass = [hz](double corner) { return hz / std::sqrt(hz * hz + corner * corner); };
    const double lowPass = 14000.0 / std::sqrt(hz * hz + 14000.0 * 14000.0);
    return highPass(90.0) * highPass(440.0) * lowPass;
}

}  // namespace spectrum
