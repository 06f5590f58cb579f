// The WebAssembly build in Node: for each ROM the build assembles, the
// frame hashes and the sample counts equal what the native benchmark
// prints for the same frames on the same machine (the faithful one unless
// the line machine is chosen).
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { NATIVE_BUILD, SITE, nativeBench } from './harness.mjs';

const FRAMES = [1, 60, 300];

const createLumavox = createRequire(import.meta.url)(join(SITE, 'lumavox.js'));
const { WebMachine } = await import(join(SITE, 'machine.js'));
// The loader is given the .wasm's bytes: in Node it cannot fetch a file path.
const openMachine = () => WebMachine.open(createLumavox, { wasmBinary: readFileSync(join(SITE, 'lumavox.wasm')) });

const romDir = join(NATIVE_BUILD, 'roms');
const roms = readdirSync(romDir).filter((file) => file.endsWith('.nes'));

test('the native build has assembled its ROMs', () => {
    assert.ok(roms.includes('demo.nes'), `no demo.nes in ${romDir}`);
});

for (const rom of roms) {
    test(`${rom}: frames and samples as the native build makes them`, async () => {
        const path = join(romDir, rom);
        const machine = await openMachine();
        assert.ok(machine.load(readFileSync(path), rom), machine.message().text);
        assert.deepEqual(machine.message(), { text: `ROM loaded: ${rom}`, colour: 0xff00ff00 });
        // The audio unit's own first rate, as lumavox-bench keeps it.
        let samples = 0;
        for (let frame = 1; frame <= FRAMES.at(-1); frame++) {
            assert.ok(machine.runFrame(), `frame ${frame} ended`);
            samples += machine.samples().length;
            if (!FRAMES.includes(frame)) continue;
            const native = nativeBench(path, frame);
            assert.equal(machine.frameHash(), native.checksum, `frame hash after ${frame} frames`);
            assert.equal(samples, native.samples, `samples after ${frame} frames`);
        }
    });
}

// A ROM loaded while another runs starts as it does on a machine of its
// own: nothing of the game before (its nametables, its palette) shows in
// its frames. Two of the build's ROMs show the game before by design: the
// work RAM is kept across a load, as on the desktop (busy_machine seeds its
// sequence from RAM it never cleared), and a CPU that jams at once leaves
// the last picture on the screen (cpu_jam).
const KEEPS_THE_GAME_BEFORE = ['busy_machine.nes', 'cpu_jam.nes'];
test('a ROM loaded over another plays as it does from the start', async () => {
    const machine = await openMachine();
    const demo = readFileSync(join(romDir, 'demo.nes'));
    for (const rom of roms.filter((name) => !KEEPS_THE_GAME_BEFORE.includes(name))) {
        assert.ok(machine.load(demo, 'demo.nes'));
        for (let frame = 0; frame < 100; frame++) machine.runFrame();
        const path = join(romDir, rom);
        assert.ok(machine.load(readFileSync(path), rom), rom);
        for (let frame = 0; frame < 60; frame++) machine.runFrame();
        assert.equal(machine.frameHash(), nativeBench(path, 60).checksum, `${rom} after 60 frames`);
    }
});

test('a file that is no ROM is refused with the loader\'s message, and the game goes on', async () => {
    const machine = await openMachine();
    const demo = join(romDir, 'demo.nes');
    assert.ok(machine.load(readFileSync(demo), 'demo.nes'));
    machine.runFrame();
    const cases = [
        { bytes: new Uint8Array(0), text: 'Invalid ROM format: empty.nes', name: 'empty.nes' },
        { bytes: new TextEncoder().encode('not a ROM at all'), text: 'Invalid ROM format: text.nes', name: 'text.nes' },
        // The iNES signature, mapper 1 (the high nibble of byte 6).
        { bytes: Uint8Array.of(0x4e, 0x45, 0x53, 0x1a, 1, 1, 0x10, ...new Array(9).fill(0), ...new Array(24576).fill(0)),
            text: 'Unsupported mapper: mmc1.nes', name: 'mmc1.nes' },
    ];
    for (const { bytes, text, name } of cases) {
        assert.equal(machine.load(bytes, name), false, name);
        assert.deepEqual(machine.message(), { text, colour: 0xffff0000 });
    }
    machine.runFrame();
    assert.equal(machine.frameHash(), nativeBench(demo, 2).checksum);
});

// Each machine as the page chooses it: the game starts on it, its frames are
// the native benchmark's on that machine, and choosing the other starts the
// game again there. A state saved on one machine is refused by the other.
test('the machine chosen plays the game, and choosing the other starts it again there', async () => {
    const machine = await openMachine();
    assert.equal(machine.machine(), 'line', 'no game yet: the line machine idles');
    const demo = join(romDir, 'demo.nes');
    const lineHash = nativeBench(demo, 60, 'line').checksum;
    const faithfulHash = nativeBench(demo, 60, 'faithful').checksum;
    assert.notEqual(lineHash, faithfulHash, 'the demo looks different on the two machines');
    const cases = [
        { first: 'faithful', then: 'line', hashes: [faithfulHash, lineHash] },
        { first: 'line', then: 'faithful', hashes: [lineHash, faithfulHash] },
    ];
    for (const { first, then, hashes } of cases) {
        machine.chooseMachine(first);
        assert.ok(machine.load(readFileSync(demo), 'demo.nes'));
        assert.equal(machine.machine(), first);
        for (let frame = 0; frame < 60; frame++) machine.runFrame();
        assert.equal(machine.frameHash(), hashes[0], `${first}: 60 frames`);
        machine.chooseSlot(0);
        machine.saveSlot();
        machine.chooseMachine(then);
        assert.equal(machine.machine(), then);
        for (let frame = 0; frame < 60; frame++) machine.runFrame();
        assert.equal(machine.frameHash(), hashes[1], `${then}: 60 frames after it was chosen`);
        assert.equal(machine.loadSlot(), false, `${first}'s state on the ${then} machine`);
        assert.deepEqual(machine.message(),
            { text: 'State is for the other machine (line or faithful): slot 0', colour: 0xffff0000 });
        machine.runFrame();
        assert.equal(machine.frameHash(), nativeBench(demo, 61, then).checksum, 'the game went on');
    }
});

// Turbo A held: the game reads A pressed and let go by itself, as many
// presses a second as the rate says (5 to 30, 15 at first; outside, the
// nearer end), counted over ten seconds of the machine's frames; B and the
// other buttons held with it stay held.
test('turbo A held presses A at its rate', async () => {
    const machine = await openMachine();
    const { PAD } = await import(join(SITE, 'machine.js'));
    assert.ok(machine.load(readFileSync(join(romDir, 'e2e_pad.nes')), 'e2e_pad.nes'));
    const FRAMES = 601;  // ten seconds at 60.1 frames a second
    // The program reads the pad from its fourth frame on.
    for (let frame = 0; frame < 4; frame++) machine.runFrame();
    const cases = [[null, 15], [5, 5], [30, 30], [2, 5], [99, 30]];
    for (const [asked, rate] of cases) {
        if (asked !== null) machine.setTurboRate(asked);
        assert.equal(machine.turboRate(), rate, `asked ${asked}`);
        let presses = 0;
        let before = 0;
        for (let frame = 0; frame < FRAMES; frame++) {
            machine.runFrame(PAD.RIGHT, 0, PAD.A, 0);
            // What tests/roms/e2e_pad.s read: A in bit 7, right in bit 0.
            const read = machine.peek(0x01);
            assert.equal(read & 0x01, 0x01, 'right stays held');
            if ((read & 0x80) && !before) presses++;
            before = read & 0x80;
        }
        assert.ok(Math.abs(presses - rate * 10) <= 1, `rate ${rate}: ${presses} presses in ten seconds`);
    }
});
