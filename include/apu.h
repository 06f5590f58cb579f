#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "apu_output.h"

class Bus;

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
// A register write or $4015 read takes effect at the start of the
// instruction that makes it (the APU has been stepped to there), a few
// cycles before the CPU really makes it.
//
// The machine takes no maskable interrupt: the frame and DMC interrupt
// flags are kept and read through $4015, and raise nothing.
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

    // The frame sequencer: four clocks per sequence in either mode, at these
    // CPU cycles after the sequence starts.
    struct FrameStep {
        int32_t cycle;
        bool half;  // also a half-frame clock (every step is a quarter-frame clock)
        bool interrupt;
    };
    static constexpr FrameStep FRAME_STEPS[2][4] = {
        {{7457, false, false}, {14913, true, false}, {22371, false, false}, {29829, true, true}},
        {{7457, false, false}, {14913, true, false}, {22371, false, false}, {37281, true, false}},
    };
    static constexpr int32_t FRAME_SEQUENCE_CYCLES[2] = {29830, 37282};

    APU();

    // The DMC's memory reader fetches its bytes through the bus's read path.
    void connectBus(Bus* busRef) { bus = busRef; }
    void disconnectBus() { bus = nullptr; }

    // Power-on: every register 0, counters empty, the noise shift register 1,
    // the DMC at level 0 with its sample at $C000, one byte long; the frame
    // sequencer starts in four-step mode.
    void powerOn();
    // The reset button: silences every channel as a $4015 write of 0 does,
    // clears both interrupt flags and restarts the frame sequencer in the mode
    // last written. Channel settings, the triangle's step, the noise shift
    // register and the DMC level stay.
    void reset();

    // The CPU's elapsed cycles after an instruction.
    void step(int cycles) { clock += cycles; }

    // CPU writes to $4000-$4013, $4015 and $4017; other addresses are ignored.
    void writeRegister(uint16_t addr, uint8_t val);
    // The $4015 read: length counters > 0, DMC bytes remaining, frame and DMC
    // interrupt flags. Clears the frame interrupt flag. Bit 5 reads 0.
    uint8_t readStatus();
    // What readStatus would answer, leaving the frame interrupt flag set.
    // The units are caught up first, which changes nothing a program can
    // see: they only do now what the next access would have them do.
    uint8_t peekStatus();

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

    struct Envelope {
        bool start = false;
        bool loop = false;
        bool constant = false;
        uint8_t period = 0;  // also the constant volume
        uint8_t divider = 0;
        uint8_t decay = 0;
        uint8_t volume() const { return constant ? period : decay; }
        void clock();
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
    void restartFrameSequencer(uint8_t value);
    void quarterFrame();
    void halfFrame();
    void writePulse(Pulse& pulse, uint16_t reg, uint8_t val, bool enabled);
    void writeStatus(uint8_t val);
    void resetUnits();
    // Brings every channel's output up to date after its settings changed,
    // and hands any change of the mixer's level to the output stage.
    void updateLevels();
    void emitPulseLevel(int64_t time);
    void emitTndLevel(int64_t time);

    Bus* bus = nullptr;
    int64_t clock = 0;  // CPU cycles stepped so far
    int64_t now = 0;    // the units have run up to here

    Pulse pulse1;
    Pulse pulse2;
    Triangle triangle;
    Noise noise;
    Dmc dmc;
    uint8_t enabled = 0;  // $4015 bits 0-4 as last written

    uint8_t frameCounter = 0;  // $4017 as last written
    bool fiveStep = false;
    bool frameInterrupt = false;
    int frameStep = 0;
    int64_t frameSequenceStart = 0;
    int64_t nextFrameEvent = 0;

    float pulseLevel = 0.0f;  // the mixer's levels as last handed to the output
    float tndLevel = 0.0f;
    ApuOutput output;
};
