// Hexadecimal text of a number, as messages and logs show addresses and bytes.
#pragma once

#include <cstdio>
#include <string>

// value as upper-case hexadecimal, at least `digits` digits (at most 8):
// hexText(0x5, 2) is "05".
inline std::string hexText(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}
