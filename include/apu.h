// The audio unit: two pulse channels, triangle, noise and DMC, the frame sequencer, and the mixer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "machine/apu_output.h"
#include "machine/memory_reader.h"

class StateReader;
class StateWriter;

// The console's audio unit: two pulse channels, a triangle, a noise channel
// and the delta-modulation channel (DMC), the frame sequencer that clocks
// their envelopes, sweeps and counters, and the mixer, whose level goes
// through the output stage (ApuOutput) to become samples.
//
// Time is lazy. The bus calls step() after every instruction, and step()
// only adds the cycles to the APU's clock. The units catch up to that clock
// when something needs them to be current: a register write, a status read,
// or taking the samples. Catching up runs from event to event: between two
// frame-sequencer clocks each channel's settings are fixed, so a channel is
// visited only where its output changes (a pulse twice per period, the
// triangle once per step, the noise once per shift, the DMC once per bit),
// and a silent channel's timer is moved on in one computation.
//
// The clock stands at the start of the running instruction; the CPU names
// the cycle of the instruction on which it writes a register or reads
// $4015, and the access lands there. A read sees everything due up to its
// cycle. A write is taken in at the end of the cycle after it, behind that
// cycle's frame-sequencer clock: a length counter halted or loaded on the
// cycle of a half-frame clock is clocked first.
//
// The line machine takes no maskable interrupt: the frame and DMC
// interrupt flags are kept and read through $4015, and raise nothing. The
// faithful machine's CPU asks irqAsserted().
//
// Samples: getAudioBuffer() catches up and returns the samples made since
// its last call: signed 16-bit, mono, at the rate set by setSampleRate
// (48000 Hz at first). The rate may change between frames; a fractional
// rate is fine. The buffer is reused: nothing is allocated per frame.
class APU {
public:
    // CPU addresses of the registers.
    enum Register : uint16_t {
        PULSE1_CONTROL = 0x4000,  // DDLC VVVV: duty, halt/loop, constant volume, volume/period
        PULSE1_SWEEP = 0x4001,    // EPPP NSSS: enable, period, negate, shift
        PULSE1_TIMER_LOW = 0x4002,
        PULSE1_TIMER_HIGH = 0x4003,  // LLLL LTTT: length index, timer bits 8-10
        PULSE2_CONTROL = 0x4004,
        PULSE2_SWEEP = 0x4005,
        PULSE2_TIMER_LOW = 0x4006,
        PULSE2_TIMER_HIGH = 0x4007,
        TRIANGLE_CONTROL = 0x4008,  // CRRR RRRR: halt/linear control, linear reload
        TRIANGLE_TIMER_LOW = 0x400A,
        TRIANGLE_TIMER_HIGH = 0x400B,
        NOISE_CONTROL = 0x400C,  // --LC VVVV
        NOISE_PERIOD = 0x400E,   // M--- PPPP: short mode, period index
        NOISE_LENGTH = 0x400F,   // LLLL L---
        DMC_CONTROL = 0x4010,    // IL-- RRRR: interrupt enable, loop, rate index
        DMC_LEVEL = 0x4011,      // -DDD DDDD
        DMC_ADDRESS = 0x4012,    // sample at $C000 + A * 64
        DMC_LENGTH = 0x4013,     // L * 16 + 1 bytes
        STATUS = 0x4015,         // write: channel enables; read: IF-D NT21
        FRAME_COUNTER = 0x4017,  // MI-- ----: five-step mode, interrupt inhibit
    };
    static constexpr uint16_t LAST_CHANNEL_REGISTER = DMC_LENGTH;

    // $4015 read bits.
    static constexpr uint8_t STATUS_DMC_ACTIVE = 0x10;
    static constexpr uint8_t STATUS_FRAME_INTERRUPT = 0x40;
    static constexpr uint8_t STATUS_DMC_INTERRUPT = 0x80;

    enum Channel { PULSE1, PULSE2, TRIANGLE, NOISE, DMC };

    // Length counter loads by the 5-bit index of $4003/$4007/$400B/$400F.
    static constexpr uint8_t LENGTH_TABLE[32] = {10, 254, 20,  2,  40, 4,  80, 6,  160, 8,  60,
                                                 10, 14,  12,  26, 14, 12, 16, 24, 18,  48, 20,
                                                 96, 22,  192, 24, 72, 26, 16, 28, 32,  30};
    // Pulse output per duty and sequencer step.
    static constexpr uint8_t DUTY_TABLE[4][8] = {
        {0, 1, 0, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 0, 0},
        {0, 1, 1, 1, 1, 0, 0, 0},
        {1, 0, 0, 1, 1, 1, 1, 1},
    };
    static constexpr uint8_t TRIANGLE_SEQUENCE[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6, 5,
                                                      4,  3,  2,  1,  0,  0,  1,  2,  3,  4, 5,
                                                      6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
    // Noise timer periods and DMC bit periods, in CPU cycles, by index.
    static constexpr uint16_t NOISE_PERIODS[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                                                   202, 254, 380, 508, 762, 1016, 2034, 4068};
    static constexpr uint16_t DMC_PERIODS[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                                 190, 160, 142, 128, 106, 84,  72,  54};

    // $4017 bits.
    static constexpr uint8_t FRAME_FIVE_STEP = 0x80;
    static constexpr uint8_t FRAME_INHIBIT = 0x40;

    // The frame sequencer's steps, at these CPU cycles after the sequence
    // starts, in each mode (four-step, five-step). Four-step mode sets the
    // interrupt flag on three cycles in a row around its last clock; the
    // last of them is the first cycle of the next sequence.
    struct FrameStep {
        int32_t cycle;
        bool quarter;    // clocks the envelopes and the triangle's linear counter
        bool half;       // clocks the length counters and the sweeps
        bool interrupt;  // sets the frame interrupt flag unless it is inhibited
    };
    static constexpr int MAX_FRAME_STEPS = 6;
    struct FrameMode {
        int32_t period;  // CPU cycles from one sequence's start to the next
        int stepCount;
        FrameStep steps[MAX_FRAME_STEPS];
    };
    static constexpr FrameMode FRAME_MODES[2] = {
        {29830,
         6,
         {{7457, true, false, false},
          {14913, true, true, false},
          {22371, true, false, false},
          {29828, false, false, true},
          {29829, true, true, true},
          {29830, false, false, true}}},
        {37282,
         4,
         {{7457, true, false, false},
          {14913, true, true, false},
          {22371, true, false, false},
          {37281, true, true, false}}},
    };
    // The audio unit's own cycle is two CPU cycles long, and a $4017 write
    // restarts the sequence only where one begins: 3 or 4 CPU cycles after
    // the write.
    static constexpr int FRAME_RESTART_DELAY = 3;
    // At power and reset the unit behaves as if $4017 had been written this
    // many CPU cycles before the first instruction: with $00 at power, with
    // its last value at reset.
    static constexpr int RESET_WRITE_LEAD = 9;

    APU();

    // The DMC's memory reader fetches its bytes through the bus's read path.
    void connectBus(MemoryReader* busRef) { bus = busRef; }
    void disconnectBus() { bus = nullptr; }

    // Power-on: every register 0, counters empty, the noise shift register 1,
    // the DMC at level 0 with its sample at $C000, one byte long; the frame
    // sequencer runs in four-step mode as if $00 had been written to $4017
    // RESET_WRITE_LEAD cycles ago. The unit's own cycles start with the
    // first instruction (on the console that is chance).
    void powerOn();
    // The reset button: silences every channel as a $4015 write of 0 does,
    // clears both interrupt flags and writes the last $4017 value again,
    // RESET_WRITE_LEAD cycles before the first instruction. Channel
    // settings, the triangle's step, the noise shift register and the DMC
    // level stay.
    void reset();

    // Saved states (see state_format.h): every channel, the frame sequencer,
    // the DMC's memory reader, the mixer's levels and the output stage (see
    // ApuOutput::saveState). Saving first catches the units up to the CPU,
    // as the next sample taken would: a state has no time left to catch up.
    // The sample rate and whether samples are made stay as the listener set
    // them. Version 2: the output stage keeps 32 impulses, where version 1
    // kept 16 (ApuOutput::visitState converts them).
    static constexpr uint32_t STATE_VERSION = 2;
    void saveState(StateWriter& state);
    void loadState(StateReader& state);

    // The CPU's elapsed cycles after an instruction.
    void step(int cycles) { clock += cycles; }

    // CPU writes to $4000-$4013, $4015 and $4017; other addresses are
    // ignored. accessCycle is the cycle of the running instruction that
    // writes (0 is its opcode fetch).
    void writeRegister(uint16_t addr, uint8_t val, int accessCycle = 0);
    // The $4015 read on the running instruction's cycle accessCycle: length
    // counters > 0, DMC bytes remaining, frame and DMC interrupt flags.
    // Clears the frame interrupt flag. Bit 5 reads 0.
    uint8_t readStatus(int accessCycle = 0);
    // The same bits, the flag left as it is: the units only catch up to the
    // clock, as they would for any read.
    uint8_t peekStatus(int accessCycle = 0);
    // The IRQ line on the running instruction's cycle accessCycle: asserted
    // while the frame or the DMC interrupt flag is set, until a program
    // acknowledges it. The units catch up only when a flag could have been
    // set by then (a frame-sequencer step, a DMC fetch). The faithful machine
    // asks before each interrupt check; the line machine never does.
    bool irqAsserted(int accessCycle);
    // The cycles from the unit's clock during which irqAsserted answers
    // false without catching up (0 when the line is asserted or may be now):
    // up to the next frame-sequencer step or DMC bit that could set a flag.
    int64_t cyclesToIrqChange() const;
    // The DMC's memory reader on the faithful machine, which stops the CPU
    // for each of its fetches: the CPU cycles from the unit's clock to its
    // next fetch if no register is written before it (catching up first),
    // or NO_FETCH; and how many fetches it has made (they wrap).
    static constexpr int64_t NO_FETCH = int64_t{1} << 40;
    int64_t cyclesToDmcFetch();
    uint32_t dmcFetchCount() const { return dmcFetches; }

    // What a channel feeds the mixer now: 0-15, the DMC 0-127.
    uint8_t channelOutput(Channel channel);

    // Samples per second of emulated time (see ApuOutput::setSampleRate).
    void setSampleRate(double rate);
    double sampleRate() const { return output.sampleRate(); }
    // With sample output off the units still run (the status, the DMC's
    // fetches and its flags stay exact) but no samples are made.
    void setSampleOutput(bool on);
    bool sampleOutput() const { return output.enabled(); }
    const std::vector<int16_t>& getAudioBuffer();

    // The mixer: levels of the pulse pair (0-30 summed) and of the triangle,
    // noise and DMC group, each from 0 up to about 0.26 and 0.74.
    static float pulseMix(int pulseSum);
    static float tndMix(int triangle, int noise, int dmc);

private:
    static constexpr int64_t NEVER = INT64_MAX;
    // Bounds on a loaded state's times, so that nothing it holds can
    // overflow a time or stall the machine: emulated time (2^62 cycles is
    // 80,000 years), and how far ahead a unit's next event may lie (the
    // longest period is the frame sequence's 37,282 cycles).
    static constexpr int64_t MAX_TIME = int64_t{1} << 62;
    static constexpr int64_t MAX_EVENT_DISTANCE = int64_t{1} << 16;

    struct Envelope {
        bool start = false;
        bool loop = false;
        bool constant = false;
        uint8_t period = 0;  // also the constant volume
        uint8_t divider = 0;
        uint8_t decay = 0;
        uint8_t volume() const { return constant ? period : decay; }
        void clock();

        template <class Self, class Visitor>
        static void visitState(Self& envelope, Visitor& state) {
            state.field(envelope.start);
            state.field(envelope.loop);
            state.field(envelope.constant);
            state.field(envelope.period, 0, 15);
            state.field(envelope.divider, 0, 15);
            state.field(envelope.decay, 0, 15);
        }
    };

    struct Pulse {
        bool onesComplementNegate = false;  // pulse 1 subtracts change + 1
        uint8_t duty = 0;
        bool halt = false;
        Envelope envelope;
        bool sweepEnabled = false;
        bool sweepNegate = false;
        bool sweepReload = false;
        uint8_t sweepPeriod = 0;
        uint8_t sweepShift = 0;
        uint8_t sweepDivider = 0;
        uint16_t period = 0;  // timer period t: a step every 2 * (t + 1) CPU cycles
        uint8_t length = 0;
        uint8_t step = 0;  // position in the duty sequence
        int64_t nextStep = 0;
        bool sounding = false;  // length > 0, not muted, volume > 0
        uint8_t output = 0;

        int64_t stepCycles() const { return 2 * (int64_t{period} + 1); }
        int sweepTarget() const;
        bool muted() const { return period < 8 || sweepTarget() > 0x7FF; }
        void clockSweep();
        void updateOutput();
        int64_t nextChange() const;
        void takeChange();
        void runTo(int64_t time);

        // onesComplementNegate is which pulse this is, not state.
        template <class Self, class Visitor>
        static void visitState(Self& pulse, Visitor& state, int64_t now) {
            state.field(pulse.duty, 0, 3);
            state.field(pulse.halt);
            Envelope::visitState(pulse.envelope, state);
            state.field(pulse.sweepEnabled);
            state.field(pulse.sweepNegate);
            state.field(pulse.sweepReload);
            state.field(pulse.sweepPeriod, 0, 7);
            state.field(pulse.sweepShift, 0, 7);
            state.field(pulse.sweepDivider, 0, 7);
            state.field(pulse.period, 0, 0x7FF);
            state.field(pulse.length);
            state.field(pulse.step, 0, 7);
            state.time(now, pulse.nextStep, 1, MAX_EVENT_DISTANCE);
            state.field(pulse.sounding);
            state.field(pulse.output, 0, 15);
        }
    };

    struct Triangle {
        bool control = false;  // halts the length counter, keeps reloading the linear counter
        uint8_t linearReload = 0;
        uint8_t linear = 0;
        bool reloadLinear = false;
        uint16_t period = 0;  // a step every t + 1 CPU cycles
        uint8_t length = 0;
        uint8_t step = 0;
        int64_t nextStep = 0;
        bool running = false;  // both counters > 0 and an audible period
        uint8_t output = TRIANGLE_SEQUENCE[0];

        void clockLinear();
        void runTo(int64_t time);

        template <class Self, class Visitor>
        static void visitState(Self& triangle, Visitor& state, int64_t now) {
            state.field(triangle.control);
            state.field(triangle.linearReload, 0, 0x7F);
            state.field(triangle.linear, 0, 0x7F);
            state.field(triangle.reloadLinear);
            state.field(triangle.period, 0, 0x7FF);
            state.field(triangle.length);
            state.field(triangle.step, 0, 31);
            state.time(now, triangle.nextStep, 1, MAX_EVENT_DISTANCE);
            state.field(triangle.running);
            state.field(triangle.output, 0, 15);
        }
    };

    struct Noise {
        bool halt = false;
        Envelope envelope;
        bool shortMode = false;
        uint8_t periodIndex = 0;
        uint16_t shift = 1;
        uint8_t length = 0;
        int64_t nextStep = 0;
        bool sounding = false;  // length > 0, volume > 0
        uint8_t output = 0;

        void updateOutput() { output = (sounding && !(shift & 1)) ? envelope.volume() : 0; }
        void shiftOnce();
        void shiftMany(uint64_t count);

        template <class Self, class Visitor>
        static void visitState(Self& noise, Visitor& state, int64_t now) {
            state.field(noise.halt);
            Envelope::visitState(noise.envelope, state);
            state.field(noise.shortMode);
            state.field(noise.periodIndex, 0, 15);
            state.field(noise.shift, 0, 0x7FFF);
            state.field(noise.length);
            state.time(now, noise.nextStep, 1, MAX_EVENT_DISTANCE);
            state.field(noise.sounding);
            state.field(noise.output, 0, 15);
        }
    };

    struct Dmc {
        bool interruptEnabled = false;
        bool loop = false;
        uint8_t rateIndex = 0;
        uint8_t level = 0;
        uint16_t sampleAddress = 0xC000;
        uint16_t sampleLength = 1;
        uint16_t address = 0xC000;
        uint16_t bytesRemaining = 0;
        uint8_t buffer = 0;
        bool bufferFull = false;
        uint8_t shift = 0;
        uint8_t bitsRemaining = 8;
        bool silence = true;
        int64_t nextBit = 0;
        bool interrupt = false;

        // The output unit has something to do at its next bit: play a bit
        // or take the buffer in.
        bool busy() const { return !silence || bufferFull; }
        void restartSample() {
            address = sampleAddress;
            bytesRemaining = sampleLength;
        }

        template <class Self, class Visitor>
        static void visitState(Self& dmc, Visitor& state, int64_t now) {
            state.field(dmc.interruptEnabled);
            state.field(dmc.loop);
            state.field(dmc.rateIndex, 0, 15);
            state.field(dmc.level, 0, 0x7F);
            state.field(dmc.sampleAddress, 0xC000, 0xFFC0);
            state.field(dmc.sampleLength, 1, 0xFF1);
            state.field(dmc.address, 0x8000, 0xFFFF);
            state.field(dmc.bytesRemaining, 0, 0xFF1);
            state.field(dmc.buffer);
            state.field(dmc.bufferFull);
            state.field(dmc.shift);
            state.field(dmc.bitsRemaining, 1, 8);
            state.field(dmc.silence);
            state.time(now, dmc.nextBit, 1, MAX_EVENT_DISTANCE);
            state.field(dmc.interrupt);
        }
    };

    void catchUp() { runUntil(clock); }
    void runUntil(int64_t target);
    void runPulses(int64_t end);
    void runTriangleNoiseDmc(int64_t end);
    void runNoise(int64_t until);
    void clockDmc();
    void fetchDmcByte();
    void skipIdleDmc(int64_t end);
    void clockFrameSequencer();
    // $4017 written (with frameCounter) on CPU cycle `written`, which may
    // lie in the past: the sequence restarts where the unit's next cycle
    // begins, FRAME_RESTART_DELAY or one more cycles later.
    void restartFrameSequencer(int64_t written);
    void startFrameSequence(int64_t start);
    void scheduleNextFrameEvent();
    void quarterFrame();
    void halfFrame();
    // A length counter load, unless the channel is disabled or a half-frame
    // clock on this very cycle found the counter counting.
    void loadLength(uint8_t& length, uint8_t channelBit, uint8_t index);
    uint8_t countingChannels() const;
    void writePulse(Pulse& pulse, uint16_t reg, uint8_t val, uint8_t channelBit);
    void writeTriangle(uint16_t addr, uint8_t val);
    void writeNoise(uint16_t addr, uint8_t val);
    void writeDmc(uint16_t addr, uint8_t val);
    void writeStatus(uint8_t val);
    void resetUnits();
    // Brings every channel's output up to date after its settings changed,
    // and hands any change of the mixer's level to the output stage.
    void updateLevels();
    void emitPulseLevel(int64_t time);
    void emitTndLevel(int64_t time);

    MemoryReader* bus = nullptr;
    int64_t clock = 0;        // CPU cycles stepped so far
    uint32_t dmcFetches = 0;  // the memory reader's fetches, for dmcFetchCount
    int64_t now = 0;          // the units have run up to here

    Pulse pulse1;
    Pulse pulse2;
    Triangle triangle;
    Noise noise;
    Dmc dmc;
    uint8_t enabled = 0;  // $4015 bits 0-4 as last written

    uint8_t frameCounter = 0;  // $4017 as last written
    bool fiveStep = false;     // the running sequence's mode
    bool frameInterrupt = false;
    int frameStep = 0;
    int64_t frameSequenceStart = 0;
    int64_t frameRestart = NEVER;  // where a written $4017 restarts the sequence
    int64_t nextFrameEvent = 0;    // the next step or restart, whichever comes first
    // The unit's cycles begin on the CPU cycles of this parity.
    uint8_t cycleParity = 0;
    // When the last half-frame clock came, and which channels' length
    // counters (bits as in $4015) were counting just before it.
    int64_t lastHalfFrame = NEVER;
    uint8_t countingAtHalfFrame = 0;

    float pulseLevel = 0.0f;  // the mixer's levels as last handed to the output
    float tndLevel = 0.0f;
    ApuOutput output;

    // The frame sequencer's part of a state. Its mode, step, start, pending
    // restart and next event must agree (the next event is the step's time
    // or the restart, whichever comes first, and not before now): a state in
    // which they do not is refused, since it would clock the sequencer in
    // the past.
    template <class Self, class Visitor>
    static void visitFrameSequencer(Self& apu, Visitor& state) {
        const int64_t now = apu.now;
        auto fromNow = [now](int64_t time) {
            return static_cast<int64_t>(static_cast<uint64_t>(time) - static_cast<uint64_t>(now));
        };
        bool fiveStep = apu.fiveStep;
        int step = apu.frameStep;
        int64_t start = fromNow(apu.frameSequenceStart);
        bool restarting = apu.frameRestart != NEVER;
        int64_t restart = restarting ? fromNow(apu.frameRestart) : NEVER;
        int64_t next = fromNow(apu.nextFrameEvent);
        state.value(fiveStep, false, true);
        state.field(apu.frameInterrupt);
        state.value(step, 0, MAX_FRAME_STEPS - 1);
        state.value(start, -MAX_EVENT_DISTANCE, 0);
        state.value(restarting, false, true);
        if (restarting) state.value(restart, 0, MAX_EVENT_DISTANCE);
        state.value(next, 0, MAX_EVENT_DISTANCE);
        if constexpr (std::is_same_v<Visitor, StateReader>) {
            const FrameMode& mode = FRAME_MODES[fiveStep];
            state.require(step < mode.stepCount &&
                          next == std::min(start + mode.steps[step].cycle, restarting ? restart : NEVER));
            if (state.applying()) {
                apu.fiveStep = fiveStep;
                apu.frameStep = step;
                apu.frameSequenceStart = now + start;
                apu.frameRestart = restarting ? now + restart : NEVER;
                apu.nextFrameEvent = now + next;
            }
        }
    }

    // What a saved state holds, in its order, before the output stage's
    // part. Times are kept from `now`, which is also the clock (see
    // saveState). Of the last half-frame clock only whether it came on the
    // cycle now matters: nothing looks at an older one.
    template <class Self, class Visitor>
    static void visitState(Self& apu, Visitor& state) {
        state.field(apu.now, 0, MAX_TIME);
        Pulse::visitState(apu.pulse1, state, apu.now);
        Pulse::visitState(apu.pulse2, state, apu.now);
        Triangle::visitState(apu.triangle, state, apu.now);
        Noise::visitState(apu.noise, state, apu.now);
        Dmc::visitState(apu.dmc, state, apu.now);
        state.field(apu.enabled, 0, 0x1F);
        state.field(apu.frameCounter);
        visitFrameSequencer(apu, state);
        state.field(apu.cycleParity, 0, 1);
        bool halfFrameNow = apu.lastHalfFrame == apu.now;
        state.value(halfFrameNow, false, true);
        state.field(apu.countingAtHalfFrame, 0, 0x0F);
        if constexpr (std::is_same_v<Visitor, StateReader>) {
            if (state.applying()) apu.lastHalfFrame = halfFrameNow ? apu.now : NEVER;
        }
        state.field(apu.pulseLevel, 0.0f, 1.0f);
        state.field(apu.tndLevel, 0.0f, 1.0f);
    }
};
