// The session every front end stands on: the machine with a cartridge of its
// own (from a file or from bytes), a frame at a time with both pads given,
// its picture and sound, its saved states, and the messages that report
// loads and states.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cart.h"
#include "controllers/zapper.h"
#include "machine/machine.h"
#include "mappers/nrom.h"
#include "session/movie.h"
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
    // kept of the game before are forgotten, and the picture unit starts
    // afresh (its memory as at power-up: nothing of the game before shows);
    // the CPU is not reset: the program starts at the next reset or
    // power-on (the front ends do both at once). One that does not load leaves
    // the machine's cartridge as it was. loadMessage() tells which.
    bool loadFile(const std::string& path);
    bool loadBytes(const uint8_t* data, size_t size, const std::string& name);
    // The last load's message: "ROM loaded: NAME", or the loader's reason.
    const std::string& loadMessage() const { return lastLoadMessage; }
    // The message that reports a cartridge's load outcome: "ROM loaded: "
    // and its name, or the reason it is blank.
    static std::string loadMessage(const Cart& cart);
    // A second line for the last load, or "": the mapper number of a
    // cartridge of another board, or how much of a ROM shorter than its
    // header says was filled with zeros (it loads all the same: the user
    // is warned, in yellow, of a build that was cut short).
    const std::string& loadNote() const { return lastLoadNote; }
    static std::string loadNote(const Cart& cart);
    // The message that reports a state's load from `from` (a file or a slot).
    static std::string stateLoadMessage(StateLoad result, const std::string& from);
    // The messages about the save slots and state files: "Slot N" (chosen),
    // "State saved: slot N", "Slot N is empty", "State saved: FILE".
    static std::string slotChosenMessage(int slot);
    static std::string slotSavedMessage(int slot);
    static std::string slotEmptyMessage(int slot);
    static std::string stateSavedMessage(const std::string& file);

    // What is plugged into each port: a standard pad, or nothing; port 2
    // also takes the Zapper. The Zapper keeps the aim and trigger last set.
    void setController1(ControllerType type) { controller1 = Controller(type); }
    void setController2(ControllerType type);
    // The message when the player plugs a device into port 2: "Zapper in
    // port 2", "Pad in port 2", "Nothing in port 2".
    static std::string port2Message(ControllerType type);

    // The Zapper in port 2 (while one is plugged in): where it is aimed, in
    // the picture's pixels (x 0-255, y 0-239; a point off the picture aims
    // it off: its sensor sees nothing there), and its trigger. They act
    // from the next frame on: each frame gives the Zapper the aim and the
    // trigger last set, and a recording takes them with the frame.
    void aimZapper(int x, int y) { zapperNow = ZapperInput::aimedAt(x, y, zapperNow.trigger); }
    void aimZapperOffPicture() { zapperNow = ZapperInput::aimedAt(-1, -1, zapperNow.trigger); }
    void pullZapperTrigger(bool pulled) { zapperNow.trigger = pulled; }
    void setZapper(const ZapperInput& input) { zapperNow = input; }
    const ZapperInput& zapperInput() const { return zapperNow; }
    bool zapperPlugged() const { return controller2.type == ZAPPER; }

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

    // The picture: PICTURE_WIDTH x PICTURE_HEIGHT pixels, 0xAARRGGBB, row by row.
    static constexpr int PICTURE_WIDTH = Composite::WIDTH;
    static constexpr int PICTURE_HEIGHT = Composite::HEIGHT;
    using Machine::picture;
    // The samples made by the frames run since the last take (mono, signed
    // 16-bit, at apu.sampleRate()), moved into `out`; the session keeps
    // out's storage for the next frames. None while the audio unit's sample
    // output is off.
    void takeSamples(std::vector<int16_t>& out);
    // FNV-1a over the picture: equal pictures, equal hashes.
    uint64_t frameHash() { return frameChecksum(); }

    // What the front ends read and write of the machine, so that none of
    // them needs its parts (the bus, the CPU, the PPU, the renderer).
    // A read of a CPU address that changes nothing (a register's read does
    // not act), on the running model (Machine::peek).
    using Machine::peek;
    // A CPU write, with every side effect of one: an action that changes
    // the machine, which a recording takes (the console's setmem, G).
    void write(uint16_t address, uint8_t value);
    // False where nothing answers a CPU read (the answer is then always 0):
    // in the cartridge's space where its board maps nothing.
    bool answersAt(uint16_t address) const;
    // The cartridge's fingerprint (Cart::imageHash): 0 without one.
    uint64_t gameHash() const { return cart ? cart->imageHash() : 0; }
    // The console's work RAM, WORK_RAM_SIZE bytes at CPU address $0000 and
    // seen again up to WORK_RAM_END; valid as long as the session lives and
    // runs the same model.
    static constexpr size_t WORK_RAM_SIZE = Bus::RAM_SIZE;
    static constexpr uint16_t WORK_RAM_END = Bus::RAM_END;
    uint8_t* workRam();
    // The cartridge's battery-backed RAM at CPU address CARTRIDGE_RAM_START:
    // null and 0 bytes without one.
    static constexpr uint16_t CARTRIDGE_RAM_START = NROM::PRG_RAM_START;
    uint8_t* cartridgeRam() { return cart ? cart->batteryRam() : nullptr; }
    size_t cartridgeRamSize() const { return cart ? cart->batteryRamSize() : 0; }
    // Program memory as the CPU sees it from PROGRAM_START to $FFFF, or null
    // when the board has no such view (see Cart::prgView).
    static constexpr uint16_t PROGRAM_START = Bus::PRG_START;
    const uint8_t* programMemory() const { return cart ? cart->prgView() : nullptr; }
    // The machine's frame count (it is part of a saved state).
    uint32_t frameNumber() const;
    // The sound: made or not, and its rate (see APU::setSampleRate).
    void setSampleOutput(bool on) { apu.setSampleOutput(on); }
    void setSampleRate(double rate) { apu.setSampleRate(rate); }
    double sampleRate() const { return apu.sampleRate(); }
    // True when a nametable shows `text`, its tiles read as ASCII codes or
    // as codes less 32 (a font whose tile 0 is the blank).
    bool showsText(const std::string& text) const;
    // Changes whenever the nametables do: showsText need not be asked again
    // before. (The faithful machine's picture unit counts no changes: its
    // frames stand for them.)
    uint32_t nametableChanges() const;

    // The save slots, state files, the rewind history and run-ahead.
    StateKeeper states{*this};
    bool recordHistory = false;
    int runAhead = 0;
    // Goes back a frame in the rewind history (StateKeeper::stepBack). A
    // recording is cut back to the frame the game now stands at (it starts
    // afresh from here when that is before its start); a replay goes back
    // with the game, and never before its start. False when nothing was left.
    bool stepBack();

    // The actions that change the machine, for every front end: the
    // window's keys and console, the headless runner's presses, the movies,
    // the libretro core and the web page all come here, so a recording
    // takes each of them, whatever asked for it. They act at once, and a
    // recording replays them as the next frame begins.
    // The console's buttons: reset; power on (the power switched on, no
    // reset after it); power cycle (power on, then reset: the console
    // starts as the emulator starts it).
    void press(Movie::Button button);
    void pressReset() { press(Movie::RESET); }
    void pressPower() { press(Movie::POWER); }
    void pressPowerCycle() { press(Movie::POWER_CYCLE); }
    // The CPU halted, or let run again: K's kill and revival.
    void setKilled(bool killed);
    // Cheats on and off (Machine::addCheat and the others, with their answers).
    bool addCheat(const std::string& code);
    bool removeCheat(const std::string& code);
    void removeCheats();

    // Movies. A recording takes the pads of every frame runFrame runs from
    // now on (never run-ahead's frames), with the machine's state as its
    // start. Stopping it gives the movie and draws the picture of the
    // machine's own last frame, which run-ahead had shown frames ahead of.
    // Another cartridge's load ends a recording and a replay unsaved.
    void startRecording();
    bool recording() const { return recorder.has_value(); }
    // The movie recorded so far, as stopRecording would give it (while recording).
    const Movie& recordedSoFar() const { return recorder->movie; }
    Movie stopRecording();
    // A replay puts the machine at the movie's start, then gives runFrame
    // the movie's pads and buttons in place of those it is called with,
    // frame by frame. A movie of another game changes nothing; nor does one
    // whose starting state does not load (INVALID).
    MovieLoad startReplay(const Movie& movie);
    bool replaying() const { return replay.has_value(); }
    // Ends a replay before its last frame: the pads are the caller's again.
    void stopReplay() { replay.reset(); }
    // True once after the frame that ended a replay (at once for a movie of no frames).
    bool takeReplayEnd();

private:
    // A cartridge just loaded: the machine's (and owned by it) when it loaded.
    bool take(std::unique_ptr<Cart> loaded);
    // The movie's frames are the window's: each ends as the vertical blank begins.
    void useMovieFrames();
    // A button's effect on the machine.
    void act(Movie::Button button);
    // Notes a cheat's change for the recording's next frame.
    void noteCheat(Movie::CheatChange::Kind kind, const std::string& code);

    struct Recorder {
        // Declared, so that std::optional sees a constructor while the
        // session is still being defined (clang checks it there).
        Recorder() {}
        Movie movie;
        // The state as the last frame recorded began; empty after a rewind.
        std::vector<uint8_t> lastFrameStart;
        Movie::Button pending = Movie::NO_BUTTON;
        // Cheats changed since the last frame: they are on already, so a
        // rewind keeps them for the next frame recorded.
        std::vector<Movie::CheatChange> pendingCheats;
        std::vector<Movie::Write> pendingWrites;
        std::optional<bool> pendingKilled;
    };
    struct Replay {
        Movie movie;
        size_t next = 0;  // the frame runFrame plays next
    };
    // The Zapper's aim and trigger for the frames to come (see aimZapper).
    ZapperInput zapperNow;
    std::optional<Recorder> recorder;
    std::optional<Replay> replay;
    bool replayEnded = false;

    std::string lastLoadMessage;
    std::string lastLoadNote;
    std::vector<int16_t> samples;
};
