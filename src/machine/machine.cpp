// The console: its parts joined, and the loop that runs it a frame at a time.
#include "machine/machine.h"

#include "faithful/faithful_machine.h"
#include "machine/fnv.h"
#include "states/state_format.h"

// The parts are joined by the addresses of this object's own members, so a Machine must stay where
// it was built. No cartridge is connected yet: insertCart does that.
Machine::Machine() {
    cpu.connectBus(&bus);
    bus.connectCPU(&cpu);
    bus.connectAPU(&apu);
    apu.connectBus(&bus);
    bus.connectPPU(&ppu);
    ppu.connectComposite(&comp);
    comp.connectPPU(&ppu);
    bus.connectController1(&controller1);
    bus.connectController2(&controller2);
    bus.connectPicture(comp.getBuffer());
}

Machine::~Machine() = default;

void Machine::chooseModel(MachineModel chosen) {
    // Choosing the model already in use returns here, so the running game is not restarted.
    if (chosen == model()) return;
    if (chosen == MachineModel::FAITHFUL) {
        // A new faithful machine is given the cartridge, the idle setting and the cheats before
        // its reset, which starts the program with all three in place.
        faithful = std::make_unique<FaithfulMachine>(apu, controller1, controller2);
        faithful->insertCart(cart);
        faithful->skipIdleLoops(idleSkipOn);
        cheatsChanged();
        faithful->fullReset();
    } else {
        // This destroys the faithful machine and empties the pointer; it is not a console reset.
        // It must come before fullReset, which picks the model by that pointer. The APU was shared
        // with the faithful machine, so it is joined to this bus again.
        faithful.reset();
        apu.connectBus(&bus);
        fullReset();
    }
}

void Machine::skipIdleLoops(bool on) {
    // Kept so that chooseModel can pass it to a faithful machine made later.
    idleSkipOn = on;
    bus.skipIdleLoops(on);
    if (faithful) faithful->skipIdleLoops(on);
}

uint64_t Machine::idleInstructionsSkipped() const {
    return faithful ? faithful->bus.idleInstructionsSkipped() : bus.idleInstructionsSkipped();
}

uint8_t Machine::peek(uint16_t addr) const { return faithful ? faithful->bus.peek(addr) : bus.peek(addr); }

const uint32_t* Machine::picture() const { return faithful ? faithful->picture() : comp.getBuffer(); }

Machine::Machine(const std::string& romPath) : Machine() {
    takeCart(std::make_unique<Cart>(romPath));
    controller1 = Controller(STANDARD);
    fullReset();
}

void Machine::takeCart(std::unique_ptr<Cart> loaded) {
    // The parts are moved to the new cartridge first, because the assignment below destroys the
    // one owned until now.
    insertCart(loaded.get());
    ownCart = std::move(loaded);
}

void Machine::insertCart(Cart* newCart) {
    // Cartridges are told apart by address: inserting the same one again keeps its cheats.
    if (newCart != cart) cheatList.clear();
    cart = newCart;
    if (faithful) faithful->insertCart(newCart);
    bus.connectCart(newCart);
    comp.connectCart(newCart);
    ppu.connectCart(newCart);
    cheatsChanged();
}

bool Machine::addCheat(const std::string& code) {
    // A code already on also counts as added: the list stays as it is and the answer is true.
    if (!cheatList.add(code)) return false;
    cheatsChanged();
    return true;
}

bool Machine::removeCheat(const std::string& code) {
    if (!cheatList.remove(code)) return false;
    cheatsChanged();
    return true;
}

void Machine::removeCheats() {
    cheatList.clear();
    cheatsChanged();
}

// With none on, the bus reads the cartridge's own view again.
void Machine::cheatsChanged() {
    Cheats* const active = cheatList.empty() ? nullptr : &cheatList;
    bus.connectCheats(active);
    if (faithful) faithful->bus.connectCheats(active);
}

void Machine::reset() {
    if (faithful) {
        faithful->reset();
    } else {
        cpu.reset();
        apu.reset();
    }
    debugger.restarted();
}

void Machine::powerOn() {
    if (faithful) {
        faithful->powerOn();
    } else {
        cpu.powerOn();
        apu.powerOn();
    }
    debugger.restarted();
}

// The faithful machine's power-on runs the CPU's reset sequence itself.
void Machine::fullReset() {
    powerOn();
    if (!faithful) reset();
}

bool Machine::runFrame(long maxInstructions) {
    bool ended;
    if (faithful && debugger.armed()) {
        const long ran = debugger.run(faithful->cpu, faithful->bus, maxInstructions, ended);
        // The debugger drives the CPU directly, so its count is added to the faithful machine's
        // total here as well as to this one.
        faithful->instructions += ran;
        instructions += ran;
        return ended;
    }
    if (faithful) return runFrameUnwatched(maxInstructions);
    if (debugger.armed())
        instructions += debugger.run(cpu, bus, maxInstructions, ended);
    else
        instructions += cpu.clockUntilFrame(maxInstructions, ended);
    return ended;
}

bool Machine::runFrameUnwatched(long maxInstructions) {
    if (faithful) {
        const long long before = faithful->instructions;
        const bool ended = faithful->runFrame(maxInstructions);
        // The faithful machine keeps a running total, so only the difference is added: from 1000
        // to 1250 adds 250.
        instructions += faithful->instructions - before;
        return ended;
    }
    bool ended;
    instructions += cpu.clockUntilFrame(maxInstructions, ended);
    return ended;
}

bool Machine::runFrames(int frames) {
    // Stops at the first frame that did not end; a count of zero runs nothing and returns true.
    for (int f = 0; f < frames; f++)
        if (!runFrame()) return false;
    return true;
}

// Saving and loading both walk this one list, so they agree on the parts and their order.
template <class Visit>
void Machine::forEachPart(Visit visit) {
    visit(StateFormat::CPU, &cpu);
    visit(StateFormat::RAM, &bus);
    visit(StateFormat::PPU, &ppu);
    visit(StateFormat::APU, &apu);
    visit(StateFormat::CART, cart);
    visit(StateFormat::PAD1, &controller1);
    visit(StateFormat::PAD2, &controller2);
}

void Machine::saveState(std::vector<uint8_t>& out) {
    if (faithful) {
        faithful->saveState(out);
        return;
    }
    PartStates::save(out, cartHash(), [this](auto visit) { forEachPart(visit); });
}

StateLoad Machine::loadState(const uint8_t* data, size_t size) {
    if (faithful) return faithful->loadState(data, size);
    StateReader state(data, size);
    // Every refusal comes before PartStates::load, so a state turned down by these checks leaves
    // the machine untouched.
    if (state.newer()) return StateLoad::NEWER;
    if (!state.wellFormed()) return StateLoad::INVALID;
    if (state.cartHash() != cartHash()) return StateLoad::OTHER_GAME;
    if (FaithfulMachine::savedOnIt(data, size)) return StateLoad::OTHER_MACHINE;
    return PartStates::load(state, [this](auto visit) { forEachPart(visit); });
}

uint64_t Machine::frameChecksum() { return pictureHash(picture(), Composite::WIDTH * Composite::HEIGHT); }
