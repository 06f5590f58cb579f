// The window system's errors, reported and survived: none of them ends the program.
#include "desktop/window_system_errors.h"

#ifdef LUMAVOX_X11
#include <X11/Xlib.h>

#include <iostream>

namespace {

int reportError(Display* display, XErrorEvent* error) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::cout << "Window system error ignored: " << text << " (request "
              << static_cast<int>(error->request_code) << ")\n"
              << std::flush;
    return 0;
}

}  // namespace

void surviveWindowSystemErrors() { XSetErrorHandler(reportError); }

#else

void surviveWindowSystemErrors() {}

#endif
