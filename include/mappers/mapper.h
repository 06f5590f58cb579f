// What a cartridge board does: its reads, writes, views and state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class StateReader;
class StateWriter;

// One 16 KiB program bank and one 8 KiB pattern bank, as the iNES image stores them.
using PrgBank = std::array<uint8_t, 16384>;
using ChrBank = std::array<uint8_t, 8192>;

// A cartridge board: decides what the CPU's $4020-$FFFF and the PPU's
// $0000-$1FFF addresses mean. The derived board fills in its banks.
class Mapper {
public:
    Mapper() = default;
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;

    virtual uint8_t read(uint16_t addr) = 0;
    virtual void write(uint16_t addr, uint8_t value) = 0;
    virtual uint8_t readChr(uint16_t addr) = 0;
    virtual void writeChr(uint16_t addr, uint8_t value) = 0;
    virtual void reset() = 0;
    // True when a CPU read of addr ($4020-$FFFF) reaches memory on the
    // board; where it does not, nothing answers and the read gives 0.
    virtual bool mapsCpu(uint16_t addr) const = 0;
    // Saved states (see state_format.h): the board's own memory that
    // programs write (its RAM, pattern RAM) and any registers it has.
    virtual void saveState(StateWriter& state) const = 0;
    virtual void loadState(StateReader& state) = 0;
    // The board's battery-backed RAM, which a front end may keep between
    // runs; null (and 0 bytes) on a board without one.
    virtual uint8_t* batteryRam() { return nullptr; }
    virtual size_t batteryRamSize() const { return 0; }
    virtual ~Mapper() = default;

    int mapperID = 0;
    int prgBankCount = 0;
    int chrBankCount = 0;
    std::vector<PrgBank> prgBanks;
    std::vector<ChrBank> chrBanks;
    bool writeProtect = false;

    // For a board whose mapping never changes: the 32 KiB that read()
    // answers for CPU $8000-$FFFF in one piece, and the 8 KiB that readChr()
    // answers for PPU $0000-$1FFF, so the bus and the renderer can fetch them
    // without a call. Pattern memory is the board's own bank, so pattern RAM
    // written through writeChr() shows at once. Null on a board that
    // switches banks: its reads go through read() and readChr().
    const uint8_t* prgView = nullptr;
    const uint8_t* chrView = nullptr;
};
