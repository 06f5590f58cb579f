// The watch on the ROM's file (--watch): tells when it has been rebuilt.
#pragma once

#include <cstdint>
#include <string>

// Tells when a file has been rewritten, as an assembler's build rewrites a
// ROM: once it has changed (size or modification time, or it appeared or
// went) and then stayed unchanged for SETTLE_MS, so that a file still being
// written is not taken. Each change is told once, whether or not the file
// that it left can be loaded, except that a ROM shorter than its header
// says is waited for until it is whole. Polling looks at the file at most every
// POLL_MS and never waits.
class RomWatcher {
public:
    static constexpr uint64_t SETTLE_MS = 200;
    static constexpr uint64_t POLL_MS = 50;

    // Watches path, taking the file as it is now as the one loaded.
    void watch(const std::string& path, uint64_t nowMs);
    const std::string& path() const { return file; }
    // True, once, when the file changed and has since stood still for SETTLE_MS.
    bool poll(uint64_t nowMs);

private:
    struct Signature {
        bool exists = false;
        uint64_t size = 0;
        int64_t modified = 0;  // in the file system's clock's ticks
        bool operator==(const Signature& other) const {
            return exists == other.exists && size == other.size && modified == other.modified;
        }
        bool operator!=(const Signature& other) const { return !(*this == other); }
    };
    Signature look() const;
    // False while the file is an iNES image shorter than its header says.
    bool whole() const;

    std::string file;
    Signature loaded;  // the file as last loaded, or tried
    Signature seen;    // as last looked at
    uint64_t seenSince = 0;
    uint64_t lastLook = 0;
};
