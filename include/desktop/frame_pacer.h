// The frames' deadlines at the chosen speed.
#pragma once

#include <array>

// When each picture is presented: on a schedule of deadlines 1000/60/speed
// milliseconds apart, so that over any stretch of time exactly 60 x speed
// frames a second are shown, whatever the sleeps round to. The caller reads
// the clock (milliseconds, with a fraction) and sleeps; the pacer only
// computes, so it runs as well on a made-up clock.
//
// A frame is made as late as its deadline allows: the wait ends the lead's
// time before the deadline, so that the input read after it is as fresh as
// it can be and the picture made from it is presented as soon as it is
// made. The lead is what the work of most recent frames (emulating,
// drawing, presenting) has taken: a frame that takes longer now and then is
// presented a little late and made up for at the next deadline.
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
    // The lead is the work's time plus this, for a sleep that ends late.
    static constexpr double LEAD_MARGIN_MS = 0.5;
    // The work's time is the longest of the last WORK_FRAMES frames but
    // the WORK_OUTLIERS longest.
    static constexpr int WORK_FRAMES = 32;
    static constexpr int WORK_OUTLIERS = 3;

    // The time between two presents at this speed: speeds of 0 and below
    // (and a speed that is not a number) count as 1.0; from NO_WAIT_SPEED
    // on it is 0.
    static double period(double speed);

    // Schedules the next present at this speed; `now` is the time of the
    // call. Returns how long to wait from now before the frame's work
    // begins: until the present's deadline, less the lead (0 or more, at
    // most MAX_WAIT_MS). The first call waits one whole period, less the lead.
    double nextWait(double now, double speed);
    // The same while sound plays, with `queuedAudioMs` of it in the
    // device's queue at `now`: the present is held back or brought forward
    // so that the queue holds AUDIO_LOW_MS to AUDIO_HIGH_MS at the present,
    // as far as a wait of 0 to MAX_WAIT_MS allows. From NO_WAIT_SPEED on
    // there is still no wait.
    double nextWait(double now, double speed, double queuedAudioMs);

    // How long a frame's work took, from the end of its wait to its present.
    void workTook(double ms);
    // How long before a deadline the wait ends: 0 until a frame's work has
    // been timed.
    double lead() const { return leadMs; }

    // Forgets the schedule: the next call starts a new one.
    void restart() { scheduled = false; }

private:
    // The time from now to the next present's deadline.
    double untilPresent(double now, double speed);

    bool scheduled = false;
    double deadline = 0.0;  // when the next present is due
    // The last frames' work times, oldest overwritten first.
    std::array<double, WORK_FRAMES> work{};
    int worked = 0;  // frames timed, up to WORK_FRAMES
    int nextWork = 0;
    double leadMs = 0.0;
};
