// The PPU viewer's copy of the running machine's picture unit.
#include "desktop/picture_unit_view.h"

#include <algorithm>

#include "faithful/faithful_machine.h"
#include "machine/machine.h"

namespace {

// The line machine's PPU: its tables as the mirroring maps them, and the
// visible area where the renderer places it: the scroll plus 256 across
// for PPUCTRL N bit 0, and 256 down for bit 1; past line 240 the lower
// pair of tables starts, the upper pair following it (so 256 down is 240
// in the plane, 16 lines short of a whole table).
PictureUnitView lineView(const PPU& ppu) {
    PictureUnitView view;
    view.control = ppu.CTRLread();
    for (int table = 0; table < 4; table++) {
        const uint8_t* memory = ppu.nametableMemory(table);
        std::copy(memory, memory + PPU::NAMETABLE_SIZE, view.nametables[table].begin());
    }
    for (int entry = 0; entry < PPU::PALETTE_ENTRIES; entry++) view.palette[entry] = ppu.paletteEntry(entry);
    view.oam = ppu.getOAM();
    const int base = view.control & 3;
    const PPUSCRL scroll = ppu.SCRLget();
    view.left = (base & 1) * PPU::BASE_TABLE_STEP + scroll.x;
    const int scrollY = (base >> 1) * PPU::BASE_TABLE_STEP + scroll.y;
    view.top = scrollY > PPU::VISIBLE_LINES ? scrollY - (PPU::BASE_TABLE_STEP - PPU::VISIBLE_LINES) : scrollY;
    return view;
}

// The faithful machine's picture unit: its memories as it addresses them,
// and the visible area where its t and x start the next frame.
PictureUnitView faithfulView(const FaithfulPpu& ppu) {
    PictureUnitView view;
    view.control = ppu.control();
    for (int table = 0; table < 4; table++)
        for (int i = 0; i < PPU::NAMETABLE_SIZE; i++)
            view.nametables[table][i] =
                ppu.readVideo(static_cast<uint16_t>(PPU::NAMETABLE_START + table * PPU::NAMETABLE_SIZE + i));
    for (int entry = 0; entry < PPU::PALETTE_ENTRIES; entry++)
        view.palette[entry] = ppu.readVideo(static_cast<uint16_t>(PPU::PALETTE_START + entry));
    view.oam = ppu.getOAM();
    view.left = ppu.planeLeft();
    view.top = ppu.planeTop();
    return view;
}

}  // namespace

PictureUnitView PictureUnitView::of(const Machine& machine) {
    const FaithfulMachine* faithful = machine.faithfulMachine();
    return faithful ? faithfulView(faithful->ppu) : lineView(machine.ppu);
}
