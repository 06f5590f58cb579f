#include "cart.h"

#include <cstdio>
#include <cstring>

#include "fnv.h"
#include "mappers/nrom.h"
#include "state_format.h"

namespace {
constexpr uint8_t INES_SIGNATURE[4] = {'N', 'E', 'S', 0x1A};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

Cart::Cart(std::string fName) : filename(std::move(fName)) {
    if (filename.empty()) {
        loadStatus = LOAD_EMPTY;
        return;
    }
    File file(std::fopen(filename.c_str(), "rb"));
    if (!file) {
        loadStatus = LOAD_FILE_NOT_FOUND;
        return;
    }

    // A file shorter than the header leaves the missing bytes at 0, so a
    // file of fewer than four bytes fails the signature check.
    std::fread(header.data(), 1, HEADER_SIZE, file.get());
    for (size_t i = 0; i < sizeof INES_SIGNATURE; i++) {
        if (header[i] != INES_SIGNATURE[i]) {
            loadStatus = LOAD_INVALID_FORMAT;
            return;
        }
    }

    decodeHeader();
    if (hasTrainer) std::fseek(file.get(), static_cast<long>(TRAINER_SIZE), SEEK_CUR);

    // A file that ends early loads as if the missing bytes were zero.
    std::vector<PrgBank> prgData(romBankCount);
    for (PrgBank& bank : prgData) {
        bank.fill(0);
        std::fread(bank.data(), 1, bank.size(), file.get());
    }
    std::vector<ChrBank> chrData(chrBankCount == 0 ? 1 : chrBankCount);
    for (ChrBank& bank : chrData) {
        bank.fill(0);
        if (chrBankCount != 0) std::fread(bank.data(), 1, bank.size(), file.get());
    }
    file.reset();

    takeFingerprint(prgData, chrData);
    pickMapper(mapperID, batteryBacked, prgData, chrData);
    if (mapper) {
        loadStatus = LOAD_SUCCESS;
        blank = false;
    }
}

void Cart::decodeHeader() {
    const uint8_t control1 = header[6];
    const uint8_t control2 = header[7];
    romBankCount = header[4];
    romSize = romBankCount * static_cast<int>(PRG_BANK_SIZE);
    chrBankCount = header[5];
    chrSize = chrBankCount * static_cast<int>(CHR_BANK_SIZE);
    mapperID = (control2 & 0xF0) | (control1 >> 4);
    fourScreen = control1 & 0x08;
    hasTrainer = control1 & 0x04;
    batteryBacked = control1 & 0x02;
    verticalMirroring = control1 & 0x01;
    mirroring = fourScreen ? FOUR_SCREEN : verticalMirroring ? VERTICAL : HORIZONTAL;
    iNESVersion = (control2 >> 2) & 0x03;
    trainerSize = hasTrainer ? static_cast<int>(TRAINER_SIZE) : 0;
}

void Cart::takeFingerprint(const std::vector<PrgBank>& prgData, const std::vector<ChrBank>& chrData) {
    Fnv1a image;
    for (const int layout : {romBankCount, chrBankCount, batteryBacked ? 1 : 0})
        image.add(static_cast<uint64_t>(layout));
    for (const PrgBank& bank : prgData) image.addBytes(bank.data(), bank.size());
    for (int bank = 0; bank < chrBankCount; bank++)
        image.addBytes(chrData[bank].data(), chrData[bank].size());
    fingerprint = image.hash;
}

void Cart::pickMapper(int id, bool battery, const std::vector<PrgBank>& prgData,
                      const std::vector<ChrBank>& chrData) {
    if (id != 0) {
        loadStatus = LOAD_UNSUPPORTED_MAPPER;
        blank = true;
        return;
    }
    // NROM has exactly two 16 KiB slots; with no bank, or with three or more,
    // the slot holding the reset vector would have nothing behind it.
    if (prgData.empty() || prgData.size() > 2) {
        loadStatus = LOAD_INVALID_FORMAT;
        blank = true;
        return;
    }
    mapper = std::make_unique<NROM>(prgData, chrData, battery, chrBankCount == 0);
}

uint8_t Cart::read(uint16_t addr) { return usable() ? mapper->read(addr) : 0; }

void Cart::write(uint16_t addr, uint8_t val) {
    if (usable()) mapper->write(addr, val);
}

uint8_t Cart::readChr(uint16_t addr) { return usable() ? mapper->readChr(addr) : 0; }

void Cart::writeChr(uint16_t addr, uint8_t val) {
    if (usable()) mapper->writeChr(addr, val);
    chrChanges++;
}

void Cart::saveState(StateWriter& state) const {
    if (usable()) mapper->saveState(state);
}

// A change of pattern memory is counted only when the state brings other
// patterns: what the renderer made from them holds otherwise. (A board
// without a view of them counts one whenever a state is loaded.)
void Cart::loadState(StateReader& state) {
    if (!usable()) return;
    if (!state.applying()) return mapper->loadState(state);
    ChrBank before{};
    if (chrView()) std::memcpy(before.data(), chrView(), before.size());
    mapper->loadState(state);
    if (!chrView() || std::memcmp(before.data(), chrView(), before.size()) != 0) chrChanges++;
}
