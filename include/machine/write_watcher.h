// The bus's one window for a watcher: every CPU write, shown before it is made.
#pragma once

#include <cstdint>

// What the bus tells of its writes while a watcher is set (the debugger's
// watchpoints). The bus knows no more of whoever watches.
class WriteWatcher {
public:
    virtual void noteWrite(uint16_t address, uint8_t value) = 0;

protected:
    ~WriteWatcher() = default;
};
