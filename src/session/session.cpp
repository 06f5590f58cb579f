// The session every front end stands on: loads, frames with the pads, the
// frame's samples, and the messages that report loads and states.
#include "session/session.h"

#include "faithful/faithful_machine.h"
#include "files/files.h"

namespace {
// The four tables of $2000-$2FFF, whichever memory holds them.
constexpr int LOGICAL_NAMETABLES = (PPU::NAMETABLE_END - PPU::NAMETABLE_START + 1) / PPU::NAMETABLE_SIZE;
// The red message that names a cartridge which could not be loaded starts with this.
std::string loadFailurePrefix(int loadStatus) {
    switch (loadStatus) {
        case Cart::LOAD_FILE_NOT_FOUND:
            return "File not found: ";
        case Cart::LOAD_NOT_REGULAR_FILE:
            return std::string(Files::NOT_REGULAR_REASON) + ": ";
        case Cart::LOAD_INVALID_FORMAT:
            return "Invalid ROM format: ";
        case Cart::LOAD_UNSUPPORTED_MAPPER:
            return "Unsupported mapper: ";
        default:
            return "Empty ROM: ";
    }
}
}  // namespace

bool Session::loadFile(const std::string& path) { return take(std::make_unique<Cart>(path)); }

bool Session::loadBytes(const uint8_t* data, size_t size, const std::string& name) {
    return take(std::make_unique<Cart>(data, size, name));
}

bool Session::take(std::unique_ptr<Cart> loaded) {
    lastLoadMessage = loadMessage(*loaded);
    lastLoadNote = loadNote(*loaded);
    if (loaded->loadStatus != Cart::LOAD_SUCCESS) return false;
    takeCart(std::move(loaded));
    // The picture unit's memory and registers belong to the game before:
    // the new one finds them as at power-up, as it would in a console
    // switched off to change the cartridge.
    ppu.powerUp();
    states.forget();
    recorder.reset();
    replay.reset();
    return true;
}

std::string Session::loadMessage(const Cart& cart) {
    if (!cart.blank) return "ROM loaded: " + cart.filename;
    return loadFailurePrefix(cart.loadStatus) + cart.filename;
}

std::string Session::loadNote(const Cart& cart) {
    if (cart.loadStatus == Cart::LOAD_UNSUPPORTED_MAPPER)
        return "Mapper " + std::to_string(cart.mapperID) + ": lumavox runs mapper 0 (NROM) only";
    if (cart.loadStatus == Cart::LOAD_SUCCESS && cart.missingBytes > 0)
        return "ROM shorter than its header: " + std::to_string(cart.missingBytes) +
               " bytes missing (filled with zeros)";
    return "";
}

std::string Session::stateLoadMessage(StateLoad result, const std::string& from) {
    switch (result) {
        case StateLoad::LOADED:
            return "State loaded: " + from;
        case StateLoad::OTHER_GAME:
            return "State is for another game: " + from;
        case StateLoad::NEWER:
            return "State is from a newer lumavox: " + from;
        case StateLoad::FILE_NOT_FOUND:
            return loadFailurePrefix(Cart::LOAD_FILE_NOT_FOUND) + from;
        case StateLoad::NOT_REGULAR_FILE:
            return loadFailurePrefix(Cart::LOAD_NOT_REGULAR_FILE) + from;
        case StateLoad::OTHER_MACHINE:
            return "State is for the other machine (line or faithful): " + from;
        default:
            return "Invalid state file: " + from;
    }
}

std::string Session::slotChosenMessage(int slot) { return "Slot " + std::to_string(slot); }

std::string Session::slotSavedMessage(int slot) { return "State saved: slot " + std::to_string(slot); }

std::string Session::slotEmptyMessage(int slot) { return "Slot " + std::to_string(slot) + " is empty"; }

std::string Session::stateSavedMessage(const std::string& file) { return "State saved: " + file; }

bool Session::answersAt(uint16_t address) const {
    return address < Bus::CART_START || (cart && cart->mapsCpu(address));
}

uint8_t* Session::workRam() {
    FaithfulMachine* const running = faithfulMachine();
    return running ? running->bus.workRam() : bus.workRam();
}

uint32_t Session::frameNumber() const {
    const FaithfulMachine* const running = faithfulMachine();
    return running ? running->ppu.frame() : static_cast<uint32_t>(ppu.getFrame());
}

uint32_t Session::nametableChanges() const {
    const FaithfulMachine* const running = faithfulMachine();
    return running ? running->ppu.frame() : ppu.nametableChangeCount();
}

// On the running model's picture unit.
bool Session::showsText(const std::string& text) const {
    const FaithfulMachine* const running = faithfulMachine();
    for (int firstChar : {0, int{' '}})
        for (int table = 0; table < LOGICAL_NAMETABLES; table++) {
            const std::string shown =
                running ? running->ppu.nametableText(table, firstChar) : ppu.nametableText(table, firstChar);
            if (shown.find(text) != std::string::npos) return true;
        }
    return false;
}

void Session::setController2(ControllerType type) {
    controller2 = Controller(type);
    controller2.setZapper(zapperNow);
    // A Zapper plugged in while recording: the movie has its frames from here on.
    if (recorder && type == ZAPPER) recorder->movie.zapper = true;
}

std::string Session::port2Message(ControllerType type) {
    switch (type) {
        case ZAPPER:
            return "Zapper in port 2";
        case STANDARD:
            return "Pad in port 2";
        default:
            return "Nothing in port 2";
    }
}

bool Session::runFrame(uint8_t pad1, uint8_t pad2, int ahead) {
    if (replay) {
        const Movie::Frame& frame = replay->movie.frames[replay->next++];
        act(frame.button);
        for (const Movie::CheatChange& change : frame.cheats) {
            if (change.kind == Movie::CheatChange::ON) Machine::addCheat(change.code);
            if (change.kind == Movie::CheatChange::OFF) Machine::removeCheat(change.code);
            if (change.kind == Movie::CheatChange::ALL_OFF) Machine::removeCheats();
        }
        FaithfulMachine* const running = faithfulMachine();
        for (const Movie::Write& write : frame.writes) {
            if (running)
                running->bus.write(write.address, write.value);
            else
                bus.write(write.address, write.value);
        }
        if (frame.killed) (running ? running->cpu.jammed : cpu.jammed) = *frame.killed;
        pad1 = frame.pad1;
        pad2 = frame.pad2;
        zapperNow = frame.zapper;
        if (replay->next == replay->movie.frames.size()) {
            replay.reset();
            replayEnded = true;
        }
    }
    controller1.setState(pad1);
    controller2.setState(pad2);
    controller2.setZapper(zapperNow);
    if (recorder) {
        // A frame's Zapper is recorded only while one is plugged in.
        recorder->movie.frames.push_back({pad1, pad2, recorder->pending, std::move(recorder->pendingCheats),
                                          std::move(recorder->pendingWrites), recorder->pendingKilled,
                                          zapperPlugged() ? zapperNow : ZapperInput{}});
        recorder->pending = Movie::NO_BUTTON;
        recorder->pendingCheats.clear();
        recorder->pendingWrites.clear();
        recorder->pendingKilled.reset();
        saveState(recorder->lastFrameStart);
    }
    // The frame's start, its input set, is where rewinding comes back to.
    if (recordHistory) states.record();
    const bool ended = runFrame();
    // Taken before run-ahead, whose state load drops samples not yet taken.
    const std::vector<int16_t>& made = apu.getAudioBuffer();
    samples.insert(samples.end(), made.begin(), made.end());
    if (ended && ahead > 0) states.showAhead(ahead);
    return ended;
}

void Session::takeSamples(std::vector<int16_t>& out) {
    out.swap(samples);
    samples.clear();
}

bool Session::stepBack() {
    if (replay && replay->next == 0) return false;
    if (!states.stepBack()) return false;
    if (replay) replay->next--;
    if (!recorder) return true;
    // The machine is back at the start of the recording's last frame, as
    // it was after the actions made before it: they are kept for the frame
    // that is recorded next, and the ones made since (a state undid them)
    // are dropped. The cheats are no part of a state: they all stay.
    Movie::Frame undone;
    if (recorder->movie.frames.empty()) {
        // Before the recording's first frame: it starts again from here.
        saveState(recorder->movie.start);
    } else {
        undone = std::move(recorder->movie.frames.back());
        recorder->movie.frames.pop_back();
        recorder->lastFrameStart.clear();
    }
    recorder->pending = undone.button;
    recorder->pendingWrites = std::move(undone.writes);
    recorder->pendingKilled = undone.killed;
    undone.cheats.insert(undone.cheats.end(), recorder->pendingCheats.begin(), recorder->pendingCheats.end());
    recorder->pendingCheats = std::move(undone.cheats);
    return true;
}

void Session::press(Movie::Button button) {
    act(button);
    if (recorder && button != Movie::NO_BUTTON) recorder->pending = button;
}

void Session::act(Movie::Button button) {
    switch (button) {
        case Movie::RESET:
            reset();
            break;
        case Movie::POWER:
            powerOn();
            break;
        case Movie::POWER_CYCLE:
            fullReset();
            break;
        case Movie::NO_BUTTON:
            break;
    }
}

bool Session::addCheat(const std::string& code) {
    if (!Machine::addCheat(code)) return false;
    noteCheat(Movie::CheatChange::ON, code);
    return true;
}

bool Session::removeCheat(const std::string& code) {
    if (!Machine::removeCheat(code)) return false;
    noteCheat(Movie::CheatChange::OFF, code);
    return true;
}

void Session::removeCheats() {
    Machine::removeCheats();
    noteCheat(Movie::CheatChange::ALL_OFF, "");
}

void Session::write(uint16_t address, uint8_t value) {
    if (FaithfulMachine* const running = faithfulMachine())
        running->bus.write(address, value);
    else
        bus.write(address, value);
    if (recorder) recorder->pendingWrites.push_back({address, value});
}

void Session::setKilled(bool killed) {
    if (FaithfulMachine* const running = faithfulMachine())
        running->cpu.jammed = killed;
    else
        cpu.jammed = killed;
    if (recorder) recorder->pendingKilled = killed;
}

void Session::noteCheat(Movie::CheatChange::Kind kind, const std::string& code) {
    if (recorder) recorder->pendingCheats.push_back({kind, code});
}

void Session::useMovieFrames() { ppu.setFrameEdge(PPU::FrameEdge::AT_VBLANK); }

void Session::startRecording() {
    useMovieFrames();
    recorder.emplace();
    recorder->movie.game = cart ? cart->imageHash() : 0;
    recorder->movie.machine = model();
    recorder->movie.zapper = zapperPlugged();
    saveState(recorder->movie.start);
    // The cheats on are no part of the state: the first frame turns them on.
    for (const Cheat& cheat : cheats()) noteCheat(Movie::CheatChange::ON, cheat.code);
}

Movie Session::stopRecording() {
    Recorder done = std::move(*recorder);
    recorder.reset();
    if (done.movie.frames.empty()) return std::move(done.movie);
    if (!done.lastFrameStart.empty()) {
        states.redraw(done.lastFrameStart);
    } else if (states.stepBack()) {
        // Rewound since the last frame began: its start is the history's
        // newest; the frame is run again from there, as it was recorded.
        const Movie::Frame& last = done.movie.frames.back();
        zapperNow = last.zapper;
        runFrame(last.pad1, last.pad2, 0);
    }
    return std::move(done.movie);
}

MovieLoad Session::startReplay(const Movie& movie) {
    if (movie.game != (cart ? cart->imageHash() : 0)) return MovieLoad::OTHER_GAME;
    // The movie replays on the machine it was recorded on, whose state it starts from.
    if (!movie.start.empty() && FaithfulMachine::savedOnIt(movie.start.data(), movie.start.size()) !=
                                    (movie.machine == MachineModel::FAITHFUL))
        return MovieLoad::INVALID;
    chooseModel(movie.machine);
    // Port 2 holds what the movie was recorded with: the Zapper, or a pad
    // in place of one.
    if (movie.zapper != zapperPlugged()) setController2(movie.zapper ? ZAPPER : STANDARD);
    if (!movie.start.empty()) {
        const StateLoad loaded = loadState(movie.start);
        if (loaded != StateLoad::LOADED)
            return loaded == StateLoad::OTHER_GAME ? MovieLoad::OTHER_GAME : MovieLoad::INVALID;
    } else {
        fullReset();
    }
    useMovieFrames();
    recorder.reset();
    replay.emplace(Replay{movie, 0});
    if (movie.frames.empty()) {
        replay.reset();
        replayEnded = true;
    }
    return MovieLoad::LOADED;
}

bool Session::takeReplayEnd() {
    const bool ended = replayEnded;
    replayEnded = false;
    return ended;
}
