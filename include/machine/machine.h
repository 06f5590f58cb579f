// The console: its parts joined, and the loop that runs it a frame at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apu.h"
#include "bus.h"
#include "cart.h"
#include "composite.h"
#include "controller.h"
#include "cpu.h"
#include "debug/debugger.h"
#include "machine/cheats.h"
#include "ppu.h"
#include "states/state_format.h"

class FaithfulMachine;

// What loading a saved state came to.
enum class StateLoad {
    LOADED,
    INVALID,     // not a whole state, or one no version of this program wrote
    OTHER_GAME,  // saved with another cartridge in the slot (or with none)
    NEWER,       // written by a later version of the program, in a layout or of a part it does not know
    // A state file that could not be read as one: nothing at its path, or
    // a directory, a FIFO or a device in its place.
    FILE_NOT_FOUND,
    NOT_REGULAR_FILE,
    OTHER_MACHINE,  // saved on the other model of the machine
};

// A machine's state, for both models: forEachPart(visit) calls
// visit(tag, part) for each part in the state's order, with a pointer to the
// part (the cartridge slot's may be null); each section carries its part's
// version, which the part's type knows even in an empty slot.
namespace PartStates {

template <class Part>
constexpr uint32_t version(const Part*) {
    return Part::STATE_VERSION;
}
// The version a part's section is written at: its own, but for a part
// that writes the lowest version that holds what it has (Controller).
template <class Part>
constexpr uint32_t savedVersion(const Part* part) {
    return version(part);
}
inline uint32_t savedVersion(const Controller* port) { return port->savedStateVersion(); }

template <class ForEachPart>
void save(std::vector<uint8_t>& out, uint64_t cartHash, ForEachPart forEachPart) {
    StateWriter state(out, cartHash);
    forEachPart([&state](uint32_t tag, auto* part) {
        state.beginSection(tag, savedVersion(part));
        if (part) part->saveState(state);
        state.endSection();
    });
}

// The sections read back once the caller has checked the header (its
// layout, the game, the model): the first pass only checks, the second
// stores what the first passed, so a state that fails changes nothing.
template <class ForEachPart>
StateLoad load(StateReader& state, ForEachPart forEachPart) {
    for (const StateReader::Pass pass : {StateReader::CHECK, StateReader::APPLY}) {
        state.start(pass);
        forEachPart([&state](uint32_t tag, auto* part) {
            if (state.beginSection(tag, version(part)) && part) part->loadState(state);
            state.endSection();
        });
        state.endState();
        if (!state.ok()) return state.newer() ? StateLoad::NEWER : StateLoad::INVALID;
    }
    return StateLoad::LOADED;
}

}  // namespace PartStates

// The two models of the console: the line machine (whole instructions, the
// picture a line at a time: the fast one) and the faithful machine (the
// console as the hardware behaves, dot by dot).
enum class MachineModel { LINE, FAITHFUL };

// The console: CPU, bus, PPU, renderer, audio unit, both controller ports
// and the cartridge slot, joined the one way the console is built, and the
// one loop that runs it a frame at a time. The emulator's Core is a Machine
// with a window; the tests, the benchmark and the fuzz targets run it bare.
class Machine {
public:
    // The parts joined, no cartridge in the slot, both ports empty.
    Machine();
    // Loads the image at romPath into a cartridge of the machine's own,
    // plugs a standard pad into port 1, then powers on and resets, as the
    // emulator starts.
    explicit Machine(const std::string& romPath);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    // The model that runs from now on, the line machine at first. The
    // faithful machine is built around this machine's cartridge, audio
    // unit, pads and cheats, and takes over the frames, the power and
    // reset lines, the states, the picture and peek(); it starts at its
    // power-on. (The debugger's points and steps stop either model.) The
    // choice is made here and nowhere else: neither machine's loop asks which one runs.
    void chooseModel(MachineModel model);
    MachineModel model() const { return faithful ? MachineModel::FAITHFUL : MachineModel::LINE; }
    FaithfulMachine* faithfulMachine() { return faithful.get(); }
    const FaithfulMachine* faithfulMachine() const { return faithful.get(); }
    // Idle-loop skipping (Bus::skipIdle), on at first, on either model:
    // off, every instruction of a waiting loop runs. Frames, sound and
    // states are the same either way; it only changes the time a frame
    // takes. The debugger armed and the trace log run every instruction
    // whatever the switch says.
    void skipIdleLoops(bool on);
    bool idleLoopsSkipped() const { return idleSkipOn; }
    // The instructions the running model's skipping has passed (they wrap).
    uint64_t idleInstructionsSkipped() const;
    // What a read of addr would answer on the running model, without side effects.
    uint8_t peek(uint16_t addr) const;

    // Makes cart (or none, when null) the cartridge of every part that
    // reads it: the bus, the renderer and the PPU. The machine does not own
    // it. Another cartridge takes every cheat off: codes are made for one game.
    void insertCart(Cart* newCart);
    // insertCart, and the machine owns the cartridge from now on: the
    // machine's cartridges have this one owner. The one it owned before is
    // released once nothing points at it.
    void takeCart(std::unique_ptr<Cart> loaded);

    // Cheats (see cheats.h), applied to the CPU's reads of program memory.
    // They stay on through a reset and a power cycle, as the code cartridge
    // stayed in the slot, and are no part of a saved state: a state saved
    // with cheats on loads without them, and the other way round.
    // addCheat: false when the code is not one. removeCheat: false when it
    // is not one or no cheat on does what it does.
    bool addCheat(const std::string& code);
    bool removeCheat(const std::string& code);
    void removeCheats();
    const std::vector<Cheat>& cheats() const { return cheatList.list(); }

    // The console's reset and power lines reach the CPU and the audio unit:
    // a reset silences every channel, a power cycle clears the whole unit.
    void reset();
    void powerOn();
    // Power on, then reset.
    void fullReset();

    // Runs the CPU until a frame ends; false if none ended within the limit,
    // or when the debugger stopped it first (debugger.takeStop() says why).
    bool runFrame(long maxInstructions = 1000000);
    // runFrame without the debugger: for frames run only to be shown
    // (run-ahead, rewinding), which no break- or watchpoint is to stop.
    bool runFrameUnwatched(long maxInstructions = 1000000);
    // runFrame that many times; false as soon as one frame does not end.
    bool runFrames(int frames);

    // Saved states (their format: state_format.h). saveState writes the
    // whole machine's state into `out`, reusing its storage: nothing is
    // allocated once it has grown. It changes nothing the machine will do
    // (the audio unit catches up to the CPU, as it would for the next
    // samples). loadState takes a state back; it needs the same game in the
    // slot (any cartridge loaded from the same image). Anything but LOADED
    // leaves the machine exactly as it was: the whole state is checked
    // before any of it is stored. A loaded state's picture is drawn by the
    // next frame (the frame buffer holds the last one drawn), and samples
    // made but not yet taken are dropped.
    void saveState(std::vector<uint8_t>& out);
    StateLoad loadState(const uint8_t* data, size_t size);
    StateLoad loadState(const std::vector<uint8_t>& state) { return loadState(state.data(), state.size()); }

    // The running model's last picture: Composite::WIDTH x Composite::HEIGHT words 0xAARRGGBB.
    const uint32_t* picture() const;
    uint32_t pixel(int x, int y) { return picture()[y * Composite::WIDTH + x]; }
    // FNV-1a over the frame buffer's words: equal pictures, equal sums.
    uint64_t frameChecksum();

    Bus bus;
    CPU cpu;
    PPU ppu;
    Composite comp;
    APU apu;
    Controller controller1{DISCONNECTED};
    Controller controller2{DISCONNECTED};
    // Break- and watchpoints, stepping and labels; idle until one is set.
    Debugger debugger;
    // The cartridge in the slot, not owned (but see takeCart), or null.
    Cart* cart = nullptr;
    long long instructions = 0;  // instructions run by runFrame

private:
    // The fingerprint of the cartridge in the slot, 0 without one.
    uint64_t cartHash() const { return cart ? cart->imageHash() : 0; }
    // Calls visit(tag, part) for each part a state holds, in the state's
    // order, with a pointer to the part (the slot's may be null).
    template <class Visit>
    void forEachPart(Visit visit);

    // Shows the bus the cheats now on.
    void cheatsChanged();
    Cheats cheatList;

    // The last cartridge taken (takeCart).
    std::unique_ptr<Cart> ownCart;
    bool idleSkipOn = true;
    // The faithful model while it runs (chooseModel), else null.
    std::unique_ptr<FaithfulMachine> faithful;
};
