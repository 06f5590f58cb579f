#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Core;

// The command console's language: the command words with the number each
// needs, their usage lines and help lines, and the rules by which numbers
// are read. A line runs through Core's operations; nothing here keeps state.
class Console {
public:
    using Words = std::vector<std::string>;

    // Runs one typed line: the first word chooses the command; a line with
    // too few words shows the command's usage in yellow and runs nothing.
    static void run(Core& core, const std::string& line);

    // An unsigned 32-bit number, as addresses and values are typed: an
    // optional sign, then hexadecimal after "0x", octal after a leading 0,
    // decimal otherwise. Reading stops at the first character that is not
    // a digit of the base. A minus sign negates modulo 2^32. False when
    // there is no digit or the number does not fit in 32 bits.
    static bool parseUnsigned(const std::string& word, uint32_t& result);
    // A signed 32-bit decimal number: optional sign, then digits up to the
    // first other character.
    static bool parseSigned(const std::string& word, int& result);
    // A decimal floating-point number: optional sign, digits with an
    // optional fraction, an optional exponent; text after it is ignored.
    // Words spelling infinity or "not a number", and values beyond a
    // double's range, are not numbers.
    static bool parseSpeed(const std::string& word, double& result);
};
