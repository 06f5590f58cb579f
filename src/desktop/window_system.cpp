// What the window asks the X window system itself, past SDL: its errors
// survived, a window's real size, whether a window manager runs.
#include "desktop/window_system.h"

#ifdef LUMAVOX_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <iostream>

namespace {

// Xlib's default handler ends the program on such an error; returning from this one lets it go on.
int reportError(Display* display, XErrorEvent* error) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::cout << "Window system error ignored: " << text << " (request "
              << static_cast<int>(error->request_code) << ")\n"
              << std::flush;
    return 0;
}

// The window's X display and window, when it is an X window.
bool x11Window(SDL_Window* window, Display*& display, ::Window& xWindow) {
    if (!window) return false;
    SDL_SysWMinfo info;
    // SDL needs the version filled in before the call, to know which layout of the structure the
    // caller was built with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return display != nullptr;
}

}  // namespace

// The handler holds for the whole process, not for one window or display.
void surviveWindowSystemErrors() { XSetErrorHandler(reportError); }

// Asks the X server itself. On failure width and height are left as they were.
bool windowSystemSize(SDL_Window* window, int& width, int& height) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!x11Window(window, display, xWindow)) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xWindow, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Looks for the property that a window manager following the EWMH convention sets on the root
// window.
WindowManager windowManagerOf(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!x11Window(window, display, xWindow)) return WindowManager::UNKNOWN;
    // True means the atom is only looked up, not created: if no client has ever named it, no such
    // manager has run.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return WindowManager::NONE;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data);
    // A missing property also returns Success, with type None and no items, so the status alone
    // proves nothing.
    const bool marked = status == Success && type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return marked ? WindowManager::RUNNING : WindowManager::NONE;
}

#else

// Built without X11, these give the same answers as for a window that is not an X window.
void surviveWindowSystemErrors() {}
bool windowSystemSize(SDL_Window*, int&, int&) { return false; }
WindowManager windowManagerOf(SDL_Window*) { return WindowManager::UNKNOWN; }

#endif
