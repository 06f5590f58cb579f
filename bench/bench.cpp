// lumavox-bench: runs the machine without a window on a ROM for a number of
// frames as fast as it can, renderer on, the audio unit making its samples
// (48000 Hz, taken after every frame, as the emulator takes them), and
// reports the emulated frame rate, CPU instructions per second, the samples
// made, the peak memory of the process and a checksum of the last frame (the
// same picture the emulator would show).
//
//   lumavox-bench ROM [FRAMES] [--no-audio] [--history] [--state-time] [--break ADDR] [--watch ADDR]
//                 [--cheat CODE] [--faithful] [--no-skip]
//
// --faithful runs the faithful machine (the console dot by dot) instead of
// the line machine; its debugger stops are the line machine's only.
// --no-audio runs the audio unit without sample output, to show what the
// samples cost. --history records the rewind history as the emulator would
// (the machine's state saved and pushed after every frame) and reports its
// size; --state-time times saving the machine's state and loading it back,
// after the run. --break and --watch set a breakpoint or a watchpoint (ADDR
// in C notation: 0xC000, 49152), to show what the debugger's checks cost;
// the run goes on after each stop, and the stops are counted. --cheat turns a
// cheat on (a code as the console's cheat takes it) before the machine
// powers on, to show what a cheat costs. --no-skip runs every instruction
// of the loops in which the program only waits (Machine::skipIdleLoops); on
// the line machine the report says how many instructions skipping saved,
// and in how many frames.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/fnv.h"
#include "session/session.h"
#include "states/state_history.h"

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

// What the command line asks for.
struct Options {
    std::string rom;
    long frames = 10000;
    bool audio = true;
    bool recordHistory = false;
    bool timeStates = false;
    MachineModel model = MachineModel::LINE;
    bool skipIdleLoops = true;
    std::vector<long> breaks;
    std::vector<long> watches;
    std::vector<std::string> cheats;
};

constexpr const char* USAGE =
    "usage: %s ROM [FRAMES] [--no-audio] [--history] [--state-time] [--break ADDR] [--watch ADDR] "
    "[--cheat CODE] [--faithful] [--no-skip]\n";

// False when the arguments make no run: an option it does not know among them.
bool parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> args;
    bool usable = true;
    for (int i = 1; i < argc; i++) {
        const bool point = std::strcmp(argv[i], "--break") == 0 || std::strcmp(argv[i], "--watch") == 0;
        if (point && i + 1 < argc) {
            char* end = nullptr;
            const long address = std::strtol(argv[i + 1], &end, 0);
            usable = usable && *end == '\0' && address >= 0 && address <= 0xFFFF;
            (argv[i][2] == 'b' ? options.breaks : options.watches).push_back(address);
            i++;
        } else if (std::strcmp(argv[i], "--cheat") == 0 && i + 1 < argc) {
            options.cheats.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-audio") == 0) {
            options.audio = false;
        } else if (std::strcmp(argv[i], "--history") == 0) {
            options.recordHistory = true;
        } else if (std::strcmp(argv[i], "--state-time") == 0) {
            options.timeStates = true;
        } else if (std::strcmp(argv[i], "--faithful") == 0) {
            options.model = MachineModel::FAITHFUL;
        } else if (std::strcmp(argv[i], "--no-skip") == 0) {
            options.skipIdleLoops = false;
        } else {
            usable = usable && !point && std::strncmp(argv[i], "--", 2) != 0;
            args.push_back(argv[i]);
        }
    }
    if (!usable || args.empty() || args.size() > 2) return false;
    options.rom = args[0];
    if (args.size() == 2) options.frames = std::strtol(args[1].c_str(), nullptr, 10);
    return true;
}

// What the run made besides the machine's own state.
struct Run {
    double seconds = 0.0;
    long long samples = 0;
    long stops = 0;
    long framesSkipping = 0;  // frames in which the machine skipped an idle loop's passes
    StateHistory history;
    std::vector<uint8_t> state;  // the last state the history was given
};

// Runs the frames; false if one never ended.
bool runFrames(Session& session, const Options& options, Run& run) {
    std::vector<int16_t> samples;
    const auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < options.frames; f++) {
        // A stop ends the frame early; the frame then goes on from there.
        bool ended;
        const uint64_t skippedBefore = session.idleInstructionsSkipped();
        while (!(ended = session.runFrame(0, 0)) && session.debugger.takeStop()) run.stops++;
        if (session.idleInstructionsSkipped() != skippedBefore) run.framesSkipping++;
        if (!ended) {
            std::fprintf(stderr, "frame %ld never ended\n", f);
            return false;
        }
        session.takeSamples(samples);
        run.samples += static_cast<long long>(samples.size());
        if (options.recordHistory) {
            session.saveState(run.state);
            run.history.push(run.state);
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

void printReport(Session& session, const Options& options, const Run& run) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double frames = static_cast<double>(options.frames);
    std::printf("frames: %ld\n", options.frames);
    std::printf("seconds: %.3f\n", run.seconds);
    std::printf("frames per second: %.0f (%.1fx real time)\n", frames / run.seconds,
                frames / run.seconds / 60.0);
    std::printf("instructions per second: %.0f\n", session.instructions / run.seconds);
    const double skipped = static_cast<double>(session.idleInstructionsSkipped());
    std::printf("idle loops skipped: %.1f%% of the instructions, in %.1f%% of the frames\n",
                session.instructions ? 100.0 * skipped / static_cast<double>(session.instructions) : 0.0,
                100.0 * static_cast<double>(run.framesSkipping) / frames);
    if (options.audio)
        std::printf("sound: %.0f Hz, %lld samples (%.1f per frame)\n", session.sampleRate(), run.samples,
                    static_cast<double>(run.samples) / frames);
    else
        std::printf("sound: no samples (--no-audio); the audio unit still runs\n");
    if (options.recordHistory) {
        // Each state but the first is kept as a compressed difference.
        const StateHistory& history = run.history;
        const size_t differences = history.size() > 1 ? history.size() - 1 : 1;
        std::printf(
            "history: %zu states of %zu bytes, %zu bytes compressed (%.0f bytes per minute), %zu KiB held\n",
            history.size(), run.state.size(), history.compressedBytes(),
            static_cast<double>(history.compressedBytes()) / differences * FRAMES_PER_MINUTE,
            history.memoryUsed() / 1024);
    }
    if (!options.breaks.empty() || !options.watches.empty()) std::printf("debugger stops: %ld\n", run.stops);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    std::printf("frame checksum: %s\n", hashText(session.frameHash()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(USAGE, argv[0]);
        return 0;
    }
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(stderr, USAGE, argv[0]);
        return 2;
    }
    if (options.frames <= 0) {
        std::fprintf(stderr, "FRAMES must be a positive number\n");
        return 2;
    }

    Session session;
    if (!session.loadFile(options.rom)) {
        std::fprintf(stderr, "%s\n", session.loadMessage().c_str());
        if (!session.loadNote().empty()) std::fprintf(stderr, "%s\n", session.loadNote().c_str());
        return 1;
    }
    session.setController1(STANDARD);
    for (const std::string& code : options.cheats) {
        if (!session.addCheat(code)) {
            std::fprintf(stderr, "not a cheat code: %s\n", code.c_str());
            return 2;
        }
    }
    session.chooseModel(options.model);
    session.skipIdleLoops(options.skipIdleLoops);
    session.fullReset();
    session.setSampleOutput(options.audio);
    for (const long address : options.breaks) session.debugger.addBreakpoint(static_cast<uint16_t>(address));
    for (const long address : options.watches) session.debugger.addWatchpoint(static_cast<uint16_t>(address));

    Run run;
    if (!runFrames(session, options, run)) return 1;
    printReport(session, options, run);
    if (options.timeStates) {
        size_t stateSize = 0;
        const double micros = stateRoundTrip(session, stateSize);
        if (micros < 0) {
            std::fprintf(stderr, "a saved state did not load back\n");
            return 1;
        }
        std::printf("state saved and loaded: %.2f us (%zu bytes)\n", micros, stateSize);
    }
    return 0;
}
