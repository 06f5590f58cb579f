// lumavox-latency-probe: measures how long a key press takes to reach the
// picture, as a player meets it. On an X display it presses a key through
// XTest, then reads one pixel of the window over and over (about every 0.3
// ms) until its colour leaves the colour it had before the press, and
// releases the key once the colour is back. Between presses it waits a
// random 40 to 140 ms, so that the presses fall at every point of the frame.
//
//   lumavox-latency-probe WINDOW X Y KEY PRESSES
//
// WINDOW is the window's id, (X, Y) the pixel in window coordinates, KEY a
// key name as X knows it ("s"). Prints one line:
//
//   presses N median M p10 A p90 B (ms)
//
// Exit status 1 when the display, the window or the key cannot be used, or
// when a press never shows (2 s).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto POLL_INTERVAL = std::chrono::microseconds(300);
constexpr auto GIVE_UP = std::chrono::seconds(2);

unsigned long readPixel(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

// Polls until the pixel is `wanted` (or, with `leave`, until it is not);
// false after GIVE_UP.
bool waitForPixel(Display* display, Window window, int x, int y, unsigned long wanted, bool leave) {
    const auto end = Clock::now() + GIVE_UP;
    while (Clock::now() < end) {
        if ((readPixel(display, window, x, y) == wanted) != leave) return true;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return false;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WINDOW X Y KEY PRESSES\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int presses = std::atoi(argv[5]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[4]));
    int eventBase, errorBase, major, minor;
    if (!key || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "no key %s, or no XTest\n", argv[4]);
        return 1;
    }
    const unsigned long idle = readPixel(display, window, x, y);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(40, 140);
    std::vector<double> latencies;
    for (int i = 0; i < presses; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        const bool shown = waitForPixel(display, window, x, y, idle, true);
        const auto seen = Clock::now();
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        if (!shown) {
            std::fprintf(stderr, "press %d never reached the picture\n", i + 1);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(seen - pressed).count());
        waitForPixel(display, window, x, y, idle, false);
    }
    XCloseDisplay(display);
    if (latencies.empty()) return 0;
    std::printf("presses %zu median %.1f p10 %.1f p90 %.1f (ms)\n", latencies.size(),
                percentile(latencies, 0.5), percentile(latencies, 0.1), percentile(latencies, 0.9));
    return 0;
}
