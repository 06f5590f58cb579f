// The CPU's memory map: work RAM, the PPU's and the audio unit's registers, the pads and the
// cartridge.
#include "bus.h"

#include "controller.h"
#include "controllers/zapper.h"
#include "cpu.h"
#include "machine/cheats.h"
#include "states/state_format.h"

Bus::Bus() { clearMem(); }

void Bus::clearMem() { memory.fill(0); }

bool Bus::takeEvents() {
    const unsigned events = ppu ? ppu->lineEvents() : 0;
    if ((events & PPU::NMI_RAISED) && cpu) cpu->triggerNMI();
    return events & PPU::FRAME_ENDED;
}

void Bus::saveState(StateWriter& state) const { state.bytes(memory); }
void Bus::loadState(StateReader& state) { state.bytes(memory); }

void Bus::connectCart(Cart* cartRef) {
    cart = cartRef;
    takeProgramView();
}

void Bus::connectCheats(Cheats* active) {
    cheats = active;
    takeProgramView();
}

// Another game or other cheats may make loops of code that was none.
void Bus::takeProgramView() {
    const uint8_t* const view = cart ? cart->prgView() : nullptr;
    cartPrg = view && cheats ? cheats->patch(view) : view;
    idleHeads.forget();
    lastLoopReusable = false;
}

// A pass reads what the last one read while nothing writes: work RAM and
// the cartridge change only by writes, and the PPU's status only at a
// line's end, once a read has cleared the vertical blank flag and the
// write toggle (statusReadQuiet). The PPU's line ends take no notice of
// the CPU but through its writes, so those without an event may fall
// inside the passes skipped, and, in a loop that reads the status, those
// that leave it as it was.
long Bus::skipIdle(long budget) {
    if (!cpu || !ppu || !apu) return 0;
    const IdleRegisters regs = cpu->idleRegisters();
    if (!idleHeads.worthTrying(regs.pc)) return 0;
    const IdleLoop& loop = idleLoopAt(regs);
    constexpr unsigned SKIPPABLE = IdleLoop::UNTIL_INTERRUPT | IdleLoop::PPU_STATUS;
    const bool readsStatus = loop.sources & IdleLoop::PPU_STATUS;
    const int passDots = loop.cycles * timing::PPU_DOTS_PER_CPU_CYCLE;
    const bool idle = loop.idle && (loop.sources & ~SKIPPABLE) == 0 && passDots <= PPU::DOTS_PER_LINE &&
                      (!readsStatus || ppu->statusReadQuiet());
    idleHeads.note(regs.pc, idle);
    if (!idle) return 0;

    long passesLeft = budget / loop.instructions;
    long skipped = 0;
    const auto skip = [&](long passes) {
        const int cycles = static_cast<int>(passes) * loop.cycles;
        cpu->skipCycles(static_cast<uint32_t>(cycles));
        apu->step(cycles);
        // A quiet line's end may fall in them: it raises nothing.
        ppu->step(cycles * timing::PPU_DOTS_PER_CPU_CYCLE);
        passesLeft -= passes;
        skipped += passes;
    };
    while (passesLeft > 0) {
        // The passes that end before the line does.
        const long inLine = ppu->dotsLeftInLine() / passDots;
        if (inLine >= passesLeft) {
            skip(passesLeft);
            break;
        }
        if (readsStatus ? !ppu->lineEndKeepsStatus() : !ppu->lineEndQuiet()) {
            skip(inLine);
            break;
        }
        skip(inLine + 1);
    }
    idleSkipped += static_cast<uint64_t>(skipped * loop.instructions);
    return skipped * loop.instructions;
}

// The pass found at the same registers last time answers again while its
// reads answer as they did then, when its code lies in the cartridge's
// program memory, which changes only with the cheats (takeProgramView
// forgets the pass). Code elsewhere may be written between two visits.
const IdleLoop& Bus::idleLoopAt(const IdleRegisters& regs) {
    const auto peekAt = [this](uint16_t addr) { return peek(addr); };
    if (lastLoopReusable && regs == lastLoopRegs) {
        bool same = true;
        for (int i = 0; i < lastLoop.readCount && same; i++)
            same = peekAt(lastLoop.reads[i].address) == lastLoopValues[i];
        if (same) return lastLoop;
    }
    lastLoop = IdleLoop::recognise(regs, peekAt);
    lastLoopRegs = regs;
    lastLoopReusable = lastLoop.idle;
    for (int i = 0; i < lastLoop.instructions; i++)
        lastLoopReusable = lastLoopReusable && programBytesIn(cartPrg, lastLoop.instructionPc[i]);
    for (int i = 0; i < lastLoop.readCount; i++) lastLoopValues[i] = peekAt(lastLoop.reads[i].address);
    return lastLoop;
}

// Addresses above work RAM that read() does not answer itself. Programs
// poll the PPU's status in a loop: that read is answered here at once, the
// others (which need calls, and the set-up for them) out of line.
uint8_t Bus::readDevice(uint16_t addr, int accessCycle) {
    if (addr <= PPU_REGISTERS_END) {
        const uint16_t reg = addr & PPU_REGISTER_MASK;
        if (reg == PPUSTATUS && ppu) return ppu->STATread();
        return readPpuRegister(reg);
    }
    return readIo(addr, accessCycle);
}

// Reads with side effects are made here; the rest answer as peek() sees them.
uint8_t Bus::readIo(uint16_t addr, int accessCycle) {
    if (addr == APU::STATUS) return apu ? apu->readStatus(accessCycle) : 0;
    if (addr == JOY1) return readPort(controller1);
    if (addr == JOY2) return readPort(controller2);
    return peek(addr);
}

uint8_t Bus::readPort(Controller* port) {
    if (!port) return 0;
    if (port->zapper()) return peekPort(port);
    return port->read();
}

// The PPU draws each line as it ends: the Zapper sees it from then on.
uint8_t Bus::peekPort(const Controller* port) const {
    if (!port) return 0;
    if (const ZapperStateHandler* const gun = port->zapper())
        return gun->answer(ppu ? picture : nullptr, ZapperStateHandler::Drawing::WHOLE_LINES,
                           ppu ? ppu->getScanline() : 0, ppu ? ppu->getDot() : 0);
    return port->peek();
}

uint8_t Bus::peek(uint16_t addr) const {
    if (addr <= RAM_END) return memory[addr & RAM_MASK];
    if (addr <= PPU_REGISTERS_END) return peekPpuRegister(addr & PPU_REGISTER_MASK);
    if (addr == APU::STATUS) return apu ? apu->peekStatus() : 0;
    if (addr == JOY1) return peekPort(controller1);
    if (addr == JOY2) return peekPort(controller2);
    // Mapper 0's board has no register that a read changes.
    if (addr >= CART_START) {
        const uint8_t original = (cart && !cart->blank) ? cart->read(addr) : 0;
        return cheats && addr >= PRG_START ? cheats->apply(addr, original) : original;
    }
    return 0;  // the other audio and I/O registers read as 0: there is no open bus
}

// Addresses above work RAM, and every address while a watcher is set.
void Bus::writeDevice(uint16_t addr, uint8_t val, int accessCycle) {
    if (writeWatcher) writeWatcher->noteWrite(addr, val);
    if (addr <= RAM_END) {
        memory[addr & RAM_MASK] = val;
    } else if (addr <= PPU_REGISTERS_END) {
        writePpuRegister(addr & PPU_REGISTER_MASK, val);
    } else if (addr <= APU::LAST_CHANNEL_REGISTER || addr == APU::STATUS) {
        if (apu) apu->writeRegister(addr, val, accessCycle);
    } else if (addr == OAMDMA) {
        startOamDma(val);
    } else if (addr == JOY1) {
        // The strobe line runs to both ports: a game strobes at $4016 and
        // then reads the second pad at $4017.
        if (controller1) controller1->write(val);
        if (controller2) controller2->write(val);
    } else if (addr == JOY2) {
        // The same byte sets the audio unit's frame sequencer.
        if (controller2) controller2->write(val);
        if (apu) apu->writeRegister(addr, val, accessCycle);
    } else if (addr >= CART_START) {
        if (cart && !cart->blank) cart->write(addr, val);
    }
}

uint8_t Bus::readPpuRegister(uint16_t reg) {
    // Without a PPU the registers answer 0, like any address without a device.
    if (!ppu) return 0;
    switch (reg) {
        case PPUSTATUS:
            return ppu->STATread();
        case OAMDATA:
            return ppu->OAMDATAread();
        case PPUDATA:
            return ppu->read();
        default:
            return 0;  // write-only registers
    }
}

uint8_t Bus::peekPpuRegister(uint16_t reg) const {
    if (!ppu) return 0;
    switch (reg) {
        case PPUSTATUS:
            return ppu->STATpeek();
        case OAMDATA:
            return ppu->OAMDATAread();
        case PPUDATA:
            return ppu->peekData();
        default:
            return 0;
    }
}

void Bus::writePpuRegister(uint16_t reg, uint8_t val) {
    if (!ppu) return;
    switch (reg) {
        case PPUCTRL:
            ppu->CTRLwrite(val);
            break;
        case PPUMASK:
            ppu->MASKwrite(val);
            break;
        case PPUSTATUS:
            break;  // read-only
        case OAMADDR:
            ppu->OAMADDRwrite(val);
            break;
        case OAMDATA:
            ppu->OAMDATAwrite(val);
            break;
        case PPUSCROLL:
            ppu->SCRLwrite(val);
            break;
        case PPUADDR:
            ppu->ADDRwrite(val);
            break;
        case PPUDATA:
            ppu->write(val);
            break;
    }
}

void Bus::startOamDma(uint8_t page) {
    if (!ppu) return;
    // The copy goes through this bus's own reads, so a source page in the
    // register range sees the registers' read side effects once per byte.
    const uint16_t startAddr = static_cast<uint16_t>(page << 8);
    uint8_t data[256];
    for (uint16_t i = 0; i < 256; i++) data[i] = read(startAddr | i);
    ppu->OAMDMAwrite(data);
}
