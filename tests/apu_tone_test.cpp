// The sound as it comes out: the tone programs in tests/roms/apu_*.s run on
// the whole machine, their samples are taken after every frame as the
// emulator takes them, and the spectrum shows the note, its level and how
// clean it is. A few cases drive the audio unit alone where the setting
// needs finer control than a program gives.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apu.h"
#include "spectrum.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr double RATE = 48000.0;
constexpr double CPU_HZ = 1789773.0;
constexpr int CYCLES_PER_FRAME = 29781;
// Frames left out at the start, while the program sets up and the output
// filters settle; then one second is analysed.
constexpr int SETTLE_FRAMES = 10;
constexpr int ANALYSED_FRAMES = 60;

std::vector<int16_t> renderRom(const std::string& name, int frames = SETTLE_FRAMES + ANALYSED_FRAMES) {
    Machine machine(romPath(name));
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; f++) {
        if (!machine.runFrame()) return {};
        const std::vector<int16_t>& frame = machine.apu.getAudioBuffer();
        if (f >= SETTLE_FRAMES) samples.insert(samples.end(), frame.begin(), frame.end());
    }
    return samples;
}

std::vector<int16_t> renderApu(APU& apu, int frames = SETTLE_FRAMES + ANALYSED_FRAMES) {
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; f++) {
        apu.step(CYCLES_PER_FRAME);
        const std::vector<int16_t>& frame = apu.getAudioBuffer();
        if (f >= SETTLE_FRAMES) samples.insert(samples.end(), frame.begin(), frame.end());
    }
    return samples;
}

// Pulse 1 at volume 15, timer period `period`, with this duty.
void playPulse(APU& apu, uint16_t control, uint16_t timerHigh, int duty, int period) {
    apu.writeRegister(control, static_cast<uint8_t>(duty << 6 | 0x3F));
    apu.writeRegister(static_cast<uint16_t>(control + 2), static_cast<uint8_t>(period & 0xFF));
    apu.writeRegister(timerHigh, static_cast<uint8_t>(0x08 | period >> 8));
}

// The mixer's pulse and triangle levels, from the console's formulas.
double pulseOut(int sum) { return sum == 0 ? 0.0 : 95.88 / (8128.0 / sum + 100.0); }
double tndOut(int triangle, int noise, int dmc) {
    const double x = triangle / 8227.0 + noise / 12241.0 + dmc / 22638.0;
    return x == 0.0 ? 0.0 : 159.79 / (1.0 / x + 100.0);
}

// The fundamental's amplitude of a 32-step triangle mixed with a fixed DMC
// level: the staircase's first Fourier coefficient.
double triangleFundamental(int dmcLevel) {
    static const int steps[32] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1,  0,
                                  0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::complex<double> sum = 0.0;
    for (int k = 0; k < 32; k++)
        sum += tndOut(steps[k], 0, dmcLevel) * std::polar(1.0, -2.0 * spectrum::PI * (k + 0.5) / 32.0);
    const double x = spectrum::PI / 32.0;
    return 2.0 * std::abs(sum) / 32.0 * std::sin(x) / x;
}

}  // namespace

// Each program's note is where it should be: the strongest frequency within
// 2% of the expected one is within 0.5% of it, and stands well above the
// spectrum 3% to either side.
TEST(ApuTone, EachProgramPlaysItsNote) {
    struct Case {
        const char* rom;
        double hz;
    };
    const Case cases[] = {
        {"apu_pulse", CPU_HZ / (16.0 * 112)},     // timer period 111
        {"apu_triangle", CPU_HZ / (32.0 * 127)},  // timer period 126
        {"apu_noise", CPU_HZ / (64.0 * 93)},      // short mode: 93 shifts of 64 cycles
        {"apu_dmc", CPU_HZ / (17.0 * 8.0 * 54)},  // 17 bytes at 54 cycles a bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        const std::vector<int16_t> samples = renderRom(c.rom);
        ASSERT_GE(samples.size(), static_cast<size_t>(RATE * 0.99));
        const double found = spectrum::strongestNear(samples, RATE, c.hz, 20);
        EXPECT_NEAR(found / c.hz, 1.0, 0.005) << "found " << found << " Hz";
        const double peak = spectrum::toneAmplitude(samples, RATE, c.hz);
        EXPECT_GT(peak, 10.0 * spectrum::toneAmplitude(samples, RATE, c.hz * 0.97));
        EXPECT_GT(peak, 10.0 * spectrum::toneAmplitude(samples, RATE, c.hz * 1.03));
    }
}

// The levels follow the mixer and the console's filters: a half-duty pulse
// at volume 15 is a square of the pulse level, a triangle a staircase of
// the triangle's levels; full scale is a mixer level of 1.
TEST(ApuTone, PulseAndTriangleLevelsFollowTheMixer) {
    const double pulseHz = CPU_HZ / (16.0 * 112);
    const double pulseExpected =
        2.0 / spectrum::PI * pulseOut(15) * 32767.0 * spectrum::consoleFilterGain(pulseHz);
    const double pulse = spectrum::toneAmplitude(renderRom("apu_pulse"), RATE, pulseHz);
    EXPECT_NEAR(pulse / pulseExpected, 1.0, 0.01) << pulse << " against " << pulseExpected;

    const double triangleHz = CPU_HZ / (32.0 * 127);
    const double triangleExpected =
        triangleFundamental(0) * 32767.0 * spectrum::consoleFilterGain(triangleHz);
    const double triangle = spectrum::toneAmplitude(renderRom("apu_triangle"), RATE, triangleHz);
    EXPECT_NEAR(triangle / triangleExpected, 1.0, 0.01) << triangle << " against " << triangleExpected;
}

// The mixer is not linear: two pulses together are less than twice one, and
// a high DMC level makes the triangle quieter, by the console's formulas.
TEST(ApuTone, MixerCompressesLouderSums) {
    const int period = 111;
    const double hz = CPU_HZ / (16.0 * (period + 1));

    APU one;
    one.writeRegister(APU::STATUS, 0x01);
    playPulse(one, APU::PULSE1_CONTROL, APU::PULSE1_TIMER_HIGH, 2, period);
    APU two;
    two.writeRegister(APU::STATUS, 0x03);
    // Written at the same instant with the same settings, the two play in step.
    playPulse(two, APU::PULSE1_CONTROL, APU::PULSE1_TIMER_HIGH, 2, period);
    playPulse(two, APU::PULSE2_CONTROL, APU::PULSE2_TIMER_HIGH, 2, period);
    const double ratio =
        spectrum::toneAmplitude(renderApu(two), RATE, hz) / spectrum::toneAmplitude(renderApu(one), RATE, hz);
    EXPECT_NEAR(ratio, pulseOut(30) / pulseOut(15), 0.01);
    EXPECT_LT(ratio, 1.8);

    const double triangleHz = CPU_HZ / (32.0 * 127);
    auto triangleWithDmc = [&](uint8_t dmcLevel) {
        APU apu;
        apu.writeRegister(APU::DMC_LEVEL, dmcLevel);
        apu.writeRegister(APU::STATUS, 0x04);
        apu.writeRegister(APU::TRIANGLE_CONTROL, 0xFF);
        apu.writeRegister(APU::TRIANGLE_TIMER_LOW, 126);
        apu.writeRegister(APU::TRIANGLE_TIMER_HIGH, 0x08);
        return spectrum::toneAmplitude(renderApu(apu), RATE, triangleHz);
    };
    EXPECT_NEAR(triangleWithDmc(127) / triangleWithDmc(0), triangleFundamental(127) / triangleFundamental(0),
                0.01);
}

// A 1 kHz pulse rendered at 48000 Hz: every component that is not a
// harmonic of the tone (the aliases of the harmonics above 24 kHz above
// all) stays 40 dB below the fundamental, at the program's half duty and at
// the eighth duty, whose harmonics are strongest against its fundamental.
TEST(ApuTone, PulseAliasesStayFortyDecibelsDown) {
    const double hz = CPU_HZ / (16.0 * 112);
    const double fromRom = spectrum::worstNonHarmonicDb(renderRom("apu_pulse"), RATE, hz, 15);
    EXPECT_LT(fromRom, -40.0);

    APU apu;
    apu.writeRegister(APU::STATUS, 0x01);
    playPulse(apu, APU::PULSE1_CONTROL, APU::PULSE1_TIMER_HIGH, 0, 111);
    const double eighthDuty = spectrum::worstNonHarmonicDb(renderApu(apu), RATE, hz, 15);
    EXPECT_LT(eighthDuty, -40.0);
    std::printf("worst non-harmonic component: %.1f dB (half duty), %.1f dB (eighth duty)\n", fromRom,
                eighthDuty);
}

// The output rate may be any number and may change between frames: the note
// keeps its pitch in emulated time at each rate, fractional or not.
TEST(ApuTone, NoteKeepsItsPitchAtOtherRates) {
    const double hz = CPU_HZ / (16.0 * 112);
    for (double rate : {44100.0, 47999.7, 24000.0 * 1.004, 96000.0}) {
        SCOPED_TRACE(rate);
        APU apu;
        apu.setSampleRate(48000.0);
        apu.writeRegister(APU::STATUS, 0x01);
        playPulse(apu, APU::PULSE1_CONTROL, APU::PULSE1_TIMER_HIGH, 2, 111);
        renderApu(apu, 5);
        apu.setSampleRate(rate);
        const std::vector<int16_t> samples = renderApu(apu, SETTLE_FRAMES + ANALYSED_FRAMES);
        EXPECT_NEAR(
            static_cast<double>(samples.size()) / (ANALYSED_FRAMES * CYCLES_PER_FRAME / CPU_HZ * rate), 1.0,
            0.001);
        const double found = spectrum::strongestNear(samples, rate, hz, 20);
        EXPECT_NEAR(found / hz, 1.0, 0.005);
        EXPECT_LT(spectrum::worstNonHarmonicDb(samples, rate, hz, 14), -40.0);
    }
}

namespace {

// tests/roms/apu_clean_tones.s: each sound starts on the vertical-blank
// interrupt after the last one's SOUND_FRAMES (200) frames.
constexpr int CLEAN_SOUND_FRAMES = 201;
constexpr int CLEAN_TONES = 6;
// Each tone is measured over one second from two seconds after it starts.
constexpr size_t SETTLE_SAMPLES = 2 * 48000;
constexpr size_t TONE_SAMPLES = 48000;
// The noise, over 2^18 samples (5.5 s) from two seconds after it starts.
constexpr size_t NOISE_SAMPLES = size_t{1} << 18;
// Frames of the program: 341 x 262 dots, three to a CPU cycle, rendering off.
constexpr double FRAME_HZ = CPU_HZ * 3.0 / (341.0 * 262.0);
// Far more than the program needs.
constexpr int MAX_CLEAN_FRAMES = 4000;

// The program's samples, and how many had been made when each sound began.
struct CleanTones {
    std::vector<int16_t> samples;
    std::vector<size_t> starts;
};

const CleanTones& cleanTones() {
    static const CleanTones tones = [] {
        CleanTones made;
        Machine machine(romPath("apu_clean_tones"));
        const size_t sounds = CLEAN_TONES + 1;
        for (int f = 0; f < MAX_CLEAN_FRAMES && (made.starts.size() < sounds ||
                                                 made.samples.size() < made.starts.back() + SETTLE_SAMPLES + NOISE_SAMPLES);
             f++) {
            if (f % CLEAN_SOUND_FRAMES == 1 && made.starts.size() < sounds)
                made.starts.push_back(made.samples.size());
            if (!machine.runFrame()) return CleanTones{};
            const std::vector<int16_t>& frame = machine.apu.getAudioBuffer();
            made.samples.insert(made.samples.end(), frame.begin(), frame.end());
        }
        return made;
    }();
    return tones;
}

std::vector<int16_t> cleanToneWindow(int sound, size_t length) {
    const CleanTones& tones = cleanTones();
    if (static_cast<size_t>(sound) >= tones.starts.size()) return {};
    const size_t from = tones.starts[static_cast<size_t>(sound)] + SETTLE_SAMPLES;
    if (from + length > tones.samples.size()) return {};
    return std::vector<int16_t>(tones.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                tones.samples.begin() + static_cast<std::ptrdiff_t>(from + length));
}

}  // namespace

// Six steady tones as clean as 16-bit samples allow: no line that is not a
// harmonic within 85 dB of the fundamental (aliases of the harmonics above
// half the rate above all), everything that is not a harmonic within 3 dB
// of what rounding to 16 bits alone leaves, the pitch within a hundredth of
// a cent, no offset, and nothing at the frame rate or beside the tone at
// its multiples (the samples are finished frame by frame) within 90 dB.
TEST(ApuTone, SixTonesAreAsCleanAsSixteenBitsAllow) {
    struct Case {
        const char* name;
        double hz;
    };
    const Case cases[CLEAN_TONES] = {
        {"pulse 440", CPU_HZ / (16.0 * 254)},   {"pulse 1748", CPU_HZ / (16.0 * 64)},
        {"pulse 3496", CPU_HZ / (16.0 * 32)},   {"pulse 6991", CPU_HZ / (16.0 * 16)},
        {"triangle 440", CPU_HZ / (32.0 * 127)}, {"triangle 3496", CPU_HZ / (32.0 * 16)},
    };
    std::printf("%-14s %9s %16s %9s %11s %8s %12s\n", "tone", "SNHR dB", "16-bit limit dB", "SFDR dB",
                "pitch cent", "DC LSB", "frame dBc");
    for (int i = 0; i < CLEAN_TONES; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples = cleanToneWindow(i, TONE_SAMPLES);
        ASSERT_EQ(samples.size(), TONE_SAMPLES);
        const spectrum::ToneFigures figures = spectrum::measureTone(samples, RATE, c.hz, FRAME_HZ);
        std::printf("%-14s %9.1f %16.1f %9.1f %+11.5f %+8.2f %12.1f\n", c.name, figures.snhrDb,
                    figures.snhrLimitDb, figures.sfdrDb, figures.cents, figures.dcLsb, figures.frameLinesDb);
        EXPECT_GE(figures.sfdrDb, 85.0);
        EXPECT_GE(figures.snhrDb, figures.snhrLimitDb - 3.0);
        EXPECT_LE(std::fabs(figures.cents), 0.01);
        EXPECT_LE(std::fabs(figures.dcLsb), 2.0);
        EXPECT_LE(figures.frameLinesDb, -90.0);
    }
}

// The noise channel's level is held for whole periods, so its spectrum has
// nulls at the multiples of the rate it changes at: 1789773 / 1016 Hz in the
// program's long mode at period index 13. Errors in the steps' times and
// shapes fill them; with each step rounded to one of 64 shapes 16 samples
// long they stood at -49.8 dB, and they are to stay at least that deep.
TEST(ApuTone, NoiseKeepsItsSpectralNullsDeep) {
    const std::vector<int16_t> samples = cleanToneWindow(CLEAN_TONES, NOISE_SAMPLES);
    ASSERT_EQ(samples.size(), NOISE_SAMPLES);
    const double depth = spectrum::noiseNullDepthDb(samples, RATE, CPU_HZ / 1016.0);
    std::printf("noise nulls: %.1f dB against the power between them\n", depth);
    EXPECT_LE(depth, -49.8);
}
