// lumavox-bench: runs the machine without a window on a ROM for a number of
// frames as fast as it can, renderer on, and reports the emulated frame rate,
// CPU instructions per second, the peak memory of the process and a checksum
// of the last frame (the same picture the emulator would show).
//
//   lumavox-bench ROM [FRAMES]

#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROM [FRAMES]\n", argv[0]);
        return 2;
    }
    const long frames = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 10000;
    if (frames <= 0) {
        std::fprintf(stderr, "FRAMES must be a positive number\n");
        return 2;
    }

    Machine machine(argv[1]);
    if (machine.cart.blank) {
        std::fprintf(stderr, "cannot load %s (load status %d)\n", argv[1], machine.cart.loadStatus);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        if (!machine.runFrame()) {
            std::fprintf(stderr, "frame %ld never ended\n", f);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("frames: %ld\n", frames);
    std::printf("seconds: %.3f\n", seconds);
    std::printf("frames per second: %.0f (%.1fx real time)\n", frames / seconds, frames / seconds / 60.0);
    std::printf("instructions per second: %.0f\n", machine.instructions / seconds);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    std::printf("frame checksum: %016" PRIx64 "\n", machine.frameChecksum());
    return 0;
}
