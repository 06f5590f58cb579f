// The number rules of typed text: addresses, counts and speeds as the console
// and the headless runner read them.
#pragma once

#include <cstdint>
#include <string>

namespace Numbers {

// An unsigned 32-bit number, as addresses and values are typed: an
// optional sign, then hexadecimal after "0x", octal after a leading 0,
// decimal otherwise. Reading stops at the first character that is not
// a digit of the base. A minus sign negates modulo 2^32. False when
// there is no digit or the number does not fit in 32 bits.
bool parseUnsigned(const std::string& word, uint32_t& result);
// A signed 32-bit decimal number: optional sign, then digits up to the
// first other character.
bool parseSigned(const std::string& word, int& result);
// As parseUnsigned and parseSigned, but the word must be the number whole:
// a character after its digits ("0x1ZZ", "12abc") makes it no number.
bool parseWholeUnsigned(const std::string& word, uint32_t& result);
bool parseWholeSigned(const std::string& word, int& result);
// A decimal floating-point number: optional sign, digits with an
// optional fraction, an optional exponent; text after it is ignored.
// Words spelling infinity or "not a number", and values beyond a
// double's range, are not numbers.
bool parseSpeed(const std::string& word, double& result);

}  // namespace Numbers
