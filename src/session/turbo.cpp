// Turbo buttons' presses: which frames hold the pad's button down.
#include "session/turbo.h"

#include <algorithm>

#include "machine/timing.h"

namespace {

// Two frames are a whole number of CPU cycles (59,561), so a frame's start
// in seconds, frame * CYCLES_PER_TWO_FRAMES / (2 * CPU_CLOCK_HZ), and the
// half-press it falls in are counted exactly, without rounding.
constexpr uint64_t CYCLES_PER_TWO_FRAMES = static_cast<uint64_t>(2 * timing::FRAME_CYCLES);
static_assert(CYCLES_PER_TWO_FRAMES == 2 * timing::FRAME_CYCLES, "two frames are a whole number of cycles");

}  // namespace

void Turbo::setRate(int rate) { pressesPerSecond = std::clamp(rate, MIN_RATE, MAX_RATE); }

bool Turbo::down(uint64_t frame) const {
    // The half-press the frame begins in: its start in seconds times 2N.
    const uint64_t half = frame * static_cast<uint64_t>(pressesPerSecond) * CYCLES_PER_TWO_FRAMES /
                          static_cast<uint64_t>(timing::CPU_CLOCK_HZ);
    return half % 2 == 0;
}
