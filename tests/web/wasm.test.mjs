// The WebAssembly build in Node: for each ROM the build assembles, the
// frame hashes and the sample counts equal what the native benchmark
// prints for the same frames.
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
