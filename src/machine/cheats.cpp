// Cheats: the code cartridge's letter codes and the raw ADDR=VALUE?COMPARE
// form decoded, and the cheats on applied to program memory.
#include "machine/cheats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The sixteen letters of the code cartridge, in the order of the four-bit
// values they stand for: A is 0, P is 1 ... N is 15.
constexpr char LETTERS[] = "APZLGITYEOXUKSVN";
static_assert(sizeof LETTERS - 1 == 16, "one letter for each four-bit value");

constexpr size_t SHORT_CODE = 6;
constexpr size_t LONG_CODE = 8;

// Every hexadecimal digit of a decoded field is made of two letters' bits:
// the low three bits of one letter and the high bit (8) of another. The
// letters are counted from 0, the first typed. The address's top digit has
// no letter for its high bit: the address is always in $8000-$FFFF. (The
// third letter's high bit is left out of every field: the cartridge reads it
// to know whether a code has six letters or eight. Here the number of
// letters typed tells, and that bit is not checked.)
struct Digit {
    int low;   // the letter giving bits 0-2
    int high;  // the letter giving bit 3, or NONE
};
constexpr int NONE = -1;

// The digits of each field, the most significant first.
constexpr Digit ADDRESS_DIGITS[4] = {{3, NONE}, {5, 4}, {2, 1}, {4, 3}};
constexpr Digit SHORT_VALUE_DIGITS[2] = {{1, 0}, {0, 5}};
constexpr Digit LONG_VALUE_DIGITS[2] = {{1, 0}, {0, 7}};
constexpr Digit COMPARE_DIGITS[2] = {{7, 6}, {6, 5}};

template <size_t N>
unsigned field(const uint8_t* letters, const Digit (&digits)[N]) {
    unsigned value = 0;
    for (const Digit& digit : digits) {
        const unsigned high = digit.high == NONE ? 0 : letters[digit.high] & 8u;
        value = value << 4 | high | (letters[digit.low] & 7u);
    }
    return value;
}

std::optional<Cheat> decodeLetters(const std::string& code) {
    if (code.size() != SHORT_CODE && code.size() != LONG_CODE) return std::nullopt;
    uint8_t letters[LONG_CODE];
    for (size_t i = 0; i < code.size(); i++) {
        const char* at = code[i] ? std::strchr(LETTERS, code[i]) : nullptr;
        if (!at) return std::nullopt;
        letters[i] = static_cast<uint8_t>(at - LETTERS);
    }
    Cheat cheat;
    cheat.address = static_cast<uint16_t>(Cheats::FIRST_ADDRESS | field(letters, ADDRESS_DIGITS));
    if (code.size() == SHORT_CODE) {
        cheat.value = static_cast<uint8_t>(field(letters, SHORT_VALUE_DIGITS));
    } else {
        cheat.value = static_cast<uint8_t>(field(letters, LONG_VALUE_DIGITS));
        cheat.compare = static_cast<uint8_t>(field(letters, COMPARE_DIGITS));
    }
    return cheat;
}

// One to `most` hexadecimal digits, after an optional '$' or "0X".
bool parseHex(std::string text, size_t most, unsigned& value) {
    if (!text.empty() && text[0] == '$')
        text.erase(0, 1);
    else if (text.size() > 2 && text[0] == '0' && text[1] == 'X')
        text.erase(0, 2);
    if (text.empty() || text.size() > most) return false;
    value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value << 4 | static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    return true;
}

// ADDR=VALUE or ADDR=VALUE?COMPARE.
std::optional<Cheat> decodeRaw(const std::string& code) {
    const size_t equals = code.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const size_t question = code.find('?', equals);
    const std::string valueText =
        code.substr(equals + 1, question == std::string::npos ? std::string::npos : question - equals - 1);
    unsigned address = 0;
    unsigned value = 0;
    unsigned compare = 0;
    if (!parseHex(code.substr(0, equals), 4, address) || address < Cheats::FIRST_ADDRESS ||
        !parseHex(valueText, 2, value))
        return std::nullopt;
    if (question != std::string::npos && !parseHex(code.substr(question + 1), 2, compare)) return std::nullopt;
    Cheat cheat;
    cheat.address = static_cast<uint16_t>(address);
    cheat.value = static_cast<uint8_t>(value);
    if (question != std::string::npos) cheat.compare = static_cast<uint8_t>(compare);
    return cheat;
}

}  // namespace

std::optional<Cheat> Cheats::decode(const std::string& code) {
    std::string upper = code;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::optional<Cheat> cheat = upper.find('=') == std::string::npos ? decodeLetters(upper) : decodeRaw(upper);
    if (cheat) cheat->code = upper;
    return cheat;
}

bool Cheats::add(const std::string& code) {
    const std::optional<Cheat> cheat = decode(code);
    if (!cheat) return false;
    if (std::none_of(cheats.begin(), cheats.end(), [&](const Cheat& on) { return on.sameEffect(*cheat); }))
        cheats.push_back(*cheat);
    return true;
}

bool Cheats::remove(const std::string& code) {
    const std::optional<Cheat> cheat = decode(code);
    if (!cheat) return false;
    const auto on = std::find_if(cheats.begin(), cheats.end(), [&](const Cheat& c) { return c.sameEffect(*cheat); });
    if (on == cheats.end()) return false;
    cheats.erase(on);
    return true;
}

uint8_t Cheats::apply(uint16_t addr, uint8_t original) const {
    uint8_t answer = original;
    for (const Cheat& cheat : cheats)
        if (cheat.address == addr && (!cheat.compare || *cheat.compare == original)) answer = cheat.value;
    return answer;
}

const uint8_t* Cheats::patch(const uint8_t* program) {
    patched.assign(program, program + PROGRAM_SIZE);
    for (const Cheat& cheat : cheats) {
        const size_t at = cheat.address - FIRST_ADDRESS;
        patched[at] = apply(cheat.address, program[at]);
    }
    return patched.data();
}
