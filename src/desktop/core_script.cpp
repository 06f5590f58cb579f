// Core's Lua scripts, started from the command line or the console, run
// between the window's frames, their drawing shown over the picture; and
// the pitfalls report, which pauses the window at each.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core.h"

void Core::commandScript(const std::string& path, bool allowIo) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        report("Cannot read " + path + ": " + std::strerror(errno), RED);
        return;
    }
    if (script) endScript("Script stopped", YELLOW);
    ScriptEngine::Settings settings;
    settings.allowIo = allowIo;
    settings.overlay = true;
    // The player plays as long as they like.
    settings.frameLimit = INT64_MAX;
    scriptMachine = std::make_unique<ScriptMachine>(*this);
    script = std::make_unique<ScriptEngine>(*scriptMachine, std::cout, settings);
    if (!script->start(text, path)) {
        endScript("Script error: " + script->result().error, RED);
        return;
    }
    report("Script started: " + path, GREEN);
}

void Core::commandStopScript() {
    if (!script) {
        report("No script is running", YELLOW);
        return;
    }
    endScript("Script stopped", YELLOW);
}

void Core::endScript(const std::string& message, uint32_t colour) {
    report(message, colour);
    script.reset();
    scriptMachine.reset();
}

bool Core::makeScriptFrame() {
    bool ended = false;
    if (script->driveFrame(pads[0], pads[1], ended)) return ended;
    const ScriptEngine::Outcome& outcome = script->result();
    if (outcome.error.empty())
        endScript("Script ended: status " + std::to_string(outcome.status),
                  outcome.status == 0 ? GREEN : YELLOW);
    else
        endScript("Script error: " + outcome.error, RED);
    // The frame the script did not finish is the window's.
    return ended || runFrame(pads[0], pads[1], 0);
}

const uint32_t* Core::shownPicture(const uint32_t* picture) {
    if (!script) return picture;
    const std::vector<uint32_t>& drawing = script->overlayPixels();
    pictureWithDrawing.assign(picture, picture + drawing.size());
    for (size_t i = 0; i < drawing.size(); i++)
        if (drawing[i]) pictureWithDrawing[i] = drawing[i];
    return pictureWithDrawing.data();
}

void Core::commandPitfalls(bool on) {
    // The detector's frames are not the session's: a movie would miss them.
    if (on && (recording() || replaying())) {
        report("No pitfalls while a movie records or replays", RED);
        return;
    }
    if (on && model() == MachineModel::FAITHFUL) {
        report(PitfallDetector::FAITHFUL_REFUSAL, RED);
        return;
    }
    if (on) {
        // Started mid-game: what ran before was not watched.
        pitfalls = std::make_unique<PitfallDetector>(*this, true);
        pitfalls->stopAtEach = true;
    } else {
        pitfalls.reset();
    }
    report(on ? "Pitfalls on" : "Pitfalls off", YELLOW);
}

bool Core::makePitfallFrame() {
    const size_t known = pitfalls->reports().size();
    const bool ended = pitfalls->runFrame();
    const std::vector<PitfallDetector::Report>& reports = pitfalls->reports();
    for (size_t i = known; i < reports.size(); i++) {
        paused = true;
        report(PitfallDetector::line(reports[i], debugger.labels), YELLOW);
    }
    return ended;
}
