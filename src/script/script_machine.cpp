// The one place a script reaches the machine: memory, the picture unit's
// address space and sprites, the registers, the beam, the frames and the actions.
#include "script/script_machine.h"

#include "faithful/faithful_machine.h"
#include "machine/fnv.h"
#include "output/screenshot.h"
#include "session/session.h"

// Answers a script's questions and orders by passing them to the session. Reads of picture memory,
// sprites, registers and the beam first ask session.faithfulMachine() and take its state when it
// gives a machine; otherwise they use the session's own parts. runFrame keeps midFrame between
// calls, so that a frame stopped by a point is finished before new pads are taken. The other calls
// hand over to the session and turn its results into plain values such as a bool, a number or a
// text.
uint8_t ScriptMachine::read(uint16_t address) const { return session.peek(address); }

void ScriptMachine::write(uint16_t address, uint8_t value) { session.write(address, value); }

uint8_t ScriptMachine::ppuRead(uint16_t address) const {
    const uint16_t at = address & PPU::ADDRESS_MASK;
    if (const FaithfulMachine* faithful = session.faithfulMachine()) return faithful->ppu.readVideo(at);
    // The order of the tests carries the ranges: up to PATTERN_END the cartridge answers, below
    // PALETTE_START the nametables, and whatever is left is the palette. With no cartridge the
    // pattern range reads 0.
    if (at <= PPU::PATTERN_END) return session.cart ? session.cart->readChr(at) : 0;
    if (at < PPU::PALETTE_START) return session.ppu.readNametable(at);
    return session.ppu.readPalette(at);
}

uint8_t ScriptMachine::oam(uint8_t index) const {
    if (const FaithfulMachine* faithful = session.faithfulMachine()) return faithful->ppu.getOAM().raw[index];
    return session.ppu.getOAM().raw[index];
}

namespace {

template <class CpuT>
ScriptMachine::Registers registersOf(const CpuT& cpu) {
    return {cpu.getA(), cpu.getX(), cpu.getY(), cpu.getP(), cpu.getS(), cpu.getPC(), cpu.getCycles()};
}

}  // namespace

ScriptMachine::Registers ScriptMachine::registers() const {
    if (const FaithfulMachine* faithful = session.faithfulMachine()) return registersOf(faithful->cpu);
    return registersOf(session.cpu);
}

ScriptMachine::Beam ScriptMachine::beam() const {
    if (const FaithfulMachine* faithful = session.faithfulMachine()) {
        // Where the CPU stands, also in a callback between a frame's instructions.
        Beam beam{0, 0, static_cast<int64_t>(faithful->ppu.frame())};
        faithful->beamPosition(beam.line, beam.dot);
        return beam;
    }
    return {session.ppu.getScanline(), session.ppu.getDot(), session.ppu.getFrame()};
}

int ScriptMachine::addPoint(Debugger::Kind kind, uint16_t address) {
    Debugger& debugger = session.debugger;
    switch (kind) {
        case Debugger::Kind::BREAK:
            return debugger.addBreakpoint(address).number;
        case Debugger::Kind::WATCH:
            return debugger.addWatchpoint(address).number;
        // READ leaves the switch for the return below, so the function ends in a return whatever
        // the kind.
        case Debugger::Kind::READ:
            break;
    }
    return debugger.addReadWatchpoint(address).number;
}

void ScriptMachine::removePoint(int number) { session.debugger.remove(number); }

bool ScriptMachine::runFrame(uint8_t pad1, uint8_t pad2, std::optional<Debugger::Stop>& stop) {
    // A frame the points stopped goes on where it stopped, with the pads it began with.
    const bool ended = midFrame ? session.Machine::runFrame() : session.runFrame(pad1, pad2, 0);
    // A stop is taken only when the frame did not end. If there is none to take, midFrame becomes
    // false and the next call begins a new frame with its own pads.
    stop = ended ? std::nullopt : session.debugger.takeStop();
    midFrame = stop.has_value();
    return ended;
}

void ScriptMachine::plugPad2() {
    // A script may call this again and again; only the first call sets the controller.
    if (pad2Plugged) return;
    pad2Plugged = true;
    session.setController2(STANDARD);
}

void ScriptMachine::reset() { session.pressReset(); }

void ScriptMachine::power() { session.pressPowerCycle(); }

bool ScriptMachine::addCheat(const std::string& code) { return session.addCheat(code); }

void ScriptMachine::saveState(std::vector<uint8_t>& out) { session.saveState(out); }

bool ScriptMachine::loadState(const std::string& state) {
    return session.loadState(reinterpret_cast<const uint8_t*>(state.data()), state.size()) ==
           StateLoad::LOADED;
}

std::string ScriptMachine::hash() { return hashText(session.frameHash()); }

std::string ScriptMachine::screenshot(const std::string& path) {
    const Screenshot::Result shot = Screenshot::saveAs(session.picture(), path);
    // An empty string means that the picture was saved.
    return shot.saved ? "" : shot.error;
}

std::optional<uint16_t> ScriptMachine::label(const std::string& name) const {
    return session.debugger.labels.find(name);
}
