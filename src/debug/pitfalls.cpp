// The pitfalls report: what a program does that works by luck, or differs
// between emulators and the console, seen as the machine runs.
#include "debug/pitfalls.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "debug/instruction_reads.h"
#include "debug/labels.h"
#include "machine/hex.h"
#include "machine/machine.h"

// Runs a machine one instruction at a time and checks it for a fixed set of hazards. For each
// instruction runFrame calls before, which examines the opcode and the coming reads, then clocks
// the CPU while the bus passes writes to noteWrite, then calls after for what only the result
// shows. frameEnded makes the checks that need a whole frame. The values saved by before are what
// noteWrite and after work from, so that order matters. Findings go through report, which keeps
// one per kind and address, and line turns a finding into text using this table.
const PitfallDetector::KindInfo PitfallDetector::KINDS[KIND_COUNT] = {
    {UNWRITTEN_RAM, "unwritten-ram",
     "reads work RAM {} before anything was written there since power-on: the console's RAM starts random"},
    {VRAM_WRITE_WHILE_RENDERING, "vram-write-while-rendering",
     "writes video memory ($2007) while rendering is on and the picture is being drawn: on the console that "
     "corrupts the picture and the address"},
    {SCROLL_NOT_SET, "scroll-not-set",
     "writes video memory through $2006/$2007 in vertical blank and does not set the scroll again ($2000, "
     "and "
     "$2005 twice) before the picture starts: the console then scrolls to the address left in $2006, this "
     "emulator does not"},
    {WARM_UP_WRITE, "warm-up-write",
     "writes {} in the picture unit's warm-up after power-on (about 29,658 cycles): the console ignores it"},
    {PPU_TOO_EARLY, "ppu-too-early",
     "uses video memory ({}) before two vertical blanks have passed since power-on: the console's picture "
     "unit "
     "may not be ready"},
    {SPRITE_OVERFLOW, "sprite-overflow",
     "shows more than eight sprites on line {}: the console drops the ninth"},
    {OAM_DMA_OFFSET, "oam-dma-offset",
     "starts sprite DMA ($4014) with OAMADDR at {}, not 0: the sprites land shifted in sprite memory"},
    {NMI_REENTERED, "nmi-reentered", "the next NMI came while the NMI handler was still running"},
    {DMC_PAD_READ, "dmc-pad-read",
     "reads the pad ($4016) once while DMC samples play: on the console a sample fetch can lose a bit (read "
     "it "
     "until two reads agree)"},
    {NMI_ENABLED_IN_VBLANK, "nmi-enabled-in-vblank",
     "enables the NMI ($2000 bit 7) in vertical blank with the flag set: the console raises an NMI at once"},
    {IRQ_NOT_TAKEN, "irq-not-taken",
     "the {} interrupt is up while the CPU's I flag is clear: the console takes the IRQ, this emulator does "
     "not"},
    {UNOFFICIAL_OPCODE, "unofficial-opcode",
     "runs the unofficial opcode {}: emulators and console revisions differ on what it does"},
    {BRK_RUN, "brk", "runs BRK: a jump through the IRQ vector, often a jump into a zero byte"},
    {JAM_RUN, "jam", "runs {}, which jams the CPU: the console stops until it is reset"},
    {STACK_WRAP, "stack-wrap", "the stack pointer wrapped from {}: a push below $0100 or a pull above $01FF"},
};

namespace {

constexpr uint8_t BRK_OPCODE = 0x00;
constexpr uint8_t RTI_OPCODE = 0x40;
constexpr uint8_t TXS_OPCODE = 0x9A;
constexpr uint8_t OFFICIAL_NOP = 0xEA;
// As a mask it keeps bit 13 and the low three bits, so an access to $3FFE is judged as one to
// $2006.
constexpr uint16_t PPU_REGISTER_SELECT = 0x2007;  // the eight registers repeat through $2000-$3FFF
constexpr uint8_t CTRL_SPRITES_16 = 0x20;
constexpr int SPRITE_HEIGHT = 8;

// The 56 operations of the 6502's instruction set; every other opcode is an unofficial one.
constexpr std::string_view OFFICIAL[] = {
    "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC", "BVS", "CLC",
    "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC", "INX", "INY", "JMP",
    "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP", "ROL", "ROR", "RTI",
    "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA",
};
static_assert(std::size(OFFICIAL) == 56, "the 6502 has 56 operations");

// By opcode: what running it is, if it is a pitfall.
enum class Run : uint8_t { FINE, BRK, JAM, UNOFFICIAL };

std::array<Run, 256> opcodeRuns() {
    std::array<Run, 256> runs{};
    for (int opcode = 0; opcode < 256; opcode++) {
        const std::string_view name = CPU::OPCODE_MNEMONIC_MAP[opcode];
        // Unofficial opcodes can share the name NOP, so that name counts as official only for $EA.
        // An unofficial double of SBC needs no such case, because $EB carries the name USB.
        const bool official =
            name == "NOP" ? opcode == OFFICIAL_NOP
                          : std::find(std::begin(OFFICIAL), std::end(OFFICIAL), name) != std::end(OFFICIAL);
        // BRK has to be tested first: its name is in OFFICIAL, so it would otherwise come out as
        // FINE.
        runs[opcode] = opcode == BRK_OPCODE ? Run::BRK
                       : name == "JAM"      ? Run::JAM
                       : official           ? Run::FINE
                                            : Run::UNOFFICIAL;
    }
    return runs;
}

std::string byteText(unsigned value) { return "$" + hexText(value, 2); }
std::string wordText(unsigned value) { return "$" + hexText(value, 4); }

}  // namespace

PitfallDetector::PitfallDetector(Machine& machine, bool ramWritten) : machine(machine) {
    // A machine that did not start at power-on (a state loaded) is past its warm-up.
    if (ramWritten) {
        // These values are the limits the checks compare against, so the unwritten RAM, early
        // video memory and warm-up reports stay silent from the start.
        this->ramWritten.fill(true);
        vblanksSeen = 2;
        cyclesRun = WARM_UP_CYCLES;
    }
}

// An unknown name gives KIND_COUNT, which is one past the end of KINDS, so a caller must test for
// it before using the result as an index.
PitfallDetector::Kind PitfallDetector::kindNamed(const std::string& name) {
    for (const KindInfo& info : KINDS)
        if (name == info.name) return info.kind;
    return KIND_COUNT;
}

bool PitfallDetector::runFrame(long maxInstructions) {
    machine.bus.watchWrites(this);
    bool ended = false;
    long ran = 0;
    const size_t known = found.size();
    // With stopAtEach a new finding ends the loop only after its instruction has finished, so one
    // call can add several findings. The result is then false unless the frame also ended, and the
    // next call goes on within the same frame.
    while (!ended && ran < maxInstructions && !(stopAtEach && found.size() > known)) {
        before();
        ended = machine.cpu.clock();
        after();
        ran++;
    }
    machine.bus.watchWrites(nullptr);
    machine.instructions += ran;
    if (ended) {
        // The frame number goes up after the check, so findings made at the end of a frame carry
        // that frame's number.
        frameEnded();
        frame++;
    }
    return ended;
}

void PitfallDetector::before() {
    const CPU& cpu = machine.cpu;
    const Bus& bus = machine.bus;
    pc = cpu.getPC();
    opcode = bus.peek(pc);
    previousS = cpu.getS();
    previousLine = machine.ppu.getScanline();
    previousCycles = cpu.getCycles();
    // A jammed CPU runs nothing more, so its opcode is not reported again. The values above are
    // still saved because after compares with them on each pass.
    if (cpu.isJammed()) return;
    static const std::array<Run, 256> RUNS = opcodeRuns();
    switch (RUNS[opcode]) {
        case Run::FINE:
            break;
        case Run::BRK:
            report(BRK_RUN, pc);
            break;
        case Run::JAM:
            report(JAM_RUN, pc, byteText(opcode));
            break;
        case Run::UNOFFICIAL:
            report(UNOFFICIAL_OPCODE, pc, byteText(opcode) + " (" + CPU::OPCODE_MNEMONIC_MAP[opcode] + ")");
            break;
    }

    const InstructionReads reads(cpu, bus);
    for (size_t i = 0; i < reads.count; i++) {
        const uint16_t address = reads.addresses[i];
        // The mask folds the mirrors of work RAM onto one mark per byte. Reporting does not set
        // the mark, so another instruction reading the same byte gets its own finding.
        if (address <= RAM_END && !ramWritten[address & RAM_MASK])
            report(UNWRITTEN_RAM, pc, wordText(address));
        if (address == JOY1) {
            // Pad reads are only counted here; whether they make a pitfall depends on the whole
            // frame's total, which frameEnded judges.
            padReads++;
            padReadPc = pc;
            if (machine.apu.peekStatus() & APU_DMC_ACTIVE) dmcDuringPadReads = true;
        }
        if (address >= PPUCTRL && address <= PPU_REGISTERS_END &&
            (address & PPU_REGISTER_SELECT) == PPUDATA && vblanksSeen < 2)
            report(PPU_TOO_EARLY, pc, "a read of $2007");
    }
}

void PitfallDetector::noteWrite(uint16_t address, uint8_t value) {
    if (address <= RAM_END) {
        ramWritten[address & RAM_MASK] = true;
        return;
    }
    if (address == OAMDMA) {
        // Sprite overflow is found only when the frame ends, so the instruction that last started
        // sprite DMA is remembered as the place to report.
        dmaPc = pc;
        if (const uint8_t at = machine.ppu.OAMADDRread()) report(OAM_DMA_OFFSET, pc, byteText(at));
        return;
    }
    if (address == JOY1 || address > PPU_REGISTERS_END) return;
    PPU& ppu = machine.ppu;
    const uint16_t reg = address & PPU_REGISTER_SELECT;
    const bool warmingUp = cyclesRun < WARM_UP_CYCLES;
    // The zeros every init code writes to $2000 and $2001 first change nothing.
    if (warmingUp &&
        (((reg == PPUCTRL || reg == PPUMASK) && value != 0) || reg == PPUSCROLL || reg == PPUADDR))
        report(WARM_UP_WRITE, pc, byteText(value) + " to " + wordText(reg));
    if ((reg == PPUADDR || reg == PPUDATA) && vblanksSeen < 2)
        report(PPU_TOO_EARLY, pc, "a write to " + wordText(reg));
    const int line = ppu.getScanline();
    const bool rendering = (ppu.MASKread() & MASK_RENDERING) != 0;
    if (reg == PPUDATA && rendering && line < PPU::VISIBLE_LINES) report(VRAM_WRITE_WHILE_RENDERING, pc);
    // Each address or data write in vertical blank starts the wait again, so scroll writes made
    // before it do not count.
    if ((reg == PPUADDR || reg == PPUDATA) && line >= PPU::VBLANK_LINE) {
        addressLeft = true;
        addressPc = pc;
        ctrlSinceAddress = false;
        scrollWritesSinceAddress = 0;
    }
    if (reg == PPUCTRL) {
        ctrlSinceAddress = true;
        // This looks for the bit going from 0 to 1, so it relies on being called while the control
        // register still holds its old value.
        if ((value & CTRL_NMI) && !(ppu.CTRLread() & CTRL_NMI) && (ppu.STATpeek() & STATUS_VBLANK))
            report(NMI_ENABLED_IN_VBLANK, pc);
    }
    if (reg == PPUSCROLL) scrollWritesSinceAddress++;
    // The order $2006, $2006, $2000, $2005, $2005 clears the mark at the last write; a $2007 write
    // after that in vertical blank sets it again.
    if (ctrlSinceAddress && scrollWritesSinceAddress >= 2) addressLeft = false;
}

void PitfallDetector::after() {
    const CPU& cpu = machine.cpu;
    PPU& ppu = machine.ppu;
    cyclesRun += static_cast<uint32_t>(cpu.getCycles() - previousCycles);
    const int line = ppu.getScanline();
    // Comparing with the line before the instruction counts a vertical blank once, not again for
    // each instruction that runs during that line.
    if (line != previousLine && line == PPU::VBLANK_LINE) {
        vblanksSeen++;
        // The NMI came as this line began.
        if (ppu.CTRLread() & CTRL_NMI) {
            // The depth rises with an NMI and falls at RTI. A handler that returns in time takes
            // it 0, 1, 0; one still running at the next NMI leaves it at 1, which is reported
            // before it becomes 2.
            if (nmiDepth > 0) report(NMI_REENTERED, pc);
            nmiDepth++;
        }
    }
    if (line != previousLine && line == 0) {
        // The finding names the write that left the address behind, not the instruction that
        // happened to be running when the picture began.
        if (addressLeft && (ppu.MASKread() & MASK_RENDERING)) report(SCROLL_NOT_SET, addressPc);
        addressLeft = false;
    }
    if (opcode == RTI_OPCODE && nmiDepth > 0) nmiDepth--;

    const uint8_t s = cpu.getS();
    // The signed difference tells a push from a pull. A push from $00 to $FF moves by -1 yet S
    // grows, which is a wrap; $FD to $FB moves by -2 and S shrinks, which is normal. TXS is left
    // out because it may set S to any value.
    const int moved = static_cast<int8_t>(static_cast<uint8_t>(s - previousS));
    if (opcode != TXS_OPCODE && ((moved < 0 && s > previousS) || (moved > 0 && s < previousS)))
        report(STACK_WRAP, pc, byteText(previousS) + " to " + byteText(s));

    // The IRQ line is held while a flag is up: the console takes it as soon as I is clear.
    if (cpu.getP() & FLAG_I) return;
    const uint8_t raised = machine.apu.peekStatus() & (APU_FRAME_IRQ | APU_DMC_IRQ);
    if (raised) report(IRQ_NOT_TAKEN, pc, raised & APU_FRAME_IRQ ? "frame" : "DMC");
}

void PitfallDetector::frameEnded() {
    // Up to PAD_BITS reads in a frame pass for a single reading of the pad; more are taken as the
    // program reading again to compare, and are not reported.
    if (padReads > 0 && padReads <= PAD_BITS && dmcDuringPadReads) report(DMC_PAD_READ, padReadPc);
    padReads = 0;
    dmcDuringPadReads = false;

    PPU& ppu = machine.ppu;
    if (!ppu.MASKshowSprites()) return;
    const int height = ppu.CTRLread() & CTRL_SPRITES_16 ? 2 * SPRITE_HEIGHT : SPRITE_HEIGHT;
    std::array<int, PPU::VISIBLE_LINES> onLine{};
    for (const OAM::Sprite& sprite : ppu.getOAM().sprites)
        for (int line = sprite.y; line < sprite.y + height && line < PPU::VISIBLE_LINES; line++)
            onLine[line]++;
    for (int line = 0; line < PPU::VISIBLE_LINES; line++)
        if (onLine[line] > SPRITES_PER_LINE) {
            // Only the first crowded line is named: later ones would have the same kind and
            // address, and report would drop them.
            report(SPRITE_OVERFLOW, dmaPc, std::to_string(line));
            return;
        }
}

void PitfallDetector::report(Kind kind, uint16_t at, const std::string& detail) {
    if (ignored[kind]) return;
    // The key joins kind and address, so a kind numbered 2 at $8123 gives $28123. The detail is
    // not part of it, so the first detail seen is the one kept.
    const uint32_t key = static_cast<uint32_t>(kind) << 16 | at;
    if (std::find(reported.begin(), reported.end(), key) != reported.end()) return;
    reported.push_back(key);
    found.push_back({kind, frame, at, detail});
}

std::string PitfallDetector::line(const Report& report, const Labels& labels) {
    // The kind serves as the index, so the rows of KINDS must stay in the order of the enum.
    const KindInfo& info = KINDS[report.kind];
    std::string what = info.what;
    const size_t slot = what.find("{}");
    // Only the first {} is filled in, and a text without one drops the detail.
    if (slot != std::string::npos) what.replace(slot, 2, report.detail);
    const std::string* label = labels.nameAt(report.pc);
    return "Frame " + std::to_string(report.frame) + ", " + wordText(report.pc) +
           (label ? " " + *label : "") + ": " + what + " [" + info.name + "]";
}
