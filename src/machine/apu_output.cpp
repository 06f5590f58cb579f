// The audio unit's output stage: the mixer's level filtered and sampled at the chosen rate.
#include "machine/apu_output.h"

#include <algorithm>
#include <cmath>

#include "states/state_format.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its series,
// summed until the terms no longer change the sum; the Kaiser window is made
// of it.
double besselI0(double x) {
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; term > sum * 1e-17; k++) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// A first-order filter with its corner at `hz`, `rate` samples per second,
// by the bilinear transform (which keeps the analog filter's response, its
// corner in particular):
//   high-pass  y = pole * y + gain * (x - x_prev)
//   low-pass   y = pole * y + gain * (x + x_prev)
struct FirstOrder {
    float pole;
    float gain;
};

FirstOrder highPass(double hz, double rate) {
    const double k = std::tan(PI * hz / rate);
    return {static_cast<float>((1.0 - k) / (1.0 + k)), static_cast<float>(1.0 / (1.0 + k))};
}

FirstOrder lowPass(double hz, double rate) {
    const double k = std::tan(PI * hz / rate);
    return {static_cast<float>((1.0 - k) / (1.0 + k)), static_cast<float>(k / (1.0 + k))};
}

}  // namespace

// Row p is the impulse of a step that falls p / PHASES of a sample after
// the sample the row starts on: a low-pass (sinc) impulse centred TAPS / 2 - 1
// samples later plus that fraction, under a Kaiser window that spans TAPS
// samples around the centre. Each row is scaled to sum to exactly 1, so that
// a step of d raises the integrated level by exactly d. Row PHASES - p is
// row p backwards (the impulse is even), so only the first half is computed.
const ApuOutput::Kernel& ApuOutput::stepKernel() {
    static const Kernel table = [] {
        Kernel rows{};
        const double halfWidth = TAPS / 2.0;
        const double windowScale = 1.0 / besselI0(KAISER_BETA);
        for (int p = 0; p <= PHASES / 2; p++) {
            const double fraction = static_cast<double>(p) / PHASES;
            double sum = 0.0;
            double values[TAPS];
            for (int k = 0; k < TAPS; k++) {
                const double x = k - fraction - (halfWidth - 1.0);
                const double arg = 2.0 * PI * CUTOFF * x;
                const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
                const double edge = std::max(0.0, 1.0 - (x / halfWidth) * (x / halfWidth));
                values[k] = sinc * besselI0(KAISER_BETA * std::sqrt(edge)) * windowScale;
                sum += values[k];
            }
            for (int k = 0; k < TAPS; k++) {
                rows[p][k] = static_cast<float>(values[k] / sum);
                rows[PHASES - p][TAPS - 1 - k] = rows[p][k];
            }
        }
        return rows;
    }();
    return table;
}

ApuOutput::ApuOutput() : kernel(stepKernel()) {
    applyRate(DEFAULT_SAMPLE_RATE);
    restart(0);
}

void ApuOutput::restart(int64_t now) {
    impulses.fill(0.0f);
    cycleBase = now;
    positionBase = 0;
    computeChunkEnd();
}

void ApuOutput::setSampleRate(double newRate, int64_t now) {
    if (std::isnan(newRate)) return;
    finish(now);
    applyRate(newRate);
    // The position of `now` stays where it is; only what follows moves at the new rate.
    cycleBase = now;
    computeChunkEnd();
}

void ApuOutput::applyRate(double newRate) {
    rate = std::clamp(newRate, MIN_SAMPLE_RATE, MAX_SAMPLE_RATE);
    positionPerCycle = static_cast<uint64_t>(std::llround(rate / timing::CPU_CLOCK_HZ * 4294967296.0));
    // Above 28 kHz the low-pass's corner would pass half the rate; there it
    // stands at just under half the rate, which passes the whole band.
    const FirstOrder hp90 = highPass(90.0, rate);
    const FirstOrder hp440 = highPass(440.0, rate);
    const FirstOrder lp14k = lowPass(std::min(14000.0, rate * 0.49), rate);
    pole90 = hp90.pole;
    gain90 = hp90.gain;
    pole440 = hp440.pole;
    gain440 = hp440.gain;
    pole14k = lp14k.pole;
    gain14k = lp14k.gain;

    // Room for everything that may be kept, made once for each higher rate
    // (with room to spare, so that small changes of the rate do not allocate).
    maxBuffered = static_cast<size_t>(rate * MAX_BUFFERED_SECONDS) + CHUNK_SAMPLES;
    if (made.capacity() < maxBuffered) {
        made.reserve(maxBuffered * 2);
        taken.reserve(maxBuffered * 2);
    }
}

void ApuOutput::setEnabled(bool enable, int64_t now) {
    if (enable == on) return;
    finish(now);
    on = enable;
    restart(now);
}

void ApuOutput::addStep(int64_t time, float delta) {
    if (!on) return;
    const uint64_t pos = positionAt(time);
    // The fraction's top PHASE_BITS bits choose the row; the 24 bits below
    // them, exact in a float, weigh it against the next.
    const uint32_t fraction = static_cast<uint32_t>(pos);
    const std::array<float, TAPS>& before = kernel[fraction >> (32 - PHASE_BITS)];
    const std::array<float, TAPS>& after = kernel[(fraction >> (32 - PHASE_BITS)) + 1];
    const float weight = static_cast<float>((fraction << PHASE_BITS) >> 8) * (1.0f / 16777216.0f);
    const float toAfter = delta * weight;
    const float toBefore = delta - toAfter;
    // Scaled into a local first: the compiler then knows the arrays apart.
    float scaled[TAPS];
    for (int i = 0; i < TAPS; i++) scaled[i] = toBefore * before[i] + toAfter * after[i];
    float* out = impulses.data() + (pos >> 32);
    for (int i = 0; i < TAPS; i++) out[i] += scaled[i];
}

void ApuOutput::computeChunkEnd() {
    if (!on) {
        chunkEndCycle = INT64_MAX;
        return;
    }
    const uint64_t room = (static_cast<uint64_t>(CHUNK_SAMPLES) << 32) - positionBase;
    chunkEndCycle = cycleBase + static_cast<int64_t>(room / positionPerCycle);
}

void ApuOutput::finish(int64_t now) {
    if (!on) return;
    const uint64_t position = positionAt(now);
    const size_t count = position >> 32;
    appendSamples(count);
    // The impulses of steps already made reach up to TAPS samples past
    // `count`; appendSamples cleared those before it.
    std::copy(impulses.begin() + count, impulses.begin() + count + TAPS, impulses.begin());
    std::fill(impulses.begin() + std::max<size_t>(count, TAPS), impulses.begin() + count + TAPS, 0.0f);
    positionBase = position - (static_cast<uint64_t>(count) << 32);
    cycleBase = now;
    computeChunkEnd();
}

// Integrates the first `count` impulses into levels, filters them, and
// clears them for the steps to come. The 90 Hz high-pass takes the impulses
// as its input's differences, so the integration and that filter are one
// step; it also keeps the integrated level from drifting.
void ApuOutput::appendSamples(size_t count) {
    if (count == 0) return;
    if (made.size() + count > maxBuffered) {
        const size_t drop = std::min(made.size(), made.size() + count - maxBuffered);
        made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    const size_t start = made.size();
    made.resize(start + count);  // within the capacity reserved for maxBuffered
    int16_t* out = made.data() + start;
    // The filters' coefficients and state in locals, so that they stay in registers.
    const float p90 = pole90, g90 = gain90, p440 = pole440, g440 = gain440, p14k = pole14k, g14k = gain14k;
    float out90 = level90;
    float out440 = level440;
    float out14k = level14k;
    for (size_t i = 0; i < count; i++) {
        const float previous90 = out90;
        const float previous440 = out440;
        out90 = p90 * out90 + g90 * impulses[i];
        impulses[i] = 0.0f;
        out440 = p440 * out440 + g440 * (out90 - previous90);
        out14k = p14k * out14k + g14k * (out440 + previous440);
        // Rounded to the nearest: truncating a positive number after adding a half.
        const float sample = std::min(std::max(out14k * FULL_SCALE, -32768.0f), 32767.0f);
        out[i] = static_cast<int16_t>(static_cast<int32_t>(sample + 32768.5f) - 32768);
    }
    level90 = out90;
    level440 = out440;
    level14k = out14k;
}

const std::vector<int16_t>& ApuOutput::takeSamples() {
    taken.swap(made);
    made.clear();
    return taken;
}

void ApuOutput::saveState(StateWriter& state, int64_t now) {
    finish(now);
    visitState(*this, state);
}

void ApuOutput::loadState(StateReader& state, int64_t now) {
    // The impulses a state does not hold are zero: those past TAPS, and all
    // past VERSION1_TAPS in an older state.
    if (state.applying()) std::fill(impulses.begin(), impulses.end(), 0.0f);
    visitState(*this, state);
    if (!state.applying()) return;
    cycleBase = now;
    computeChunkEnd();
    made.clear();
}
