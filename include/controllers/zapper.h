// The Zapper, the light gun in port 2: its trigger, its aim and what its
// light sensor sees of the picture.
#pragma once

#include <cstdint>

#include "composite.h"
#include "controllers/statehandler.h"

// What the player does with the Zapper: where it is aimed, in the
// picture's pixels (x 0-255, y 0-239; OFF_PICTURE when it points anywhere
// else), and whether the trigger is pulled.
struct ZapperInput {
    static constexpr int16_t OFF_PICTURE = -1;
    static constexpr int WIDTH = Composite::WIDTH;
    static constexpr int HEIGHT = Composite::HEIGHT;
    int16_t x = OFF_PICTURE;
    int16_t y = OFF_PICTURE;
    bool trigger = false;

    bool onPicture() const { return x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT; }
    // Aimed somewhere on the picture; any point off it is OFF_PICTURE.
    static ZapperInput aimedAt(int atX, int atY, bool pulled);
    bool operator==(const ZapperInput& other) const {
        return x == other.x && y == other.y && trigger == other.trigger;
    }
    bool operator!=(const ZapperInput& other) const { return !(*this == other); }
};

// The Zapper answers $4017 with two bits and nothing in the others: the
// trigger's, set while it is pulled, and the sensor's, clear while it sees
// light. It has no shift register: the strobe does nothing to it.
//
// The sensor sees light while the aimed point of the picture is bright
// (its colour's luminance, 0.299 R + 0.587 G + 0.114 B, at least
// BRIGHT_LUMINANCE of 255: white and the pale colours of the palette's
// last two rows, not the mid greys or the sky blue) and was drawn no more
// than LIGHT_LINES lines ago: the tube's phosphor glows a little after the
// beam has passed, and the sensor's circuit holds its signal about that long.
// The point alone is looked at, not the patch of picture the real lens
// takes in: games flash whole targets white, which a point inside them sees.
class ZapperStateHandler : public ControllerStateHandler {
public:
    static constexpr uint8_t LIGHT_NOT_SEEN = 0x08;  // bit 3
    static constexpr uint8_t TRIGGER_PULLED = 0x10;  // bit 4
    static constexpr int LIGHT_LINES = 26;
    static constexpr int BRIGHT_LUMINANCE = 192;

    // Whether a pixel (0xAARRGGBB) is bright enough for the sensor.
    static bool bright(uint32_t argb);
    // How the picture unit draws: a line at once as the line ends (the line
    // machine), or each pixel on its dot (the faithful machine, whose pixel
    // x shows on dot x + 1 and is there once that dot is done).
    enum class Drawing { WHOLE_LINES, DOT_BY_DOT };
    // What a read of the port answers while the picture unit stands at
    // (line, dot) drawing `picture` (WIDTH x HEIGHT words 0xAARRGGBB): the
    // sensor sees light from when the aimed point is drawn until
    // LIGHT_LINES lines later.
    uint8_t answer(const uint32_t* picture, Drawing drawing, int line, int dot) const;
    // The port's bits with the sensor seeing light or not.
    uint8_t bits(bool lightSeen) const;

    const ZapperInput& input() const { return aim; }
    void setInput(const ZapperInput& given) { aim = given; }

    // Without the picture (a read no bus answers for it) the sensor sees nothing.
    void write(uint8_t) override {}
    uint8_t read() override { return bits(false); }
    uint8_t peek() const override { return bits(false); }
    // The pad bytes mean nothing to the Zapper.
    void setButtonState(uint8_t, bool) override {}
    void setState(uint8_t) override {}
    void saveState(StateWriter& state) const override;
    void loadState(StateReader& state) override;

private:
    ZapperInput aim;

    // What a saved state holds: the aim and the trigger (the front end
    // sets them again before each frame).
    template <class Self, class Visitor>
    static void visitState(Self& zapper, Visitor& state) {
        state.field(zapper.aim.x, ZapperInput::OFF_PICTURE, ZapperInput::WIDTH - 1);
        state.field(zapper.aim.y, ZapperInput::OFF_PICTURE, ZapperInput::HEIGHT - 1);
        state.field(zapper.aim.trigger);
    }
};
