// The FNV-1a hash, for frame hashes and cartridge fingerprints, and its text.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// FNV-1a, 64 bits: a quick fingerprint of data (not a secure one). Each
// unit is folded in whole: bytes one at a time, or the frame buffer's
// words one word at a time.
struct Fnv1a {
    static constexpr uint64_t OFFSET_BASIS = 14695981039346656037ull;
    static constexpr uint64_t PRIME = 1099511628211ull;

    void add(uint64_t unit) { hash = (hash ^ unit) * PRIME; }
    void addBytes(const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; i++) add(bytes[i]);
    }

    uint64_t hash = OFFSET_BASIS;
};

// The frame hash: FNV-1a over a picture's words, one word at a time.
inline uint64_t pictureHash(const uint32_t* pixels, size_t count) {
    Fnv1a sum;
    for (size_t i = 0; i < count; i++) sum.add(pixels[i]);
    return sum.hash;
}

// A hash as every front end writes it: 16 lowercase hexadecimal digits (the
// headless runner's --hash, the page's, the benchmark's checksum, a movie's game).
inline std::string hashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}
