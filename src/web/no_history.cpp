// The web build's rewind history keeps nothing: the page has no rewind, and
// the real history (state_history.cpp) compresses with zstd, which has no
// WebAssembly build here. Every state pushed is dropped; none comes back.

#include "states/state_history.h"

StateHistory::StateHistory(size_t budgetBytes)
    : ringCapacity(0),
      maxEntries(budgetBytes / 16 / sizeof(Entry)),
      compressor(nullptr),
      decompressor(nullptr) {}

StateHistory::~StateHistory() = default;

void StateHistory::clear() {}

void StateHistory::push(const uint8_t*, size_t) {}

bool StateHistory::pop(std::vector<uint8_t>&) { return false; }

size_t StateHistory::memoryUsed() const { return 0; }
