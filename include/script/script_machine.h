// The one place a script reaches the machine: memory, the picture unit's
// address space and sprites, the registers, the beam, the frames and the actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug/debugger.h"

class Session;

// What a script sees of the machine and does to it, over a session. Every
// read, every action and every break- or watchpoint a script sets goes
// through here, so that the script engine knows nothing else of the
// machine it runs on. It answers for the model the session runs (the line
// machine or the faithful one).
class ScriptMachine {
public:
    explicit ScriptMachine(Session& session) : session(session) {}

    struct Registers {
        uint8_t a, x, y, p, s;
        uint16_t pc;
        int64_t cycles;
    };
    struct Beam {
        int line, dot;
        int64_t frame;
    };

    // A read with no side effects (the debugger's peek); a write as the CPU
    // makes it, side effects and all.
    uint8_t read(uint16_t address) const;
    void write(uint16_t address, uint8_t value);
    // The picture unit's address space, $0000-$3FFF (patterns, nametables,
    // palette), read with no side effects; higher addresses fold down.
    uint8_t ppuRead(uint16_t address) const;
    uint8_t oam(uint8_t index) const;
    Registers registers() const;
    Beam beam() const;

    // A point on the machine's debugger; removing takes it off again.
    int addPoint(Debugger::Kind kind, uint16_t address);
    void removePoint(int number);
    // Runs until the frame ends (true) or one of the points stops it first
    // (false, with the stop in `stop`); false without a stop when the
    // frame never ended. pads: the buttons held, port 1 and 2. The next
    // call goes on where the stop came.
    bool runFrame(uint8_t pad1, uint8_t pad2, std::optional<Debugger::Stop>& stop);
    // Port 2 holds a pad from the first time a script presses its buttons.
    void plugPad2();

    void reset();
    void power();
    bool addCheat(const std::string& code);
    void saveState(std::vector<uint8_t>& out);
    bool loadState(const std::string& state);
    // The frame hash as --hash prints it: 16 lowercase hexadecimal digits.
    std::string hash();
    // The picture as a PNG file; "" when written, else why not.
    std::string screenshot(const std::string& path);
    // The address of a label of the program's debug file.
    std::optional<uint16_t> label(const std::string& name) const;

private:
    Session& session;
    bool midFrame = false;
    bool pad2Plugged = false;
};
