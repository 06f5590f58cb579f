// The pitfalls report: what a program does that works by luck, or differs
// between emulators and the console, seen as the machine runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/write_watcher.h"

class Labels;
class Machine;

// Runs the machine's frames itself, one instruction at a time, and looks at
// each: the reads it is about to make (InstructionReads), the writes the bus
// shows it (as a watcher), and the machine after it. Nothing of it runs
// while no detector runs the machine: the machine's own loop knows nothing
// of it. Each kind is reported once at each address of the program that
// shows it.
class PitfallDetector final : public WriteWatcher {
public:
    // The detector steps the line machine's CPU: a session running the
    // faithful machine is refused with this.
    static constexpr const char* FAITHFUL_REFUSAL =
        "No pitfalls on the faithful machine: the report runs on the line machine";
    enum Kind : uint8_t {
        UNWRITTEN_RAM,
        VRAM_WRITE_WHILE_RENDERING,
        SCROLL_NOT_SET,
        WARM_UP_WRITE,
        PPU_TOO_EARLY,
        SPRITE_OVERFLOW,
        OAM_DMA_OFFSET,
        NMI_REENTERED,
        DMC_PAD_READ,
        NMI_ENABLED_IN_VBLANK,
        IRQ_NOT_TAKEN,
        UNOFFICIAL_OPCODE,
        BRK_RUN,
        JAM_RUN,
        STACK_WRAP,
        KIND_COUNT
    };
    struct KindInfo {
        Kind kind;
        const char* name;  // as --pitfalls-ignore takes it
        const char* what;  // the explanation, after the place
    };
    static const KindInfo KINDS[KIND_COUNT];

    struct Report {
        Kind kind;
        long long frame;  // counted from 0, the first frame run
        uint16_t pc;      // the instruction that showed it
        std::string detail;
    };

    // Watches `machine`, which has just been powered on (and reset):
    // nothing of its work RAM has been written yet, unless `ramWritten`.
    explicit PitfallDetector(Machine& machine, bool ramWritten = false);
    PitfallDetector(const PitfallDetector&) = delete;
    PitfallDetector& operator=(const PitfallDetector&) = delete;

    void ignore(Kind kind) { ignored[kind] = true; }
    // The window's pitfalls on: runFrame returns after the instruction that
    // showed a new one, as a breakpoint stops; the next call goes on there.
    bool stopAtEach = false;
    // The kind of a name, or KIND_COUNT for none.
    static Kind kindNamed(const std::string& name);

    // One frame, as Machine::runFrame runs it; false when it did not end
    // (or stopped at a pitfall, with stopAtEach).
    bool runFrame(long maxInstructions = 1000000);
    const std::vector<Report>& reports() const { return found; }
    // "Frame 12, $C045 main@loop: reads work RAM $0003, never written since
    // power-on (the console's RAM starts random) [unwritten-ram]".
    static std::string line(const Report& report, const Labels& labels);

    void noteWrite(uint16_t address, uint8_t value) override;

private:
    static constexpr uint16_t RAM_END = 0x1FFF;
    static constexpr uint16_t RAM_MASK = 0x07FF;
    static constexpr uint16_t PPUCTRL = 0x2000, PPUMASK = 0x2001, PPUSCROLL = 0x2005, PPUADDR = 0x2006,
                              PPUDATA = 0x2007, PPU_REGISTERS_END = 0x3FFF, OAMDMA = 0x4014, JOY1 = 0x4016;
    static constexpr uint8_t CTRL_NMI = 0x80, MASK_RENDERING = 0x18, STATUS_VBLANK = 0x80;
    static constexpr uint8_t APU_FRAME_IRQ = 0x40, APU_DMC_IRQ = 0x80, APU_DMC_ACTIVE = 0x10;
    static constexpr uint8_t FLAG_I = 0x04;
    // After power-on the picture unit ignores these writes for about this many CPU cycles.
    static constexpr uint32_t WARM_UP_CYCLES = 29658;
    static constexpr int PAD_BITS = 8;
    static constexpr int SPRITES_PER_LINE = 8;

    void before();
    void after();
    void frameEnded();
    void report(Kind kind, uint16_t pc, const std::string& detail = "");
    // The pad's reads since its last strobe, judged when it is strobed again or the frame ends.
    void judgePadReads();

    Machine& machine;
    std::array<bool, KIND_COUNT> ignored{};
    std::vector<Report> found;
    std::vector<uint32_t> reported;  // kind << 16 | pc, for each report made

    long long frame = 0;
    uint16_t pc = 0;  // of the instruction running
    uint8_t opcode = 0;
    int32_t previousCycles = 0;
    uint32_t cyclesRun = 0;  // since power-on
    uint16_t addressPc = 0;  // the last $2006/$2007 write in vertical blank
    uint16_t dmaPc = 0;      // the last sprite DMA
    std::array<bool, RAM_MASK + 1> ramWritten{};
    int vblanksSeen = 0;
    int nmiDepth = 0;
    int previousLine = 0;
    uint8_t previousS = 0;
    // Video memory written through $2006/$2007 in vertical blank, and the
    // scroll not set again since: $2000, and $2005 twice.
    bool addressLeft = false;
    bool ctrlSinceAddress = false;
    int scrollWritesSinceAddress = 0;
    int padReads = 0;
    bool dmcDuringPadReads = false;
    uint16_t padReadPc = 0;
};
