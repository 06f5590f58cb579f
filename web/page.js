// The page: loads the machine and a ROM (?rom=URL, else the bundled demo)
// on the faithful machine (?machine=line, or the control, for the other),
// runs 60 frames a second by the audio clock (or the page's clock until
// sound may play), draws each frame on the canvas, plays the samples
// through the worklet in audio.js, reads the keyboard and the gamepads, and
// shows the emulator's messages over the picture.
import { WebMachine, PAD, cssColour } from './machine.js';

const FRAME_MS = 1000 / 60;
// More frames behind than this (a hidden tab, a long pause of the page)
// are not caught up: the clock starts afresh, so no lag builds up.
const MAX_CATCH_UP = 4;
const MESSAGE_MS = 5000;
const YELLOW = 0xffffff00;
const GREEN = 0xff00ff00;
const RED = 0xffff0000;

// The pad keys by physical position (KeyboardEvent.code), as the desktop takes them.
const PAD_KEYS = {
    KeyS: PAD.A, KeyA: PAD.B, KeyQ: PAD.SELECT, KeyW: PAD.START,
    ArrowUp: PAD.UP, ArrowDown: PAD.DOWN, ArrowLeft: PAD.LEFT, ArrowRight: PAD.RIGHT,
};
// The standard gamepad's buttons: the right face button is the pad's A and
// the bottom one its B, as on the console's pad; the d-pad and the left stick steer.
const GAMEPAD_BUTTONS = [[1, PAD.A], [0, PAD.B], [8, PAD.SELECT], [9, PAD.START],
    [12, PAD.UP], [13, PAD.DOWN], [14, PAD.LEFT], [15, PAD.RIGHT]];
// The stick steers beyond a third of its travel, as on the desktop.
const STICK_THRESHOLD = 1 / 3;

const canvas = document.getElementById('picture');
const context = canvas.getContext('2d');
const messageBox = document.getElementById('messages');

const messages = [];
function say(text, colour) {
    messages.push({ text, colour, until: performance.now() + MESSAGE_MS });
    showMessages();
}
function showMessages() {
    messageBox.replaceChildren(...messages.map((message) => {
        const line = document.createElement('div');
        line.textContent = message.text;
        line.style.color = cssColour(message.colour);
        return line;
    }));
}
function expireMessages(now) {
    const before = messages.length;
    for (let i = messages.length - 1; i >= 0; i--) if (messages[i].until <= now) messages.splice(i, 1);
    if (messages.length !== before) showMessages();
}

const machine = await WebMachine.open(createLumavox);
document.getElementById('version').textContent = 'lumavox ' + machine.version();
function sayMachine() {
    const { text, colour } = machine.message();
    say(text, colour);
}

// ---- Sound ----
const sound = { context: null, node: null, on: true };
async function openSound() {
    try {
        sound.context = new AudioContext({ latencyHint: 'interactive' });
        await sound.context.audioWorklet.addModule('audio.js');
        sound.node = new AudioWorkletNode(sound.context, 'lumavox-output', { outputChannelCount: [1] });
        sound.node.connect(sound.context.destination);
        machine.setSampleRate(sound.context.sampleRate);
    } catch (error) {
        sound.context = null;
        say('Sound off: no audio device', YELLOW);
    }
}
// Browsers let sound start only after the user has done something on the page.
function wakeSound() {
    if (sound.context && sound.context.state === 'suspended') sound.context.resume();
}
function soundRunning() {
    return sound.context !== null && sound.context.state === 'running';
}
function toggleSound() {
    sound.on = !sound.on;
    if (sound.node) sound.node.port.postMessage(null);
    say(sound.on ? 'Sound on' : 'Sound off', YELLOW);
}

// ---- Pads ----
const heldKeys = new Set();
function keyboardPad() {
    let pad = 0;
    for (const code of heldKeys) pad |= PAD_KEYS[code] || 0;
    return pad;
}
function gamepadPad(gamepad) {
    if (!gamepad) return 0;
    let pad = 0;
    for (const [button, bit] of GAMEPAD_BUTTONS) if (gamepad.buttons[button]?.pressed) pad |= bit;
    const [x = 0, y = 0] = gamepad.axes;
    if (x < -STICK_THRESHOLD) pad |= PAD.LEFT;
    if (x > STICK_THRESHOLD) pad |= PAD.RIGHT;
    if (y < -STICK_THRESHOLD) pad |= PAD.UP;
    if (y > STICK_THRESHOLD) pad |= PAD.DOWN;
    return pad;
}
// The keyboard and the first gamepad are player 1, the second gamepad
// player 2. The browser shows gamepads only after one has announced itself;
// until then they are not polled.
let gamepadsSeen = 0;
function pads() {
    const gamepads = gamepadsSeen > 0 ? [...navigator.getGamepads()].filter((g) => g) : [];
    return [keyboardPad() | gamepadPad(gamepads[0]), gamepadPad(gamepads[1])];
}
window.addEventListener('gamepadconnected', (e) => {
    gamepadsSeen++;
    say('Gamepad connected: ' + e.gamepad.id, YELLOW);
});
window.addEventListener('gamepaddisconnected', (e) => {
    gamepadsSeen--;
    say('Gamepad disconnected: ' + e.gamepad.id, YELLOW);
});

// ---- Running ----
let paused = false;
let framesRun = 0;
// Frames are due by the clock: the audio clock while sound runs, the page's
// clock before. A change of clock, a pause or falling behind starts it afresh.
const clock = { audio: false, start: 0, frames: 0 };
function now() {
    return clock.audio ? sound.context.currentTime * 1000 : performance.now();
}
function restartClock() {
    clock.audio = soundRunning();
    clock.start = now();
    clock.frames = 0;
}

function runFrame() {
    const [pad1, pad2] = pads();
    machine.runFrame(pad1, pad2);
    framesRun++;
    if (sound.node && sound.on && clock.audio) sound.node.port.postMessage(machine.samples().slice());
}
function draw() {
    context.putImageData(machine.picture(), 0, 0);
}

function tick() {
    requestAnimationFrame(tick);
    expireMessages(performance.now());
    if (paused) return;
    if (clock.audio !== soundRunning()) restartClock();
    const due = Math.floor((now() - clock.start) / FRAME_MS) - clock.frames;
    if (due <= 0) return;
    if (due > MAX_CATCH_UP) {
        restartClock();
        if (sound.node) sound.node.port.postMessage(null);
    }
    const count = Math.min(due, MAX_CATCH_UP);
    for (let i = 0; i < count; i++) runFrame();
    clock.frames += count;
    draw();
}

function togglePause() {
    paused = !paused;
    if (paused) say('Emulation paused.', YELLOW);
    else {
        restartClock();
        say('Emulation resumed.', GREEN);
    }
}

// ---- The machine ----
// The faithful machine unless the address says ?machine=line; the control
// on the page starts the game again on the machine chosen, and the address
// keeps the choice for the next visit.
const MACHINES = ['faithful', 'line'];
const machineChoice = document.getElementById('machine');
const machineRunning = document.getElementById('machine-running');
function showMachine() {
    machineChoice.value = machine.machine();
    machineRunning.textContent = 'Running on the ' + machine.machine() + ' machine';
}
function keepMachineInAddress(name) {
    const url = new URL(location.href);
    if (name === 'line') url.searchParams.set('machine', name);
    else url.searchParams.delete('machine');
    history.replaceState(null, '', url);
}
function chooseMachine(name) {
    machine.chooseMachine(name);
    keepMachineInAddress(name);
    framesRun = 0;
    if (paused) {
        paused = false;
        restartClock();
    }
    showMachine();
    say('Machine: ' + machine.machine() + ' (the game starts again)', GREEN);
    draw();
}
machineChoice.addEventListener('change', () => {
    chooseMachine(machineChoice.value);
    // The pad's keys go to the game, not to the control.
    machineChoice.blur();
});

// ---- ROMs and states ----
let romName = 'demo.nes';
// The new game starts at once (the machine powers on and resets); the
// bundled demo, played when no ROM is given, starts without a word.
function loadRom(bytes, name, quiet = false) {
    const loaded = machine.load(bytes, name);
    if (loaded) {
        romName = name;
        framesRun = 0;
        if (paused) {
            paused = false;
            restartClock();
        }
    }
    if (!loaded || !quiet) sayMachine();
    const note = machine.note();
    if (note.text) say(note.text, note.colour);
    showMachine();
    draw();
}
async function loadRomFile(file) {
    if (file) loadRom(new Uint8Array(await file.arrayBuffer()), file.name);
}
async function loadRomUrl(url, quiet = false) {
    const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop()) || 'rom.nes';
    try {
        const response = await fetch(url);
        if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
        loadRom(new Uint8Array(await response.arrayBuffer()), name, quiet);
    } catch (error) {
        say('File not found: ' + name, RED);
    }
}

function downloadState() {
    const file = romName.replace(/\.nes$/i, '') + '.state';
    const bytes = machine.saveState(file);
    sayMachine();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = file;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
}
async function loadStateFile(file) {
    if (!file) return;
    machine.loadState(new Uint8Array(await file.arrayBuffer()), file.name);
    sayMachine();
    draw();
}

document.getElementById('rom-file').addEventListener('change', (e) => {
    loadRomFile(e.target.files[0]);
    e.target.value = '';
});
document.getElementById('state-file').addEventListener('change', (e) => {
    loadStateFile(e.target.files[0]);
    e.target.value = '';
});
document.getElementById('save-state').addEventListener('click', downloadState);

// A file dropped anywhere on the page is a ROM.
document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    loadRomFile(e.dataTransfer.files[0]);
});

// ---- Keys ----
// Shortcuts by the key's meaning (KeyboardEvent.key), as the desktop's.
function shortcut(e) {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (key >= '0' && key <= '9') {
        machine.chooseSlot(Number(key));
        sayMachine();
    } else if (key === 'p') {
        togglePause();
    } else if (key === 'r') {
        if (e.shiftKey) machine.powerOn();
        machine.reset();
    } else if (key === 'm') {
        toggleSound();
    } else if (key === 'F5') {
        machine.saveSlot();
        sayMachine();
    } else if (key === 'F7') {
        machine.loadSlot();
        sayMachine();
        draw();
    } else {
        return false;
    }
    return true;
}
window.addEventListener('keydown', (e) => {
    wakeSound();
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.code in PAD_KEYS) {
        heldKeys.add(e.code);
        e.preventDefault();
    }
    if (!e.repeat && shortcut(e)) e.preventDefault();
    else if (e.key === 'F5' || e.key === 'F7') e.preventDefault();
});
window.addEventListener('keyup', (e) => heldKeys.delete(e.code));
window.addEventListener('blur', () => heldKeys.clear());
window.addEventListener('pointerdown', wakeSound);

// ---- Start ----
await openSound();
const params = new URLSearchParams(location.search);
const askedMachine = params.get('machine');
if (askedMachine !== null && !MACHINES.includes(askedMachine))
    say('Unknown machine: ' + askedMachine + ' (faithful or line); the faithful machine runs', YELLOW);
machine.chooseMachine(askedMachine === 'line' ? 'line' : 'faithful');
const romUrl = params.get('rom');
if (romUrl) await loadRomUrl(romUrl);
else await loadRomUrl('demo.nes', true);
restartClock();
requestAnimationFrame(tick);

// For scripts that drive the page (its tests), read only: the frames run
// since the ROM was loaded (or the machine was chosen), the machine that
// runs, whether the machine is paused and whether the sound plays.
window.lumavox = {
    get frames() { return framesRun; },
    get machine() { return machine.machine(); },
    get paused() { return paused; },
    get soundRunning() { return soundRunning(); },
};
