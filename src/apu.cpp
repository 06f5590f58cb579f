// The audio unit: two pulse channels, triangle, noise and DMC, the frame sequencer, and the mixer.
#include "apu.h"

#include <algorithm>

#include "states/state_format.h"

namespace {

// Steps from each position of a duty sequence to the next position whose
// output differs: a sounding pulse is visited only there.
constexpr std::array<std::array<uint8_t, 8>, 4> makeChangeDistances() {
    std::array<std::array<uint8_t, 8>, 4> distances{};
    for (int duty = 0; duty < 4; duty++) {
        for (int step = 0; step < 8; step++) {
            int k = 1;
            while (k < 8 && APU::DUTY_TABLE[duty][(step + k) & 7] == APU::DUTY_TABLE[duty][step]) k++;
            distances[duty][step] = static_cast<uint8_t>(k);
        }
    }
    return distances;
}
constexpr std::array<std::array<uint8_t, 8>, 4> CHANGE_DISTANCES = makeChangeDistances();

constexpr int NOISE_BITS = 15;
constexpr int NOISE_JUMPS = 64;

// The noise shift register is linear over bits: one shift is a 15x15 bit
// matrix, kept here as its columns (the register after one shift of a
// register holding only bit j). Column tables for 2^i shifts, i = 0-63, in
// each mode, move a silent noise channel on by any number of shifts at once.
using NoiseColumns = std::array<uint16_t, NOISE_BITS>;
using NoiseJumpTable = std::array<std::array<NoiseColumns, NOISE_JUMPS>, 2>;

uint16_t shiftNoiseRegister(uint16_t reg, int tap) {
    const uint16_t feedback = (reg ^ (reg >> tap)) & 1;
    return static_cast<uint16_t>((reg >> 1) | (feedback << 14));
}

uint16_t applyColumns(const NoiseColumns& columns, uint16_t reg) {
    uint16_t result = 0;
    for (int bit = 0; bit < NOISE_BITS; bit++)
        result ^= static_cast<uint16_t>(columns[bit] & (0u - ((reg >> bit) & 1u)));
    return result;
}

const NoiseJumpTable& noiseJumps() {
    static const NoiseJumpTable table = [] {
        NoiseJumpTable jumps{};
        for (int mode = 0; mode < 2; mode++) {
            const int tap = mode ? 6 : 1;
            for (int bit = 0; bit < NOISE_BITS; bit++)
                jumps[mode][0][bit] = shiftNoiseRegister(static_cast<uint16_t>(1u << bit), tap);
            for (int i = 1; i < NOISE_JUMPS; i++)
                for (int bit = 0; bit < NOISE_BITS; bit++)
                    jumps[mode][i][bit] = applyColumns(jumps[mode][i - 1], jumps[mode][i - 1][bit]);
        }
        return jumps;
    }();
    return table;
}

constexpr std::array<float, 31> makePulseMix() {
    std::array<float, 31> levels{};
    for (int n = 1; n < 31; n++) levels[n] = static_cast<float>(95.88 / (8128.0 / n + 100.0));
    return levels;
}
constexpr std::array<float, 31> PULSE_MIX = makePulseMix();

}  // namespace

// ---- Units ----

void APU::Envelope::clock() {
    if (start) {
        start = false;
        decay = 15;
        divider = period;
    } else if (divider == 0) {
        divider = period;
        if (decay > 0)
            decay--;
        else if (loop)
            decay = 15;
    } else {
        divider--;
    }
}

int APU::Pulse::sweepTarget() const {
    const int change = period >> sweepShift;
    if (!sweepNegate) return period + change;
    return std::max(0, period - change - (onesComplementNegate ? 1 : 0));
}

void APU::Pulse::clockSweep() {
    if (sweepDivider == 0 && sweepEnabled && sweepShift > 0 && !muted())
        period = static_cast<uint16_t>(sweepTarget());
    if (sweepDivider == 0 || sweepReload) {
        sweepDivider = sweepPeriod;
        sweepReload = false;
    } else {
        sweepDivider--;
    }
}

void APU::Pulse::updateOutput() {
    sounding = length > 0 && !muted() && envelope.volume() > 0;
    output = (sounding && DUTY_TABLE[duty][step]) ? envelope.volume() : 0;
}

// The step at which the output next changes: the sequencer's next step
// lands at nextStep, each further one a period later.
int64_t APU::Pulse::nextChange() const {
    if (!sounding) return NEVER;
    return nextStep + (CHANGE_DISTANCES[duty][step] - 1) * stepCycles();
}

void APU::Pulse::takeChange() {
    const int distance = CHANGE_DISTANCES[duty][step];
    nextStep += distance * stepCycles();
    step = static_cast<uint8_t>((step + distance) & 7);
    output = DUTY_TABLE[duty][step] ? envelope.volume() : 0;
}

// Takes every sequencer step up to `time` at once; the caller knows that
// none of them changes the output.
void APU::Pulse::runTo(int64_t time) {
    if (nextStep > time) return;
    const int64_t cycles = stepCycles();
    const int64_t count = (time - nextStep) / cycles + 1;
    step = static_cast<uint8_t>((step + count) & 7);
    nextStep += count * cycles;
}

void APU::Triangle::clockLinear() {
    if (reloadLinear)
        linear = linearReload;
    else if (linear > 0)
        linear--;
    if (!control) reloadLinear = false;
}

// The timer of a triangle that does not step: only its phase goes on.
void APU::Triangle::runTo(int64_t time) {
    if (nextStep > time) return;
    const int64_t cycles = int64_t{period} + 1;
    nextStep += ((time - nextStep) / cycles + 1) * cycles;
}

void APU::Noise::shiftOnce() { shift = shiftNoiseRegister(shift, shortMode ? 6 : 1); }

void APU::Noise::shiftMany(uint64_t count) {
    const std::array<NoiseColumns, NOISE_JUMPS>& jumps = noiseJumps()[shortMode ? 1 : 0];
    for (int i = 0; count != 0; i++, count >>= 1)
        if (count & 1) shift = applyColumns(jumps[i], shift);
}

// ---- Power and reset ----

APU::APU() {
    resetUnits();
    // The level at power-on is where the output starts from: no step into it.
    pulseLevel = pulseMix(0);
    tndLevel = tndMix(triangle.output, 0, 0);
}

void APU::resetUnits() {
    pulse1 = Pulse{};
    pulse1.onesComplementNegate = true;
    pulse2 = Pulse{};
    triangle = Triangle{};
    noise = Noise{};
    dmc = Dmc{};
    // Every timer starts from 0 and reloads at its first clock.
    pulse1.nextStep = pulse2.nextStep = now + pulse1.stepCycles();
    triangle.nextStep = now + triangle.period + 1;
    noise.nextStep = now + NOISE_PERIODS[0];
    dmc.nextBit = now + DMC_PERIODS[0];
    enabled = 0;
    frameInterrupt = false;
    frameCounter = 0;
    cycleParity = static_cast<uint8_t>(clock & 1);
    restartFrameSequencer(clock - RESET_WRITE_LEAD);
}

void APU::powerOn() {
    catchUp();
    resetUnits();
    updateLevels();
}

void APU::reset() {
    catchUp();
    writeStatus(0);
    frameInterrupt = false;
    restartFrameSequencer(clock - RESET_WRITE_LEAD);
    updateLevels();
}

// ---- Saved states ----

void APU::saveState(StateWriter& state) {
    catchUp();
    visitState(*this, state);
    output.saveState(state, now);
}

void APU::loadState(StateReader& state) {
    visitState(*this, state);
    output.loadState(state, now);
    if (state.applying()) clock = now;
}

// ---- Registers ----

void APU::writeRegister(uint16_t addr, uint8_t val, int accessCycle) {
    // Taken in at the end of the next cycle, behind its frame-sequencer clock.
    const int64_t written = clock + accessCycle;
    runUntil(written + 1);
    if (addr >= PULSE1_CONTROL && addr <= PULSE1_TIMER_HIGH) {
        writePulse(pulse1, addr - PULSE1_CONTROL, val, 0x01);
    } else if (addr >= PULSE2_CONTROL && addr <= PULSE2_TIMER_HIGH) {
        writePulse(pulse2, addr - PULSE2_CONTROL, val, 0x02);
    } else if (addr >= TRIANGLE_CONTROL && addr <= TRIANGLE_TIMER_HIGH) {
        writeTriangle(addr, val);
    } else if (addr >= NOISE_CONTROL && addr <= NOISE_LENGTH) {
        writeNoise(addr, val);
    } else if (addr >= DMC_CONTROL && addr <= DMC_LENGTH) {
        writeDmc(addr, val);
    } else if (addr == STATUS) {
        writeStatus(val);
    } else if (addr == FRAME_COUNTER) {
        frameCounter = val;
        if (val & FRAME_INHIBIT) frameInterrupt = false;
        restartFrameSequencer(written);
    } else {
        return;
    }
    updateLevels();
}

void APU::writeTriangle(uint16_t addr, uint8_t val) {
    switch (addr) {
        case TRIANGLE_CONTROL:
            triangle.control = val & 0x80;
            triangle.linearReload = val & 0x7F;
            break;
        case TRIANGLE_TIMER_LOW:
            triangle.period = static_cast<uint16_t>((triangle.period & 0x700) | val);
            break;
        case TRIANGLE_TIMER_HIGH:
            triangle.period = static_cast<uint16_t>((triangle.period & 0xFF) | (val & 0x07) << 8);
            loadLength(triangle.length, 0x04, val >> 3);
            triangle.reloadLinear = true;
            break;
        default:
            break;  // $4009 is not wired to anything
    }
}

void APU::writeNoise(uint16_t addr, uint8_t val) {
    switch (addr) {
        case NOISE_CONTROL:
            noise.halt = val & 0x20;
            noise.envelope.loop = noise.halt;
            noise.envelope.constant = val & 0x10;
            noise.envelope.period = val & 0x0F;
            break;
        case NOISE_PERIOD:
            noise.shortMode = val & 0x80;
            noise.periodIndex = val & 0x0F;
            break;
        case NOISE_LENGTH:
            loadLength(noise.length, 0x08, val >> 3);
            noise.envelope.start = true;
            break;
        default:
            break;  // $400D is not wired to anything
    }
}

void APU::writeDmc(uint16_t addr, uint8_t val) {
    switch (addr) {
        case DMC_CONTROL:
            dmc.interruptEnabled = val & 0x80;
            if (!dmc.interruptEnabled) dmc.interrupt = false;
            dmc.loop = val & 0x40;
            dmc.rateIndex = val & 0x0F;
            break;
        case DMC_LEVEL:
            dmc.level = val & 0x7F;
            break;
        case DMC_ADDRESS:
            dmc.sampleAddress = static_cast<uint16_t>(0xC000 + val * 64);
            break;
        default:  // DMC_LENGTH
            dmc.sampleLength = static_cast<uint16_t>(val * 16 + 1);
            break;
    }
}

void APU::writePulse(Pulse& pulse, uint16_t reg, uint8_t val, uint8_t channelBit) {
    switch (reg) {
        case 0:
            pulse.duty = val >> 6;
            pulse.halt = val & 0x20;
            pulse.envelope.loop = pulse.halt;
            pulse.envelope.constant = val & 0x10;
            pulse.envelope.period = val & 0x0F;
            break;
        case 1:
            pulse.sweepEnabled = val & 0x80;
            pulse.sweepPeriod = (val >> 4) & 0x07;
            pulse.sweepNegate = val & 0x08;
            pulse.sweepShift = val & 0x07;
            pulse.sweepReload = true;
            break;
        case 2:
            pulse.period = static_cast<uint16_t>((pulse.period & 0x700) | val);
            break;
        default:
            pulse.period = static_cast<uint16_t>((pulse.period & 0xFF) | (val & 0x07) << 8);
            loadLength(pulse.length, channelBit, val >> 3);
            pulse.envelope.start = true;
            pulse.step = 0;
            break;
    }
}

void APU::loadLength(uint8_t& length, uint8_t channelBit, uint8_t index) {
    if (!(enabled & channelBit)) return;
    if (lastHalfFrame == now && (countingAtHalfFrame & channelBit)) return;
    length = LENGTH_TABLE[index];
}

uint8_t APU::countingChannels() const {
    return static_cast<uint8_t>((pulse1.length > 0 ? 0x01 : 0) | (pulse2.length > 0 ? 0x02 : 0) |
                                (triangle.length > 0 ? 0x04 : 0) | (noise.length > 0 ? 0x08 : 0));
}

void APU::writeStatus(uint8_t val) {
    enabled = val & 0x1F;
    if (!(val & 0x01)) pulse1.length = 0;
    if (!(val & 0x02)) pulse2.length = 0;
    if (!(val & 0x04)) triangle.length = 0;
    if (!(val & 0x08)) noise.length = 0;
    dmc.interrupt = false;
    if (!(val & 0x10)) {
        dmc.bytesRemaining = 0;  // a byte already in the buffer still plays
    } else if (dmc.bytesRemaining == 0) {
        dmc.restartSample();
        fetchDmcByte();
    }
}

uint8_t APU::readStatus(int accessCycle) {
    const uint8_t status = peekStatus(accessCycle);
    frameInterrupt = false;
    return status;
}

uint8_t APU::peekStatus(int accessCycle) {
    runUntil(clock + accessCycle);
    uint8_t status = countingChannels();
    if (dmc.bytesRemaining > 0) status |= STATUS_DMC_ACTIVE;
    if (frameInterrupt) status |= STATUS_FRAME_INTERRUPT;
    if (dmc.interrupt) status |= STATUS_DMC_INTERRUPT;
    return status;
}

bool APU::irqAsserted(int accessCycle) {
    if (frameInterrupt || dmc.interrupt) return true;
    const int64_t at = clock + accessCycle;
    const bool dmcMayEnd = dmc.interruptEnabled && dmc.bytesRemaining > 0;
    if (at < nextFrameEvent && (!dmcMayEnd || at < dmc.nextBit)) return false;
    runUntil(at);
    return frameInterrupt || dmc.interrupt;
}

int64_t APU::cyclesToIrqChange() const {
    if (frameInterrupt || dmc.interrupt) return 0;
    int64_t at = nextFrameEvent;
    if (dmc.interruptEnabled && dmc.bytesRemaining > 0) at = std::min(at, dmc.nextBit);
    return std::max<int64_t>(at - clock, 0);
}

// The reader fetches as the output unit takes the full buffer in, at the
// bit that empties the shift register, while bytes remain.
int64_t APU::cyclesToDmcFetch() {
    catchUp();
    if (!dmc.bufferFull || dmc.bytesRemaining == 0) return NO_FETCH;
    const int64_t at = dmc.nextBit + int64_t{dmc.bitsRemaining - 1} * DMC_PERIODS[dmc.rateIndex];
    return std::min(at - clock, NO_FETCH);
}

uint8_t APU::channelOutput(Channel channel) {
    catchUp();
    switch (channel) {
        case PULSE1:
            return pulse1.output;
        case PULSE2:
            return pulse2.output;
        case TRIANGLE:
            return triangle.output;
        case NOISE:
            return noise.output;
        default:
            return dmc.level;
    }
}

// ---- Frame sequencer ----

void APU::restartFrameSequencer(int64_t written) {
    int64_t start = written + FRAME_RESTART_DELAY;
    start += (start - cycleParity) & 1;
    if (start <= now) {
        // At power and reset the write lies before the first instruction:
        // the sequence has already begun.
        startFrameSequence(start);
    } else {
        // Until then the sequence running goes on in its own mode.
        frameRestart = start;
        scheduleNextFrameEvent();
    }
}

// Five-step mode clocks the quarter- and half-frame units as it begins.
void APU::startFrameSequence(int64_t start) {
    frameRestart = NEVER;
    fiveStep = frameCounter & FRAME_FIVE_STEP;
    frameStep = 0;
    frameSequenceStart = start;
    if (fiveStep) {
        quarterFrame();
        halfFrame();
    }
    scheduleNextFrameEvent();
}

void APU::scheduleNextFrameEvent() {
    nextFrameEvent =
        std::min(frameSequenceStart + FRAME_MODES[fiveStep].steps[frameStep].cycle, frameRestart);
}

void APU::clockFrameSequencer() {
    if (now == frameRestart) {
        startFrameSequence(now);
    } else {
        const FrameMode& mode = FRAME_MODES[fiveStep];
        const FrameStep& step = mode.steps[frameStep];
        if (step.quarter) quarterFrame();
        if (step.half) halfFrame();
        if (step.interrupt && !(frameCounter & FRAME_INHIBIT)) frameInterrupt = true;
        if (++frameStep == mode.stepCount) {
            frameStep = 0;
            frameSequenceStart += mode.period;
        }
        scheduleNextFrameEvent();
    }
    updateLevels();
}

void APU::quarterFrame() {
    pulse1.envelope.clock();
    pulse2.envelope.clock();
    noise.envelope.clock();
    triangle.clockLinear();
}

void APU::halfFrame() {
    lastHalfFrame = now;
    countingAtHalfFrame = countingChannels();
    if (pulse1.length > 0 && !pulse1.halt) pulse1.length--;
    if (pulse2.length > 0 && !pulse2.halt) pulse2.length--;
    if (triangle.length > 0 && !triangle.control) triangle.length--;
    if (noise.length > 0 && !noise.halt) noise.length--;
    pulse1.clockSweep();
    pulse2.clockSweep();
}

// ---- Catching up ----

// Runs the units from `now` to `target`, one span at a time: a span ends at
// the next frame-sequencer clock, or where the output stage must finish
// samples. Events at a span's end belong to it; so after catching up to a
// time, everything due at that time has happened.
void APU::runUntil(int64_t target) {
    while (now < target) {
        const int64_t end = std::min({target, nextFrameEvent, output.chunkEnd()});
        runPulses(end);
        runTriangleNoiseDmc(end);
        now = end;
        if (now == nextFrameEvent) clockFrameSequencer();
        if (now == output.chunkEnd()) output.finish(now);
    }
}

// The two pulses, change by change: their sum is mixed as one level.
void APU::runPulses(int64_t end) {
    for (;;) {
        const int64_t change1 = pulse1.nextChange();
        const int64_t change2 = pulse2.nextChange();
        const int64_t time = std::min(change1, change2);
        if (time > end) break;
        if (change1 == time) pulse1.takeChange();
        if (change2 == time) pulse2.takeChange();
        emitPulseLevel(time);
    }
    pulse1.runTo(end);
    pulse2.runTo(end);
}

// The triangle, noise and DMC are mixed as one level. The triangle's steps
// and the DMC's bits are the events; a sounding noise runs on alone between
// them, a silent one is moved on once for the whole span.
void APU::runTriangleNoiseDmc(int64_t end) {
    const bool noiseBetweenEvents = noise.sounding;
    for (;;) {
        const int64_t triangleTime = triangle.running ? triangle.nextStep : NEVER;
        const int64_t dmcTime = dmc.busy() ? dmc.nextBit : NEVER;
        const int64_t time = std::min(triangleTime, dmcTime);
        if (noiseBetweenEvents) runNoise(std::min(time, end));
        if (time > end) break;
        if (triangleTime == time) {
            triangle.step = (triangle.step + 1) & 31;
            triangle.output = TRIANGLE_SEQUENCE[triangle.step];
            triangle.nextStep += int64_t{triangle.period} + 1;
        }
        if (dmcTime == time) clockDmc();
        emitTndLevel(time);
    }
    if (!noiseBetweenEvents) runNoise(end);
    if (!triangle.running) triangle.runTo(end);
    if (!dmc.busy()) skipIdleDmc(end);
}

void APU::runNoise(int64_t until) {
    if (noise.nextStep > until) return;
    const int64_t period = NOISE_PERIODS[noise.periodIndex];
    if (!noise.sounding) {
        // Nothing to hear: every shift up to `until` at once.
        const int64_t count = (until - noise.nextStep) / period + 1;
        noise.shiftMany(static_cast<uint64_t>(count));
        noise.nextStep += count * period;
        return;
    }
    // The triangle and the DMC hold still meanwhile: the noise switches the
    // mixer between two levels.
    const uint8_t volume = noise.envelope.volume();
    const float levels[2] = {tndMix(triangle.output, volume, dmc.level),
                             tndMix(triangle.output, 0, dmc.level)};
    do {
        noise.shiftOnce();
        const uint8_t out = (noise.shift & 1) ? 0 : volume;
        if (out != noise.output) {
            noise.output = out;
            const float level = levels[noise.shift & 1];
            output.addStep(noise.nextStep, level - tndLevel);
            tndLevel = level;
        }
        noise.nextStep += period;
    } while (noise.nextStep <= until);
}

// One bit of the DMC's output unit.
void APU::clockDmc() {
    if (!dmc.silence) {
        if (dmc.shift & 1) {
            if (dmc.level <= 125) dmc.level += 2;
        } else if (dmc.level >= 2) {
            dmc.level -= 2;
        }
    }
    dmc.shift >>= 1;
    if (--dmc.bitsRemaining == 0) {
        dmc.bitsRemaining = 8;
        if (dmc.bufferFull) {
            dmc.silence = false;
            dmc.shift = dmc.buffer;
            dmc.bufferFull = false;
            fetchDmcByte();
        } else {
            dmc.silence = true;
        }
    }
    dmc.nextBit += DMC_PERIODS[dmc.rateIndex];
}

// The memory reader fills an empty buffer while bytes remain. The fetch is
// made while catching up, which can be later than the console makes it; the
// sample lies in cartridge program memory ($8000-$FFFF), which does not
// change, so the byte is the same. The CPU is not stalled for the fetch.
void APU::fetchDmcByte() {
    if (dmc.bufferFull || dmc.bytesRemaining == 0) return;
    dmc.buffer = bus ? bus->readMemory(dmc.address) : 0;
    dmcFetches++;
    dmc.bufferFull = true;
    dmc.address = dmc.address == 0xFFFF ? 0x8000 : static_cast<uint16_t>(dmc.address + 1);
    if (--dmc.bytesRemaining == 0) {
        if (dmc.loop)
            dmc.restartSample();
        else if (dmc.interruptEnabled)
            dmc.interrupt = true;
    }
}

// A silent DMC with an empty buffer only counts its bits.
void APU::skipIdleDmc(int64_t end) {
    if (dmc.nextBit > end) return;
    const int64_t period = DMC_PERIODS[dmc.rateIndex];
    const int64_t count = (end - dmc.nextBit) / period + 1;
    dmc.bitsRemaining = static_cast<uint8_t>(((dmc.bitsRemaining - 1 - count % 8) % 8 + 8) % 8 + 1);
    dmc.shift = count >= 8 ? 0 : static_cast<uint8_t>(dmc.shift >> count);
    dmc.nextBit += count * period;
}

// ---- Mixer and output ----

float APU::pulseMix(int pulseSum) { return PULSE_MIX[pulseSum]; }

float APU::tndMix(int triangleOut, int noiseOut, int dmcOut) {
    const float x = triangleOut * (1.0f / 8227) + noiseOut * (1.0f / 12241) + dmcOut * (1.0f / 22638);
    return 159.79f * x / (1.0f + 100.0f * x);
}

void APU::updateLevels() {
    pulse1.updateOutput();
    pulse2.updateOutput();
    triangle.running = triangle.linear > 0 && triangle.length > 0 && triangle.period >= 2;
    noise.sounding = noise.length > 0 && noise.envelope.volume() > 0;
    noise.updateOutput();
    emitPulseLevel(now);
    emitTndLevel(now);
}

void APU::emitPulseLevel(int64_t time) {
    const float level = pulseMix(pulse1.output + pulse2.output);
    if (level == pulseLevel) return;
    output.addStep(time, level - pulseLevel);
    pulseLevel = level;
}

void APU::emitTndLevel(int64_t time) {
    const float level = tndMix(triangle.output, noise.output, dmc.level);
    if (level == tndLevel) return;
    output.addStep(time, level - tndLevel);
    tndLevel = level;
}

void APU::setSampleRate(double rate) {
    catchUp();
    output.setSampleRate(rate, now);
}

void APU::setSampleOutput(bool on) {
    catchUp();
    output.setEnabled(on, now);
}

const std::vector<int16_t>& APU::getAudioBuffer() {
    catchUp();
    output.finish(now);
    return output.takeSamples();
}
