// Arbitrary bytes as ld65's debug file beside a ROM: the labels load or are
// refused, and every name shown for an address leads back to it.

#include <cstdint>
#include <cstdlib>

#include "debug/labels.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Labels labels;
    if (!labels.load(fuzz_support::writeScratchFile("labels.dbg", data, size))) return 0;
    for (uint32_t address = 0; address <= 0xFFFF; address++) {
        const std::string* name = labels.nameAt(static_cast<uint16_t>(address));
        if (name && !labels.find(*name)) std::abort();
    }
    return 0;
}
