// The page in a real Chromium: ROMs from the file picker, a drop and ?rom=
// show the frame the native build draws; the pad keys change the picture;
// the A button's chirp reaches the audio output; states put the game back;
// bad files get the red message while the game goes on; the page names
// the version; and nothing is written to the page's console as an error.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { NATIVE_BUILD, SITE, launchChromium, nativeBench, serve, waitFor } from './harness.mjs';

const DEMO = join(NATIVE_BUILD, 'roms/demo.nes');
const RED = 'rgb(255, 0, 0)';
const GREEN = 'rgb(0, 255, 0)';
const YELLOW = 'rgb(255, 255, 0)';

let site;
let browser;
let files;  // a folder for the files the tests hand to the page
before(async () => {
    files = mkdtempSync(join(tmpdir(), 'lumavox-web-'));
    site = await serve(SITE, { '/games/demo.nes': DEMO });
    browser = await launchChromium();
});
after(async () => {
    await browser?.close();
    site?.close();
    rmSync(files, { recursive: true, force: true });
});

// A page of the site with its console errors collected.
async function openPage(query = '') {
    const page = await browser.newPage();
    page.errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error') page.errors.push(message.text());
    });
    page.on('pageerror', (error) => page.errors.push(error.message));
    page.on('response', (response) => {
        if (!response.ok()) page.errors.push(`${response.status()} ${response.url()}`);
    });
    // The sound's output is tapped: the largest sample it has played since the last look.
    await page.evaluateOnNewDocument(() => {
        const connect = AudioNode.prototype.connect;
        AudioNode.prototype.connect = function (target, ...rest) {
            if (target instanceof AudioDestinationNode) {
                const tap = new AnalyserNode(target.context, { fftSize: 2048 });
                connect.call(this, tap);
                const data = new Float32Array(tap.fftSize);
                window.soundPeak = 0;
                setInterval(() => {
                    tap.getFloatTimeDomainData(data);
                    for (const value of data) window.soundPeak = Math.max(window.soundPeak, Math.abs(value));
                }, 10);
            }
            return connect.call(this, target, ...rest);
        };
    });
    await page.goto(site.url + query);
    await waitFor(() => page.evaluate(() => window.lumavox && window.lumavox.frames > 0), 'the first frame');
    return page;
}

const frames = (page) => page.evaluate(() => window.lumavox.frames);
async function waitFrames(page, count) {
    const start = await frames(page);
    await waitFor(async () => (await frames(page)) >= start + count, `${count} frames`);
}
const messages = (page) => page.$$eval('lumavox-player >>> .messages div', (lines) => lines.map((line) => [line.textContent, line.style.color]));
async function waitMessage(page, text, colour) {
    await waitFor(async () => (await messages(page)).some(([t, c]) => t === text && c === colour), `"${text}" in ${colour}`);
}

// Pauses the game (P) and gives the frames run since the ROM was loaded and
// the FNV-1a hash of the canvas's pixels as 0xAARRGGBB words, as the native
// benchmark sums its frame buffer.
async function pauseAndHash(page) {
    await page.keyboard.press('KeyP');
    await waitFor(() => page.evaluate(() => window.lumavox.paused), 'the pause');
    return page.evaluate(() => {
        const canvas = document.querySelector('lumavox-player').shadowRoot.querySelector('canvas');
        const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const prime = 1099511628211n;
        const mask = (1n << 64n) - 1n;
        let hash = 14695981039346656037n;
        for (let i = 0; i < rgba.length; i += 4) {
            const argb = ((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0;
            hash = ((hash ^ BigInt(argb)) * prime) & mask;
        }
        return { frames: window.lumavox.frames, hash: hash.toString(16).padStart(16, '0') };
    });
}

// The picture as the screen shows it is the canvas's, each pixel a sharp 3x3 block.
async function assertShownSharp(page) {
    await page.$eval('lumavox-player >>> .messages', (box) => { box.style.visibility = 'hidden'; });
    const shot = await (await page.$('lumavox-player >>> canvas')).screenshot({ encoding: 'base64' });
    const faults = await page.evaluate(async (png) => {
        const image = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
        const shown = new OffscreenCanvas(image.width, image.height).getContext('2d');
        shown.drawImage(image, 0, 0);
        const big = shown.getImageData(0, 0, image.width, image.height);
        const canvas = document.querySelector('lumavox-player').shadowRoot.querySelector('canvas');
        const small = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        if (big.width !== 768 || big.height !== 720) return [`shown at ${big.width}x${big.height}`];
        const faults = [];
        for (let y = 0; y < 720 && faults.length < 5; y++) {
            for (let x = 0; x < 768; x++) {
                const s = (Math.floor(y / 3) * 256 + Math.floor(x / 3)) * 4;
                const b = (y * 768 + x) * 4;
                for (let c = 0; c < 3; c++) {
                    if (Math.abs(big.data[b + c] - small[s + c]) > 2) faults.push(`pixel ${x},${y}`);
                }
            }
        }
        return faults;
    }, shot);
    await page.$eval('lumavox-player >>> .messages', (box) => { box.style.visibility = ''; });
    assert.deepEqual(faults, [], 'the screen shows the canvas at 3x with sharp pixels');
}

async function assertNativeFrame(page) {
    const shown = await pauseAndHash(page);
    assert.equal(shown.hash, nativeBench(DEMO, shown.frames).checksum, `the frame after ${shown.frames} frames`);
}

// Chooses a file in a file input of the page.
async function choose(page, input, path) {
    await (await page.$(input)).uploadFile(path);
}

function file(name, bytes) {
    const path = join(files, name);
    writeFileSync(path, bytes);
    return path;
}

test('the bundled demo plays when no ROM is given, without a greeting', async () => {
    const page = await openPage();
    await waitFrames(page, 30);
    assert.deepEqual(await messages(page), []);
    await assertNativeFrame(page);
    await assertShownSharp(page);
    assert.deepEqual(page.errors, []);
});

test('the page names the version lumavox --version prints', async () => {
    const page = await openPage();
    const native = execFileSync(join(NATIVE_BUILD, 'lumavox'), ['--version'], { encoding: 'utf8' }).trim();
    assert.equal(await waitFor(() => page.$eval('#version', (line) => line.textContent), 'the version line'), native);
});

// The browser asks for the icon (no 404 in its console) and lays the page
// out at a phone's own width.
test('the page has its icon and a viewport', async () => {
    const page = await openPage();
    const icon = await page.evaluate(async () => {
        const response = await fetch('favicon.ico');
        return { ok: response.ok, bytes: [...new Uint8Array(await response.arrayBuffer()).slice(0, 4)] };
    });
    assert.deepEqual(icon, { ok: true, bytes: [0, 0, 1, 0] }, 'an ICO file');
    assert.equal(await page.$eval('meta[name=viewport]', (meta) => meta.content), 'width=device-width, initial-scale=1');
    await page.setViewport({ width: 390, height: 844 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390), 'no wider than the phone');
    assert.deepEqual(page.errors, []);
});

// A ROM picked while another game plays (even paused) starts at once, on a
// picture with nothing of the game before: its frames are those of the
// native build's from power-on. One shorter than its header says plays, and
// says so in yellow.
test('a ROM picked over a running game starts at once, as from power-on', async () => {
    const page = await openPage();
    await waitFrames(page, 30);
    await page.keyboard.press('KeyP');
    const pad = join(NATIVE_BUILD, 'roms/e2e_pad.nes');
    await choose(page, '#rom-file', file('over.nes', readFileSync(pad)));
    await waitMessage(page, 'ROM loaded: over.nes', GREEN);
    await waitFrames(page, 20);
    const shown = await pauseAndHash(page);
    assert.equal(shown.hash, nativeBench(pad, shown.frames).checksum, `the frame after ${shown.frames} frames`);

    await page.keyboard.press('KeyP');
    const cut = readFileSync(pad).subarray(0, 16 + 16384);
    await choose(page, '#rom-file', file('cut.nes', cut));
    await waitMessage(page, 'ROM loaded: cut.nes', GREEN);
    await waitMessage(page, 'ROM shorter than its header: 8192 bytes missing (filled with zeros)', YELLOW);
    assert.deepEqual(page.errors, []);
});

test('a ROM from the file picker shows the frame the native build draws', async () => {
    const page = await openPage();
    await choose(page, '#rom-file', file('picked.nes', readFileSync(DEMO)));
    await waitMessage(page, 'ROM loaded: picked.nes', GREEN);
    await waitFrames(page, 30);
    await assertNativeFrame(page);
    assert.deepEqual(page.errors, []);
});

test('a ROM dropped on the page shows the frame the native build draws', async () => {
    const page = await openPage();
    const path = file('dropped.nes', readFileSync(DEMO));
    const session = await page.createCDPSession();
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await session.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
    }
    await waitMessage(page, 'ROM loaded: dropped.nes', GREEN);
    await waitFrames(page, 30);
    await assertNativeFrame(page);
    assert.deepEqual(page.errors, []);
});

test('a ROM given by ?rom=URL shows the frame the native build draws', async () => {
    const page = await openPage('?rom=games/demo.nes');
    await waitMessage(page, 'ROM loaded: demo.nes', GREEN);
    await waitFrames(page, 30);
    await assertNativeFrame(page);
    assert.deepEqual(page.errors, []);
});

// The demo moves its player with the arrows, gives it another colour with A
// and another shape with B: held from the start, each key makes a picture
// other than the one without input.
for (const key of ['KeyS', 'KeyA', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']) {
    test(`the pad key ${key} changes the picture`, async () => {
        const page = await openPage();
        await choose(page, '#rom-file', file('keys.nes', readFileSync(DEMO)));
        await waitMessage(page, 'ROM loaded: keys.nes', GREEN);
        await page.keyboard.down(key);
        await waitFrames(page, 40);
        const shown = await pauseAndHash(page);
        await page.keyboard.up(key);
        assert.notEqual(shown.hash, nativeBench(DEMO, shown.frames).checksum);
        assert.deepEqual(page.errors, []);
    });
}

test('the A button\'s chirp reaches the audio output', async () => {
    const page = await openPage();
    await waitFor(() => page.evaluate(() => window.lumavox.soundRunning), 'the sound to run');
    await waitFrames(page, 30);
    await page.evaluate(() => { window.soundPeak = 0; });
    await page.keyboard.down('KeyS');
    await waitFrames(page, 10);
    await page.keyboard.up('KeyS');
    const peak = await waitFor(() => page.evaluate(() => window.soundPeak > 0.01 && window.soundPeak), 'sound at the output');
    assert.ok(peak > 0.01);
    assert.deepEqual(page.errors, []);
});

// Saved at frame k with no key held, the state shows frame k + 1 once it is
// loaded, whatever was played in between: the native frame k + 1.
async function assertStatePutsBack(page, save, load) {
    await choose(page, '#rom-file', file('states.nes', readFileSync(DEMO)));
    await waitMessage(page, 'ROM loaded: states.nes', GREEN);
    await waitFrames(page, 20);
    const saved = await pauseAndHash(page);
    await save();
    await page.keyboard.press('KeyP');
    await page.keyboard.down('ArrowRight');
    await waitFrames(page, 30);
    await page.keyboard.up('ArrowRight');
    // The loaded state's frame runs with the pad of the last frame: no key.
    await waitFrames(page, 5);
    await load();
    const shown = await page.evaluate(() => {
        const canvas = document.querySelector('lumavox-player').shadowRoot.querySelector('canvas');
        return Array.from(canvas.getContext('2d').getImageData(0, 0, 256, 240).data);
    });
    const native = nativeBench(DEMO, saved.frames + 1).checksum;
    let hash = 14695981039346656037n;
    for (let i = 0; i < shown.length; i += 4) {
        const argb = ((shown[i + 3] << 24) | (shown[i] << 16) | (shown[i + 1] << 8) | shown[i + 2]) >>> 0;
        hash = ((hash ^ BigInt(argb)) * 1099511628211n) & ((1n << 64n) - 1n);
    }
    assert.equal(hash.toString(16).padStart(16, '0'), native, 'the frame after the saved one');
}

test('a state saved in a slot (F5) and loaded (F7) puts the game back', async () => {
    const page = await openPage();
    await assertStatePutsBack(page, async () => {
        await page.keyboard.press('Digit3');
        await waitMessage(page, 'Slot 3', YELLOW);
        await page.keyboard.press('F5');
        await waitMessage(page, 'State saved: slot 3', GREEN);
    }, async () => {
        await page.keyboard.press('KeyP');
        await page.keyboard.press('F7');
        await waitMessage(page, 'State loaded: slot 3', GREEN);
    });
    await page.keyboard.press('Digit4');
    await page.keyboard.press('F7');
    await waitMessage(page, 'Slot 4 is empty', YELLOW);
    assert.deepEqual(page.errors, []);
});

test('a state downloaded and loaded from its file puts the game back', async () => {
    const page = await openPage();
    const downloads = mkdtempSync(join(files, 'downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    let stateFile;
    await assertStatePutsBack(page, async () => {
        await page.click('#save-state');
        await waitMessage(page, 'State saved: states.state', GREEN);
        stateFile = await waitFor(() => readdirSync(downloads).includes('states.state') && join(downloads, 'states.state'),
            'the downloaded state');
    }, async () => {
        await page.keyboard.press('KeyP');
        await choose(page, '#state-file', stateFile);
        await waitMessage(page, 'State loaded: states.state', GREEN);
    });
    assert.deepEqual(page.errors, []);
});

test('a bad ROM or a bad state gets the red message and the game goes on', async () => {
    const page = await openPage();
    await waitFrames(page, 10);
    const cases = [
        ['#rom-file', file('bad.nes', 'not a ROM'), 'Invalid ROM format: bad.nes'],
        ['#state-file', file('bad.state', 'not a state'), 'Invalid state file: bad.state'],
    ];
    for (const [input, path, text] of cases) {
        const before = await frames(page);
        await choose(page, input, path);
        await waitMessage(page, text, RED);
        // The frames since the demo was loaded keep counting.
        await waitFor(async () => (await frames(page)) > before + 30, 'the game to go on');
    }
    await assertNativeFrame(page);
    assert.deepEqual(page.errors, []);
});

// The page plays on the faithful machine unless ?machine=line says the
// other; it says which machine runs; its control starts the game again on
// the machine chosen, and the address keeps the choice.
test('the machine from the address and from the control', async () => {
    const cases = [
        { query: '', machine: 'faithful', message: null },
        { query: '?machine=line', machine: 'line', message: null },
        { query: '?machine=dots', machine: 'faithful',
            message: ['Unknown machine: dots (faithful or line); the faithful machine runs', YELLOW] },
    ];
    for (const { query, machine, message } of cases) {
        const page = await openPage(query);
        assert.equal(await page.evaluate(() => window.lumavox.machine), machine, query);
        assert.equal(await page.$eval('#machine', (select) => select.value), machine, query);
        assert.equal(await page.$eval('#machine-running', (text) => text.textContent),
            `Running on the ${machine} machine`, query);
        if (message) await waitMessage(page, ...message);
        await waitFrames(page, 5);
        const shown = await pauseAndHash(page);
        assert.equal(shown.hash, nativeBench(DEMO, shown.frames, machine).checksum, `${query}: frame ${shown.frames}`);
        await page.close();
    }

    const page = await openPage('?machine=line');
    await waitFrames(page, 30);
    for (const [chosen, address] of [['faithful', ''], ['line', '?machine=line']]) {
        await page.select('#machine', chosen);
        await waitMessage(page, `Machine: ${chosen} (the game starts again)`, GREEN);
        assert.equal(await page.evaluate(() => window.lumavox.machine), chosen);
        assert.equal(await page.$eval('#machine-running', (text) => text.textContent),
            `Running on the ${chosen} machine`);
        assert.equal(await page.evaluate(() => location.search), address);
        await waitFrames(page, 5);
        const shown = await pauseAndHash(page);
        assert.equal(shown.hash, nativeBench(DEMO, shown.frames, chosen).checksum,
            `${chosen}: frame ${shown.frames} after it was chosen`);
        await page.keyboard.press('KeyP');
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});
