// Turbo A and turbo B: buttons that, while held, press and let go of the
// pad's A or B by themselves, a set number of times a second.
#pragma once

#include <cstdint>

// The rule every front end's turbo buttons share. A rate of N presses a
// second is kept exactly over time at the console's 60.0988 frames a
// second: the frames are cut into half-presses of 1/(2N) seconds each,
// counted from the machine's frame 0, and the button is down in a frame
// that begins in an even half and up in one that begins in an odd half.
// So press k begins with the first frame that starts at or after k/N
// seconds, and lets go with the first one at or after (k + 1/2)/N seconds;
// each half lasts a whole number of frames, one more now and then (at 15,
// two frames down and two up, and one half of three frames about every ten
// seconds). At 30 a half is just over a frame long, so every press is
// down for at least one frame and up for at least one: the game sees each.
// The button's state depends on the frame number alone, never on when the
// turbo button was first held, so a replayed state or a rewound frame
// fires the same presses again (the first press may come up to half a
// press late).
class Turbo {
public:
    static constexpr int MIN_RATE = 5;
    static constexpr int MAX_RATE = 30;
    static constexpr int DEFAULT_RATE = 15;
    // The pad's buttons that turbo buttons fire: A and B, in the pad byte's
    // bits (controller.h).
    static constexpr uint8_t BUTTONS = 0x03;

    // A rate outside MIN_RATE..MAX_RATE is taken as the nearer end.
    explicit Turbo(int pressesPerSecond = DEFAULT_RATE) { setRate(pressesPerSecond); }
    void setRate(int pressesPerSecond);
    int rate() const { return pressesPerSecond; }

    // Whether a turbo button held in frame `frame` holds its pad button down.
    bool down(uint64_t frame) const;
    // The pad bits that the turbo buttons held give in frame `frame`: `held`
    // has A's bit for turbo A and B's for turbo B (its other bits are left
    // out); the answer is to be joined (|) to the pad's own buttons.
    uint8_t pad(uint8_t held, uint64_t frame) const { return down(frame) ? held & BUTTONS : 0; }

private:
    int pressesPerSecond = DEFAULT_RATE;
};
