// What the window asks the X window system itself, past SDL: its errors
// survived, a window's real size, whether a window manager runs.
#pragma once

#include <SDL.h>

// Replaces Xlib's error handler, which prints the error and ends the program,
// with one that prints it on standard output and carries on. Called before
// SDL starts its video: SDL keeps the handler it finds and passes every
// error on to it. Where lumavox is built without Xlib it does nothing.
//
// The error this is for: SDL decides when its video starts whether a
// window manager runs. With none, it gives every window it shows the
// keyboard itself (SetInputFocus); when a window manager has started
// since, the new window (the viewer's) is not yet viewable at that moment,
// and the X server answers BadMatch.
void surviveWindowSystemErrors();

// The size the X server gives the window now, which is not always SDL's
// idea of it: SDL takes a fullscreen window to cover the screen as soon as
// it asks, and only the window manager makes it so. False where the
// window is not an X window (or lumavox is built without Xlib).
bool windowSystemSize(SDL_Window* window, int& width, int& height);

enum class WindowManager { UNKNOWN, NONE, RUNNING };
// Whether a window manager runs on the window's X server now, by the mark
// a manager leaves on the root window (_NET_SUPPORTING_WM_CHECK); UNKNOWN
// where the window is not an X window.
WindowManager windowManagerOf(SDL_Window* window);
