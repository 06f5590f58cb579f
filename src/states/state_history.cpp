// The rewind history: states kept as compressed differences.
#include "states/state_history.h"

#include <zstd.h>

#include <cstring>

namespace {

// out = a XOR b (out may be a), eight bytes at a time.
void exclusiveOr(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t size) {
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        x ^= y;
        std::memcpy(out + i, &x, sizeof x);
    }
    for (; i < size; i++) out[i] = a[i] ^ b[i];
}

}  // namespace

StateHistory::StateHistory(size_t budgetBytes)
    : ringCapacity(budgetBytes - budgetBytes / 8),
      maxEntries(budgetBytes / 16 / sizeof(Entry)),
      compressor(ZSTD_createCCtx()),
      decompressor(ZSTD_createDCtx()) {}

StateHistory::~StateHistory() {
    ZSTD_freeCCtx(compressor);
    ZSTD_freeDCtx(decompressor);
}

void StateHistory::clear() {
    differences.clear();
    stored = 0;
    hasNewest = false;
}

void StateHistory::push(const uint8_t* state, size_t size) {
    if (!hasNewest || size != newest.size()) {
        clear();
        newest.assign(state, state + size);
        hasNewest = true;
        return;
    }
    difference.resize(size);
    exclusiveOr(difference.data(), newest.data(), state, size);
    packed.resize(ZSTD_compressBound(size));
    const size_t packedSize = ZSTD_compressCCtx(compressor, packed.data(), packed.size(), difference.data(),
                                                size, COMPRESSION_LEVEL);
    size_t offset = 0;
    if (ZSTD_isError(packedSize) || !place(packedSize, offset)) {
        // Nothing older can be reached without this difference.
        clear();
    } else {
        // Left uninitialised: its pages are taken only as they are written.
        if (!ring) ring.reset(new uint8_t[ringCapacity]);
        std::memcpy(ring.get() + offset, packed.data(), packedSize);
        differences.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(packedSize)});
        stored += packedSize;
    }
    std::memcpy(newest.data(), state, size);
    hasNewest = true;
}

bool StateHistory::pop(std::vector<uint8_t>& state) {
    if (!hasNewest) return false;
    state.assign(newest.begin(), newest.end());
    if (differences.empty()) {
        hasNewest = false;
        return true;
    }
    const Entry entry = differences.back();
    differences.pop_back();
    stored -= entry.size;
    difference.resize(newest.size());
    const size_t unpacked = ZSTD_decompressDCtx(decompressor, difference.data(), difference.size(),
                                                ring.get() + entry.offset, entry.size);
    if (ZSTD_isError(unpacked) || unpacked != newest.size()) {
        // Not what was compressed: nothing older can be trusted.
        clear();
        return true;
    }
    exclusiveOr(newest.data(), newest.data(), difference.data(), newest.size());
    return true;
}

void StateHistory::dropOldest() {
    stored -= differences.front().size;
    differences.pop_front();
}

bool StateHistory::place(size_t size, size_t& offset) {
    if (size > ringCapacity || maxEntries == 0) return false;
    while (differences.size() >= maxEntries) dropOldest();
    for (;;) {
        if (differences.empty()) {
            offset = 0;
            return true;
        }
        const Entry& oldest = differences.front();
        const Entry& last = differences.back();
        const size_t end = size_t{last.offset} + last.size;
        if (last.offset >= oldest.offset) {
            // From the oldest to the newest in one run: room after it, or
            // at the ring's start before the oldest.
            if (end + size <= ringCapacity) {
                offset = end;
                return true;
            }
            if (size <= oldest.offset) {
                offset = 0;
                return true;
            }
        } else if (end + size <= oldest.offset) {
            // Wrapped round: the room is between the newest and the oldest.
            offset = end;
            return true;
        }
        dropOldest();
    }
}

size_t StateHistory::memoryUsed() const {
    return (ring ? ringCapacity : 0) + differences.size() * sizeof(Entry) + newest.capacity() +
           difference.capacity() + packed.capacity() + ZSTD_sizeof_CCtx(compressor) +
           ZSTD_sizeof_DCtx(decompressor);
}
