// The faithful machine's memory map: the line machine's addresses, with the picture unit run
// to the dot of each access, open bus, OAM DMA's stall and the CPU's interrupt inputs.
#include "faithful/faithful_bus.h"

#include <algorithm>

#include "controller.h"
#include "controllers/zapper.h"
#include "machine/cheats.h"
#include "states/state_format.h"

namespace {

constexpr uint16_t PPU_REGISTER_MASK = 0x0007;
constexpr unsigned PPUDATA = 7;
constexpr unsigned OAMDATA = 4;
// $4015 bit 5 and the pads' bits 5-7 are not driven: the bus's value shows.
constexpr uint8_t STATUS_OPEN_BITS = 0x20;
constexpr uint8_t PAD_OPEN_BITS = 0xE0;
constexpr uint16_t OAM_BYTES = 256;
// More fetches than one instruction and its stalls can hold (a byte takes
// at least 432 cycles): a count the CPU never saw is taken as seen.
constexpr int MAX_DMC_FETCHES_A_STEP = 4;

}  // namespace

void FaithfulBus::saveState(StateWriter& state) const {
    state.bytes(memory);
    state.field(now);
    state.field(openBus);
    state.field(nmiPending);
}

void FaithfulBus::loadState(StateReader& state) {
    state.bytes(memory);
    state.field(now, uint64_t{0}, uint64_t{1} << 62);
    state.field(openBus);
    state.field(nmiPending);
}

void FaithfulBus::powerOn() {
    now = 0;
    openBus = 0;
    nmiPending = false;
    stall = 0;
    frameDone = false;
    dmcFetchOnWrite = false;
    oamDmaFrom = oamDmaTo = 0;
    idleSkipped = 0;
    refreshEvents();
    refreshDmcFetch();
}

void FaithfulBus::refreshDmcFetch() {
    dmcFetchIn = apu ? apu->cyclesToDmcFetch() : APU::NO_FETCH;
    dmcFetchesStalled = apu ? apu->dmcFetchCount() : 0;
}

void FaithfulBus::refreshEvents() {
    nmiRise = ppu ? ppu->nextNmiRise() : FaithfulPpu::NEVER;
    frameEnd = ppu ? ppu->nextFrameEnd() : FaithfulPpu::NEVER;
}

void FaithfulBus::connectCart(Cart* cartRef) {
    cart = cartRef;
    takeProgramView();
}

void FaithfulBus::connectCheats(Cheats* active) {
    cheats = active;
    takeProgramView();
}

// Another game or other cheats may make loops of code that was none.
void FaithfulBus::takeProgramView() {
    const uint8_t* const view = cart ? cart->prgView() : nullptr;
    cartPrg = view && cheats ? cheats->patch(view) : view;
    idleHeads.forget();
}

uint8_t FaithfulBus::readDevice(uint16_t addr, int accessCycle) {
    if (addr <= Bus::PPU_REGISTERS_END) {
        if (!ppu) return openBus;
        // A rise that came by this cycle is latched by the CPU's edge
        // detector: a status read that clears the flag now cannot take it back.
        seeNmiBy(dotAt(accessCycle));
        runPpuTo(dotAt(accessCycle));
        // A repeated PPUDATA read advances the data port twice; the CPU
        // keeps the second.
        if ((addr & PPU_REGISTER_MASK) == PPUDATA && readRepeats(accessCycle)) ppu->readRegister(PPUDATA);
        openBus = ppu->readRegister(addr & PPU_REGISTER_MASK);
        // A status read can take the coming NMI away.
        nmiRise = ppu->nextNmiRise();
        return openBus;
    }
    if (addr == APU::STATUS) {
        // Read inside the CPU: the data bus keeps its value, which shows in bit 5.
        const uint8_t status = apu ? apu->readStatus(accessCycle) : 0;
        return static_cast<uint8_t>((status & ~STATUS_OPEN_BITS) | (openBus & STATUS_OPEN_BITS));
    }
    if (addr == Bus::JOY1 || addr == Bus::JOY2) {
        Controller* const pad = addr == Bus::JOY1 ? controller1 : controller2;
        // A Zapper sees the picture as it stands at the read's dot.
        if (pad && pad->zapper() && ppu) runPpuTo(dotAt(accessCycle));
        // A repeated read shifts the pad twice: a bit is lost.
        if (pad && readRepeats(accessCycle)) pad->read();
        const uint8_t bits = portBits(pad);
        return openBus = static_cast<uint8_t>((openBus & PAD_OPEN_BITS) | (bits & ~PAD_OPEN_BITS));
    }
    if (addr >= Bus::CART_START && cart && cart->mapsCpu(addr)) {
        const uint8_t original = cart->read(addr);
        return openBus = cheats && addr >= Bus::PRG_START ? cheats->apply(addr, original) : original;
    }
    return openBus;  // write-only registers and addresses nothing answers
}

uint8_t FaithfulBus::portBits(Controller* port) {
    if (!port) return 0;
    return port->zapper() ? peekPortBits(port) : port->read();
}

// Each pixel is drawn on its dot: the Zapper sees it from that dot on.
uint8_t FaithfulBus::peekPortBits(const Controller* port) const {
    if (!port) return 0;
    if (const ZapperStateHandler* const gun = port->zapper())
        return gun->answer(ppu ? ppu->picture() : nullptr, ZapperStateHandler::Drawing::DOT_BY_DOT,
                           ppu ? ppu->line() : 0, ppu ? ppu->dot() : 0);
    return port->peek();
}

uint8_t FaithfulBus::peek(uint16_t addr) const {
    if (addr <= Bus::RAM_END) return memory[addr & Bus::RAM_MASK];
    if (addr <= Bus::PPU_REGISTERS_END) return ppu ? ppu->peekRegister(addr & PPU_REGISTER_MASK) : openBus;
    if (addr == APU::STATUS)
        return static_cast<uint8_t>(((apu ? apu->peekStatus() : 0) & ~STATUS_OPEN_BITS) |
                                    (openBus & STATUS_OPEN_BITS));
    if (addr == Bus::JOY1 || addr == Bus::JOY2) {
        const Controller* const pad = addr == Bus::JOY1 ? controller1 : controller2;
        return static_cast<uint8_t>((openBus & PAD_OPEN_BITS) | (peekPortBits(pad) & ~PAD_OPEN_BITS));
    }
    if (addr >= Bus::CART_START && cart && cart->mapsCpu(addr)) {
        const uint8_t original = cart->read(addr);
        return cheats && addr >= Bus::PRG_START ? cheats->apply(addr, original) : original;
    }
    return openBus;
}

// Addresses above work RAM, and every address while a watcher is set.
void FaithfulBus::writeDevice(uint16_t addr, uint8_t val, int accessCycle) {
    if (writeWatcher) writeWatcher->noteWrite(addr, val);
    if (addr <= Bus::RAM_END) {
        memory[addr & Bus::RAM_MASK] = val;
    } else if (addr <= Bus::PPU_REGISTERS_END) {
        if (!ppu) return;
        seeNmiBy(dotAt(accessCycle));  // nor can a write that clears PPUCTRL bit 7
        runPpuTo(dotAt(accessCycle) + WRITE_DOT);
        ppu->writeRegister(addr & PPU_REGISTER_MASK, val);
        refreshEvents();
    } else if (addr <= APU::LAST_CHANNEL_REGISTER || addr == APU::STATUS) {
        if (!apu) return;
        // Enabling the DMC with its buffer empty fetches at once.
        const uint32_t fetches = apu->dmcFetchCount();
        apu->writeRegister(addr, val, accessCycle);
        stall += DMC_FETCH_CYCLES * (apu->dmcFetchCount() - fetches);
        refreshDmcFetch();
    } else if (addr == Bus::OAMDMA) {
        oamDma(val, accessCycle);
    } else if (addr == Bus::JOY1) {
        if (controller1) controller1->write(val);
        if (controller2) controller2->write(val);
    } else if (addr == Bus::JOY2) {
        if (controller2) controller2->write(val);
        if (apu) apu->writeRegister(addr, val, accessCycle);
    } else if (addr >= Bus::CART_START) {
        if (cart && !cart->blank) cart->write(addr, val);
    }
}

// The CPU stops on the cycle after the write; one more cycle when that
// would be a write cycle (the write was on an odd cycle), then 256 reads of
// the page, each followed by its write to $2004.
void FaithfulBus::oamDma(uint8_t page, int accessCycle) {
    const bool odd = (now + static_cast<uint64_t>(accessCycle) - RESET_SEQUENCE_CYCLES) & 1;
    stall += OAM_DMA_CYCLES + (odd ? 1 : 0);
    oamDmaFrom = accessCycle + 1;
    oamDmaTo = oamDmaFrom + OAM_DMA_CYCLES + (odd ? 1 : 0);
    int cycleOf = accessCycle + 1 + (odd ? 2 : 1);
    for (uint16_t i = 0; i < OAM_BYTES; i++, cycleOf += 2) {
        const uint8_t value = read(static_cast<uint16_t>(page << 8 | i), cycleOf);
        openBus = value;
        if (ppu) {
            runPpuTo(dotAt(cycleOf + 1) + WRITE_DOT);
            ppu->writeRegister(OAMDATA, value);
        }
    }
    refreshEvents();
}

bool FaithfulBus::clock(int ticks) {
    const uint32_t cycles = static_cast<uint32_t>(ticks / timing::TICKS_PER_CPU_CYCLE) + stall;
    stall = 0;
    if (apu) apu->step(static_cast<int>(cycles));
    now += cycles;
    // Each fetch the reader made meanwhile stopped the CPU: the first as the
    // cycle it fell on says, any later one (the fastest rate can fetch twice
    // in a sprite DMA) as that DMA's or on its own. The audio unit is asked
    // (and so caught up) only when a fetch was due: it stays lazy between.
    const int64_t fetchCycle = dmcFetchIn;
    dmcFetchIn -= static_cast<int64_t>(cycles);
    if (apu && dmcFetchIn < 0) {
        int fetchStall = dmcFetchStall(fetchCycle);
        dmcFetchIn = apu->cyclesToDmcFetch();
        for (int n = 0; n < MAX_DMC_FETCHES_A_STEP && apu->dmcFetchCount() != dmcFetchesStalled; n++) {
            dmcFetchesStalled++;
            uneven++;
            apu->step(fetchStall);
            now += static_cast<uint64_t>(fetchStall);
            fetchStall = oamDmaTo ? DMC_FETCH_IN_OAM_DMA_CYCLES : DMC_FETCH_CYCLES;
            dmcFetchIn = apu->cyclesToDmcFetch();
        }
        dmcFetchesStalled = apu->dmcFetchCount();
    }
    dmcFetchOnWrite = false;
    oamDmaFrom = oamDmaTo = 0;
    if (!frameDone && dotAt(0) < frameEnd) return false;
    // The picture is whole: the unit runs to the frame's end (unless an
    // access ran it past already), and the next one is taken from there.
    if (ppu) {
        if (!frameDone) ppu->runTo(frameEnd);
        frameEnd = ppu->nextFrameEnd();
        nmiRise = ppu->nextNmiRise();
    }
    frameDone = false;
    return true;
}

int FaithfulBus::dmcFetchStall(int64_t fetchCycle) const {
    if (fetchCycle >= oamDmaFrom && fetchCycle < oamDmaTo) return DMC_FETCH_IN_OAM_DMA_CYCLES;
    return dmcFetchOnWrite ? DMC_FETCH_ON_WRITE_CYCLES : DMC_FETCH_CYCLES;
}

void FaithfulBus::runPpuTo(uint64_t dot) {
    // An access past the frame's end ends the frame with the instruction
    // that makes it, though the next frame end is then taken from the unit.
    if (dot >= frameEnd) frameDone = true;
    ppu->runTo(dot);
}

void FaithfulBus::seeNmiBy(uint64_t dot) {
    if (nmiPending || dot < nmiRise || !ppu) return;
    nmiPending = true;
    // The unit runs past the rise, so that it names the next one.
    runPpuTo(nmiRise + 1);
    nmiRise = ppu->nextNmiRise();
}

InstructionSet::InterruptVector FaithfulBus::pollInterrupt(int checkCycle, bool interruptDisable) {
    seeNmiBy(dotAt(checkCycle));
    if (nmiPending) {
        nmiPending = false;
        uneven++;
        return InstructionSet::VECTOR_NMI;
    }
    if (!interruptDisable && apu && apu->irqAsserted(checkCycle - IRQ_LEAD)) {
        uneven++;
        return InstructionSet::VECTOR_IRQ;
    }
    return InstructionSet::VECTOR_RESET;
}

bool FaithfulBus::quietLoop(const IdleLoop& loop) const {
    constexpr uint8_t CLI = 0x58, SEI = 0x78;
    if (!loop.idle || loop.readCount >= IdleLoop::MAX_READS) return false;
    for (int i = 0; i < loop.readCount; i++)
        if (!quietRead(loop.reads[i].address)) return false;
    for (int i = 0; i < loop.instructions; i++) {
        const uint16_t at = loop.instructionPc[i];
        const uint8_t opcode = peek(at);
        if (opcode == CLI || opcode == SEI) return false;
        const size_t length =
            InstructionSet::instructionLength(InstructionSet::OPCODE_ADDRESSING_MAP[opcode]);
        for (size_t byte = 0; byte < length; byte++)
            if (!quietRead(static_cast<uint16_t>(at + byte))) return false;
    }
    return true;
}

uint64_t FaithfulBus::quietUntil(bool interruptDisable) const {
    if (!idleSkipping || nmiPending || writeWatcher || !ppu || !apu || dmcFetchIn <= 0) return now;
    // A rise or edge on dot D is seen by no cycle before D's own.
    const auto cycleOf = [](uint64_t dot) {
        return dot > DOT_AT_CYCLE_0 ? (dot - DOT_AT_CYCLE_0) / timing::PPU_DOTS_PER_CPU_CYCLE : 0;
    };
    uint64_t until = std::min(cycleOf(nmiRise), cycleOf(frameEnd));
    until = std::min(until, now + static_cast<uint64_t>(dmcFetchIn));
    if (!interruptDisable) until = std::min(until, now + static_cast<uint64_t>(apu->cyclesToIrqChange()));
    return std::max(until, now);
}

void FaithfulBus::passIdle(uint64_t cycles, uint64_t instructions) {
    idleSkipped += instructions;
    now += cycles;
    apu->step(static_cast<int>(cycles));
    dmcFetchIn -= static_cast<int64_t>(cycles);
}

bool FaithfulBus::takeNmi(int accessCycle) {
    seeNmiBy(dotAt(accessCycle));
    if (!nmiPending) return false;
    nmiPending = false;
    return true;
}
