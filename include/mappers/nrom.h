#pragma once

#include <array>

#include "mappers/mapper.h"

// Mapper 0: 16 or 32 KiB of program ROM at $8000-$FFFF and 8 KiB of pattern
// memory. A 16 KiB image is seen twice, once in each slot.
class NROM : public Mapper {
public:
    // chrIsRam: the image had no pattern banks, so the board carries 8 KiB of
    // pattern RAM instead (zero-filled, writable through writeChr).
    NROM(const std::vector<PrgBank>& prgBanksRef, const std::vector<ChrBank>& chrBanksRef,
         bool batteryBacked, bool chrIsRam = false);

    uint8_t read(uint16_t addr) override;
    void write(uint16_t addr, uint8_t value) override;
    uint8_t readChr(uint16_t addr) override;
    void writeChr(uint16_t addr, uint8_t value) override;
    void reset() override;

private:
    static constexpr uint16_t SLOT0_START = 0x8000;
    static constexpr uint16_t SLOT1_START = 0xC000;
    static constexpr uint16_t CHR_END = 0x1FFF;

    bool chrIsRam;
    // Both slots side by side, the CPU's view of $8000-$FFFF. Program
    // memory never changes once loaded (writes are ignored), so this copy
    // always equals the slots.
    std::array<uint8_t, 2 * sizeof(PrgBank)> prgWindow{};
};
