// The faithful machine: the console as the hardware behaves, its CPU, memory map, picture
// unit, audio unit, pads and cartridge joined, run a frame at a time.
#include "faithful/faithful_machine.h"

#include "machine/fnv.h"

FaithfulMachine::FaithfulMachine(APU& sharedApu, Controller& pad1, Controller& pad2)
    : apu(sharedApu), controller1(pad1), controller2(pad2) {
    cpu.connectBus(&bus);
    bus.connectPPU(&ppu);
    bus.connectAPU(&apu);
    apu.connectBus(&bus);
    bus.connectController1(&controller1);
    bus.connectController2(&controller2);
}

// The cheats are the Machine's that runs this one (Machine::cheatsChanged
// shows them to this bus too).
void FaithfulMachine::insertCart(Cart* newCart) {
    cart = newCart;
    bus.connectCart(newCart);
    ppu.connectCart(newCart);
}

void FaithfulMachine::runResetSequence() {
    bus.clock(FaithfulBus::RESET_SEQUENCE_CYCLES * timing::TICKS_PER_CPU_CYCLE);
}

// The audio unit takes its power and reset as the first instruction
// begins, where its frame sequencer's start is measured from (see
// APU::RESET_WRITE_LEAD).
void FaithfulMachine::powerOn() {
    ppu.powerOn();
    bus.powerOn();
    cpu.powerOn();
    runResetSequence();
    apu.powerOn();
    bus.refreshDmcFetch();
}

void FaithfulMachine::reset() {
    ppu.reset();
    bus.refreshEvents();
    cpu.reset();
    runResetSequence();
    apu.reset();
    bus.refreshDmcFetch();
}

bool FaithfulMachine::runFrame(long maxInstructions) {
    bool ended;
    instructions += cpu.clockUntilFrame(maxInstructions, ended);
    return ended;
}

bool FaithfulMachine::runFrames(int frames) {
    for (int f = 0; f < frames; f++)
        if (!runFrame()) return false;
    return true;
}

template <class Visit>
void FaithfulMachine::forEachPart(Visit visit) {
    visit(CPU_SECTION, &cpu);
    visit(BUS_SECTION, &bus);
    visit(PPU_SECTION, &ppu);
    visit(StateFormat::APU, &apu);
    visit(StateFormat::CART, cart);
    visit(StateFormat::PAD1, &controller1);
    visit(StateFormat::PAD2, &controller2);
}

void FaithfulMachine::saveState(std::vector<uint8_t>& out) {
    PartStates::save(out, cartHash(), [this](auto visit) { forEachPart(visit); });
}

bool FaithfulMachine::savedOnIt(const uint8_t* data, size_t size) {
    if (size < StateFormat::HEADER_SIZE + sizeof(uint32_t)) return false;
    uint32_t tag = 0;
    for (size_t i = 0; i < sizeof tag; i++)
        tag |= static_cast<uint32_t>(data[StateFormat::HEADER_SIZE + i]) << (8 * i);
    return tag == CPU_SECTION;
}

StateLoad FaithfulMachine::loadState(const uint8_t* data, size_t size) {
    StateReader state(data, size);
    if (state.newer()) return StateLoad::NEWER;
    if (!state.wellFormed()) return StateLoad::INVALID;
    if (state.cartHash() != cartHash()) return StateLoad::OTHER_GAME;
    if (size >= StateFormat::HEADER_SIZE + sizeof(uint32_t) && !savedOnIt(data, size))
        return StateLoad::OTHER_MACHINE;
    const StateLoad loaded = PartStates::load(state, [this](auto visit) { forEachPart(visit); });
    if (loaded != StateLoad::LOADED) return loaded;
    bus.refreshEvents();
    bus.refreshDmcFetch();
    return StateLoad::LOADED;
}

uint64_t FaithfulMachine::frameChecksum() const {
    return pictureHash(picture(), Composite::WIDTH * Composite::HEIGHT);
}
