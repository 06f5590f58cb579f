// The <lumavox-player> element in a real Chromium: embedded in a page of its
// own, several on one page each playing its game; the touch pad under
// several fingers on a touch screen, in both of a phone's orientations, and
// hidden on a computer; turbo buttons from keys and touch; fullscreen with
// the picture at its shape; the slots, the cartridge RAM and the keys kept in
// the browser's storage across pages and browsers, forgotten by its
// control, and a page that plays on when the storage is refused; bad ROM
// addresses; and the zip for a game site, with index.html at its top.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { NATIVE_BUILD, SITE, launchChromium, nativeBench, serve, waitFor } from './harness.mjs';

const ROMS = join(NATIVE_BUILD, 'roms');
const RED = 'rgb(255, 0, 0)';
const GREEN = 'rgb(0, 255, 0)';
const YELLOW = 'rgb(255, 255, 0)';
// What tests/roms/e2e_pad.s keeps of the pad it read: bit 7 A, 6 B, 5
// SELECT, 4 START, 3 up, 2 down, 1 left, 0 right.
const PAD_READ = 0x01;
const READ = { A: 0x80, B: 0x40, RIGHT: 0x01, NONE: 0 };

// A page of one's own that embeds players, as a homebrew author writes it.
function embedPage(...players) {
    return Buffer.from(`<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"></head><body style="margin:0">
<script src="lumavox-player.js"></script>
${players.map((attributes) => `<lumavox-player ${attributes}></lumavox-player>`).join('\n')}
</body></html>`);
}

let site;
let browser;
let profiles;
before(async () => {
    profiles = mkdtempSync(join(tmpdir(), 'lumavox-profiles-'));
    site = await serve(SITE, {
        '/games/e2e_pad.nes': join(ROMS, 'e2e_pad.nes'),
        '/games/cart_ram.nes': join(ROMS, 'cart_ram.nes'),
        '/games/text.nes': Buffer.from('not a ROM at all'),
        '/games/zapper.nes': join(ROMS, 'zapper.nes'),
        '/zapper.html': embedPage('rom="games/zapper.nes" zapper'),
        '/one.html': embedPage('rom="games/e2e_pad.nes"'),
        '/two.html': embedPage('rom="games/e2e_pad.nes"', 'rom="games/e2e_pad.nes" machine="line" scale="1"'),
        '/always.html': embedPage('rom="games/e2e_pad.nes" controls="always"'),
        '/never.html': embedPage('rom="games/e2e_pad.nes" controls="never"'),
        '/keymap.html': embedPage('rom="games/e2e_pad.nes" keymap="a=KeyK turboa=KeyL"'),
        '/turbo30.html': embedPage('rom="games/e2e_pad.nes" turbo="30"'),
        '/ram.html': embedPage('rom="games/cart_ram.nes"'),
        '/missing.html': embedPage('rom="games/missing.nes"'),
    });
    browser = await launchChromium();
});
after(async () => {
    await browser?.close();
    site?.close();
    rmSync(profiles, { recursive: true, force: true });
});

// Opens a page (its viewport first, and scripts to run before the page's)
// and waits for every player's first frame; console errors are collected.
async function openPage(path, { viewport = null, before: early = null, within = browser } = {}) {
    const page = await within.newPage();
    page.errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error') page.errors.push(message.text());
    });
    page.on('pageerror', (error) => page.errors.push(error.message));
    if (viewport) await page.setViewport(viewport);
    if (early) await page.evaluateOnNewDocument(early);
    await page.goto(site.url + path);
    await waitFor(() => page.evaluate(() => {
        const players = [...document.querySelectorAll('lumavox-player')];
        return players.length > 0 && players.every((player) => player.frames > 0);
    }), 'every player\'s first frame');
    return page;
}

// What the player's game read of the pad in its last frame.
const padRead = (page, which = 0) =>
    page.evaluate((which, address) => document.querySelectorAll('lumavox-player')[which].peek(address), which, PAD_READ);
async function waitRead(page, value, which = 0) {
    await waitFor(async () => (await padRead(page, which)) === value, `the game to read ${value}`);
}
const frames = (page, which = 0) => page.evaluate((which) => document.querySelectorAll('lumavox-player')[which].frames, which);
async function waitFrames(page, count, which = 0) {
    const start = await frames(page, which);
    await waitFor(async () => (await frames(page, which)) >= start + count, `${count} frames`);
}
const messages = (page) => page.$$eval('lumavox-player >>> .messages div',
    (lines) => lines.map((line) => [line.textContent, line.style.color]));
async function waitMessage(page, text, colour) {
    await waitFor(async () => (await messages(page)).some(([t, c]) => t === text && c === colour), `"${text}" in ${colour}`);
}

// The centre of an element in the player's shadow (a selector there), in the page's pixels.
async function centreOf(page, selector, which = 0) {
    return page.evaluate((selector, which) => {
        const box = document.querySelectorAll('lumavox-player')[which].shadowRoot.querySelector(selector)
            .getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2, box: box.toJSON() };
    }, selector, which);
}

// Fingers on the screen through the DevTools protocol: each touch event
// names every finger that is down.
// The fingers down are kept by the page's one session.
async function touches(page, type, points) {
    page.touchSession ||= await page.createCDPSession();
    await page.touchSession.send('Input.dispatchTouchEvent', {
        type, touchPoints: points.map(({ x, y }, id) => ({ x, y, id, radiusX: 4, radiusY: 4 })),
    });
}

const PHONE = { width: 390, height: 844, hasTouch: true, isMobile: true };
const PHONE_TURNED = { width: 844, height: 390, hasTouch: true, isMobile: true, isLandscape: true };

test('on a touch screen two fingers hold right on the cross and A at once', async () => {
    const page = await openPage('one.html', { viewport: PHONE });
    assert.ok(await page.$eval('lumavox-player >>> .pad', (pad) => !pad.hidden), 'the pad shows on a touch screen');
    await waitRead(page, READ.NONE);
    const cross = await centreOf(page, '[data-cross]');
    const right = { x: cross.box.left + cross.box.width * 0.9, y: cross.y };
    const a = await centreOf(page, '[data-button=a]');
    await touches(page, 'touchStart', [right]);
    await waitRead(page, READ.RIGHT);
    await touches(page, 'touchStart', [right, a]);
    await waitRead(page, READ.RIGHT | READ.A);
    // The finger on the cross slides to A's neighbour B: A and B, no right.
    const b = await centreOf(page, '[data-button=b]');
    await touches(page, 'touchMove', [b, a]);
    await waitRead(page, READ.A | READ.B);
    await touches(page, 'touchEnd', []);
    await waitRead(page, READ.NONE);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a touch or a click on the picture, or beside the pad, does nothing', async () => {
    const page = await openPage('one.html', { viewport: PHONE });
    const picture = await centreOf(page, 'canvas');
    const bar = await centreOf(page, '.middle');
    for (const point of [picture, { x: bar.box.left + 2, y: bar.box.top + 2 }]) {
        await touches(page, 'touchStart', [point]);
        await waitFrames(page, 10);
        assert.equal(await padRead(page), READ.NONE);
        await touches(page, 'touchEnd', []);
    }
    await page.mouse.click(picture.x, picture.y);
    await waitFrames(page, 10);
    assert.equal(await padRead(page), READ.NONE);
    assert.deepEqual(page.errors, []);
    await page.close();
});

// Held upright the pad is under the picture; turned, the cross is left of
// it and the buttons right of it; on a computer without touch it is hidden,
// and the controls attribute says otherwise.
test('the pad\'s place on a phone held either way, and when it shows', async () => {
    for (const [viewport, where] of [[PHONE, 'below'], [PHONE_TURNED, 'beside']]) {
        const page = await openPage('one.html', { viewport });
        const picture = (await centreOf(page, 'canvas')).box;
        const cross = (await centreOf(page, '[data-cross]')).box;
        const a = (await centreOf(page, '[data-button=a]')).box;
        for (const box of [cross, a]) {
            assert.ok(box.right <= viewport.width && box.bottom <= viewport.height, `${where}: the pad is on the screen`);
        }
        if (where === 'below') {
            assert.ok(cross.top >= picture.bottom && a.top >= picture.bottom, 'under the picture');
        } else {
            assert.ok(cross.right <= picture.left && a.left >= picture.right, 'left and right of the picture');
        }
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), `${where}: no wider than the phone`);
        await page.close();
    }
    const cases = [
        ['one.html', null, false],
        ['always.html', null, true],
        ['never.html', PHONE, false],
    ];
    for (const [path, viewport, shown] of cases) {
        const page = await openPage(path, { viewport });
        assert.equal(await page.$eval('lumavox-player >>> .pad', (pad) => !pad.hidden), shown, path);
        if (shown) {
            // The mouse plays the pad it shows.
            const a = await centreOf(page, '[data-button=a]');
            await page.mouse.move(a.x, a.y);
            await page.mouse.down();
            await waitRead(page, READ.A);
            await page.mouse.up();
            await waitRead(page, READ.NONE);
        }
        await page.close();
    }
});

// What the game read of A, in as many of the player's frames as the page draws.
async function readWhileDrawn(page, count) {
    return page.evaluate((count, address) => new Promise((done) => {
        const player = document.querySelector('lumavox-player');
        const seen = [];
        const look = () => {
            seen.push(player.peek(address) & 0x80 ? 1 : 0);
            if (seen.length < count) requestAnimationFrame(look);
            else done(seen);
        };
        requestAnimationFrame(look);
    }), count, PAD_READ);
}

// Turbo A from its key (X), from the keymap's key and from the touch pad
// presses A and lets go of it by itself while held (how often: the Node
// tests count the presses); turbo="30" sets the rate.
test('turbo A from its key and from the touch pad presses A by itself', async () => {
    const cases = [
        { path: 'one.html', hold: 'KeyX', rate: 15 },
        { path: 'keymap.html', hold: 'KeyL', rate: 15 },
        { path: 'turbo30.html', hold: 'KeyX', rate: 30 },
        { path: 'one.html', touch: true, rate: 15 },
    ];
    for (const { path, hold, touch, rate } of cases) {
        const page = await openPage(path, { viewport: touch ? PHONE : null });
        assert.equal(await page.evaluate(() => document.querySelector('lumavox-player').machine.turboRate()), rate, path);
        if (hold) await page.keyboard.down(hold);
        else await touches(page, 'touchStart', [await centreOf(page, '[data-button=turboa]')]);
        await waitFrames(page, 2);
        const seen = await readWhileDrawn(page, 60);
        assert.ok(seen.includes(1) && seen.includes(0), `${path} ${hold || 'touch'}: A pressed and let go (${seen.join('')})`);
        if (hold) await page.keyboard.up(hold);
        else await touches(page, 'touchEnd', []);
        await waitRead(page, READ.NONE);
        await page.close();
    }
    // The keymap's A key plays A.
    const page = await openPage('keymap.html');
    await page.keyboard.down('KeyK');
    await waitRead(page, READ.A);
    await page.keyboard.up('KeyK');
    await page.close();
});

// Two players on a page run their own games: the keyboard goes to the one
// last clicked; each shows the frames of its own machine.
test('two players on one page each play their own game', async () => {
    const page = await openPage('two.html', { viewport: { width: 1000, height: 1200 } });
    await page.keyboard.down('KeyS');
    await waitRead(page, READ.A, 0);
    assert.equal(await padRead(page, 1), READ.NONE, 'the second player had no key');
    await page.keyboard.up('KeyS');
    const second = await centreOf(page, 'canvas', 1);
    await page.mouse.click(second.x, second.y);
    await page.keyboard.down('KeyA');
    await waitRead(page, READ.B, 1);
    assert.equal(await padRead(page, 0), READ.NONE, 'the first player had no key');
    await page.keyboard.up('KeyA');
    const machines = await page.$$eval('lumavox-player', (players) => players.map((player) => player.runningMachine));
    assert.deepEqual(machines, ['faithful', 'line']);
    const widths = await page.$$eval('lumavox-player >>> canvas', (canvases) => canvases.map((c) => c.clientWidth));
    assert.deepEqual(widths, [768, 256], 'scale 3 by default, 1 when asked');
    assert.deepEqual(page.errors, []);
    await page.close();
});

// F11 and the button fill the screen with the player; the picture keeps its
// shape, with bars beside it; F11 again leaves.
test('fullscreen by F11 and by its button, the picture at its shape', async () => {
    const page = await openPage('one.html', { viewport: { width: 1000, height: 500 } });
    for (const enter of [() => page.keyboard.press('F11'), () => page.click('lumavox-player >>> [data-action=fullscreen]')]) {
        await enter();
        await waitFor(() => page.evaluate(() => document.fullscreenElement === document.querySelector('lumavox-player')),
            'fullscreen');
        await page.$eval('lumavox-player >>> .messages', (box) => { box.style.visibility = 'hidden'; });
        const shot = await page.screenshot({ encoding: 'base64' });
        const shown = await page.evaluate(async (png) => {
            const image = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
            const canvas = new OffscreenCanvas(image.width, image.height).getContext('2d');
            canvas.drawImage(image, 0, 0);
            const { data, width, height } = canvas.getImageData(0, 0, image.width, image.height);
            // The picture's backdrop is light blue: its extent is where it shows.
            let left = width, right = -1, top = height, bottom = -1;
            for (let y = 0; y < height; y++) {
                for (let x = 0; x < width; x++) {
                    const i = (y * width + x) * 4;
                    if (data[i + 2] > 200 && data[i] < 150) {
                        left = Math.min(left, x); right = Math.max(right, x);
                        top = Math.min(top, y); bottom = Math.max(bottom, y);
                    }
                }
            }
            return { width: right - left + 1, height: bottom - top + 1, left, screen: width };
        }, shot);
        await page.$eval('lumavox-player >>> .messages', (box) => { box.style.visibility = ''; });
        assert.ok(Math.abs(shown.width / shown.height - 256 / 240) < 0.02, `shown at ${shown.width}x${shown.height}`);
        assert.ok(shown.height > 400 && shown.left > 100, `large, with bars beside: ${JSON.stringify(shown)}`);
        await page.keyboard.press('F11');
        await waitFor(() => page.evaluate(() => document.fullscreenElement === null), 'the end of fullscreen');
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

// A slot saved (F5) before the page closes loads (F7) in a new page, and in
// a new browser on the same profile; the cartridge RAM comes back there too;
// the keys rebound with B stay. Forget saves forgets them all.
test('slots, cartridge RAM and keys stay in the browser\'s storage until forgotten', async () => {
    const profile = join(profiles, 'kept');
    let within = await launchChromium(profile);
    let page = await openPage('one.html', { within });
    await page.keyboard.press('Digit2');
    await page.keyboard.down('KeyS');
    await waitRead(page, READ.A);
    await page.keyboard.press('F5');
    await page.keyboard.up('KeyS');
    await waitMessage(page, 'State saved: slot 2', GREEN);
    // B, then a key for each of the ten buttons: J for A.
    await page.keyboard.press('KeyB');
    await waitMessage(page, 'Press the key for A button', YELLOW);
    await page.keyboard.press('KeyP');
    await waitMessage(page, 'P cannot be bound: it has an action', RED);
    for (const key of ['KeyJ', 'KeyH', 'KeyU', 'KeyI', 'KeyT', 'KeyG', 'KeyF', 'KeyY', 'KeyN', 'KeyV']) {
        await page.keyboard.press(key);
    }
    await waitMessage(page, 'Rebind complete', GREEN);
    await page.close();

    page = await openPage('ram.html', { within });
    await waitFor(async () => (await page.evaluate(() => document.querySelector('lumavox-player').peek(0x06ff))) === 1,
        'the cartridge RAM test to end');
    assert.equal(await page.evaluate(() => document.querySelector('lumavox-player').peek(0x0600)), 1, 'the first start');
    await page.close();
    await within.close();

    within = await launchChromium(profile);
    page = await openPage('ram.html', { within });
    await waitFor(async () => (await page.evaluate(() => document.querySelector('lumavox-player').peek(0x06ff))) === 1,
        'the cartridge RAM test to end');
    assert.equal(await page.evaluate(() => document.querySelector('lumavox-player').peek(0x0600)), 2,
        'the second start, on the RAM kept');
    await page.close();

    page = await openPage('one.html', { within });
    await page.keyboard.press('Digit2');
    await page.keyboard.press('F7');
    await waitMessage(page, 'State loaded: slot 2', GREEN);
    await page.keyboard.down('KeyJ');
    await waitRead(page, READ.A);
    await page.keyboard.up('KeyJ');
    await page.click('lumavox-player >>> [data-action=forget]');
    await waitMessage(page, 'Saves forgotten: slots, cartridge RAM and keys', GREEN);
    await page.keyboard.press('F7');
    await waitMessage(page, 'Slot 2 is empty', YELLOW);
    await page.keyboard.down('KeyS');
    await waitRead(page, READ.A);
    await page.keyboard.up('KeyS');
    await page.close();
    page = await openPage('ram.html', { within });
    await waitFor(async () => (await page.evaluate(() => document.querySelector('lumavox-player').peek(0x06ff))) === 1,
        'the cartridge RAM test to end');
    assert.equal(await page.evaluate(() => document.querySelector('lumavox-player').peek(0x0600)), 1, 'the RAM forgotten');
    await page.close();
    await within.close();
});

// Private browsing refuses the storage, a full one refuses the write: the
// slot is saved for as long as the page is open (another game loaded and
// this one again find it), with the red word, and the game goes on.
test('storage full or refused: the page plays on without keeping, and says so', async () => {
    const cases = [
        ['refused', () => Object.defineProperty(window, 'localStorage', {
            get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } })],
        ['full', () => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; }],
    ];
    for (const [what, early] of cases) {
        const page = await openPage('one.html', { before: early });
        await page.keyboard.press('F5');
        await waitMessage(page, 'State saved: slot 0', GREEN);
        await waitMessage(page,
            'Not kept: the browser\'s storage is full or refused (slot 0 lasts while the page is open)', RED);
        // Another game and back: the slot is still there.
        for (const [rom, name] of [['demo.nes', 'demo.nes'], ['games/e2e_pad.nes', 'e2e_pad.nes']]) {
            await page.$eval('lumavox-player', (player, rom) => player.setAttribute('rom', rom), rom);
            await waitMessage(page, 'ROM loaded: ' + name, GREEN);
        }
        await page.keyboard.press('F7');
        await waitMessage(page, 'State loaded: slot 0', GREEN);
        const before = await frames(page);
        await waitFor(async () => (await frames(page)) > before + 30, `${what}: the game to go on`);
        assert.deepEqual(page.errors, [], what);
        await page.close();
    }
});

// A ROM address that fails gets its red message; over a game that plays,
// that game goes on and shows the frames the native build draws.
test('a ROM address that fails says so and the game goes on', async () => {
    const page = await openPage('missing.html');
    await waitMessage(page, 'File not found: missing.nes', RED);
    assert.deepEqual(page.errors.filter((error) => !error.includes('404')), []);
    await page.close();

    const playing = await openPage('?rom=games/e2e_pad.nes');
    for (const [rom, text] of [['games/missing.nes', 'File not found: missing.nes'],
        ['games/text.nes', 'Invalid ROM format: text.nes']]) {
        await playing.$eval('lumavox-player', (player, rom) => player.setAttribute('rom', rom), rom);
        await waitMessage(playing, text, RED);
    }
    await waitFrames(playing, 30);
    await playing.keyboard.press('KeyP');
    await waitFor(() => playing.evaluate(() => document.querySelector('lumavox-player').paused), 'the pause');
    const shown = await playing.evaluate(() => {
        const player = document.querySelector('lumavox-player');
        return { frames: player.frames, hash: player.machine.frameHash() };
    });
    assert.equal(shown.hash, nativeBench(join(ROMS, 'e2e_pad.nes'), shown.frames).checksum, 'the game went on');
    await playing.close();
});

// What tests/roms/zapper.s saw in its last frame: light ($20 is 1) and the
// trigger ($25 is $10). Its picture's top half is white, the bottom black.
const zapperSaw = (page) => page.evaluate(() => {
    const player = document.querySelector('lumavox-player');
    return { light: player.peek(0x20) === 1, trigger: player.peek(0x25) === 0x10 };
});
async function waitZapper(page, light, trigger) {
    await waitFor(async () => {
        const saw = await zapperSaw(page);
        return saw.light === light && saw.trigger === trigger;
    }, `the Zapper to see ${light ? 'light' : 'no light'}, the trigger ${trigger ? 'pulled' : 'released'}`);
}

// With the zapper attribute the mouse aims at the picture and its button
// pulls the trigger; a finger aims and fires where it touches; beside the
// picture a click does nothing.
test('the Zapper aimed and fired by the mouse and by a finger on the picture', async () => {
    const page = await openPage('zapper.html', { viewport: { ...PHONE, width: 800, height: 900 } });
    await waitMessage(page, 'Zapper in port 2', YELLOW);
    const picture = (await centreOf(page, 'canvas')).box;
    const white = { x: picture.left + picture.width / 2, y: picture.top + picture.height / 4 };
    const black = { x: white.x, y: picture.top + picture.height * 3 / 4 };
    await page.mouse.move(white.x, white.y);
    await waitZapper(page, true, false);
    await page.mouse.down();
    await waitZapper(page, true, true);
    await page.mouse.move(black.x, black.y);
    await waitZapper(page, false, true);
    await page.mouse.up();
    await waitZapper(page, false, false);
    // Off the picture it sees nothing, and a click there pulls nothing.
    const bar = (await centreOf(page, '.bar')).box;
    await page.mouse.move(white.x, white.y);
    await waitZapper(page, true, false);
    await page.mouse.move(bar.left + 2, bar.top + 2);
    await waitZapper(page, false, false);
    await page.mouse.down();
    await waitFrames(page, 10);
    assert.deepEqual(await zapperSaw(page), { light: false, trigger: false });
    await page.mouse.up();
    // A finger on the white half aims and fires there.
    await touches(page, 'touchStart', [white]);
    await waitZapper(page, true, true);
    await touches(page, 'touchEnd', []);
    await waitZapper(page, true, false);
    assert.deepEqual(page.errors, []);
    await page.close();
});

// The page's Reset and Power buttons start the game again: tests/roms/e2e_pad.s
// counts its frames since the reset in $00.
test('the page\'s Reset and Power buttons start the game again', async () => {
    const page = await openPage('?rom=games/e2e_pad.nes');
    const count = () => page.evaluate(() => {
        const player = document.querySelector('lumavox-player');
        return { since: player.peek(0), frames: player.frames };
    });
    for (const button of ['#reset', '#power']) {
        // From 100 to 200, the count could come back so low by itself only after 56 frames or more.
        await waitFor(async () => {
            const { since } = await count();
            return since > 100 && since < 200;
        }, 'a hundred frames since the reset');
        const before = await count();
        await page.click(button);
        await waitFor(async () => (await count()).frames >= before.frames + 10, 'ten frames');
        const after = await count();
        assert.ok(after.since <= after.frames - before.frames + 1, `${button}: ${after.since} frames since the reset`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

// The zip a game site takes: the folder's files at its top, index.html among them.
test('the zip holds the player\'s folder with index.html at its top', () => {
    const zips = readdirSync(join(SITE, '..')).filter((name) => /^lumavox-web-.*\.zip$/.test(name));
    assert.equal(zips.length, 1, 'one zip beside the folder');
    const zip = readFileSync(join(SITE, '..', zips[0]));
    const names = [];
    for (let at = zip.indexOf('PK\x01\x02'); at >= 0; at = zip.indexOf('PK\x01\x02', at + 46)) {
        const length = zip.readUInt16LE(at + 28);
        names.push(zip.toString('utf8', at + 46, at + 46 + length));
    }
    for (const file of ['index.html', 'lumavox-player.js', 'lumavox.js', 'lumavox.wasm', 'machine.js', 'audio.js', 'demo.nes']) {
        assert.ok(names.includes(file), `${file} at the zip's top (${names.join(' ')})`);
    }
});
