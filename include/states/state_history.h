// The rewind history: states kept as compressed differences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// The rewind history: the machine's recent saved states (Machine::saveState),
// given back newest first. The newest is kept whole; each older one is kept
// as its difference from the one after it (the two XORed byte by byte,
// mostly zeros from one frame to the next), compressed with zstd. When the
// history would outgrow its budget the oldest states go first.
//
// Recorded once a frame, with the pads set for the frame and before it
// runs, a state holds the frame's input too; going back a frame is then:
// pop the newest state, load it and run its frame again (its samples are
// not played). That shows the frame as it was first shown and leaves the
// machine as that frame left it.
//
// The budget holds everything the history allocates: seven eighths for the
// compressed differences, a sixteenth for their index, the rest for the
// newest state, the working buffers and the compressor's contexts. The
// default keeps far more than a minute of states pushed 60 times a second
// (see the README for figures).
class StateHistory {
public:
    static constexpr size_t DEFAULT_BUDGET = size_t{32} << 20;
    // zstd's level 1 (its fast strategy) for differences that are mostly
    // runs of zeros; its faster negative levels save little on them and
    // compress them less.
    static constexpr int COMPRESSION_LEVEL = 1;

    explicit StateHistory(size_t budgetBytes = DEFAULT_BUDGET);
    ~StateHistory();
    StateHistory(const StateHistory&) = delete;
    StateHistory& operator=(const StateHistory&) = delete;

    // Keeps a state as the newest. A state of another size than the newest
    // (another game's) starts the history afresh.
    void push(const uint8_t* state, size_t size);
    void push(const std::vector<uint8_t>& state) { push(state.data(), state.size()); }
    // Gives back the newest state kept and forgets it (its storage is
    // reused); false when none is left.
    bool pop(std::vector<uint8_t>& state);
    void clear();

    // States kept, and the bytes their compressed differences take.
    size_t size() const { return hasNewest ? differences.size() + 1 : 0; }
    size_t compressedBytes() const { return stored; }
    // Everything the history has allocated, never more than its budget.
    size_t memoryUsed() const;

private:
    // A compressed difference's place in the ring.
    struct Entry {
        uint32_t offset;
        uint32_t size;
    };

    // Makes room for `size` bytes and returns where they go, dropping the
    // oldest differences as needed; false when they could never fit.
    bool place(size_t size, size_t& offset);
    void dropOldest();

    size_t ringCapacity;
    size_t maxEntries;
    // The compressed differences lie one after the other in the ring, oldest
    // first, and wrap round to its start where the next does not fit before
    // its end. Allocated at the first difference.
    std::unique_ptr<uint8_t[]> ring;
    std::deque<Entry> differences;
    size_t stored = 0;

    bool hasNewest = false;
    std::vector<uint8_t> newest;
    std::vector<uint8_t> difference;  // a difference before compression, or after decompression
    std::vector<uint8_t> packed;      // a difference while it is compressed
    ZSTD_CCtx_s* compressor;
    ZSTD_DCtx_s* decompressor;
};
