#pragma once

// Helpers for the CPU tests: register access for single-instruction tests, a
// machine whose program lives in work RAM, and a scratch working directory for
// the trace log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bus.h"
#include "cart.h"
#include "cpu.h"
#include "test_support.h"

// Places the registers directly, so a test can run one instruction from a known state.
struct CPUTestAccess {
    static void setA(CPU& cpu, uint8_t v) { cpu.a = v; }
    static void setX(CPU& cpu, uint8_t v) { cpu.x = v; }
    static void setY(CPU& cpu, uint8_t v) { cpu.y = v; }
    static void setS(CPU& cpu, uint8_t v) { cpu.s = v; }
    static void setP(CPU& cpu, uint8_t v) { cpu.p.raw = v; }
    static void setPC(CPU& cpu, uint16_t v) { cpu.pc = v; }
    static void setCycles(CPU& cpu, int32_t v) { cpu.cycles = v; }
};

namespace cpu_harness {

// Where the RAM machine's vectors point.
constexpr uint16_t PROGRAM_START = 0x0200;
constexpr uint16_t NMI_HANDLER = 0x0300;
constexpr uint16_t IRQ_HANDLER = 0x0380;

// A one-bank NROM image whose vectors point into work RAM, so a test writes its
// program with plain bus writes.
inline std::string ramVectorImagePath() {
    std::vector<uint8_t> image = testing_support::inesImage(1, 1);
    const size_t vectors = Cart::HEADER_SIZE + 0x3FFA;
    const uint16_t targets[3] = {NMI_HANDLER, PROGRAM_START, IRQ_HANDLER};
    for (size_t i = 0; i < 3; i++) {
        image[vectors + 2 * i] = static_cast<uint8_t>(targets[i]);
        image[vectors + 2 * i + 1] = static_cast<uint8_t>(targets[i] >> 8);
    }
    // One file per process: test processes may run side by side.
    return testing_support::writeTempFile("cpu_ram_vectors_" + std::to_string(getpid()) + ".nes", image);
}

// Bus, cartridge and CPU, without PPU: the bus's clock always answers false.
// Started the way the emulator starts: powerOn() then reset(), so s = 0xFA.
struct RamMachine {
    Bus bus;
    std::string imagePath = ramVectorImagePath();
    Cart cart{imagePath};
    CPU cpu;

    RamMachine() {
        std::remove(imagePath.c_str());  // the cartridge holds its own copy
        bus.connectCart(&cart);
        cpu.connectBus(&bus);
        cpu.powerOn();
        cpu.reset();
    }

    void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) bus.write(addr++, b);
    }

    // Runs one instruction and returns the cycles it cost.
    uint32_t step() {
        const int32_t before = cpu.getCycles();
        cpu.clock();
        return static_cast<uint32_t>(cpu.getCycles()) - static_cast<uint32_t>(before);
    }
};

// Makes a fresh empty directory the working directory for the test's lifetime,
// so the trace file "cpu.log" lands there; restores and removes it afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir() : previous(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumavox_cpu_XXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
        EXPECT_FALSE(dir.empty()) << "cannot create a scratch directory";
        if (!dir.empty()) std::filesystem::current_path(dir);
    }
    ~ScopedWorkDir() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path previous;
    std::filesystem::path dir;
};

// The lines of a text file, or none when it does not exist.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace cpu_harness
