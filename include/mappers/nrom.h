// Mapper 0 (NROM): one or two program banks, pattern ROM or RAM, battery RAM.
#pragma once

#include <array>
#include <cstddef>

#include "mappers/mapper.h"

// Mapper 0: 16 or 32 KiB of program ROM at $8000-$FFFF and 8 KiB of pattern
// memory. A 16 KiB image is seen twice, once in each slot.
class NROM : public Mapper {
public:
    static constexpr uint16_t PRG_RAM_START = 0x6000;
    static constexpr uint16_t PRG_RAM_END = 0x7FFF;
    static constexpr size_t PRG_RAM_SIZE = PRG_RAM_END - PRG_RAM_START + 1;

    // batteryBacked: the header's battery bit, which declares 8 KiB of RAM
    // at $6000-$7FFF where the program keeps its state. The board then has
    // it, zeroed here; nothing clears it afterwards (a reset or power cycle
    // of the console leaves it as it is), and nothing saves it to disk.
    // Without the bit, $6000-$7FFF reads 0 and ignores writes.
    // chrIsRam: the image had no pattern banks, so the board carries 8 KiB of
    // pattern RAM instead (zero-filled, writable through writeChr).
    NROM(const std::vector<PrgBank>& prgBanksRef, const std::vector<ChrBank>& chrBanksRef, bool batteryBacked,
         bool chrIsRam = false);

    uint8_t read(uint16_t addr) override;
    void write(uint16_t addr, uint8_t value) override;
    uint8_t readChr(uint16_t addr) override;
    void writeChr(uint16_t addr, uint8_t value) override;
    void reset() override;
    bool mapsCpu(uint16_t addr) const override;
    void saveState(StateWriter& state) const override;
    void loadState(StateReader& state) override;
    uint8_t* batteryRam() override { return hasPrgRam ? prgRam.data() : nullptr; }
    size_t batteryRamSize() const override { return hasPrgRam ? PRG_RAM_SIZE : 0; }

private:
    static constexpr uint16_t SLOT0_START = 0x8000;
    static constexpr uint16_t SLOT1_START = 0xC000;
    static constexpr uint16_t CHR_END = 0x1FFF;

    bool chrIsRam;
    bool hasPrgRam;
    std::array<uint8_t, PRG_RAM_SIZE> prgRam{};
    // Both slots side by side, the CPU's view of $8000-$FFFF. Program
    // memory never changes once loaded (writes are ignored), so this copy
    // always equals the slots.
    std::array<uint8_t, 2 * sizeof(PrgBank)> prgWindow{};

    // What a saved state holds: the RAMs the board has. Program memory is
    // the image's, which the state names by its fingerprint.
    template <class Self, class Visitor>
    static void visitState(Self& board, Visitor& state) {
        if (board.hasPrgRam) state.bytes(board.prgRam);
        if (board.chrIsRam) state.bytes(board.chrBanks[0]);
    }
};
