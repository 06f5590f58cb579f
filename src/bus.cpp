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

void Bus::takeProgramView() {
    const uint8_t* const view = cart ? cart->prgView() : nullptr;
    cartPrg = view && cheats ? cheats->patch(view) : view;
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
