// An iNES cartridge: the loader (from a file or from bytes), its header fields and its board.
#include "cart.h"

#include <algorithm>
#include <cstring>

#include "files/files.h"
#include "machine/fnv.h"
#include "mappers/nrom.h"
#include "states/state_format.h"

namespace {
constexpr uint8_t INES_SIGNATURE[4] = {'N', 'E', 'S', 0x1A};
// Header byte 6's bit that says a 512-byte trainer comes before the banks.
constexpr uint8_t TRAINER_BIT = 0x04;

}  // namespace

size_t Cart::describedSize(const uint8_t* bytes) {
    if (std::memcmp(bytes, INES_SIGNATURE, sizeof INES_SIGNATURE) != 0) return 0;
    const bool trainer = bytes[6] & TRAINER_BIT;
    return HEADER_SIZE + (trainer ? TRAINER_SIZE : 0) + bytes[4] * PRG_BANK_SIZE + bytes[5] * CHR_BANK_SIZE;
}

Cart::Cart(std::string fName) : filename(std::move(fName)) {
    if (filename.empty()) {
        loadStatus = LOAD_EMPTY;
        return;
    }
    // Bytes beyond the largest image the header can describe are never read.
    std::vector<uint8_t> image;
    switch (Files::readStart(filename, HEADER_SIZE + MAX_IMAGE_SIZE, image)) {
        case Files::Read::OK:
            break;
        case Files::Read::NOT_REGULAR:
            loadStatus = LOAD_NOT_REGULAR_FILE;
            return;
        default:
            loadStatus = LOAD_FILE_NOT_FOUND;
            return;
    }
    decode(image.data(), image.size());
}

Cart::Cart(const uint8_t* data, size_t size, std::string name) : filename(std::move(name)) {
    decode(data, size);
}

namespace {
// Reads an image front to back; what lies beyond its end reads as zeros.
class ImageReader {
public:
    ImageReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    void read(uint8_t* out, size_t count) {
        const size_t available = at < size ? std::min(count, size - at) : 0;
        if (available) std::memcpy(out, data + at, available);
        std::memset(out + available, 0, count - available);
        skip(count);
    }
    void skip(size_t count) { at += count; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};
}  // namespace

void Cart::decode(const uint8_t* data, size_t size) {
    ImageReader image(data, size);
    // An image shorter than the header reads its missing bytes as 0, so an
    // image of fewer than four bytes fails the signature check.
    image.read(header.data(), HEADER_SIZE);
    for (size_t i = 0; i < sizeof INES_SIGNATURE; i++) {
        if (header[i] != INES_SIGNATURE[i]) {
            loadStatus = LOAD_INVALID_FORMAT;
            return;
        }
    }

    decodeHeader();
    if (hasTrainer) image.skip(TRAINER_SIZE);

    // An image that ends early loads as if the missing bytes were zero.
    std::vector<PrgBank> prgData(romBankCount);
    for (PrgBank& bank : prgData) image.read(bank.data(), bank.size());
    std::vector<ChrBank> chrData(chrBankCount == 0 ? 1 : chrBankCount);
    for (ChrBank& bank : chrData) {
        if (chrBankCount != 0)
            image.read(bank.data(), bank.size());
        else
            bank.fill(0);
    }

    const size_t described = describedSize(header.data());
    missingBytes = size < described ? described - size : 0;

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
    hasTrainer = control1 & TRAINER_BIT;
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
