#include "composite.h"

#include "cart.h"
#include "ppu.h"

void Composite::renderScanline(int) {}
void Composite::renderBackgroundAtLine(int, uint32_t*) {}
void Composite::renderNametableAtLine(int, int, int, int, uint32_t*) {}
void Composite::renderSpritesAtLine(int, int, uint32_t*) {}
