// Arbitrary bytes as an image file: the loader must give a load outcome, and
// a loaded cartridge must answer every address.

#include <cstdint>

#include "cart.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Cart cart(fuzz_support::writeScratchFile("image.nes", data, size));
    if (cart.loadStatus != Cart::LOAD_SUCCESS && !cart.blank) std::abort();
    if (cart.loadStatus == Cart::LOAD_SUCCESS && cart.blank) std::abort();

    for (uint32_t addr = 0x4020; addr <= 0xFFFF; addr += 7) cart.read(static_cast<uint16_t>(addr));
    for (uint32_t addr = 0; addr <= 0x3FFF; addr += 5) {
        cart.writeChr(static_cast<uint16_t>(addr), static_cast<uint8_t>(addr));
        cart.readChr(static_cast<uint16_t>(addr));
    }
    cart.write(0x8000, 1);
    return 0;
}
