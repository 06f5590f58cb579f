// An iNES cartridge: the loader (from a file or from bytes), its header fields and its board.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mappers/mapper.h"

class StateReader;
class StateWriter;

enum MirroringType : int32_t { HORIZONTAL = 0, VERTICAL = 1, FOUR_SCREEN = 2 };

// An iNES cartridge image. Construction decides once whether the image is
// usable; a blank cartridge answers every read with 0 and ignores writes.
class Cart {
public:
    enum {
        LOAD_SUCCESS = 0,
        LOAD_EMPTY,
        LOAD_FILE_NOT_FOUND,
        LOAD_INVALID_FORMAT,
        LOAD_UNSUPPORTED_MAPPER,
        LOAD_NOT_REGULAR_FILE,  // a directory, a FIFO, a device: never read
    };

    static constexpr size_t HEADER_SIZE = 16;
    static constexpr size_t TRAINER_SIZE = 512;
    static constexpr size_t PRG_BANK_SIZE = 16384;
    static constexpr size_t CHR_BANK_SIZE = 8192;

    // The largest image a header can describe: a trainer, 255 program banks
    // and 255 pattern banks.
    static constexpr size_t MAX_IMAGE_SIZE = TRAINER_SIZE + 255 * (PRG_BANK_SIZE + CHR_BANK_SIZE);

    // The length of the file an iNES header describes (header, trainer and
    // banks); 0 for bytes that are no iNES header.
    static size_t describedSize(const uint8_t* header);

    Cart() = default;
    // Loads the iNES image in the file fName ("" leaves the cartridge blank, LOAD_EMPTY).
    explicit Cart(std::string fName);
    // Loads an iNES image handed over in memory, as the file's bytes would
    // load; name stands where a file's name would (in messages).
    Cart(const uint8_t* data, size_t size, std::string name);
    Cart(const Cart&) = delete;
    Cart& operator=(const Cart&) = delete;

    uint8_t read(uint16_t addr);
    void write(uint16_t addr, uint8_t val);
    uint8_t readChr(uint16_t addr);
    void writeChr(uint16_t addr, uint8_t val);

    // The mapper's direct views (see Mapper::prgView), or null while the
    // cartridge is blank or when its board has none; reads then go through
    // read() and readChr(). Valid as long as the cartridge lives.
    const uint8_t* prgView() const { return usable() ? mapper->prgView : nullptr; }
    const uint8_t* chrView() const { return usable() ? mapper->chrView : nullptr; }
    // True when a CPU read of addr ($4020-$FFFF) reaches memory on the
    // board (see Mapper::mapsCpu); never while the cartridge is blank.
    bool mapsCpu(uint16_t addr) const { return usable() && mapper->mapsCpu(addr); }
    // Counts the writes to pattern memory (through writeChr), so that the
    // renderer knows when what it drew from it is out of date. It wraps.
    uint32_t chrChangeCount() const { return chrChanges; }

    // A fingerprint of the image as loaded: its bank counts, its battery
    // bit (which decides whether the board has RAM), its program banks and
    // its pattern banks (not pattern RAM's contents). 0 while blank. A
    // saved state names its game by it.
    uint64_t imageHash() const { return usable() ? fingerprint : 0; }
    // The board's battery-backed RAM (Mapper::batteryRam): null and 0 bytes
    // while blank or on a board without the battery bit.
    uint8_t* batteryRam() { return usable() ? mapper->batteryRam() : nullptr; }
    size_t batteryRamSize() const { return usable() ? mapper->batteryRamSize() : 0; }
    // Saved states (see state_format.h): the board's RAM. Loading counts a
    // change of pattern memory when it changes it, for the renderer.
    static constexpr uint32_t STATE_VERSION = 1;
    void saveState(StateWriter& state) const;
    void loadState(StateReader& state);

    bool blank = true;
    int loadStatus = LOAD_EMPTY;
    std::string filename;
    std::unique_ptr<Mapper> mapper;
    std::array<uint8_t, HEADER_SIZE> header{};
    int romBankCount = 0;
    int romSize = 0;
    int chrBankCount = 0;
    int chrSize = 0;
    int mapperID = 0;
    bool fourScreen = false;
    bool hasTrainer = false;
    bool batteryBacked = false;
    bool verticalMirroring = false;
    MirroringType mirroring = HORIZONTAL;
    int iNESVersion = 1;
    int trainerSize = 0;
    // How many bytes the image lacks of what its header describes; they
    // load as zeros.
    size_t missingBytes = 0;

private:
    bool usable() const { return mapper && !blank; }
    uint32_t chrChanges = 0;
    uint64_t fingerprint = 0;
    // Loads the image's bytes: the loader both constructors share.
    void decode(const uint8_t* data, size_t size);
    // The header's fields, from its bytes.
    void decodeHeader();
    // The image's fingerprint (imageHash): its layout and its banks as loaded.
    void takeFingerprint(const std::vector<PrgBank>& prgData, const std::vector<ChrBank>& chrData);
    void pickMapper(int mapperID, bool batteryBacked, const std::vector<PrgBank>& prgData,
                    const std::vector<ChrBank>& chrData);
};
