// The session every front end stands on: the machine with a cartridge of its
// own (from a file or from bytes), a frame at a time with both pads given,
// its picture and sound, its saved states, and the messages that report
// loads and states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cart.h"
#include "machine/machine.h"
#include "states/state_keeper.h"

// A Machine (its parts stay session.cpu, session.bus ...) with what a front
// end needs around it. No window, no sound device, no clock: the front end
// paces the frames and takes the picture and the samples where they go.
class Session : public Machine {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads an iNES image from a file, or from bytes in memory (`name`
    // stands for the file's name in the messages). An image that loads
    // becomes the machine's cartridge, owned by the session, and the states
    // kept of the game before are forgotten; nothing is reset: the program
    // starts at the next reset or power-on. One that does not load leaves
    // the machine's cartridge as it was. loadMessage() tells which.
    bool loadFile(const std::string& path);
    bool loadBytes(const uint8_t* data, size_t size, const std::string& name);
    // The last load's message: "ROM loaded: NAME", or the loader's reason.
    const std::string& loadMessage() const { return lastLoadMessage; }
    // The message that reports a cartridge's load outcome: "ROM loaded: "
    // and its name, or the reason it is blank.
    static std::string loadMessage(const Cart& cart);
    // The message that reports a state's load from `from` (a file or a slot).
    static std::string stateLoadMessage(StateLoad result, const std::string& from);
    // The messages about the save slots and state files: "Slot N" (chosen),
    // "State saved: slot N", "Slot N is empty", "State saved: FILE".
    static std::string slotChosenMessage(int slot);
    static std::string slotSavedMessage(int slot);
    static std::string slotEmptyMessage(int slot);
    static std::string stateSavedMessage(const std::string& file);

    // What is plugged into each port: a standard pad, or nothing.
    void setController1(ControllerType type) { controller1 = Controller(type); }
    void setController2(ControllerType type) { controller2 = Controller(type); }

    // One frame, with the pads' buttons (bytes as controller.h lays them
    // out) given to the ports that hold a pad. The frame's start is kept in
    // the rewind history while recordHistory is on; its samples are kept for
    // takeSamples(); and, when it ended, the picture shown is that of the
    // frame `ahead` frames on (runAhead by default; 0 shows the frame made).
    // False when the frame did not end (the debugger stopped it, or it ran
    // past the machine's limit).
    bool runFrame(uint8_t pad1, uint8_t pad2) { return runFrame(pad1, pad2, runAhead); }
    bool runFrame(uint8_t pad1, uint8_t pad2, int ahead);
    using Machine::runFrame;

    // The picture: Composite::WIDTH x Composite::HEIGHT pixels, 0xAARRGGBB, row by row.
    const uint32_t* picture() const { return comp.getBuffer(); }
    // The samples made by the frames run since the last take (mono, signed
    // 16-bit, at apu.sampleRate()), moved into `out`; the session keeps
    // out's storage for the next frames. None while the audio unit's sample
    // output is off.
    void takeSamples(std::vector<int16_t>& out);
    // FNV-1a over the picture: equal pictures, equal hashes.
    uint64_t frameHash() { return frameChecksum(); }

    // The save slots, state files, the rewind history and run-ahead.
    StateKeeper states{*this};
    bool recordHistory = false;
    int runAhead = 0;

private:
    // A cartridge just loaded: the machine's when it loaded.
    bool take(std::unique_ptr<Cart> loaded);

    std::unique_ptr<Cart> ownedCart;
    std::string lastLoadMessage;
    std::vector<int16_t> samples;
};
