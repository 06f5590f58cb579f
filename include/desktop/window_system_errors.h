// The window system's errors, reported and survived: none of them ends the program.
#pragma once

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
