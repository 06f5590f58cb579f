// Cheats: the codes of the console's code cartridges and the raw form, decoded,
// and the cheats on, applied to what the CPU reads from program memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cheats: codes that change what the CPU reads from program memory, as the
// console's code cartridges did. A code cartridge sat between the console
// and the game and, when the CPU read a chosen address, answered its own
// value instead of the game's byte (or only when the game's byte was a
// chosen one, so that a code hit only the bank it was meant for).
//
// Codes come in the cartridge's letters, or raw:
//   SXIOPO      six letters: address and value
//   SXIOPOAE    eight letters: address, value and compare
//   91D9=AD     ADDR=VALUE in hexadecimal, ADDR from 8000 to FFFF
//   91D9=AD?CE  ADDR=VALUE?COMPARE
struct Cheat {
    uint16_t address = 0;
    uint8_t value = 0;
    std::optional<uint8_t> compare;  // the game's byte must be this one
    std::string code;                // as typed, in capitals

    // Two cheats that do the same are the same, whichever form they were typed in.
    bool sameEffect(const Cheat& other) const {
        return address == other.address && value == other.value && compare == other.compare;
    }
};

class Cheats {
public:
    static constexpr uint16_t FIRST_ADDRESS = 0x8000;
    static constexpr size_t PROGRAM_SIZE = 0x8000;  // $8000-$FFFF

    // The cheat a code stands for, or nothing when it is not a code.
    static std::optional<Cheat> decode(const std::string& code);

    // Turns a code's cheat on (a cheat already on stays on, once); false
    // when the code is not one.
    bool add(const std::string& code);
    // Turns off the cheat on that does what the code does; false when the
    // code is not one or no such cheat is on.
    bool remove(const std::string& code);
    void clear() { cheats.clear(); }
    bool empty() const { return cheats.empty(); }
    // The cheats on, in the order they were turned on.
    const std::vector<Cheat>& list() const { return cheats; }

    // What a read of addr answers when the game's byte there is `original`:
    // the value of the last cheat on for addr whose compare (if it has one)
    // matches, or the original.
    uint8_t apply(uint16_t addr, uint8_t original) const;
    // A copy of a program memory view ($8000-$FFFF, 32 KiB, see
    // Cart::prgView) with the cheats applied, for a board whose program
    // memory never changes: the compares are decided once, here. The copy
    // is the Cheats' own, valid until the next call.
    const uint8_t* patch(const uint8_t* program);

private:
    std::vector<Cheat> cheats;
    std::vector<uint8_t> patched;
};
