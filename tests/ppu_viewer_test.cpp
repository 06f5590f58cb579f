#include "desktop/ppu_viewer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core.h"
#include "cpu_harness.h"
#include "desktop/picture_unit_view.h"
#include "faithful/faithful_machine.h"
#include "front_support.h"
#include "palettes.h"
#include "test_support.h"

using front_support::EventQueue;
using testing_support::romPath;

namespace {

constexpr int W = PpuViewer::WIDTH;

// The PPU's memories decoded here, the plain way, to hold against the picture.
struct Reference {
    const PPU& ppu;
    Cart& cart;

    uint32_t color(int palette, int index) const {
        const int entry = index == 0 ? 0 : palette * 4 + index;
        return defaultARGBpal[ppu.paletteEntry(entry) & 0x3F];
    }
    // Colour index of pixel (x, y) of the tile at pattern address `tile`.
    int index(uint16_t tile, int x, int y) const {
        const uint8_t plane0 = cart.readChr(static_cast<uint16_t>(tile + y));
        const uint8_t plane1 = cart.readChr(static_cast<uint16_t>(tile + y + 8));
        return ((plane0 >> (7 - x)) & 1) | ((plane1 >> (7 - x)) & 1) << 1;
    }
    // Pixel (x, y) of the 512x480 plane of the four nametables.
    uint32_t plane(int x, int y) const {
        const uint8_t* table = ppu.nametableMemory((y / 240) * 2 + x / 256);
        const int column = (x % 256) / 8, row = (y % 240) / 8;
        const uint8_t attribute = table[0x3C0 + (row / 4) * 8 + column / 4];
        const int palette = (attribute >> (((row % 4) / 2) * 4 + ((column % 4) / 2) * 2)) & 3;
        const uint16_t patterns = (ppu.CTRLread() & 0x10) ? 0x1000 : 0;
        return color(palette,
                     index(static_cast<uint16_t>(patterns + table[row * 32 + column] * 16), x % 8, y % 8));
    }
};

// The ppu_frame program a few frames in: both nametables (mirrored
// vertically) with all four background palettes, scroll (12, 8), four sprites.
struct ViewedFrame : ::testing::Test {
    Machine machine{romPath("ppu_frame")};
    PpuViewer viewer;
    Reference reference{machine.ppu, *machine.cart};

    ViewedFrame() {
        EXPECT_TRUE(machine.runFrames(5));
        viewer.draw(PictureUnitView::of(machine), machine.cart);
    }
    uint32_t at(int x, int y) const { return viewer.picture()[y * W + x]; }
};

}  // namespace

// Every pixel of the plane but the outline is the nametables' as the PPU
// holds them; the outline is the screen's 256x240 at the scroll; inside
// it, away from the sprites, the picture is the frame the renderer drew.
TEST_F(ViewedFrame, NametablesAsThePpuHoldsThemWithTheScreenOutlined) {
    const int left = 12, top = 8;
    auto onOutline = [&](int x, int y) {
        const bool across = x >= left && x < left + 256, down = y >= top && y < top + 240;
        return (across && (y == top || y == top + 239)) || (down && (x == left || x == left + 255));
    };
    int mismatches = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++)
            if (at(x, y) != (onOutline(x, y) ? PpuViewer::OUTLINE_COLOR : reference.plane(x, y)))
                mismatches++;
    EXPECT_EQ(mismatches, 0);

    auto nearSprite = [&](int x, int y) {
        for (const OAM::Sprite& sprite : machine.ppu.getOAM().sprites)
            if (x >= sprite.x - 1 && x <= sprite.x + 8 && y >= sprite.y - 1 && y <= sprite.y + 9) return true;
        return false;
    };
    int compared = 0;
    for (int y = 1; y < 239; y++)
        for (int x = 1; x < 255; x++) {
            if (nearSprite(x, y)) continue;
            ASSERT_EQ(at(left + x, top + y), machine.pixel(x, y)) << x << "," << y;
            compared++;
        }
    EXPECT_GT(compared, 50000);
}

// The pattern tables in the palette the keys chose, index 0 the backdrop.
TEST_F(ViewedFrame, PatternTablesInTheChosenPalette) {
    for (const int palette : {0, 2, 6}) {
        SCOPED_TRACE(palette);
        viewer.choosePalette(palette);
        viewer.draw(PictureUnitView::of(machine), machine.cart);
        int mismatches = 0;
        for (int table = 0; table < 2; table++)
            for (int y = 0; y < 128; y++)
                for (int x = 0; x < 128; x++) {
                    const auto tile = static_cast<uint16_t>(table * 0x1000 + ((y / 8) * 16 + x / 8) * 16);
                    const uint32_t expected = reference.color(palette, reference.index(tile, x % 8, y % 8));
                    if (at(PpuViewer::SIDE_X + table * 128 + x, PpuViewer::PATTERNS_Y + y) != expected)
                        mismatches++;
                }
        EXPECT_EQ(mismatches, 0);
    }
    viewer.choosePalette(8);  // no such palette: the choice stays
    EXPECT_EQ(viewer.palette(), 6);
}

// The 32 palette entries, in two rows of sixteen swatches.
TEST_F(ViewedFrame, PaletteEntries) {
    for (int entry = 0; entry < 32; entry++) {
        const int x = PpuViewer::SIDE_X + (entry % 16) * PpuViewer::SWATCH_WIDTH;
        const int y = PpuViewer::PALETTE_Y + (entry / 16) * PpuViewer::SWATCH_HEIGHT;
        const uint32_t expected = defaultARGBpal[machine.ppu.paletteEntry(entry) & 0x3F];
        EXPECT_EQ(at(x, y), expected) << entry;
        EXPECT_EQ(at(x + PpuViewer::SWATCH_WIDTH - 1, y + PpuViewer::SWATCH_HEIGHT - 1), expected) << entry;
    }
}

// Each of the 64 sprites as its tile, in its palette and flipped as drawn;
// the text beside it is not checked here.
TEST_F(ViewedFrame, SpritesWithTheirTiles) {
    const uint16_t patterns = (machine.ppu.CTRLread() & 0x08) ? 0x1000 : 0;
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE(i);
        const OAM::Sprite& sprite = machine.ppu.getOAM().sprites[i];
        const int left = PpuViewer::SIDE_X + (i / 32) * PpuViewer::SPRITE_COLUMN_WIDTH;
        const int top = PpuViewer::SPRITES_Y + (i % 32) * PpuViewer::SPRITE_ROW_HEIGHT;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const int tx = (sprite.attr & 0x40) ? 7 - x : x;
                const int ty = (sprite.attr & 0x80) ? 7 - y : y;
                const int index =
                    reference.index(static_cast<uint16_t>(patterns + sprite.tileIdx * 16), tx, ty);
                ASSERT_EQ(at(left + x, top + y), reference.color(4 + (sprite.attr & 3), index))
                    << x << "," << y;
            }
    }
}

// The outline wraps round the plane, as the scroll does; the base
// nametable bits move it by a whole table across and 240 lines down. On
// both machines: the faithful one's writes count once its warm-up is over.
TEST(PpuViewerOutline, WrapsRoundThePlane) {
    for (const MachineModel model : {MachineModel::LINE, MachineModel::FAITHFUL}) {
        SCOPED_TRACE(model == MachineModel::LINE ? "line" : "faithful");
        Machine machine(romPath("reset_vector"));
        machine.chooseModel(model);
        ASSERT_TRUE(machine.runFrames(2));
        auto write = [&](uint16_t address, uint8_t value) {
            if (FaithfulMachine* faithful = machine.faithfulMachine())
                faithful->bus.write(address, value);
            else
                machine.bus.write(address, value);
        };
        write(0x2000, 0x03);  // base table 3
        write(0x2005, 0x10);  // x 256 + 16
        write(0x2005, 0x20);  // y 256 + 32: line 240 + 32 of the plane
        PpuViewer viewer;
        viewer.draw(PictureUnitView::of(machine), machine.cart);
        auto at = [&](int x, int y) { return viewer.picture()[y * W + x]; };
        const uint32_t outline = PpuViewer::OUTLINE_COLOR;
        EXPECT_EQ(at(272, 272), outline);  // top-left corner
        EXPECT_EQ(at(511, 272), outline);  // the top edge runs to the plane's right end
        EXPECT_EQ(at(0, 272), outline);    // and on from its left end
        EXPECT_EQ(at(15, 272), outline);   // to the top-right corner
        EXPECT_EQ(at(15, 479), outline);   // the right edge runs down to the bottom
        EXPECT_EQ(at(15, 0), outline);     // and on from the top
        EXPECT_EQ(at(15, 31), outline);    // to the bottom-right corner
        EXPECT_EQ(at(272, 31), outline);   // bottom edge
        EXPECT_NE(at(16, 31), outline);
        EXPECT_NE(at(15, 32), outline);
        EXPECT_NE(at(100, 100), outline);
    }
}

// The viewer shows the running machine's picture unit. The ppu_frame
// program sets the same nametables, patterns and scroll on both machines,
// and the faithful machine's viewer draws those panels as the line
// machine's does; its palette is the faithful unit's own, where $3F10
// mirrors the backdrop at $3F00 (the line machine's PPU keeps a byte of its
// own there); and the faithful machine's own writes reach it.
TEST(PpuViewerOutline, ShowsTheFaithfulMachinesPictureUnit) {
    Machine line(romPath("ppu_frame"));
    Machine faithful(romPath("ppu_frame"));
    faithful.chooseModel(MachineModel::FAITHFUL);
    ASSERT_TRUE(line.runFrames(5));
    ASSERT_TRUE(faithful.runFrames(5));
    PpuViewer lineViewer, faithfulViewer;
    lineViewer.draw(PictureUnitView::of(line), line.cart);
    faithfulViewer.draw(PictureUnitView::of(faithful), faithful.cart);
    auto at = [](const PpuViewer& viewer, int x, int y) { return viewer.picture()[y * W + x]; };
    int mismatches = 0;
    for (int y = 0; y < PpuViewer::NAMETABLES_HEIGHT; y++)
        for (int x = 0; x < PpuViewer::NAMETABLES_WIDTH; x++)
            if (at(lineViewer, x, y) != at(faithfulViewer, x, y)) mismatches++;
    for (int y = PpuViewer::PATTERNS_Y; y < PpuViewer::PATTERNS_Y + PpuViewer::PATTERN_TABLE_SIZE; y++)
        for (int x = PpuViewer::SIDE_X; x < PpuViewer::SIDE_X + 2 * PpuViewer::PATTERN_TABLE_SIZE; x++)
            if (at(lineViewer, x, y) != at(faithfulViewer, x, y)) mismatches++;
    EXPECT_EQ(mismatches, 0);
    const int swatch16 = (PpuViewer::PALETTE_Y + PpuViewer::SWATCH_HEIGHT) * W + PpuViewer::SIDE_X;
    const uint8_t backdrop = faithful.faithfulMachine()->ppu.readVideo(0x3F00);
    EXPECT_EQ(faithfulViewer.picture()[swatch16], defaultARGBpal[backdrop & 0x3F]);
    EXPECT_EQ(lineViewer.picture()[swatch16], defaultARGBpal[line.ppu.paletteEntry(16) & 0x3F]);
    EXPECT_NE(backdrop, line.ppu.paletteEntry(16)) << "the program leaves the two apart";

    const PictureUnitView before = PictureUnitView::of(faithful);
    EXPECT_EQ(before.left, 12);
    EXPECT_EQ(before.top, 8);
    // Palette entry 0 written on the faithful bus: the viewer's backdrop swatch follows it.
    FaithfulMachine& running = *faithful.faithfulMachine();
    const uint8_t idleEntry = faithful.ppu.paletteEntry(0);
    running.bus.write(0x2006, 0x3F);
    running.bus.write(0x2006, 0x00);
    running.bus.write(0x2007, static_cast<uint8_t>(before.palette[0] ^ 0x01));
    const PictureUnitView after = PictureUnitView::of(faithful);
    EXPECT_EQ(after.palette[0], before.palette[0] ^ 0x01);
    faithfulViewer.draw(after, faithful.cart);
    EXPECT_EQ(faithfulViewer.picture()[PpuViewer::PALETTE_Y * W + PpuViewer::SIDE_X],
              defaultARGBpal[after.palette[0] & 0x3F]);
    EXPECT_EQ(faithful.ppu.paletteEntry(0), idleEntry) << "the line machine's PPU stands idle";
}

namespace {

SDL_Event keyIn(uint32_t windowId, SDL_Keycode key) {
    SDL_Event event{};
    event.key = front_support::keyEvent(key);
    event.key.windowID = windowId;
    return event;
}

// The width and height a PNG file's header gives.
std::pair<png_uint_32, png_uint_32> pngSize(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {0, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::pair<png_uint_32, png_uint_32> size{0, 0};
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        size = {png_get_image_width(png, info), png_get_image_height(png, info)};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return size;
}

}  // namespace

// V opens the viewer's window and V closes it, in either window; the
// viewer's keys act only in its own window, which the events name; closing
// its window closes the viewer and nothing else; F12 there saves its picture.
TEST(PpuViewerWindow, KeysGoToTheWindowThatHasTheKeyboard) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    cpu_harness::ScopedWorkDir dir;
    Core core;
    core.enableWindow = false;
    Cart cart(romPath("ppu_frame"));
    core.connectCart(&cart);
    core.fullReset();

    core.handleKeyboardEvent(front_support::keyEvent(SDLK_v));
    ASSERT_TRUE(core.viewer.isOpen()) << front_support::lastText(core);
    const uint32_t viewerId = core.viewer.windowId();
    const uint32_t mainId = viewerId + 1;  // any other window
    std::vector<SDL_Event> events = {keyIn(viewerId, SDLK_3), keyIn(mainId, SDLK_5)};
    for (SDL_Event& event : events) SDL_PushEvent(&event);
    core.handleWindowEvents();
    EXPECT_EQ(core.viewer.palette(), 2);

    SDL_Event shot = keyIn(viewerId, SDLK_F12);
    SDL_PushEvent(&shot);
    core.messages.clear();
    core.handleWindowEvents();
    ASSERT_EQ(front_support::lastText(core).rfind("Screenshot saved: ", 0), 0u)
        << front_support::lastText(core);
    const std::string name = front_support::lastText(core).substr(18);
    EXPECT_EQ(pngSize(name), (std::pair<png_uint_32, png_uint_32>(PpuViewer::WIDTH, PpuViewer::HEIGHT)));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = viewerId;
    SDL_PushEvent(&close);
    core.handleWindowEvents();
    EXPECT_FALSE(core.viewer.isOpen());

    core.handleKeyboardEvent(front_support::keyEvent(SDLK_v));
    ASSERT_TRUE(core.viewer.isOpen());
    SDL_Event v = keyIn(core.viewer.windowId(), SDLK_v);
    SDL_PushEvent(&v);
    core.handleWindowEvents();
    EXPECT_FALSE(core.viewer.isOpen());
}
