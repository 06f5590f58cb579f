// The number rules of typed text: addresses, counts and speeds as the console
// and the headless runner read them.
#include "text/numbers.h"

#include <cmath>
#include <cstdlib>

namespace {

// Letters past f give 16 to 35 and other characters 99, so one comparison with the base, 16 at
// most, ends a number at either.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The readers below, each telling where its number ended.
bool readUnsigned(const std::string& word, uint32_t& result, size_t& i);
bool readSigned(const std::string& word, int& result, size_t& i);

}  // namespace

// Text after the number is ignored: "12abc" gives 12.
bool Numbers::parseUnsigned(const std::string& word, uint32_t& result) {
    size_t end = 0;
    return readUnsigned(word, result, end);
}

bool Numbers::parseSigned(const std::string& word, int& result) {
    size_t end = 0;
    return readSigned(word, result, end);
}

bool Numbers::parseWholeUnsigned(const std::string& word, uint32_t& result) {
    size_t end = 0;
    uint32_t value = 0;
    // The value goes to a local first, so "12abc", which ends at 2 of 5 characters, leaves the
    // caller's result as it was.
    if (!readUnsigned(word, value, end) || end != word.size()) return false;
    result = value;
    return true;
}

bool Numbers::parseWholeSigned(const std::string& word, int& result) {
    size_t end = 0;
    int value = 0;
    if (!readSigned(word, value, end) || end != word.size()) return false;
    result = value;
    return true;
}

namespace {

bool readUnsigned(const std::string& word, uint32_t& result, size_t& i) {
    i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    int base = 10;
    // The prefix counts only with a hex digit after it. "0x" alone is read as octal: the number is
    // 0 and ends at the x.
    if (i + 2 < word.size() && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X') &&
        digitValue(word[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (i < word.size() && word[i] == '0') {
        // The zero is not skipped, as it may be the only digit. "010" gives 8, while "08" gives 0
        // and ends at the 8.
        base = 8;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    for (; i < word.size() && digitValue(word[i]) < base; i++) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(word[i]));
        // Checked at each digit, so value never exceeds 32 bits before the next multiplication and
        // cannot overflow its 64.
        if (value > UINT32_MAX) return false;
        anyDigit = true;
    }
    if (!anyDigit) return false;
    result = static_cast<uint32_t>(value);
    // A minus wraps round modulo 2^32: "-1" gives 4294967295.
    if (negative) result = 0u - result;
    return true;
}

// Decimal only, unlike readUnsigned: "010" is 10, and "0x10" is 0 ending at the x.
bool readSigned(const std::string& word, int& result, size_t& i) {
    i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; i++) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(word[i] - '0');
        if (magnitude > limit) return false;
        anyDigit = true;
    }
    if (!anyDigit) return false;
    // Negated in 64 bits, since 2147483648 itself does not fit an int.
    result = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

}  // namespace

// The number's extent is found by hand and only that part goes to strtod, which would otherwise
// also take "inf", "nan" and hex. A sign is accepted, so the result may be negative or zero.
bool Numbers::parseSpeed(const std::string& word, double& result) {
    size_t i = 0;
    auto digits = [&]() {
        const size_t start = i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') i++;
        return i - start;
    };
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) i++;
    size_t mantissaDigits = digits();
    if (i < word.size() && word[i] == '.') {
        i++;
        // Digits on both sides of the point are counted together: "5." and ".5" pass, "." fails.
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        const size_t beforeExponent = i++;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) i++;
        if (digits() == 0) i = beforeExponent;  // "2e" is 2 followed by text
    }
    const double value = std::strtod(word.substr(0, i).c_str(), nullptr);
    // An exponent too large, as in "1e999", makes strtod return infinity.
    if (!std::isfinite(value)) return false;
    result = value;
    return true;
}
