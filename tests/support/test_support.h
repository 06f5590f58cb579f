#pragma once

// Shared helpers for the tests: paths of the assembled ROMs and crafted
// image files. The windowless machine itself is the library's Machine.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace testing_support {

// build/roms/<name>.nes, assembled from tests/roms/<name>.s.
inline std::string romPath(const std::string& name) {
    return std::string(LUMAVOX_ROM_DIR) + "/" + name + ".nes";
}

// build/roms/<name>.dbg, the debug file ld65 wrote beside it, with its labels.
inline std::string labelPath(const std::string& name) {
    return std::string(LUMAVOX_ROM_DIR) + "/" + name + ".dbg";
}

// Every ROM the build assembles (build/roms/*.nes, the demo among them), by name.
inline std::vector<std::string> builtRomPaths() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(LUMAVOX_ROM_DIR))
        if (entry.path().extension() == ".nes") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The public test data folder, or "" when it is absent.
inline std::string sharedRomDir() {
    const char* env = std::getenv("LUMAVOX_SHARED_ROMS");
    std::string dir = env ? env : LUMAVOX_SHARED_ROMS;
    std::ifstream probe(dir + "/README.md");
    return probe ? dir : "";
}

// Pad bytes (bit 0 A, 1 B, 2 SELECT, 3 START, 4 up, 5 down, 6 left, 7
// right), each held for PAD_HOLD_FRAMES frames, then round again: every
// button, a few together, and gaps with none, so that programs that read
// the pad take their paths.
constexpr uint8_t PAD_SCRIPT[] = {0x00, 0x08, 0x00, 0x80, 0x81, 0x20, 0x42, 0x10,
                                  0x04, 0x00, 0x08, 0x01, 0x02, 0xA3, 0x50, 0xFF};
constexpr int PAD_HOLD_FRAMES = 8;

inline uint8_t padAt(int frame) {
    return PAD_SCRIPT[(frame / PAD_HOLD_FRAMES) % (sizeof PAD_SCRIPT / sizeof PAD_SCRIPT[0])];
}

// The test's temporary folder ($TMPDIR, or /tmp).
inline std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

// A file in the test's temporary folder holding exactly these bytes.
inline std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = tempFolder() + "/lumavox_test_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// An iNES image: the header's bytes 4-7, then PRG and CHR banks filled by the caller.
inline std::vector<uint8_t> inesImage(uint8_t prgBanks, uint8_t chrBanks, uint8_t flags6 = 0,
                                      uint8_t flags7 = 0) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, prgBanks, chrBanks, flags6, flags7,
                                  0,   0,   0,   0,    0,        0,        0,      0};
    image.resize(16 + (flags6 & 0x04 ? 512 : 0) + prgBanks * 16384 + chrBanks * 8192, 0);
    return image;
}

}  // namespace testing_support
