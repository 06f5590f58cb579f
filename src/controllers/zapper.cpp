// The Zapper: its port bits and what its sensor sees.
#include "controllers/zapper.h"

#include "ppu.h"
#include "states/state_format.h"

ZapperInput ZapperInput::aimedAt(int atX, int atY, bool pulled) {
    ZapperInput aimed;
    aimed.trigger = pulled;
    if (atX >= 0 && atX < WIDTH && atY >= 0 && atY < HEIGHT) {
        aimed.x = static_cast<int16_t>(atX);
        aimed.y = static_cast<int16_t>(atY);
    }
    return aimed;
}

bool ZapperStateHandler::bright(uint32_t argb) {
    const uint32_t red = (argb >> 16) & 0xFF;
    const uint32_t green = (argb >> 8) & 0xFF;
    const uint32_t blue = argb & 0xFF;
    return 299 * red + 587 * green + 114 * blue >= 1000u * BRIGHT_LUMINANCE;
}

uint8_t ZapperStateHandler::answer(const uint32_t* picture, Drawing drawing, int line, int dot) const {
    if (!picture || !aim.onPicture()) return bits(false);
    // Where the unit stands once the aimed point is drawn, and how far it
    // has gone since, in dots counted round the frame (the light of a
    // frame's last lines lasts into the next one's first).
    constexpr int FRAME_DOTS = (PPU::LAST_LINE + 1) * PPU::DOTS_PER_LINE;
    // Pixel x shows on dot x + 1: it is there when the unit stands at the dot after.
    constexpr int DOTS_UNTIL_DRAWN = 2;
    const int drawn = drawing == Drawing::WHOLE_LINES ? (aim.y + 1) * PPU::DOTS_PER_LINE
                                                      : aim.y * PPU::DOTS_PER_LINE + aim.x + DOTS_UNTIL_DRAWN;
    const int since = ((line * PPU::DOTS_PER_LINE + dot - drawn) % FRAME_DOTS + FRAME_DOTS) % FRAME_DOTS;
    const bool lit =
        since < LIGHT_LINES * PPU::DOTS_PER_LINE && bright(picture[aim.y * ZapperInput::WIDTH + aim.x]);
    return bits(lit);
}

uint8_t ZapperStateHandler::bits(bool lightSeen) const {
    return static_cast<uint8_t>((aim.trigger ? TRIGGER_PULLED : 0) | (lightSeen ? 0 : LIGHT_NOT_SEEN));
}

void ZapperStateHandler::saveState(StateWriter& state) const { visitState(*this, state); }
void ZapperStateHandler::loadState(StateReader& state) { visitState(*this, state); }
