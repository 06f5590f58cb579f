// The machine as the page's scripts see it: the WebAssembly module's C
// functions (src/web/web_session.cpp) wrapped with JavaScript values in and
// out, and the save slots' states. Used by the player, the benchmark page
// and the tests in Node.

export const WIDTH = 256;
export const HEIGHT = 240;

// The pad byte: bit N held while button N is; the buttons as controller.h
// names them, in its order (a unit test holds the two together).
const PAD_BUTTON_NAMES = ['A', 'B', 'SELECT', 'START', 'UP', 'DOWN', 'LEFT', 'RIGHT'];
export const PAD = Object.fromEntries(PAD_BUTTON_NAMES.map((name, bit) => [name, 1 << bit]));
export const SLOTS = 10;

// A message colour word (0xAARRGGBB) as CSS.
export function cssColour(argb) {
    return '#' + (argb & 0xffffff).toString(16).padStart(6, '0');
}

export class WebMachine {
    // createLumavox is the loader's factory; moduleOptions go to it (Node
    // hands over the .wasm's bytes as wasmBinary).
    static async open(createLumavox, moduleOptions = {}) {
        return new WebMachine(await createLumavox(moduleOptions));
    }

    constructor(module) {
        this.m = module;
        // The slots' states (Uint8Arrays), kept here for as long as the page
        // is open; the player keeps them in the browser's storage as well.
        this.slots = new Array(SLOTS).fill(null);
        this.slot = 0;
    }

    // Calls fn with the bytes and the text copied into the module's memory.
    withBytes(bytes, text, fn) {
        const m = this.m;
        const size = m.lengthBytesUTF8(text) + 1;
        const data = m._malloc(bytes.length + size);
        m.HEAPU8.set(bytes, data);
        m.stringToUTF8(text, data + bytes.length, size);
        try {
            return fn(data, bytes.length, data + bytes.length);
        } finally {
            m._free(data);
        }
    }

    // The version number ("0.1.0"), the native program's.
    version() {
        return this.m.UTF8ToString(this.m._lv_version());
    }

    // The message the last load, save or slot choice left: {text, colour}.
    message() {
        return { text: this.m.UTF8ToString(this.m._lv_message()), colour: this.m._lv_message_colour() >>> 0 };
    }

    // The last load's second line, or {text: ''}: the mapper of a board
    // lumavox does not run, or how much of a ROM shorter than its header
    // says was filled with zeros.
    note() {
        return { text: this.m.UTF8ToString(this.m._lv_note()), colour: this.m._lv_note_colour() >>> 0 };
    }

    // The machine games start on: 'faithful' (the default, the console dot
    // by dot) or 'line' (the fast one). The game that runs starts again on it.
    chooseMachine(name) {
        this.m._lv_choose_machine(name === 'line' ? 0 : 1);
    }

    // The machine that runs: 'faithful' or 'line'.
    machine() {
        return this.m._lv_machine() === 1 ? 'faithful' : 'line';
    }

    // Loads a ROM image; true when it loaded (the game before it goes on when not).
    load(bytes, name) {
        return this.withBytes(bytes, name, (data, size, text) => this.m._lv_load(data, size, text) === 1);
    }

    setSampleRate(rate) {
        this.m._lv_set_sample_rate(rate);
    }

    // Runs one frame with both pads' bytes and the turbo buttons held on
    // each (PAD.A for turbo A, PAD.B for turbo B); false if it never ended.
    runFrame(pad1 = 0, pad2 = 0, turbo1 = 0, turbo2 = 0) {
        return this.m._lv_run_frame(pad1, pad2, turbo1, turbo2) === 1;
    }

    // Turbo's presses a second, 5 to 30 (15 at first).
    setTurboRate(rate) {
        this.m._lv_set_turbo_rate(rate);
    }

    turboRate() {
        return this.m._lv_turbo_rate();
    }

    // The running game's fingerprint (16 hex digits), '' without a game.
    gameHash() {
        return this.m.UTF8ToString(this.m._lv_game_hash());
    }

    // A copy of the cartridge's battery-backed RAM, null without one.
    cartridgeRam() {
        const size = this.m._lv_cartridge_ram_size();
        if (size === 0) return null;
        const ram = this.m._lv_cartridge_ram();
        return this.m.HEAPU8.slice(ram, ram + size);
    }

    // Puts bytes kept before back into the cartridge's RAM (as many as it holds).
    setCartridgeRam(bytes) {
        const size = this.m._lv_cartridge_ram_size();
        if (size === 0) return;
        this.m.HEAPU8.set(bytes.subarray(0, size), this.m._lv_cartridge_ram());
    }

    // Port 2 holds the Zapper (true) or a pad, for this game and the next.
    plugZapper(zapper) {
        this.m._lv_plug_zapper(zapper ? 1 : 0);
    }

    // Aims the Zapper at a pixel of the picture (off it: any point outside
    // 0-255, 0-239) with its trigger pulled or not.
    zapper(x, y, pulled) {
        this.m._lv_zapper(x, y, pulled ? 1 : 0);
    }

    // A CPU read that changes nothing.
    peek(address) {
        return this.m._lv_peek(address);
    }

    // The frame's samples (a view into the module's memory, valid until the next frame).
    samples() {
        const count = this.m._lv_sample_count();
        return new Int16Array(this.m.HEAP16.buffer, this.m._lv_samples(), count);
    }

    // The last frame as the canvas's ImageData.
    picture() {
        const bytes = new Uint8ClampedArray(this.m.HEAPU8.buffer, this.m._lv_picture(), WIDTH * HEIGHT * 4);
        return new ImageData(bytes, WIDTH, HEIGHT);
    }

    // The frame buffer's fingerprint, as lumavox-bench prints it.
    frameHash() {
        return this.m.UTF8ToString(this.m._lv_frame_hash());
    }

    reset() {
        this.m._lv_reset();
    }

    powerOn() {
        this.m._lv_power();
    }

    chooseSlot(slot) {
        this.slot = slot;
        this.m._lv_choose_slot(slot);
    }

    // Saves the chosen slot; gives its number and its state (a copy).
    saveSlot() {
        const state = this.m._lv_save_slot();
        const bytes = this.m.HEAPU8.slice(state, state + this.m._lv_state_size());
        this.slots[this.slot] = bytes;
        return { slot: this.slot, bytes };
    }

    loadSlot() {
        const bytes = this.slots[this.slot] || new Uint8Array(0);
        return this.withBytes(bytes, '', (data, size) => this.m._lv_load_slot(data, size) === 1);
    }

    // The machine's state as a file's bytes (a copy), named file in the message.
    saveState(file) {
        return this.withBytes(new Uint8Array(0), file, (data, size, text) => {
            const state = this.m._lv_save_state(text);
            return this.m.HEAPU8.slice(state, state + this.m._lv_state_size());
        });
    }

    // Loads a state file's bytes; the game goes on as it was when they are no state of it.
    loadState(bytes, file) {
        return this.withBytes(bytes, file, (data, size, text) => this.m._lv_load_state(data, size, text) === 1);
    }
}
