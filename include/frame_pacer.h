#pragma once

// When each picture is presented: on a schedule of deadlines 1000/60/speed
// milliseconds apart, so that over any stretch of time exactly 60 x speed
// frames a second are shown, whatever the sleeps round to. The caller reads
// the clock (milliseconds, with a fraction) and sleeps; the pacer only
// computes, so it runs as well on a made-up clock.
//
// With sound playing, the device's queue is the final clock: a present is
// held back while the queue would still hold more than AUDIO_HIGH_MS of
// sound, and brought forward while it would hold less than AUDIO_LOW_MS.
// The sample rate's small adjustment (AudioRateControl) keeps the queue
// inside that band on any device whose clock runs within half a percent of
// the computer's; on one that runs further off, the frames follow the sound.
class FramePacer {
public:
    // One frame at speed 1.0 lasts 1000/60 milliseconds.
    static constexpr double FRAME_TIME_MS = 1000.0 / 60.0;
    // From this speed on, pictures are presented without any wait.
    static constexpr double NO_WAIT_SPEED = 1000.0;
    // The longest wait before one present: even at a tiny speed the window
    // keeps answering at least once a second.
    static constexpr double MAX_WAIT_MS = 1000.0;
    // A frame this many periods past its deadline starts the schedule
    // afresh: a stall is not made up by a run of frames without waits.
    static constexpr double MAX_LATE_FRAMES = 3.0;
    // The band of queued sound, in milliseconds, that the presents keep.
    static constexpr double AUDIO_LOW_MS = 30.0;
    static constexpr double AUDIO_HIGH_MS = 80.0;

    // The time between two presents at this speed: speeds of 0 and below
    // (and a speed that is not a number) count as 1.0; from NO_WAIT_SPEED
    // on it is 0.
    static double period(double speed);

    // Schedules the next present at this speed; `now` is the time of the
    // call. Returns how long to wait from now (0 or more, at most
    // MAX_WAIT_MS). The first call waits one whole period.
    double nextWait(double now, double speed);
    // The same while sound plays, with `queuedAudioMs` of it in the
    // device's queue at `now`: the wait is stretched or shortened so that
    // the queue holds AUDIO_LOW_MS to AUDIO_HIGH_MS at the present, as far
    // as a wait of 0 to MAX_WAIT_MS allows. From NO_WAIT_SPEED on there is
    // still no wait.
    double nextWait(double now, double speed, double queuedAudioMs);

    // Forgets the schedule: the next call starts a new one.
    void restart() { scheduled = false; }

private:
    bool scheduled = false;
    double deadline = 0.0;  // when the next present is due
};
