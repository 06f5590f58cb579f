// Mapper 0 (NROM): one or two program banks, pattern ROM or RAM, battery RAM.
#include "mappers/nrom.h"

#include <algorithm>

#include "states/state_format.h"

NROM::NROM(const std::vector<PrgBank>& prgBanksRef, const std::vector<ChrBank>& chrBanksRef,
           bool batteryBacked, bool chrIsRam)
    : chrIsRam(chrIsRam), hasPrgRam(batteryBacked) {
    writeProtect = true;
    mapperID = 0;
    prgBankCount = static_cast<int>(prgBanksRef.size());
    chrBankCount = static_cast<int>(chrBanksRef.size());

    // Two fixed slots: $8000-$BFFF and $C000-$FFFF. A single bank fills both,
    // as two separate copies.
    prgBanks.resize(2);
    if (prgBankCount >= 1) prgBanks[0] = prgBanksRef[0];
    if (prgBankCount == 1) prgBanks[1] = prgBanksRef[0];
    if (prgBankCount == 2) prgBanks[1] = prgBanksRef[1];

    // NROM addresses one pattern bank; an image with more than one has no
    // NROM layout, and its pattern memory is left blank.
    chrBanks.resize(1);
    chrBanks[0].fill(0);
    if (chrBankCount == 1) chrBanks[0] = chrBanksRef[0];

    // The mapping is fixed and the banks are never resized after this.
    std::copy(prgBanks[0].begin(), prgBanks[0].end(), prgWindow.begin());
    std::copy(prgBanks[1].begin(), prgBanks[1].end(), prgWindow.begin() + sizeof(PrgBank));
    prgView = prgWindow.data();
    chrView = chrBanks[0].data();
}

uint8_t NROM::read(uint16_t addr) {
    if (addr >= SLOT1_START) return prgBanks[1][addr - SLOT1_START];
    if (addr >= SLOT0_START) return prgBanks[0][addr - SLOT0_START];
    if (hasPrgRam && addr >= PRG_RAM_START) return prgRam[addr - PRG_RAM_START];
    return 0;
}

// Program memory is ROM: writes into it are ignored. Only the RAM takes them.
void NROM::write(uint16_t addr, uint8_t value) {
    if (hasPrgRam && addr >= PRG_RAM_START && addr <= PRG_RAM_END) prgRam[addr - PRG_RAM_START] = value;
}

uint8_t NROM::readChr(uint16_t addr) { return addr <= CHR_END ? chrBanks[0][addr] : 0; }

void NROM::writeChr(uint16_t addr, uint8_t value) {
    if (chrIsRam && addr <= CHR_END) chrBanks[0][addr] = value;
}

void NROM::reset() {}

bool NROM::mapsCpu(uint16_t addr) const {
    return addr >= SLOT0_START || (hasPrgRam && addr >= PRG_RAM_START && addr <= PRG_RAM_END);
}

void NROM::saveState(StateWriter& state) const { visitState(*this, state); }
void NROM::loadState(StateReader& state) { visitState(*this, state); }
