// The <lumavox-player> element: a game of lumavox to embed in any page with
// this script and the element. Its files (lumavox.js, lumavox.wasm,
// machine.js, audio.js, demo.nes) are found beside this script. Each player
// has a machine (a WebAssembly instance) of its own, its picture on a canvas,
// its messages, its sound through the page's one AudioContext, a touch pad,
// fullscreen, the keyboard while it is the player last used, the gamepads,
// and keeps its key bindings, its save slots and its cartridge RAM in the
// browser's storage (localStorage), per game by the game's fingerprint.
// With the zapper attribute, port 2 holds the Zapper, aimed by the mouse or
// a finger on the picture and fired by a click or a tap. Attributes: rom,
// machine, scale, sound, controls, keymap, turbo, zapper (the README tells
// them).
(() => {
    const BASE = new URL('.', document.currentScript.src).href;

    const FRAME_MS = 1000 / 60;
    // More frames behind than this (a hidden tab, a long pause of the page)
    // are not caught up: the clock starts afresh, so no lag builds up.
    const MAX_CATCH_UP = 4;
    const MESSAGE_MS = 5000;
    const YELLOW = 0xffffff00;
    const GREEN = 0xff00ff00;
    const RED = 0xffff0000;
    const MACHINES = ['faithful', 'line'];
    const CONTROLS = ['auto', 'always', 'never'];
    const DEFAULT_SCALE = 3;
    const MAX_SCALE = 8;
    // The cartridge RAM is looked at this often (in frames) and kept when it changed.
    const RAM_CHECK_FRAMES = 60;
    // A click or a tap holds the Zapper's trigger for at least this many
    // frames, so that a game sees the shortest one.
    const MIN_PULL_FRAMES = 3;

    // The buttons a key plays, by their names in the keymap attribute, in
    // the order B rebinds them; each with its default key (KeyboardEvent.code,
    // the key's position, as the desktop takes them). TURBOA and TURBOB are
    // the turbo buttons.
    const BUTTONS = [
        ['a', 'A', 'KeyS'], ['b', 'B', 'KeyA'], ['select', 'SELECT', 'KeyQ'], ['start', 'START', 'KeyW'],
        ['up', 'UP', 'ArrowUp'], ['down', 'DOWN', 'ArrowDown'], ['left', 'LEFT', 'ArrowLeft'],
        ['right', 'RIGHT', 'ArrowRight'], ['turboa', 'TURBO A', 'KeyX'], ['turbob', 'TURBO B', 'KeyZ'],
    ];
    // Keys with an action of the player: B refuses to bind them.
    const ACTION_KEYS = ['KeyP', 'KeyR', 'KeyM', 'KeyB', 'F5', 'F7', 'F11', 'Escape',
        ...Array.from({ length: 10 }, (_, digit) => 'Digit' + digit)];
    // The standard gamepad's buttons: the right face button is the pad's A
    // and the bottom one its B, as on the console's pad; the left and top
    // ones are turbo B and turbo A; the d-pad and the left stick steer.
    const GAMEPAD_BUTTONS = [[1, 'a'], [0, 'b'], [8, 'select'], [9, 'start'],
        [12, 'up'], [13, 'down'], [14, 'left'], [15, 'right'], [3, 'turboa'], [2, 'turbob']];
    // The stick steers beyond a third of its travel, as on the desktop.
    const STICK_THRESHOLD = 1 / 3;

    // ---- What the players share: the machine's files and the sound device ----
    let parts = null;
    function loadParts() {
        if (!parts) {
            const loader = new Promise((loaded, failed) => {
                if (window.createLumavox) return loaded();
                const script = document.createElement('script');
                script.src = BASE + 'lumavox.js';
                script.onload = loaded;
                script.onerror = () => failed(new Error('lumavox.js not found beside lumavox-player.js'));
                document.head.append(script);
            });
            parts = Promise.all([loader, import(BASE + 'machine.js')]).then(([, machine]) => machine);
        }
        return parts;
    }

    let audio = null;
    // The page's AudioContext with the worklet loaded, or null without a device.
    function openAudio() {
        if (!audio) {
            audio = (async () => {
                try {
                    const context = new AudioContext({ latencyHint: 'interactive' });
                    await context.audioWorklet.addModule(BASE + 'audio.js');
                    return context;
                } catch (error) {
                    return null;
                }
            })();
        }
        return audio;
    }

    // ---- The browser's storage, which may be full or refused ----
    const PREFIX = 'lumavox.';
    const storage = {
        get(key) {
            try {
                return window.localStorage.getItem(PREFIX + key);
            } catch (error) {
                return null;
            }
        },
        // False when the storage is full or refused.
        set(key, value) {
            try {
                window.localStorage.setItem(PREFIX + key, value);
                return true;
            } catch (error) {
                return false;
            }
        },
        clear() {
            try {
                const keys = [];
                for (let i = 0; i < window.localStorage.length; i++) keys.push(window.localStorage.key(i));
                for (const key of keys) if (key.startsWith(PREFIX)) window.localStorage.removeItem(key);
                return true;
            } catch (error) {
                return false;
            }
        },
    };
    function toBase64(bytes) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }
    function fromBase64(text) {
        try {
            return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        } catch (error) {
            return null;
        }
    }
    function sameBytes(a, b) {
        if (!a || !b || a.length !== b.length) return false;
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
        return true;
    }

    // ---- The keyboard goes to the player last used (the first on the page at first) ----
    const players = new Set();
    let activePlayer = null;
    function keyTarget() {
        if (activePlayer && players.has(activePlayer)) return activePlayer;
        return document.querySelector('lumavox-player');
    }
    function typing(e) {
        const target = e.composedPath()[0];
        return target instanceof HTMLElement &&
            (target.isContentEditable || target.tagName === 'TEXTAREA' ||
                (target.tagName === 'INPUT' && !['file', 'button', 'checkbox', 'radio'].includes(target.type)));
    }
    window.addEventListener('keydown', (e) => {
        if (!typing(e)) keyTarget()?.keyDown(e);
    });
    window.addEventListener('keyup', (e) => {
        for (const player of players) player.keyUp(e);
    });
    window.addEventListener('blur', () => {
        for (const player of players) player.releaseKeys();
    });
    window.addEventListener('pagehide', () => {
        for (const player of players) player.keepCartridgeRam();
    });
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') for (const player of players) player.keepCartridgeRam();
    });
    // Gamepads: the first is player 1 of the player taking the keys, the
    // second its player 2. The browser shows them only after one has
    // announced itself; until then they are not polled.
    let gamepadsSeen = 0;
    window.addEventListener('gamepadconnected', (e) => {
        gamepadsSeen++;
        keyTarget()?.say('Gamepad connected: ' + e.gamepad.id, YELLOW);
    });
    window.addEventListener('gamepaddisconnected', (e) => {
        gamepadsSeen--;
        keyTarget()?.say('Gamepad disconnected: ' + e.gamepad.id, YELLOW);
    });
    function gamepadButtons(gamepad) {
        const held = new Set();
        if (!gamepad) return held;
        for (const [button, name] of GAMEPAD_BUTTONS) if (gamepad.buttons[button]?.pressed) held.add(name);
        const [x = 0, y = 0] = gamepad.axes;
        if (x < -STICK_THRESHOLD) held.add('left');
        if (x > STICK_THRESHOLD) held.add('right');
        if (y < -STICK_THRESHOLD) held.add('up');
        if (y > STICK_THRESHOLD) held.add('down');
        return held;
    }

    function touchScreen() {
        return navigator.maxTouchPoints > 0 || window.matchMedia('(any-pointer: coarse)').matches;
    }

    // Upright, the pad is under the picture (the cross and the buttons, then
    // SELECT and START); turned, the cross is left of the picture and the
    // buttons right of it, SELECT and START under it.
    const STYLE = `
:host { display: inline-grid; grid-template-areas: "screen screen" "cross buttons" "middle middle" "bar bar";
  grid-template-columns: auto auto; justify-content: space-between; gap: 8px; max-width: 100%; color: #ccc;
  font: 14px sans-serif; -webkit-user-select: none; user-select: none; }
:host([hidden]) { display: none; }
.screen { grid-area: screen; position: relative; justify-self: center; max-width: 100%; min-width: 0; }
canvas { display: block; width: var(--picture-width, 768px); max-width: 100%; height: auto; aspect-ratio: 256 / 240;
  image-rendering: pixelated; background: #000; object-fit: contain; }
.messages { position: absolute; left: 6px; top: 6px; font: bold 18px monospace; pointer-events: none;
  text-shadow: 2px 2px 0 #000; white-space: pre-wrap; }
.bar { grid-area: bar; display: flex; gap: 6px; justify-content: flex-end; }
button { padding: 4px 10px; background: #333; color: #eee; border: 1px solid #555; border-radius: 3px;
  cursor: pointer; font: inherit; }
.pad { display: contents; }
.pad[hidden] > * { display: none; }
.cross, .middle, .buttons { touch-action: none; -webkit-touch-callout: none; }
.cross { grid-area: cross; position: relative; width: 150px; height: 150px; align-self: center; }
.cross div { position: absolute; background: #444; border: 1px solid #666; }
.cross .h { left: 0; right: 0; top: 50px; height: 50px; border-radius: 6px; }
.cross .v { top: 0; bottom: 0; left: 50px; width: 50px; border-radius: 6px; }
.middle { grid-area: middle; display: flex; gap: 12px; justify-content: center; align-items: center; }
.buttons { grid-area: buttons; display: grid; grid-template-columns: 64px 64px; gap: 10px; align-self: center; }
.key { display: flex; align-items: center; justify-content: center; background: #444; border: 1px solid #666;
  color: #eee; font: bold 14px sans-serif; }
.round { width: 64px; height: 64px; border-radius: 50%; background: #822; }
.round.turbo { background: #522; font-size: 11px; }
.small { width: 70px; height: 28px; border-radius: 14px; font-size: 11px; }
.held { filter: brightness(1.8); }
@media (orientation: landscape) {
  :host(.with-pad) { grid-template-areas: "cross screen buttons" ". middle ." "bar bar bar";
    grid-template-columns: auto auto auto; }
  :host(.with-pad) canvas { width: auto; height: min(calc(100vh - 100px), calc(var(--picture-width, 768px) * 240 / 256)); }
}
:host(:fullscreen) { display: grid; width: 100vw; height: 100vh; background: #000; box-sizing: border-box;
  grid-template-rows: 1fr auto auto auto; padding: 8px; }
:host(.with-pad:fullscreen) { grid-template-rows: 1fr auto auto; }
:host(:fullscreen) .screen { width: 100%; height: 100%; min-height: 0; }
:host(:fullscreen) canvas { width: 100%; height: 100%; max-height: none; aspect-ratio: auto; }
`;
    const PAD_HTML = `
<div class="pad" hidden>
  <div class="cross" data-cross><div class="h"></div><div class="v"></div></div>
  <div class="middle"><div class="key small" data-button="select">SELECT</div><div class="key small" data-button="start">START</div></div>
  <div class="buttons">
    <div class="key round turbo" data-button="turbob">TURBO B</div><div class="key round turbo" data-button="turboa">TURBO A</div>
    <div class="key round" data-button="b">B</div><div class="key round" data-button="a">A</div>
  </div>
</div>`;

    class LumavoxPlayer extends HTMLElement {
        static get observedAttributes() {
            return ['rom', 'machine', 'scale', 'sound', 'controls', 'keymap', 'turbo', 'zapper'];
        }

        constructor() {
            super();
            const root = this.attachShadow({ mode: 'open' });
            root.innerHTML = `<style>${STYLE}</style>
<div class="screen"><canvas width="256" height="240"></canvas><div class="messages" aria-live="polite"></div></div>
${PAD_HTML}
<div class="bar"><button type="button" data-action="fullscreen">Fullscreen</button>
<button type="button" data-action="forget">Forget saves</button></div>`;
            this.canvas = root.querySelector('canvas');
            this.context = this.canvas.getContext('2d');
            this.messageBox = root.querySelector('.messages');
            this.pad = root.querySelector('.pad');
            this.messages = [];
            this.machine = null;
            this.started = false;
            this.running = false;
            this.paused = false;
            this.frames = 0;
            this.romName = 'demo.nes';
            this.game = '';
            this.keptRam = null;
            this.slotsByGame = new Map();
            this.heldKeys = new Set();
            this.touches = new Map();
            this.touchButtons = new Set();
            this.rebinding = -1;
            this.touched = false;
            this.sound = { context: null, node: null, on: true };
            this.clock = { audio: false, start: 0, frames: 0 };
            this.tick = this.tick.bind(this);
            root.querySelector('[data-action=fullscreen]').addEventListener('click', () => this.toggleFullscreen());
            root.querySelector('[data-action=forget]').addEventListener('click', () => this.forgetSaves());
            this.addEventListener('pointerdown', (e) => {
                activePlayer = this;
                this.wakeSound();
                if (e.pointerType === 'touch' && !this.touched) {
                    this.touched = true;
                    this.showPad();
                }
            });
            for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
                this.pad.addEventListener(type, (e) => this.touch(e));
            }
            this.pad.addEventListener('contextmenu', (e) => e.preventDefault());
            this.zapper = { plugged: false, x: -1, y: -1, pulled: false, pulledAt: 0, letGo: false };
            for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'pointerleave']) {
                this.canvas.addEventListener(type, (e) => this.aim(e));
            }
        }

        connectedCallback() {
            players.add(this);
            if (!this.started) {
                this.started = true;
                this.start();
            } else if (this.machine && !this.running) {
                this.running = true;
                this.restartClock();
                requestAnimationFrame(this.tick);
            }
        }

        disconnectedCallback() {
            players.delete(this);
            this.running = false;
            this.keepCartridgeRam();
        }

        attributeChangedCallback(name, before, value) {
            if (!this.machine) return;
            if (name === 'rom') this.loadRomUrl(this.romUrl());
            else if (name === 'machine') this.chooseMachine(this.machineChoice());
            else if (name === 'scale') this.applyScale();
            else if (name === 'sound') this.sound.on = value !== 'off';
            else if (name === 'controls') this.showPad();
            else if (name === 'keymap') this.readKeymap();
            else if (name === 'turbo') this.applyTurbo();
            else if (name === 'zapper') {
                this.plugZapper();
                this.sayMachine();
            }
        }

        async start() {
            this.applyScale();
            this.showPad();
            let createMachine;
            try {
                const { WebMachine, PAD, cssColour } = await loadParts();
                this.PAD = PAD;
                this.cssColour = cssColour;
                createMachine = () => WebMachine.open(window.createLumavox, { locateFile: (file) => BASE + file });
                this.machine = await createMachine();
            } catch (error) {
                this.messageBox.textContent = 'lumavox could not start: ' + error.message;
                this.messageBox.style.color = '#f00';
                return;
            }
            this.readKeymap();
            this.applyTurbo();
            this.sound.on = this.getAttribute('sound') !== 'off';
            await this.openSound();
            this.machine.chooseMachine(this.machineChoice());
            const rom = this.romUrl();
            await this.loadRomUrl(rom || BASE + 'demo.nes', !rom);
            this.plugZapper();
            if (this.zapper.plugged) this.sayMachine();
            this.running = this.isConnected;
            this.restartClock();
            requestAnimationFrame(this.tick);
            this.dispatchEvent(new Event('ready'));
        }

        // ---- For the page around the player and scripts that drive it ----
        get version() {
            return this.machine ? this.machine.version() : '';
        }
        get runningMachine() {
            return this.machine ? this.machine.machine() : '';
        }
        get soundRunning() {
            return this.sound.context !== null && this.sound.context.state === 'running';
        }
        // A CPU read that changes nothing (what the game has in memory).
        peek(address) {
            return this.machine.peek(address);
        }

        // ---- Messages ----
        say(text, colour) {
            this.messages.push({ text, colour, until: performance.now() + MESSAGE_MS });
            this.showMessages();
        }
        sayMachine() {
            const { text, colour } = this.machine.message();
            this.say(text, colour);
        }
        showMessages() {
            this.messageBox.replaceChildren(...this.messages.map((message) => {
                const line = document.createElement('div');
                line.textContent = message.text;
                line.style.color = this.cssColour(message.colour);
                return line;
            }));
        }
        expireMessages(now) {
            const before = this.messages.length;
            this.messages = this.messages.filter((message) => message.until > now);
            if (this.messages.length !== before) this.showMessages();
        }

        // ---- Attributes ----
        romUrl() {
            const rom = this.getAttribute('rom');
            return rom ? new URL(rom, document.baseURI).href : null;
        }
        machineChoice() {
            const asked = this.getAttribute('machine');
            if (asked === null || asked === '') return 'faithful';
            if (MACHINES.includes(asked)) return asked;
            this.say('Unknown machine: ' + asked + ' (faithful or line); the faithful machine runs', YELLOW);
            return 'faithful';
        }
        // The picture at a whole number of times its size (3 unless scale says
        // 1 to 8), never wider than the space the page gives it.
        applyScale() {
            const asked = this.getAttribute('scale');
            let scale = DEFAULT_SCALE;
            if (asked !== null) {
                scale = Number(asked);
                if (!Number.isInteger(scale) || scale < 1 || scale > MAX_SCALE) {
                    this.whenReady(() => this.say('Unknown scale: ' + asked + ' (1 to 8); the picture is shown at 3x', YELLOW));
                    scale = DEFAULT_SCALE;
                }
            }
            this.style.setProperty('--picture-width', 256 * scale + 'px');
        }
        controlsChoice() {
            const asked = this.getAttribute('controls');
            if (asked === null || asked === '') return 'auto';
            return CONTROLS.includes(asked) ? asked : 'auto';
        }
        // The touch pad shows always, never, or (auto) on a touch screen or
        // once the player has been touched.
        showPad() {
            const asked = this.getAttribute('controls');
            if (asked && !CONTROLS.includes(asked)) {
                this.whenReady(() => this.say('Unknown controls: ' + asked + ' (auto, always or never); auto', YELLOW));
            }
            const choice = this.controlsChoice();
            const shown = choice === 'always' || (choice === 'auto' && (this.touched || touchScreen()));
            this.pad.hidden = !shown;
            this.classList.toggle('with-pad', shown);
            if (!shown) this.releaseTouches();
        }
        applyTurbo() {
            const asked = this.getAttribute('turbo');
            let rate = 15;
            if (asked !== null) {
                rate = Number(asked);
                if (!Number.isInteger(rate) || rate < 5 || rate > 30) {
                    this.say('Unknown turbo rate: ' + asked + ' (5 to 30 presses a second); 15', YELLOW);
                    rate = 15;
                }
            }
            this.machine.setTurboRate(rate);
        }
        plugZapper() {
            const asked = this.getAttribute('zapper');
            this.zapper.plugged = asked !== null && asked !== 'off';
            this.machine.plugZapper(this.zapper.plugged);
            this.canvas.style.touchAction = this.zapper.plugged ? 'none' : '';
        }
        whenReady(fn) {
            if (this.machine) fn();
            else this.addEventListener('ready', fn, { once: true });
        }

        // ---- Keys: the defaults, the keymap attribute's, then those rebound with B ----
        readKeymap() {
            const keys = Object.fromEntries(BUTTONS.map(([name, , key]) => [name, key]));
            const asked = (this.getAttribute('keymap') || '').trim();
            for (const entry of asked ? asked.split(/[\s,]+/) : []) {
                const [name, key] = entry.split('=');
                if (name.toLowerCase() in keys && key) keys[name.toLowerCase()] = key;
                else this.say('Unknown keymap entry: ' + entry + ' (BUTTON=KEY, as a=KeyS)', YELLOW);
            }
            try {
                const rebound = JSON.parse(storage.get('keys') || '{}');
                for (const [name, key] of Object.entries(rebound)) if (name in keys && typeof key === 'string') keys[name] = key;
            } catch (error) {
                // Bindings that do not read are left alone: the others stand.
            }
            this.keys = keys;
            this.buttonOfKey = new Map(Object.entries(keys).map(([name, key]) => [key, name]));
        }
        startRebinding() {
            this.rebinding = 0;
            this.rebound = {};
            this.say('Rebind mode', YELLOW);
            this.say('Press the key for ' + BUTTONS[0][1] + ' button', YELLOW);
        }
        rebind(e) {
            if (e.code === 'Escape') {
                this.rebinding = -1;
                this.say('Rebind cancelled', YELLOW);
                return;
            }
            if (ACTION_KEYS.includes(e.code)) {
                this.say((e.key.length === 1 ? e.key.toUpperCase() : e.key) + ' cannot be bound: it has an action', RED);
                return;
            }
            const [name, label] = BUTTONS[this.rebinding];
            this.rebound[name] = e.code;
            this.say(label + ' button rebound', GREEN);
            this.rebinding++;
            if (this.rebinding < BUTTONS.length) {
                this.say('Press the key for ' + BUTTONS[this.rebinding][1] + ' button', YELLOW);
                return;
            }
            this.rebinding = -1;
            if (!storage.set('keys', JSON.stringify(this.rebound))) this.sayNotKept('the keys');
            for (const player of players) player.readKeymap();
            this.say('Rebind complete', GREEN);
        }

        keyDown(e) {
            if (!this.machine) return;
            this.wakeSound();
            if (e.ctrlKey || e.altKey || e.metaKey) return;
            if (this.rebinding >= 0) {
                e.preventDefault();
                if (!e.repeat) this.rebind(e);
                return;
            }
            if (this.buttonOfKey.has(e.code)) {
                this.heldKeys.add(e.code);
                e.preventDefault();
            }
            if (!e.repeat && this.shortcut(e)) e.preventDefault();
            else if (e.key === 'F5' || e.key === 'F7' || e.key === 'F11') e.preventDefault();
        }
        keyUp(e) {
            this.heldKeys.delete(e.code);
        }
        releaseKeys() {
            this.heldKeys.clear();
        }
        // Shortcuts by the key's meaning (KeyboardEvent.key), as the desktop's.
        shortcut(e) {
            if (!this.machine) return false;
            const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
            if (key >= '0' && key <= '9') {
                this.machine.chooseSlot(Number(key));
                this.sayMachine();
            } else if (key === 'p') {
                this.togglePause();
            } else if (key === 'r') {
                if (e.shiftKey) this.machine.powerOn();
                this.machine.reset();
            } else if (key === 'm') {
                this.toggleSound();
            } else if (key === 'b') {
                this.startRebinding();
            } else if (key === 'F5') {
                this.saveSlot();
            } else if (key === 'F7') {
                this.machine.loadSlot();
                this.sayMachine();
                this.draw();
            } else if (key === 'F11') {
                this.toggleFullscreen();
            } else {
                return false;
            }
            return true;
        }

        // ---- The touch pad: every finger (or the mouse) on it holds what is under it ----
        touch(e) {
            if (e.type === 'pointerdown') {
                e.preventDefault();
                this.touches.set(e.pointerId, e);
            } else if (e.type === 'pointermove') {
                if (!this.touches.has(e.pointerId)) return;
                this.touches.set(e.pointerId, e);
            } else {
                this.touches.delete(e.pointerId);
            }
            this.readTouches();
        }
        readTouches() {
            const held = new Set();
            for (const finger of this.touches.values()) {
                const under = this.shadowRoot.elementFromPoint(finger.clientX, finger.clientY);
                const button = under?.closest('[data-button]');
                if (button) held.add(button.dataset.button);
                const cross = under?.closest('[data-cross]');
                if (cross) for (const direction of this.crossDirections(cross, finger)) held.add(direction);
            }
            this.touchButtons = held;
            for (const element of this.shadowRoot.querySelectorAll('[data-button]')) {
                element.classList.toggle('held', held.has(element.dataset.button));
            }
        }
        // The cross's directions at a point: beyond a sixth of its size from
        // its centre each way, so that its corners hold two.
        crossDirections(cross, finger) {
            const box = cross.getBoundingClientRect();
            const x = (finger.clientX - box.left) / box.width - 0.5;
            const y = (finger.clientY - box.top) / box.height - 0.5;
            const directions = [];
            if (x < -1 / 6) directions.push('left');
            if (x > 1 / 6) directions.push('right');
            if (y < -1 / 6) directions.push('up');
            if (y > 1 / 6) directions.push('down');
            return directions;
        }
        releaseTouches() {
            this.touches.clear();
            this.touchButtons = new Set();
        }

        // ---- The Zapper: aimed where the mouse or the finger is on the picture ----
        // The pixel of the picture at a point of the page, or -1, -1 off it
        // (outside the canvas or in the bars beside a picture kept at its shape).
        picturePixel(e) {
            const box = this.canvas.getBoundingClientRect();
            const scale = Math.min(box.width / 256, box.height / 240);
            const x = Math.floor((e.clientX - box.left - (box.width - 256 * scale) / 2) / scale);
            const y = Math.floor((e.clientY - box.top - (box.height - 240 * scale) / 2) / scale);
            return x >= 0 && x < 256 && y >= 0 && y < 240 ? [x, y] : [-1, -1];
        }
        aim(e) {
            const zapper = this.zapper;
            if (!zapper.plugged) return;
            const [x, y] = this.picturePixel(e);
            if (e.type === 'pointerdown') {
                // A click or a tap beside the picture does nothing.
                if (x < 0) return;
                e.preventDefault();
                Object.assign(zapper, { x, y, pulled: true, pulledAt: this.frames, letGo: false });
            } else if (e.type === 'pointermove') {
                if (e.pointerType === 'touch' && !zapper.pulled) return;
                zapper.x = x;
                zapper.y = y;
            } else if (e.type === 'pointerleave') {
                // A finger lifted leaves the aim where it was; the mouse leaving aims off the picture.
                if (e.pointerType !== 'touch') Object.assign(zapper, { x: -1, y: -1 });
                if (zapper.pulled) zapper.letGo = true;
            } else if (zapper.pulled) {
                zapper.letGo = true;
            }
        }
        // The Zapper's aim and trigger for the frame to run.
        zapperForFrame() {
            const zapper = this.zapper;
            if (zapper.letGo && this.frames >= zapper.pulledAt + MIN_PULL_FRAMES) {
                zapper.pulled = false;
                zapper.letGo = false;
            }
            this.machine.zapper(zapper.x, zapper.y, zapper.pulled);
        }

        // ---- Pads ----
        pads() {
            const one = new Set(this.touchButtons);
            for (const code of this.heldKeys) one.add(this.buttonOfKey.get(code));
            let two = new Set();
            if (gamepadsSeen > 0 && keyTarget() === this) {
                const gamepads = [...navigator.getGamepads()].filter((g) => g);
                for (const name of gamepadButtons(gamepads[0])) one.add(name);
                two = gamepadButtons(gamepads[1]);
            }
            return [this.padBytes(one), this.padBytes(two)];
        }
        // { pad, turbo }: the pad's byte and the turbo buttons held (A's bit for turbo A, B's for turbo B).
        padBytes(held) {
            let pad = 0;
            let turbo = 0;
            for (const name of held) {
                if (name === 'turboa') turbo |= this.PAD.A;
                else if (name === 'turbob') turbo |= this.PAD.B;
                else if (name) pad |= this.PAD[name.toUpperCase()];
            }
            return { pad, turbo };
        }

        // ---- Sound ----
        async openSound() {
            const context = await openAudio();
            if (!context) {
                this.say('Sound off: no audio device', YELLOW);
                return;
            }
            this.sound.context = context;
            this.sound.node = new AudioWorkletNode(context, 'lumavox-output', { outputChannelCount: [1] });
            this.sound.node.connect(context.destination);
            this.machine.setSampleRate(context.sampleRate);
        }
        // Browsers let sound start only after the user has done something on the page.
        wakeSound() {
            if (this.sound.context && this.sound.context.state === 'suspended') this.sound.context.resume();
        }
        toggleSound() {
            this.sound.on = !this.sound.on;
            if (this.sound.node) this.sound.node.port.postMessage(null);
            this.say(this.sound.on ? 'Sound on' : 'Sound off', YELLOW);
        }

        // ---- Running ----
        // Frames are due by the clock: the audio clock while sound runs, the
        // page's clock before. A change of clock, a pause or falling behind
        // starts it afresh.
        now() {
            return this.clock.audio ? this.sound.context.currentTime * 1000 : performance.now();
        }
        restartClock() {
            this.clock.audio = this.soundRunning;
            this.clock.start = this.now();
            this.clock.frames = 0;
        }
        runFrame() {
            const [one, two] = this.pads();
            if (this.zapper.plugged) this.zapperForFrame();
            this.machine.runFrame(one.pad, two.pad, one.turbo, two.turbo);
            this.frames++;
            if (this.frames % RAM_CHECK_FRAMES === 0) this.keepCartridgeRam();
            if (this.sound.node && this.sound.on && this.clock.audio) {
                this.sound.node.port.postMessage(this.machine.samples().slice());
            }
        }
        draw() {
            this.context.putImageData(this.machine.picture(), 0, 0);
        }
        tick() {
            if (!this.running) return;
            requestAnimationFrame(this.tick);
            this.expireMessages(performance.now());
            if (this.paused) return;
            if (this.clock.audio !== this.soundRunning) this.restartClock();
            const due = Math.floor((this.now() - this.clock.start) / FRAME_MS) - this.clock.frames;
            if (due <= 0) return;
            if (due > MAX_CATCH_UP) {
                this.restartClock();
                if (this.sound.node) this.sound.node.port.postMessage(null);
            }
            const count = Math.min(due, MAX_CATCH_UP);
            for (let i = 0; i < count; i++) this.runFrame();
            this.clock.frames += count;
            this.draw();
        }
        togglePause() {
            this.paused = !this.paused;
            if (this.paused) this.say('Emulation paused.', YELLOW);
            else {
                this.restartClock();
                this.say('Emulation resumed.', GREEN);
            }
        }
        playAfresh() {
            this.frames = 0;
            if (this.paused) {
                this.paused = false;
                this.restartClock();
            }
        }

        // ---- The machine ----
        chooseMachine(name) {
            this.machine.chooseMachine(name);
            this.playAfresh();
            this.say('Machine: ' + this.machine.machine() + ' (the game starts again)', GREEN);
            this.dispatchEvent(new Event('machinechange'));
            this.draw();
        }
        reset() {
            this.machine.reset();
        }
        powerOn() {
            this.machine.powerOn();
            this.machine.reset();
        }

        // ---- ROMs and states ----
        // The new game starts at once (the machine powers on and resets), with
        // the slots and the cartridge RAM kept for it; the bundled demo, played
        // when no ROM is given, starts without a word.
        loadRom(bytes, name, quiet = false) {
            this.keepCartridgeRam();
            const loaded = this.machine.load(bytes, name);
            if (loaded) {
                this.romName = name;
                this.playAfresh();
                this.takeKept();
            }
            if (!loaded || !quiet) this.sayMachine();
            const note = this.machine.note();
            if (note.text) this.say(note.text, note.colour);
            this.dispatchEvent(new Event('machinechange'));
            this.draw();
            return loaded;
        }
        async loadRomFile(file) {
            if (file) this.loadRom(new Uint8Array(await file.arrayBuffer()), file.name);
        }
        async loadRomUrl(url, quiet = false) {
            const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop()) || 'rom.nes';
            let bytes;
            try {
                const response = await fetch(url);
                if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
                bytes = new Uint8Array(await response.arrayBuffer());
            } catch (error) {
                this.say('File not found: ' + name, RED);
                return false;
            }
            return this.loadRom(bytes, name, quiet);
        }
        // The machine's state as a file: { name, bytes }.
        saveState() {
            const name = this.romName.replace(/\.nes$/i, '') + '.state';
            const bytes = this.machine.saveState(name);
            this.sayMachine();
            return { name, bytes };
        }
        loadState(bytes, name) {
            const loaded = this.machine.loadState(bytes, name);
            this.sayMachine();
            this.draw();
            return loaded;
        }
        async loadStateFile(file) {
            if (file) this.loadState(new Uint8Array(await file.arrayBuffer()), file.name);
        }

        // ---- What the browser keeps, per game by its fingerprint ----
        saveSlot() {
            const { slot, bytes } = this.machine.saveSlot();
            this.sayMachine();
            if (this.game && !storage.set(`game.${this.game}.slot.${slot}`, toBase64(bytes))) {
                this.sayNotKept('slot ' + slot);
            }
        }
        // The slots of the game loaded: those of this page if it played
        // before, else those the browser kept.
        takeKept() {
            this.game = this.machine.gameHash();
            let slots = this.slotsByGame.get(this.game);
            if (!slots) {
                slots = this.machine.slots.map((_, slot) => {
                    const text = storage.get(`game.${this.game}.slot.${slot}`);
                    return text ? fromBase64(text) : null;
                });
                this.slotsByGame.set(this.game, slots);
            }
            this.machine.slots = slots;
            const ram = storage.get(`game.${this.game}.ram`);
            const bytes = ram ? fromBase64(ram) : null;
            if (bytes) this.machine.setCartridgeRam(bytes);
            this.keptRam = this.machine.cartridgeRam();
        }
        // The cartridge RAM, when the game has some and it changed since it was last kept.
        keepCartridgeRam() {
            if (!this.machine || !this.game) return;
            const ram = this.machine.cartridgeRam();
            if (!ram || sameBytes(ram, this.keptRam)) return;
            this.keptRam = ram;
            if (!storage.set(`game.${this.game}.ram`, toBase64(ram))) this.sayNotKept('the cartridge RAM');
        }
        sayNotKept(what) {
            this.say(`Not kept: the browser's storage is full or refused (${what} lasts while the page is open)`, RED);
        }
        // Forgets every game's slots and cartridge RAM and the keys rebound,
        // in this browser for this site; the slots of the game that runs go too.
        forgetSaves() {
            if (!this.machine) return;
            if (!storage.clear()) {
                this.say('The browser\'s storage is refused: nothing to forget', YELLOW);
                return;
            }
            this.slotsByGame.clear();
            this.machine.slots.fill(null);
            this.slotsByGame.set(this.game, this.machine.slots);
            this.keptRam = this.machine.cartridgeRam();
            for (const player of players) player.readKeymap();
            this.say('Saves forgotten: slots, cartridge RAM and keys', GREEN);
        }

        // ---- Fullscreen: the player fills the screen, the picture at its shape ----
        toggleFullscreen() {
            if (document.fullscreenElement === this) {
                document.exitFullscreen();
                return;
            }
            const asked = this.requestFullscreen?.();
            if (!asked) {
                this.say('Fullscreen is not allowed here', YELLOW);
                return;
            }
            asked.catch(() => this.say('Fullscreen is not allowed here', YELLOW));
        }
    }

    customElements.define('lumavox-player', LumavoxPlayer);
})();
