// The picture unit's viewer window: pattern tables, nametables and palettes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

class Cart;
struct PictureUnitView;

// The picture unit's memories on view in a second window, "lumavox PPU":
// the four nametables as the mirroring maps them (512x480, the visible
// 256x240 area outlined where the scroll puts it), the two pattern tables
// (128x128 each) in one of the eight palettes, the 32 palette entries, and
// the 64 sprites of OAM, each as its tile and "NN XX YY TT AA": its number,
// x, y, tile and attributes in hexadecimal.
//
// The picture is made in memory (draw, which needs no window) and shown
// as one texture; the text is the message overlay's font, drawn by hand.
// The window is plain SDL: the panels are fixed pictures with no controls
// but a few keys, which a widget library would not make simpler.
class PpuViewer {
public:
    static constexpr const char* TITLE = "lumavox PPU";

    // Where the panels lie in the picture.
    static constexpr int MARGIN = 8;
    static constexpr int NAMETABLES_X = 0;
    static constexpr int NAMETABLES_Y = 0;
    static constexpr int NAMETABLES_WIDTH = 512;
    static constexpr int NAMETABLES_HEIGHT = 480;
    static constexpr int SIDE_X = NAMETABLES_WIDTH + MARGIN;  // the column of the other panels
    static constexpr int PATTERN_TABLE_SIZE = 128;
    static constexpr int PATTERNS_Y = 10;  // under a line of text
    static constexpr int PALETTE_Y = PATTERNS_Y + PATTERN_TABLE_SIZE + MARGIN + 10;
    static constexpr int SWATCH_WIDTH = 16;
    static constexpr int SWATCH_HEIGHT = 12;
    static constexpr int SWATCHES_PER_ROW = 16;
    static constexpr int SPRITES_Y = PALETTE_Y + 2 * SWATCH_HEIGHT + MARGIN + 10;
    static constexpr int SPRITE_ROWS = 32;  // two columns of 32
    static constexpr int SPRITE_ROW_HEIGHT = 9;
    static constexpr int SPRITE_COLUMN_WIDTH = 132;
    static constexpr int SPRITE_TEXT_X = 10;  // the text after the tile
    static constexpr int WIDTH = SIDE_X + 2 * PATTERN_TABLE_SIZE + MARGIN;
    static constexpr int HEIGHT = SPRITES_Y + SPRITE_ROWS * SPRITE_ROW_HEIGHT;

    static constexpr uint32_t BACKGROUND = 0xFF202020;
    static constexpr uint32_t TEXT_COLOR = 0xFFE0E0E0;
    static constexpr uint32_t OUTLINE_COLOR = 0xFFFF3030;
    static constexpr int PALETTES = 8;

    PpuViewer() = default;
    ~PpuViewer() { close(); }
    PpuViewer(const PpuViewer&) = delete;
    PpuViewer& operator=(const PpuViewer&) = delete;

    // Opens the window; false (with SDL's error text) when it cannot.
    bool open();
    void close();
    bool isOpen() const { return window != nullptr; }
    // The window's id in SDL's events, 0 while closed.
    uint32_t windowId() const { return window ? SDL_GetWindowID(window) : 0; }

    // The pattern tables' palette: 0-3 the background's, 4-7 the sprites'.
    void choosePalette(int palette);
    int palette() const { return patternPalette; }

    // Makes the picture from the running machine's picture unit
    // (PictureUnitView::of) and the cartridge's pattern memory (none: blank
    // patterns).
    void draw(const PictureUnitView& ppu, Cart* cart);
    const std::vector<uint32_t>& picture() const { return pixels; }
    // Shows the picture in the window.
    void present();

private:
    void fill(int x, int y, int width, int height, uint32_t color);
    void text(int x, int y, const char* line);
    void drawNametables(const PictureUnitView& ppu, Cart* cart);
    void drawVisibleArea(const PictureUnitView& ppu);
    void drawPatternTables(const PictureUnitView& ppu, Cart* cart);
    void drawPalette(const PictureUnitView& ppu);
    void drawSprites(const PictureUnitView& ppu, Cart* cart);
    // The 8x8 tile at pattern address `tile` in colours (index 0 included),
    // with its top-left corner at (x, y), flipped as asked.
    void drawTile(Cart* cart, uint16_t tile, const uint32_t colors[4], int x, int y, bool flipX = false,
                  bool flipY = false);

    std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT, BACKGROUND);
    int patternPalette = 0;
    // open() started SDL's video (which counts its starts) and close() stops it.
    bool videoStarted = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};
