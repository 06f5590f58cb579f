// lumavox-bench: runs the machine without a window on a ROM for a number of
// frames as fast as it can, renderer on, the audio unit making its samples
// (48000 Hz, taken after every frame, as the emulator takes them), and
// reports the emulated frame rate, CPU instructions per second, the samples
// made, the peak memory of the process and a checksum of the last frame (the
// same picture the emulator would show).
//
//   lumavox-bench ROM [FRAMES] [--no-audio] [--history] [--state-time] [--break ADDR] [--watch ADDR]
//
// --no-audio runs the audio unit without sample output, to show what the
// samples cost. --history records the rewind history as the emulator would
// (the machine's state saved and pushed after every frame) and reports its
// size; --state-time times saving the machine's state and loading it back,
// after the run. --break and --watch set a breakpoint or a watchpoint (ADDR
// in C notation: 0xC000, 49152), to show what the debugger's checks cost;
// the run goes on after each stop, and the stops are counted.

#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine.h"
#include "state_history.h"

namespace {

// Frames a minute at the presented rate.
constexpr double FRAMES_PER_MINUTE = 60.0 * 60.0;
constexpr int STATE_TIMING_ROUNDS = 2000;

// Saves the machine's state and loads it back, again and again; the
// average in microseconds, or a negative number if a load failed.
double stateRoundTrip(Machine& machine, size_t& stateSize) {
    std::vector<uint8_t> state;
    machine.saveState(state);
    stateSize = state.size();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < STATE_TIMING_ROUNDS; i++) {
        machine.saveState(state);
        if (machine.loadState(state) != StateLoad::LOADED) return -1.0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds / STATE_TIMING_ROUNDS * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool audio = true;
    bool recordHistory = false;
    bool timeStates = false;
    std::vector<long> breaks;
    std::vector<long> watches;
    bool usable = true;
    for (int i = 1; i < argc; i++) {
        const bool point = std::strcmp(argv[i], "--break") == 0 || std::strcmp(argv[i], "--watch") == 0;
        if (point && i + 1 < argc) {
            char* end = nullptr;
            const long address = std::strtol(argv[i + 1], &end, 0);
            usable = usable && *end == '\0' && address >= 0 && address <= 0xFFFF;
            (argv[i][2] == 'b' ? breaks : watches).push_back(address);
            i++;
        } else if (std::strcmp(argv[i], "--no-audio") == 0) {
            audio = false;
        } else if (std::strcmp(argv[i], "--history") == 0) {
            recordHistory = true;
        } else if (std::strcmp(argv[i], "--state-time") == 0) {
            timeStates = true;
        } else {
            usable = usable && !point;
            args.push_back(argv[i]);
        }
    }
    if (!usable || args.empty() || args.size() > 2) {
        std::fprintf(
            stderr,
            "usage: %s ROM [FRAMES] [--no-audio] [--history] [--state-time] [--break ADDR] [--watch ADDR]\n",
            argv[0]);
        return 2;
    }
    const long frames = args.size() == 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 10000;
    if (frames <= 0) {
        std::fprintf(stderr, "FRAMES must be a positive number\n");
        return 2;
    }

    Machine machine(args[0]);
    if (machine.cart->blank) {
        std::fprintf(stderr, "cannot load %s (load status %d)\n", args[0].c_str(), machine.cart->loadStatus);
        return 1;
    }
    machine.apu.setSampleOutput(audio);
    for (const long address : breaks) machine.debugger.addBreakpoint(static_cast<uint16_t>(address));
    for (const long address : watches) machine.debugger.addWatchpoint(static_cast<uint16_t>(address));

    StateHistory history;
    std::vector<uint8_t> state;
    long long samples = 0;
    long stops = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        // A stop ends runFrame early; the frame then goes on from there.
        bool ended;
        while (!(ended = machine.runFrame()) && machine.debugger.takeStop()) stops++;
        if (!ended) {
            std::fprintf(stderr, "frame %ld never ended\n", f);
            return 1;
        }
        if (audio) samples += static_cast<long long>(machine.apu.getAudioBuffer().size());
        if (recordHistory) {
            machine.saveState(state);
            history.push(state);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("frames: %ld\n", frames);
    std::printf("seconds: %.3f\n", seconds);
    std::printf("frames per second: %.0f (%.1fx real time)\n", frames / seconds, frames / seconds / 60.0);
    std::printf("instructions per second: %.0f\n", machine.instructions / seconds);
    if (audio)
        std::printf("sound: %.0f Hz, %lld samples (%.1f per frame)\n", machine.apu.sampleRate(), samples,
                    static_cast<double>(samples) / frames);
    else
        std::printf("sound: no samples (--no-audio); the audio unit still runs\n");
    if (recordHistory) {
        // Each state but the first is kept as a compressed difference.
        const size_t differences = history.size() > 1 ? history.size() - 1 : 1;
        std::printf(
            "history: %zu states of %zu bytes, %zu bytes compressed (%.0f bytes per minute), %zu KiB held\n",
            history.size(), state.size(), history.compressedBytes(),
            static_cast<double>(history.compressedBytes()) / differences * FRAMES_PER_MINUTE,
            history.memoryUsed() / 1024);
    }
    if (!breaks.empty() || !watches.empty()) std::printf("debugger stops: %ld\n", stops);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    std::printf("frame checksum: %016" PRIx64 "\n", machine.frameChecksum());
    if (timeStates) {
        size_t stateSize = 0;
        const double micros = stateRoundTrip(machine, stateSize);
        if (micros < 0) {
            std::fprintf(stderr, "a saved state did not load back\n");
            return 1;
        }
        std::printf("state saved and loaded: %.2f us (%zu bytes)\n", micros, stateSize);
    }
    return 0;
}
