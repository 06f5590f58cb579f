// The picture unit's viewer window: pattern tables, nametables and palettes.
#include "desktop/ppu_viewer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cart.h"
#include "desktop/picture_unit_view.h"
#include "palettes.h"
#include "ppu.h"
#include "ui/font.h"

namespace {

// Video memory's layout is the PPU's (ppu.h).
constexpr int TILE_SIZE = PPU::TILE_SIZE;
constexpr int SPRITE_PALETTE_BASE = PPU::BACKGROUND_PALETTES;  // sprite palettes follow the background's

// The plane's size: the scroll wraps round it both ways.
constexpr int PLANE_WIDTH = PpuViewer::NAMETABLES_WIDTH;
constexpr int PLANE_HEIGHT = PpuViewer::NAMETABLES_HEIGHT;
// Half the plane each way is one table, so these also serve as the step from one table to the next
// in drawNametables.
constexpr int SCREEN_WIDTH = PLANE_WIDTH / 2;
constexpr int SCREEN_HEIGHT = PLANE_HEIGHT / 2;

// Both masks keep an index in range: the entry number wraps within palette RAM, and the byte
// stored there loses the bits outside its colour number before it picks an ARGB value.
uint32_t entryColor(const PictureUnitView& ppu, int entry) {
    return defaultARGBpal[ppu.palette[entry & PPU::PALETTE_MASK] & PPU::COLOUR_MASK];
}

// Palette p's four colours: index 0 shows the backdrop, 1-3 entries 4p+1 to 4p+3.
void paletteColors(const PictureUnitView& ppu, int palette, uint32_t colors[4]) {
    colors[0] = entryColor(ppu, 0);
    // Palette 5 takes entries 21, 22 and 23 here; its own entry 20 is passed over for the
    // backdrop.
    for (int c = 1; c < 4; c++) colors[c] = entryColor(ppu, palette * 4 + c);
}

}  // namespace

// Returns true at once when the window is already open. Otherwise each step is tried only if the
// one before it worked, so the one check for a missing texture catches a failure of any of them.
bool PpuViewer::open() {
    if (window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Set only once the subsystem has started, so that close() gives back exactly this one start;
    // SDL counts them, and video that others started stays up.
    videoStarted = true;
    window = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WIDTH, HEIGHT,
                              SDL_WINDOW_RESIZABLE);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    // The first try takes any driver SDL finds suitable; drawing in software is the fallback.
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer)
        texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, WIDTH, HEIGHT);
    if (!texture) {
        // Keeps SDL's reason past the clean-up.
        const std::string reason = SDL_GetError();
        close();
        // The reason goes in as an argument, since a percent sign in it would be read as a format.
        SDL_SetError("%s", reason.c_str());
        return false;
    }
    // The picture keeps its fixed size while the window can be resized: SDL scales it and keeps
    // its proportions.
    SDL_RenderSetLogicalSize(renderer, WIDTH, HEIGHT);
    return true;
}

// Takes things down in the reverse of the order open() made them, the texture before the renderer
// that owns it. Each handle is cleared, so it also serves a half-finished open() and a second call
// does nothing.
void PpuViewer::close() {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
}

// A number out of range leaves the earlier choice standing.
void PpuViewer::choosePalette(int palette) {
    if (palette >= 0 && palette < PALETTES) patternPalette = palette;
}

void PpuViewer::present() {
    if (!texture) return;
    // The pitch is in bytes, not pixels.
    SDL_UpdateTexture(texture, nullptr, pixels.data(), WIDTH * static_cast<int>(sizeof(uint32_t)));
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Paints into the pixel buffer only; present() brings it to the window. The outline must follow
// the nametables, which would otherwise cover it. The cart may be null.
void PpuViewer::draw(const PictureUnitView& ppu, Cart* cart) {
    std::fill(pixels.begin(), pixels.end(), BACKGROUND);
    drawNametables(ppu, cart);
    drawVisibleArea(ppu);
    drawPatternTables(ppu, cart);
    drawPalette(ppu);
    drawSprites(ppu, cart);
}

// Nothing is clipped here or in the other drawing helpers: callers must keep the whole area inside
// the buffer.
void PpuViewer::fill(int x, int y, int width, int height, uint32_t color) {
    for (int row = y; row < y + height; row++)
        for (int column = x; column < x + width; column++) pixels[row * WIDTH + column] = color;
}

void PpuViewer::text(int x, int y, const char* line) {
    for (; *line; line++, x += FONT_CELL_WIDTH) {
        // The cast keeps characters above 127 from becoming negative where char is signed.
        const uint8_t* glyph = fontGlyph(static_cast<uint8_t>(*line));
        for (int row = 0; row < FONT_CELL_HEIGHT; row++)
            for (int column = 0; column < FONT_CELL_WIDTH; column++)
                if (glyph[row] & (0x80 >> column)) pixels[(y + row) * WIDTH + x + column] = TEXT_COLOR;
    }
}

// The tile is given as the address of its first pattern byte, not as its number. With no cart both
// planes read as 0, so the whole tile takes colors[0].
void PpuViewer::drawTile(Cart* cart, uint16_t tile, const uint32_t colors[4], int x, int y, bool flipX,
                         bool flipY) {
    for (int row = 0; row < TILE_SIZE; row++) {
        const auto address = static_cast<uint16_t>(tile + (flipY ? TILE_SIZE - 1 - row : row));
        const uint8_t plane0 = cart ? cart->readChr(address) : 0;
        const uint8_t plane1 =
            cart ? cart->readChr(static_cast<uint16_t>(address + PPU::PATTERN_PLANE_1)) : 0;
        for (int column = 0; column < TILE_SIZE; column++) {
            // Bit 7 is the leftmost pixel, so column 0 takes bit 7, or bit 0 when flipped.
            const int bit = flipX ? column : TILE_SIZE - 1 - column;
            // Plane 0 gives the low bit and plane 1 the high one: 0 and 1 make index 2.
            const int index = ((plane0 >> bit) & 1) | ((plane1 >> bit) & 1) << 1;
            pixels[(y + row) * WIDTH + x + column] = colors[index];
        }
    }
}

// Each logical table where it lies in the plane: 0 top left, 1 top right,
// 2 bottom left, 3 bottom right; tiles from the background's pattern table,
// each 16x16 quarter of a 32x32 block in the palette its attribute bits give.
void PpuViewer::drawNametables(const PictureUnitView& ppu, Cart* cart) {
    PPUCTRL control{};
    control.raw = ppu.control;
    const uint16_t patterns = control.B ? PPU::PATTERN_TABLE_1 : 0;
    uint32_t palettes[4][4];
    for (int p = 0; p < 4; p++) paletteColors(ppu, p, palettes[p]);
    for (int table = 0; table < 4; table++) {
        const uint8_t* memory = ppu.nametables[table].data();
        const int left = NAMETABLES_X + (table & 1) * SCREEN_WIDTH;
        const int top = NAMETABLES_Y + (table >> 1) * SCREEN_HEIGHT;
        for (int row = 0; row < PPU::NAMETABLE_ROWS; row++) {
            for (int column = 0; column < PPU::NAMETABLE_COLUMNS; column++) {
                const uint8_t attribute =
                    memory[PPU::ATTRIBUTE_TABLE + (row / 4) * PPU::ATTRIBUTES_PER_ROW + column / 4];
                // One attribute byte covers 4x4 tiles, two bits for each 2x2 quarter. Row 6,
                // column 10 is in the byte at row 1, column 2 of the attributes; the shift is 4 +
                // 2 = 6, so bits 6-7 give the palette.
                const int shift = ((row % 4) / 2) * 4 + ((column % 4) / 2) * 2;
                const uint8_t tile = memory[row * PPU::NAMETABLE_COLUMNS + column];
                drawTile(cart, static_cast<uint16_t>(patterns + tile * PPU::BYTES_PER_TILE),
                         palettes[(attribute >> shift) & 3], left + column * TILE_SIZE,
                         top + row * TILE_SIZE);
            }
        }
    }
}

// The screen's window onto the plane, where the picture unit starts it.
void PpuViewer::drawVisibleArea(const PictureUnitView& ppu) {
    const int left = ppu.left;
    const int top = ppu.top;
    // The remainder carries the outline round the plane's edges: with the left at 300 in a plane
    // 512 wide, the right edge at 555 lands on 43. It needs left and top not to be negative.
    auto plot = [this](int x, int y) {
        pixels[(NAMETABLES_Y + y % PLANE_HEIGHT) * WIDTH + NAMETABLES_X + x % PLANE_WIDTH] = OUTLINE_COLOR;
    };
    for (int i = 0; i < SCREEN_WIDTH; i++) {
        plot(left + i, top);
        plot(left + i, top + SCREEN_HEIGHT - 1);
    }
    for (int i = 0; i < SCREEN_HEIGHT; i++) {
        plot(left, top + i);
        plot(left + SCREEN_WIDTH - 1, top + i);
    }
}

void PpuViewer::drawPatternTables(const PictureUnitView& ppu, Cart* cart) {
    char title[40];
    // Palettes are counted from 0 inside and from 1 in the title.
    std::snprintf(title, sizeof title, "Pattern tables, palette %d", patternPalette + 1);
    text(SIDE_X, 0, title);
    uint32_t colors[4];
    paletteColors(ppu, patternPalette, colors);
    constexpr int TILES_ACROSS = PATTERN_TABLE_SIZE / TILE_SIZE;
    // Tiles run left to right, then down: with 16 across, tile 37 is at column 5, row 2. The
    // second table stands to the right of the first.
    for (int table = 0; table < 2; table++)
        for (int tile = 0; tile < TILES_ACROSS * TILES_ACROSS; tile++)
            drawTile(cart, static_cast<uint16_t>(table * PPU::PATTERN_TABLE_1 + tile * PPU::BYTES_PER_TILE),
                     colors, SIDE_X + table * PATTERN_TABLE_SIZE + (tile % TILES_ACROSS) * TILE_SIZE,
                     PATTERNS_Y + (tile / TILES_ACROSS) * TILE_SIZE);
}

// Entries $00-$0F in the first row (the background's), $10-$1F in the second.
void PpuViewer::drawPalette(const PictureUnitView& ppu) {
    text(SIDE_X, PALETTE_Y - 10, "Palette RAM");
    // Entries are read by their own number, not through paletteColors, so $04 shows what it holds
    // and not the backdrop.
    for (int entry = 0; entry < 2 * SWATCHES_PER_ROW; entry++)
        fill(SIDE_X + (entry % SWATCHES_PER_ROW) * SWATCH_WIDTH,
             PALETTE_Y + (entry / SWATCHES_PER_ROW) * SWATCH_HEIGHT, SWATCH_WIDTH, SWATCH_HEIGHT,
             entryColor(ppu, entry));
}

// Two columns, sprites 0-31 and 32-63, each sprite's tile from the sprites'
// pattern table in its palette and flipped as it is drawn.
void PpuViewer::drawSprites(const PictureUnitView& ppu, Cart* cart) {
    text(SIDE_X, SPRITES_Y - 10, "Sprites: # X Y tile attr");
    PPUCTRL control{};
    control.raw = ppu.control;
    const uint16_t patterns = control.S ? PPU::PATTERN_TABLE_1 : 0;
    const OAM& oam = ppu.oam;
    for (int i = 0; i < 64; i++) {
        const OAM::Sprite& sprite = oam.sprites[i];
        // Sprite 37 goes to the second column, sixth row.
        const int x = SIDE_X + (i / SPRITE_ROWS) * SPRITE_COLUMN_WIDTH;
        const int y = SPRITES_Y + (i % SPRITE_ROWS) * SPRITE_ROW_HEIGHT;
        uint32_t colors[4];
        // The attribute's palette bits count from the first sprite palette: 2 means palette 6,
        // whose colours are entries 25 to 27.
        paletteColors(ppu, SPRITE_PALETTE_BASE + (sprite.attr & PPU::SPRITE_PALETTE_MASK), colors);
        drawTile(cart, static_cast<uint16_t>(patterns + sprite.tileIdx * PPU::BYTES_PER_TILE), colors, x, y,
                 sprite.attr & PPU::SPRITE_FLIP_X, sprite.attr & PPU::SPRITE_FLIP_Y);
        char line[24];
        // The bytes are shown in hex as OAM holds them; the longest line is 14 characters, well
        // within the buffer.
        std::snprintf(line, sizeof line, "%02d %02X %02X %02X %02X", i, sprite.x, sprite.y, sprite.tileIdx,
                      sprite.attr);
        text(x + SPRITE_TEXT_X, y, line);
    }
}
