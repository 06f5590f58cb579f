// Turbo buttons: how many presses a second they fire at the console's frame
// rate, that the game sees every press, and which pad bits they set.
#include "session/turbo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/timing.h"

namespace {

// The presses that begin in frames [0, frames): frames where the button
// goes down after a frame where it was up (or frame 0, when it starts down).
int pressesIn(const Turbo& turbo, uint64_t first, uint64_t frames) {
    int presses = 0;
    bool before = first > 0 && turbo.down(first - 1);
    for (uint64_t frame = first; frame < first + frames; frame++) {
        const bool now = turbo.down(frame);
        if (now && !before) presses++;
        before = now;
    }
    return presses;
}

TEST(Turbo, FiresItsRateInPressesASecondOfTheConsolesFrames) {
    // A minute, ten minutes, and a stretch an hour in: N presses in every
    // second of frames, to within the one press cut at either end.
    const struct {
        int rate;
        double seconds;
        uint64_t first;
    } cases[] = {
        {5, 60, 0}, {15, 60, 0}, {30, 60, 0}, {15, 600, 0}, {30, 600, 0}, {5, 60, 216356}, {30, 60, 216356},
    };
    for (const auto& c : cases) {
        const Turbo turbo(c.rate);
        const auto frames = static_cast<uint64_t>(std::llround(c.seconds * timing::FRAME_RATE));
        EXPECT_NEAR(pressesIn(turbo, c.first, frames), c.rate * c.seconds, 1.0)
            << "rate " << c.rate << " over " << c.seconds << " s from frame " << c.first;
    }
}

TEST(Turbo, HoldsEachPressDownAndUpForWholeFramesTheGameSees) {
    // Each half of a press lasts the frames that 1/(2N) seconds holds, or
    // one more: at 30 one frame (now and then two), at 15 two (or three),
    // at 5 six (or seven).
    const struct {
        int rate;
        int shortest;
    } cases[] = {{5, 6}, {7, 4}, {15, 2}, {30, 1}};
    for (const auto& c : cases) {
        const Turbo turbo(c.rate);
        int run = 0;
        bool before = turbo.down(0);
        EXPECT_TRUE(before) << "the first press begins with frame 0";
        for (uint64_t frame = 1; frame < 20000; frame++) {
            const bool now = turbo.down(frame);
            if (now == before) {
                run++;
                continue;
            }
            EXPECT_GE(run + 1, c.shortest) << "rate " << c.rate << ", a half ending before frame " << frame;
            EXPECT_LE(run + 1, c.shortest + 1)
                << "rate " << c.rate << ", a half ending before frame " << frame;
            run = 0;
            before = now;
        }
    }
}

TEST(Turbo, PressKBeginsWithTheFirstFrameAtOrAfterKOverNSeconds) {
    const Turbo turbo(15);
    for (int press = 1; press < 200; press++) {
        // The first frame that starts at or after press/15 seconds.
        const auto frame = static_cast<uint64_t>(std::ceil(press / 15.0 * timing::FRAME_RATE - 1e-9));
        EXPECT_TRUE(turbo.down(frame)) << "press " << press << " at frame " << frame;
        EXPECT_FALSE(turbo.down(frame - 1)) << "press " << press << " at frame " << frame;
    }
}

TEST(Turbo, GivesTheHeldTurboButtonsPadBitsOnlyWhileDown) {
    const Turbo turbo;
    EXPECT_EQ(turbo.rate(), 15);
    ASSERT_TRUE(turbo.down(0));
    ASSERT_FALSE(turbo.down(3)) << "frame 2 begins just before 1/30 s: the first half has three frames";
    const struct {
        uint8_t held;
        uint8_t down;
    } cases[] = {{0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x03}, {0xFF, 0x03}, {0x80, 0x00}};
    for (const auto& c : cases) {
        EXPECT_EQ(turbo.pad(c.held, 0), c.down) << int(c.held);
        EXPECT_EQ(turbo.pad(c.held, 3), 0) << int(c.held);
    }
}

TEST(Turbo, TakesARateOutsideFiveToThirtyAsTheNearerEnd) {
    const struct {
        int asked;
        int taken;
    } cases[] = {{-1, 5}, {0, 5}, {4, 5}, {5, 5}, {20, 20}, {30, 30}, {31, 30}, {1000, 30}};
    for (const auto& c : cases) {
        Turbo turbo;
        turbo.setRate(c.asked);
        EXPECT_EQ(turbo.rate(), c.taken) << c.asked;
        EXPECT_EQ(Turbo(c.asked).rate(), c.taken) << c.asked;
    }
}

}  // namespace
