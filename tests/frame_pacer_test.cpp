// The frame pacer on a made-up clock: the caller's work and its sleeps take
// the times the tests choose, and the presents are counted.

#include "desktop/frame_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// A main loop on a made-up clock: each frame's work takes 1 to 12 ms, each
// sleep ends up to 1.2 ms late (as a sleep in whole milliseconds or a busy
// machine would), and every present is counted.
struct FakeLoop {
    FramePacer pacer;
    std::mt19937 random{12345};
    double now = 1000.0;
    long presents = 0;

    double work() { return std::uniform_real_distribution<double>(1.0, 12.0)(random); }
    double oversleep() { return std::uniform_real_distribution<double>(0.0, 1.2)(random); }

    // One frame: the work, the wait, the present.
    void frame(double speed) {
        now += work();
        const double wait = pacer.nextWait(now, speed);
        if (wait > 0.0) now += wait + oversleep();
        presents++;
    }
};

}  // namespace

TEST(FramePacer, AverageRateIsExact) {
    for (double speed : {1.0, 2.0, 0.5, 1.1}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        FakeLoop loop;
        loop.frame(speed);  // the schedule starts at the first present
        const double start = loop.now;
        const long startPresents = loop.presents;
        while (loop.now - start < 60000.0) loop.frame(speed);
        const double seconds = (loop.now - start) / 1000.0;
        const double rate = static_cast<double>(loop.presents - startPresents) / seconds;
        EXPECT_NEAR(rate, 60.0 * speed, 60.0 * speed * 0.001);
    }
}

TEST(FramePacer, FirstPresentWaitsOnePeriod) {
    FramePacer pacer;
    EXPECT_NEAR(pacer.nextWait(500.0, 1.0), 1000.0 / 60.0, 1e-9);
    FramePacer fast;
    EXPECT_NEAR(fast.nextWait(500.0, 2.0), 1000.0 / 120.0, 1e-9);
}

TEST(FramePacer, SpeedsThatDoNotWaitAndSpeedsThatCountAsOne) {
    struct Case {
        double speed;
        double wait;
    };
    const double max = FramePacer::MAX_WAIT_MS;
    const Case cases[] = {
        {1000.0, 0.0},
        {9999.0, 0.0},
        {99999.0, 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {999.9, 1000.0 / 60.0 / 999.9},
        {50.0, 1000.0 / 3000.0},
        {0.1, 1000.0 / 6.0},
        {0.0, 1000.0 / 60.0},
        {-3.0, 1000.0 / 60.0},
        {std::numeric_limits<double>::quiet_NaN(), 1000.0 / 60.0},
        // Tiny speeds wait at most a second, so the window keeps answering.
        {0.01, max},
        {1e-9, max},
        {std::numeric_limits<double>::denorm_min(), max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        FramePacer pacer;
        EXPECT_NEAR(pacer.nextWait(100.0, c.speed), c.wait, 1e-9);
        // The next present, asked for as soon as this one is made, waits as long.
        EXPECT_NEAR(pacer.nextWait(100.0 + c.wait, c.speed), c.wait, 1e-9);
    }
}

TEST(FramePacer, ALateFrameIsMadeUpByTheNextOnes) {
    const double period = 1000.0 / 60.0;
    FramePacer pacer;
    double now = 0.0;
    now += pacer.nextWait(now, 1.0);  // present 1 at one period
    // The next frame takes two and a half periods of work: it and the one
    // after are presented at once, and the schedule goes on where it stood.
    now += 2.5 * period;
    EXPECT_EQ(pacer.nextWait(now, 1.0), 0.0);
    EXPECT_EQ(pacer.nextWait(now, 1.0), 0.0);
    EXPECT_NEAR(pacer.nextWait(now, 1.0), 0.5 * period, 1e-9);
}

TEST(FramePacer, AStallStartsTheScheduleAfresh) {
    const double period = 1000.0 / 60.0;
    FramePacer pacer;
    double now = 0.0;
    now += pacer.nextWait(now, 1.0);
    // Half a second without a present (a window being dragged, a busy
    // machine): the next frame is presented at once, and the one after it
    // waits a whole period, instead of a run of thirty frames without waits.
    now += 500.0;
    EXPECT_EQ(pacer.nextWait(now, 1.0), 0.0);
    EXPECT_NEAR(pacer.nextWait(now, 1.0), period, 1e-9);

    // Up to MAX_LATE_FRAMES periods late, the lateness is made up.
    FramePacer edge;
    now = 0.0;
    now += edge.nextWait(now, 1.0);
    now += period + FramePacer::MAX_LATE_FRAMES * period - 0.1;
    EXPECT_EQ(edge.nextWait(now, 1.0), 0.0);
    EXPECT_EQ(edge.nextWait(now, 1.0), 0.0);
}

TEST(FramePacer, TheIdleLoopPresentsWithoutWaiting) {
    // The idle loop sleeps 100 ms itself before every present at speed 1.0.
    FramePacer pacer;
    double now = 0.0;
    now += pacer.nextWait(now, 1.0);
    for (int i = 0; i < 5; i++) {
        now += 100.0;
        EXPECT_EQ(pacer.nextWait(now, 1.0), 0.0) << "idle turn " << i;
    }
    // Running again, the frames keep their period from the last present.
    EXPECT_NEAR(pacer.nextWait(now + 2.0, 1.0), 1000.0 / 60.0 - 2.0, 1e-9);
}

TEST(FramePacer, QueuedSoundBoundsTheWait) {
    const double period = 1000.0 / 60.0;
    const double low = FramePacer::AUDIO_LOW_MS;
    const double high = FramePacer::AUDIO_HIGH_MS;
    struct Case {
        const char* what;
        double queued;  // ms of sound in the queue when the frame asks
        double wait;
    };
    const Case cases[] = {
        {"inside the band the deadline rules", 60.0, period},
        {"the band's top at the present", high + period, period},
        {"too full: held until the queue is down to the top", high + 30.0, 30.0},
        {"too empty: brought forward", low + 5.0, 5.0},
        {"running dry: at once", 10.0, 0.0},
        {"never longer than the longest wait", high + 5000.0, FramePacer::MAX_WAIT_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePacer pacer;
        EXPECT_NEAR(pacer.nextWait(0.0, 1.0, c.queued), c.wait, 1e-9);
        // The schedule goes on from that present.
        EXPECT_NEAR(pacer.nextWait(c.wait, 1.0), period, 1e-9);
    }
    // Speeds that present at once do so whatever the sound.
    FramePacer pacer;
    EXPECT_EQ(pacer.nextWait(0.0, 9999.0, high + 50.0), 0.0);
}

// A frame made as late as its deadline allows: the loop waits, works (3 ms,
// and 20 ms once in 40 frames), then presents. The wait ends the work's
// time and the margin before the deadline, so nearly every present lands
// that margin early; a frame that takes long now and then is presented
// late, the schedule makes it up, and it does not hold the lead up.
TEST(FramePacer, TheWaitEndsTheWorksTimeBeforeTheDeadline) {
    const double period = 1000.0 / 60.0;
    const double margin = FramePacer::LEAD_MARGIN_MS;
    FramePacer pacer;
    EXPECT_EQ(pacer.lead(), 0.0);
    double now = 0.0;
    int onTime = 0;
    const int frames = 4000;
    for (int frame = 0; frame < frames; frame++) {
        now += pacer.nextWait(now, 1.0);
        const double work = frame % 40 == 39 ? 20.0 : 3.0;
        now += work;
        pacer.workTook(work);
        if (std::abs(now - ((frame + 1) * period - margin)) < 1e-6) onTime++;
    }
    EXPECT_NEAR(pacer.lead(), 3.0 + margin, 1e-9);
    EXPECT_GT(onTime, frames * 9 / 10);
    EXPECT_NEAR(now / frames, period, period * 0.001);

    // Work that takes longer for good moves the lead within the frames kept.
    for (int frame = 0; frame < FramePacer::WORK_FRAMES; frame++) pacer.workTook(6.0);
    EXPECT_NEAR(pacer.lead(), 6.0 + margin, 1e-9);
}
