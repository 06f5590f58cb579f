// The window's Zapper: port 2's device chosen, and the mouse that aims it and pulls its trigger.
#include "core.h"

void Core::commandPort2(ControllerType type) {
    setController2(type);
    aimZapperOffPicture();
    pullZapperTrigger(false);
    addMessage(port2Message(type), GREEN, MESSAGE_TIME);
}

// The renderer's logical size is the picture's, so SDL gives the mouse's
// place in the picture's pixels, the window's scale and the bars of
// fullscreen or of a window of another shape taken out: a place in the
// bars falls outside 0-255, 0-239, which aims the Zapper off the picture.
void Core::handleMouse(const SDL_Event& event) {
    if (!zapperPlugged()) return;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (viewer.isOpen() && event.motion.windowID == viewer.windowId()) return;
            aimZapper(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT) return;
            if (viewer.isOpen() && event.button.windowID == viewer.windowId()) return;
            aimZapper(event.button.x, event.button.y);
            pullZapperTrigger(event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event != SDL_WINDOWEVENT_LEAVE) return;
            if (viewer.isOpen() && event.window.windowID == viewer.windowId()) return;
            aimZapperOffPicture();
            break;
        default:
            break;
    }
}
