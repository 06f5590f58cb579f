// The audio unit's output stage: band-limited steps, the output filters, 16-bit samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/timing.h"

class StateReader;
class StateWriter;

// The audio unit's output stage. The mixer's level is a staircase: it changes
// only at CPU-cycle instants and holds in between. Each change is handed in
// as a step (time in CPU cycles, size), which is spread over the output
// samples around it as a band-limited step: a windowed-sinc impulse drawn
// from a table by the step's fractional position between two samples,
// summed into a buffer of impulses. When samples are complete, the buffer is
// integrated back into a level and passed through the console's own output
// filters (high-pass 90 Hz, high-pass 440 Hz, low-pass 14 kHz, first order),
// and becomes signed 16-bit samples.
//
// Nothing here allocates after construction, except when a higher sample
// rate needs a longer sample buffer (setSampleRate).
class ApuOutput {
public:
    static constexpr double DEFAULT_SAMPLE_RATE = 48000.0;
    static constexpr double MIN_SAMPLE_RATE = 1000.0;
    static constexpr double MAX_SAMPLE_RATE = 1000000.0;
    // Samples made and not yet taken are kept for this long of emulated
    // time; older ones are dropped.
    static constexpr double MAX_BUFFERED_SECONDS = 0.25;

    // The band-limited step: TAPS samples long; its pass band ends at
    // CUTOFF of the sample rate, and from half the sample rate up it is
    // about 100 dB down. Its shape for a step at fraction f of a sample lies
    // between two of PHASES + 1 rows, those for floor(f x PHASES) / PHASES
    // and the next, and is drawn straight between them: the step keeps its
    // time to 2^-30 of a sample, and no tap strays from the true shape by
    // more than 6e-5 of the step.
    static constexpr int TAPS = 32;
    // The step's length before, which the audio unit's saved states of
    // version 1 keep impulses for (visitState, below).
    static constexpr int VERSION1_TAPS = 16;
    static constexpr int PHASE_BITS = 6;
    static constexpr int PHASES = 1 << PHASE_BITS;
    static constexpr double CUTOFF = 0.4;
    static constexpr double KAISER_BETA = 10.0;
    // Steps are gathered for at most this many samples before they are finished.
    static constexpr int CHUNK_SAMPLES = 1024;
    // A mixer level of 1.0 (every channel at full output) is this sample value.
    static constexpr float FULL_SCALE = 32767.0f;

    using Kernel = std::array<std::array<float, TAPS>, PHASES + 1>;

    ApuOutput();

    // Starts time at CPU cycle `now` with nothing buffered.
    void restart(int64_t now);

    // Samples per second of emulated time; takes effect at `now` (everything
    // before it has been finished at the old rate). Rates outside
    // MIN_SAMPLE_RATE..MAX_SAMPLE_RATE are brought to the nearest limit; a
    // rate that is not a number is ignored.
    void setSampleRate(double rate, int64_t now);
    double sampleRate() const { return rate; }

    // While off, steps are ignored and no samples are made.
    void setEnabled(bool on, int64_t now);
    bool enabled() const { return on; }

    // The mixer's level changes by `delta` at CPU cycle `time` (no earlier
    // than the last finish). Kept out of line: inlined into the APU's event
    // loops, the compiler no longer adds the taps four at a time.
    [[gnu::noinline]] void addStep(int64_t time, float delta);

    // The last CPU cycle up to which steps fit in the impulse buffer; time
    // must not run past it without a finish.
    int64_t chunkEnd() const { return chunkEndCycle; }

    // Turns every sample before CPU cycle `now` into output samples.
    void finish(int64_t now);

    // The samples finished since the last call, in a buffer that stays valid
    // until the next call.
    const std::vector<int16_t>& takeSamples();

    // Saved states (see state_format.h), at CPU cycle `now`. Saving first
    // finishes the samples before `now` (they wait to be taken, as after
    // any finish); the state then holds where `now` falls within a sample,
    // the impulses that reach past it and the filters' levels. Loading
    // drops the samples not yet taken (they belong to the time the state
    // replaces); the rate and whether samples are made stay as set.
    void saveState(StateWriter& state, int64_t now);
    void loadState(StateReader& state, int64_t now);

    static const Kernel& stepKernel();

private:
    // The output position of a CPU cycle, in samples from the first
    // unfinished one, with 32 fraction bits.
    uint64_t positionAt(int64_t time) const {
        return positionBase + static_cast<uint64_t>(time - cycleBase) * positionPerCycle;
    }
    void applyRate(double newRate);
    void computeChunkEnd();
    void appendSamples(size_t count);

    const Kernel& kernel;
    bool on = true;
    double rate = DEFAULT_SAMPLE_RATE;
    uint64_t positionPerCycle = 0;
    // positionAt(cycleBase) == positionBase.
    int64_t cycleBase = 0;
    uint64_t positionBase = 0;
    int64_t chunkEndCycle = 0;

    // Band-limited impulses; index 0 is the first unfinished sample.
    std::array<float, CHUNK_SAMPLES + TAPS + 1> impulses{};

    // The filters: coefficients for this rate and their last outputs.
    float pole90 = 0.0f, gain90 = 0.0f;
    float pole440 = 0.0f, gain440 = 0.0f;
    float pole14k = 0.0f, gain14k = 0.0f;
    float level90 = 0.0f;
    float level440 = 0.0f;
    float level14k = 0.0f;

    std::vector<int16_t> made;   // finished, not yet taken
    std::vector<int16_t> taken;  // handed out by the last takeSamples
    size_t maxBuffered = 0;

    // What a saved state holds, in its order, once the samples before the
    // state's cycle (cycleBase) are finished: then positionBase is less
    // than a sample, and no impulse lies TAPS samples or more past it. The
    // levels stay far within MAX_LEVEL (the mixer's level is at most 1),
    // which keeps a loaded state's arithmetic finite.
    //
    // The audio unit's section before its version 2 (APU::STATE_VERSION)
    // held VERSION1_TAPS impulses, made by the shorter step of that time.
    // They are converted by taking them as the first impulses and zero for
    // the rest: the steps under way end as they began, with the old shape,
    // and the level they reach is the same; the steps after the load take
    // the present shape, whose centre lies TAPS / 2 - VERSION1_TAPS / 2
    // samples later (under 0.2 ms), so the sound goes on without a click.
    static constexpr float MAX_LEVEL = 1000.0f;
    template <class Self, class Visitor>
    static void visitState(Self& output, Visitor& state) {
        state.field(output.positionBase, 0, (uint64_t{1} << 32) - 1);
        state.floats(output.impulses.data(), state.since(2) ? TAPS : VERSION1_TAPS, -MAX_LEVEL, MAX_LEVEL);
        state.field(output.level90, -MAX_LEVEL, MAX_LEVEL);
        state.field(output.level440, -MAX_LEVEL, MAX_LEVEL);
        state.field(output.level14k, -MAX_LEVEL, MAX_LEVEL);
    }
};
