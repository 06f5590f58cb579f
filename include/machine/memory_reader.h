// The audio unit's one window onto the bus: the DMC's sample fetches.
#pragma once

#include <cstdint>

// Reads a byte of the CPU's address space as the CPU would (the bus). The
// audio unit knows no more of the bus than this.
class MemoryReader {
public:
    virtual uint8_t readMemory(uint16_t address) = 0;

protected:
    ~MemoryReader() = default;
};
