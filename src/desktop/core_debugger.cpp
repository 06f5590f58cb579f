// Core's debugger glue: stops reported on the overlay and the terminal,
// steps, labels, the ROM reloaded on change, and the picture unit's viewer.
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>

#include "core.h"
#include "desktop/debugger_text.h"
#include "desktop/picture_unit_view.h"
#include "output/screenshot.h"

void Core::report(const std::string& text, uint32_t textColor) {
    addMessage(text, textColor, MESSAGE_TIME);
    std::cout << text << std::endl;
}

void Core::reportDebuggerStop() {
    std::optional<Debugger::Stop> stop = debugger.takeStop();
    if (!stop && script) stop = script->takeOtherStop();
    if (!stop) return;
    paused = true;
    debuggerStopped = true;
    for (const std::string& line : DebuggerText::describe(*stop, debugger.labels, *this))
        report(line, YELLOW);
}

// The steps run in the main loop's next frame, which stops when they are done.
void Core::commandStep(int count, bool overCalls) {
    debugger.step(count, overCalls);
    paused = false;
}

void Core::commandContinue() {
    debugger.cancelStep();
    if (paused) commandTogglePause();
}

bool Core::commandLoadLabels(const std::string& path) {
    if (!debugger.labels.load(path)) {
        report("Invalid label file: " + path, RED);
        return false;
    }
    report("Labels loaded: " + std::to_string(debugger.labels.size()), GREEN);
    return true;
}

// Break- and watchpoints stay; the labels are read again.
void Core::reloadRom() {
    if (!recordingKept(true)) return;
    if (!loadFile(romWatcher.path())) {
        report(loadMessage(), RED);
        if (!loadNote().empty()) report(loadNote(), RED);
        return;
    }
    fullReset();
    report("ROM reloaded: " + cart->filename, GREEN);
    if (!loadNote().empty()) report(loadNote(), YELLOW);
    cartLoaded(*cart);
}

void Core::commandToggleViewer() {
    if (viewer.isOpen()) {
        viewer.close();
        return;
    }
    if (!viewer.open()) {
        addMessage(std::string("Viewer failed: ") + SDL_GetError(), RED, MESSAGE_TIME);
        return;
    }
    showViewer();
}

void Core::showViewer() {
    if (!viewer.isOpen()) return;
    viewer.draw(PictureUnitView::of(*this), cart);
    viewer.present();
}

// The viewer's own keys: 1-8 choose the pattern tables' palette, V closes
// it, F12 saves its picture as a screenshot.
void Core::handleViewerKey(const SDL_KeyboardEvent& keyEvent) {
    if (keyEvent.type != SDL_KEYDOWN || keyEvent.repeat != 0) return;
    const SDL_Keycode key = keyEvent.keysym.sym;
    if (key >= SDLK_1 && key < SDLK_1 + PpuViewer::PALETTES)
        viewer.choosePalette(key - SDLK_1);
    else if (key == SDLK_v)
        commandToggleViewer();
    else if (key == SDLK_F12)
        showScreenshotResult(Screenshot::save(viewer.picture().data(), PpuViewer::WIDTH, PpuViewer::HEIGHT,
                                              ".", std::time(nullptr)));
}
