// The frames' deadlines at the chosen speed.
#include "desktop/frame_pacer.h"

#include <algorithm>
#include <functional>

double FramePacer::period(double speed) {
    if (!(speed > 0.0)) speed = 1.0;
    if (speed >= NO_WAIT_SPEED) return 0.0;
    return FRAME_TIME_MS / speed;
}

double FramePacer::untilPresent(double now, double speed) {
    const double step = period(speed);
    // Without waits there is no schedule to keep: the next one starts from this present.
    if (!scheduled || step == 0.0) {
        deadline = now;
        scheduled = true;
    }
    // The deadline moves by the exact period, so a sleep that ends a little
    // early or late is made up at the next present and the average holds.
    deadline += step;
    if (now - deadline > MAX_LATE_FRAMES * step) deadline = now;
    if (deadline - now > MAX_WAIT_MS) deadline = now + MAX_WAIT_MS;
    return std::max(0.0, deadline - now);
}

double FramePacer::nextWait(double now, double speed) {
    return std::max(0.0, untilPresent(now, speed) - lead());
}

double FramePacer::nextWait(double now, double speed, double queuedAudioMs) {
    const double toPresent = untilPresent(now, speed);
    if (period(speed) == 0.0) return toPresent;
    // The device plays on until the present: then the queue holds this much.
    const double atPresent = queuedAudioMs - toPresent;
    double held = toPresent;
    if (atPresent > AUDIO_HIGH_MS)
        held = std::min(queuedAudioMs - AUDIO_HIGH_MS, MAX_WAIT_MS);
    else if (atPresent < AUDIO_LOW_MS)
        held = std::max(0.0, queuedAudioMs - AUDIO_LOW_MS);
    // The schedule goes on from the present the sound asked for.
    if (held != toPresent) deadline = now + held;
    return std::max(0.0, held - lead());
}

void FramePacer::workTook(double ms) {
    if (!(ms >= 0.0)) return;
    work[static_cast<size_t>(nextWork)] = ms;
    nextWork = (nextWork + 1) % WORK_FRAMES;
    worked = std::min(worked + 1, WORK_FRAMES);
    std::array<double, WORK_FRAMES> sorted = work;
    std::sort(sorted.begin(), sorted.begin() + worked, std::greater<double>());
    leadMs = sorted[static_cast<size_t>(std::min(WORK_OUTLIERS, worked - 1))] + LEAD_MARGIN_MS;
}
